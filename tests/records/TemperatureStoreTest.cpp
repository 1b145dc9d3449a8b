// The temperature history store: the row of one inspected detection, loading
// after a restart (all ten regions, only numbers), readings that are no
// number, the day shown, and the daily archive (unique names, a failed
// archive keeps the day, the new day starts empty in memory).

#include "tests/records/TemperatureRows.h"
#include "tests/records/TemperatureTestSupport.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cerrno>
#include <cmath>
#include <limits>

namespace {

const QString kLive = QStringLiteral("TemperatureData.db");
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The keys of a camera's series with their point counts: "D0_T1:3,...".
QString keysOf(const TemperatureChartData::SeriesMap& map)
{
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys << QStringLiteral("%1:%2").arg(it.key()).arg(it.value().size());
    return keys.join(QLatin1Char(','));
}

bool exec(const QString& file, const QString& sql)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exec"));
        db.setDatabaseName(file);
        ok = db.open() && QSqlQuery(db).exec(sql);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("exec"));
    return ok;
}

} // namespace

TEST_F(TemperatureTest, RowOfADetectionHoldsItsTimeAndRegionsAndNothingElse)
{
    TemperatureChartData* store = TemperatureChartData::get();
    const qint64 t = nowMs();
    store->insertDataBase(0, 1, {0, 1}, {long(t), long(t + 7)}, {41.5, 39});

    const auto rows = temperatureRows(kLive, 0);
    ASSERT_EQ(rows.size(), 1);
    const QVector<QVariant>& row = rows[0];
    ASSERT_EQ(row.size(), 45);
    EXPECT_EQ(row[0].toLongLong(), t);
    EXPECT_EQ(row[12].toLongLong(), t) << "D1Time: the time of the row's first reading";
    EXPECT_EQ(row[13].toDouble(), 41.5);
    EXPECT_EQ(row[14].toDouble(), 39.0);
    for (int i = 1; i < 45; ++i) {
        if (i < 12 || i > 14)
            EXPECT_FALSE(row[i].isValid()) << "column " << i;
    }
    EXPECT_TRUE(temperatureRows(kLive, 1).isEmpty()) << "camera 0 writes into camera1 only";
}

TEST_F(TemperatureTest, RestartLoadsEveryRegionOfTheDetectionsInUse)
{
    TemperatureChartData* store = TemperatureChartData::get();
    const qint64 t = nowMs();
    store->insertDataBase(0, 1, {0, 1}, {long(t), long(t)}, {41.5, 39});
    store->insertDataBase(0, 0, {2, 9}, {long(t + 5000), long(t + 5000)}, {30, 31});
    store->insertDataBase(1, 0, {0}, {long(t)}, {55});
    // A row of a detection beyond the steps in use, and cells that hold no
    // number (written once the store let go of the file).
    store->insertDataBase(0, 3, {0}, {long(t)}, {60});
    dropInstances();
    ASSERT_TRUE(exec(kLive, QStringLiteral("INSERT INTO camera1(insertTime,D0Time,D0T0,D0T1) VALUES(%1,%1,'hot',NULL)")
                                .arg(t + 9000)));

    TemperatureChartData& again = restartStore();
    ASSERT_EQ(again.todaySeries.size(), 2);
    EXPECT_EQ(keysOf(again.todaySeries[0]), QStringLiteral("D0_T2:1,D0_T9:1,D1_T0:1,D1_T1:1"))
        << "a detection-1 row adds nothing to detection 0's keys";
    EXPECT_EQ(again.todaySeries[0][QStringLiteral("D1_T0")][0], QPointF(double(t), 41.5));
    EXPECT_EQ(again.todaySeries[0][QStringLiteral("D0_T9")][0], QPointF(double(t + 5000), 31));
    EXPECT_EQ(keysOf(again.todaySeries[1]), QStringLiteral("D0_T0:1"));
    EXPECT_EQ(again.startDate, QStringLiteral("2026-03-14"));
}

TEST_F(TemperatureTest, ReadingsThatAreNoNumberAreSkippedAndTheRestOfTheRowIsKept)
{
    TemperatureChartData* store = TemperatureChartData::get();
    const qint64 t = nowMs();
    store->insertDataBase(0, 0, {0, 1, 2, 10}, {long(t), long(t), long(t), long(t)}, {kNaN, 40.25, kInf, 50});
    store->insertDataBase(0, 0, {0}, {long(t + 1)}, {-kInf});

    const auto rows = temperatureRows(kLive, 0);
    ASSERT_EQ(rows.size(), 1) << "a row with no usable reading is not written";
    EXPECT_FALSE(rows[0][2].isValid());
    EXPECT_EQ(rows[0][3].toDouble(), 40.25);
    EXPECT_FALSE(rows[0][4].isValid()) << "infinity is not stored";

    store->insertData(0, QStringLiteral("D0_T0"), QPointF(double(t), kNaN));
    store->insertData(0, QStringLiteral("D0_T0"), QPointF(kInf, 20));
    store->insertData(0, QStringLiteral("D0_T0"), QPointF(double(t), 21));
    store->showingToday = true;
    EXPECT_EQ(store->getData(0, QStringLiteral("D0_T0")), (QVector<QPointF>{QPointF(double(t), 21)}));
}

TEST_F(TemperatureTest, NothingIsShownUntilADayIsSelected)
{
    TemperatureChartData* store = TemperatureChartData::get();
    store->insertData(1, QStringLiteral("D0_T0"), QPointF(double(nowMs()), 20));
    EXPECT_TRUE(store->getData(1, QStringLiteral("D0_T0")).isEmpty());
    QListWidgetItem today(store->startDate);
    store->UpdateRecord(&today);
    EXPECT_EQ(store->getData(1, QStringLiteral("D0_T0")).size(), 1);
    EXPECT_TRUE(store->getData(1, QStringLiteral("D0_T1")).isEmpty());
    EXPECT_TRUE(store->getData(7, QStringLiteral("D0_T0")).isEmpty());
    EXPECT_TRUE(store->getData(-1, QStringLiteral("D0_T0")).isEmpty());
}

TEST_F(TemperatureTest, SelectingADayShowsTheArchiveOrTheDayInMemory)
{
    TemperatureChartData* store = TemperatureChartData::get();
    const qint64 t = nowMs();
    store->insertDataBase(0, 0, {0}, {long(t)}, {33});
    store->moveDataBase(QStringLiteral("2026-03-13"));
    // An archive named like the current day does not hide the day in memory.
    store->insertDataBase(0, 0, {0}, {long(t)}, {44});
    ASSERT_TRUE(QFile::copy(kLive, QStringLiteral("TemperatureData/2026-03-14.db")));
    store->insertData(0, QStringLiteral("D0_T0"), QPointF(double(t), 45));

    QListWidgetItem archived(QStringLiteral("2026-03-13"));
    store->UpdateRecord(&archived);
    EXPECT_FALSE(store->showingToday);
    EXPECT_EQ(store->getData(0, QStringLiteral("D0_T0")), (QVector<QPointF>{QPointF(double(t), 33)}));

    QListWidgetItem current(QStringLiteral("2026-03-14"));
    store->UpdateRecord(&current);
    EXPECT_TRUE(store->showingToday);
    EXPECT_EQ(store->getData(0, QStringLiteral("D0_T0")), (QVector<QPointF>{QPointF(double(t), 45)}));

    // A day whose archive is gone keeps what was shown and makes no file.
    store->UpdateRecord(&archived);
    QListWidgetItem gone(QStringLiteral("2026-01-01"));
    store->UpdateRecord(&gone);
    EXPECT_EQ(store->getData(0, QStringLiteral("D0_T0")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("TemperatureData/2026-01-01.db")));
    // Writing goes on into the live file after an archive was read.
    store->insertDataBase(0, 0, {1}, {long(t)}, {46});
    EXPECT_EQ(temperatureRows(kLive, 0).size(), 2);
}

TEST_F(TemperatureTest, DayChangeArchivesTheFileAndStartsTheNewDayEmpty)
{
    TemperatureChartData* store = TemperatureChartData::get();
    QSignalSpy archived(store, &TemperatureChartData::dayArchived);
    const qint64 t = nowMs();
    store->insertData(0, QStringLiteral("D0_T0"), QPointF(double(t), 30));
    store->insertDataBase(0, 0, {0}, {long(t)}, {30});
    QListWidgetItem today(store->startDate);
    store->UpdateRecord(&today);

    clock().setWallTime(QDateTime(kDay.addDays(1), QTime(0, 1)));
    store->moveDataBase(QStringLiteral("2026-03-14"));

    EXPECT_EQ(QDir(QStringLiteral("TemperatureData")).entryList(QDir::Files), QStringList{"2026-03-14.db"});
    EXPECT_EQ(temperatureRows(QStringLiteral("TemperatureData/2026-03-14.db"), 0).size(), 1);
    EXPECT_TRUE(temperatureRows(kLive, 0).isEmpty());
    EXPECT_EQ(store->startDate, QStringLiteral("2026-03-15"));
    EXPECT_TRUE(store->getData(0, QStringLiteral("D0_T0")).isEmpty()) << "the day that ended left memory";
    EXPECT_EQ(archived.count(), 1);

    // The next row goes into the fresh file.
    store->insertDataBase(0, 0, {0}, {long(nowMs())}, {31});
    EXPECT_EQ(temperatureRows(kLive, 0).size(), 1);
}

TEST_F(TemperatureTest, ArchiveOfTheSameDateIsKeptBesideTheNewOne)
{
    TemperatureChartData* store = TemperatureChartData::get();
    store->insertDataBase(0, 0, {0}, {long(nowMs())}, {30});
    store->moveDataBase(QStringLiteral("2026-03-14"));
    // The clock was set back a day: the date check ends the day it had
    // started (2026-03-15), and later the same day 2026-03-14 ends a second time.
    store->moveDataBase(QStringLiteral("2026-03-15"));
    store->insertDataBase(0, 0, {0}, {long(nowMs())}, {31});
    store->insertDataBase(0, 0, {0}, {long(nowMs())}, {32});
    store->moveDataBase(QStringLiteral("2026-03-14"));

    EXPECT_EQ(temperatureRows(QStringLiteral("TemperatureData/2026-03-14.db"), 0).size(), 1);
    EXPECT_EQ(temperatureRows(QStringLiteral("TemperatureData/2026-03-14-2.db"), 0).size(), 2);
    EXPECT_TRUE(temperatureRows(kLive, 0).isEmpty());
}

TEST_F(TemperatureTest, FailedArchiveKeepsTheDaysReadings)
{
    TemperatureChartData* store = TemperatureChartData::get();
    store->insertDataBase(0, 0, {0}, {long(nowMs())}, {30});
    ASSERT_TRUE(QFile::remove(TemperatureDataFile::templateFile()));
    store->moveDataBase(QStringLiteral("2026-03-14"));

    EXPECT_TRUE(QDir(QStringLiteral("TemperatureData")).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(temperatureRows(kLive, 0).size(), 1);
    store->insertDataBase(0, 0, {0}, {long(nowMs())}, {31});
    EXPECT_EQ(temperatureRows(kLive, 0).size(), 2);
}

TEST_F(TemperatureTest, MissingFileIsMadeFromTheTemplateOrAfreshWithoutIt)
{
    for (bool withTemplate : {true, false}) {
        SCOPED_TRACE(withTemplate);
        dropInstances();
        QFile::remove(kLive);
        if (!withTemplate)
            QFile::remove(TemperatureDataFile::templateFile());
        TemperatureChartData* store = TemperatureChartData::get();
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral("TemperatureData")));
        store->insertDataBase(1, 0, {0}, {long(nowMs())}, {30});
        EXPECT_EQ(temperatureRows(kLive, 1).size(), 1);
        // Also when the file vanishes while the program runs.
        QFile::remove(kLive);
        store->insertDataBase(1, 0, {0}, {long(nowMs())}, {31});
        EXPECT_EQ(temperatureRows(kLive, 1).size(), 1);
    }
}

// A write-ahead log left beside the missing day's file that cannot go (a
// folder in its place that the disk refuses to move aside): the file is made
// neither from the template nor by SQLite at an opening, so nothing can join
// it to the new file; the day's readings are kept in memory, and its rows
// are written once the name is clear. Every reading tries again; the log
// tells the outage once, with its reason, and its end once, however many
// readings come meanwhile. A folder the disk lets move is set aside as
// "<name>-wal.damaged", with what it holds, and the file is made at once.
TEST_F(TemperatureTest, NoFileIsMadeBesideACompanionThatCannotGo)
{
    for (const bool withTemplate : {true, false}) {
        SCOPED_TRACE(withTemplate ? "with its template" : "without its template");
        dropInstances();
        QFile::remove(kLive);
        if (!withTemplate)
            QFile::remove(TemperatureDataFile::templateFile());
        ASSERT_TRUE(dir->write(kLive + QStringLiteral("-wal/x"), "in the way"));
        LogCapture log(LogCapture::PassOn::Nothing);
        failCallArm("rename", 1, EIO, 1);
        TemperatureChartData* store = TemperatureChartData::get();
        store->insertData(0, QStringLiteral("D0_T0"), QPointF(double(nowMs()), 30));
        for (int i = 0; i < 20; ++i)
            store->insertDataBase(0, 0, {0}, {long(nowMs()) + i}, {30});
        failCallDisarm();
        EXPECT_FALSE(QFileInfo::exists(kLive));
        store->showingToday = true;
        EXPECT_EQ(store->getData(0, QStringLiteral("D0_T0")).size(), 1);
        EXPECT_EQ(log.lines().size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log.count(kLive + QStringLiteral("-wal is a folder, no journal or log of SQLite's, and cannot be set aside")), 1)
            << log.lines().join(QLatin1Char('\n')).toStdString();

        log.clear();
        store->insertDataBase(0, 0, {0}, {long(nowMs())}, {31});
        store->insertDataBase(0, 0, {0}, {long(nowMs())}, {32});
        EXPECT_EQ(temperatureRows(kLive, 0).size(), 2);
        EXPECT_EQ(log.count(QStringLiteral("works again")), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(dir->read(kLive + QStringLiteral("-wal.damaged/x")), QByteArray("in the way"));
        EXPECT_FALSE(QFileInfo(kLive + QStringLiteral("-wal")).isDir());
        ASSERT_TRUE(QDir(kLive + QStringLiteral("-wal.damaged")).removeRecursively());
    }
}

// A copy of the template that an earlier version left under "<live>.new" is
// removed by the next start, also when the live file is there.
TEST_F(TemperatureTest, StartRemovesAnEarlierUnfinishedCopyOnly)
{
    dropInstances();
    const QString earlier = kLive + QStringLiteral(".new");
    const QStringList kept{kLive + QStringLiteral(".new2"), kLive + QStringLiteral(".bak")};
    for (const QString& f : kept + QStringList{earlier}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left");
    }
    TemperatureChartData::get();
    EXPECT_FALSE(QFileInfo::exists(earlier));
    for (const QString& f : kept)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
}

TEST_F(TemperatureTest, ReadingsOfACameraFoundAfterTheStoreAreKept)
{
    TemperatureChartData* store = TemperatureChartData::get();
    ASSERT_EQ(store->todaySeries.size(), 2);
    store->insertData(5, QStringLiteral("D1_T3"), QPointF(double(nowMs()), 25));
    store->insertData(8, QStringLiteral("D1_T3"), QPointF(double(nowMs()), 25));
    store->showingToday = true;
    EXPECT_EQ(store->getData(5, QStringLiteral("D1_T3")).size(), 1);
    EXPECT_EQ(store->todaySeries.size(), 6);
}

// The day's file is held by the store alone while it takes rows, the index
// of its write-ahead log in memory: no "-shm" is made beside it (SQLite maps
// that index into memory, and a write into a page of it that a full disk
// cannot back ends the process with SIGBUS), also for a file an earlier
// version left in WAL mode with a committed row and no index, whose row is
// loaded. Let go (once loaded, while an archived day is read, at the day's
// end, at the store's end), it is one file with a rollback journal. An
// archived day an earlier version left in WAL mode is read as it is,
// nothing made beside it.
TEST_F(TemperatureTest, TheDaysFileIsHeldWithoutASharedIndexAndLetGoAsOneFile)
{
    ASSERT_TRUE(QFile::copy(TemperatureDataFile::templateFile(), kLive));
    ASSERT_TRUE(StoreFiles::giveCommittedLog(
        kLive, {QStringLiteral("INSERT INTO camera1(insertTime, D0Time, D0T0) VALUES(1, 1, 20.5)")}));
    ASSERT_TRUE(QFile::remove(kLive + QStringLiteral("-shm")));
    const QString earlier = QStringLiteral("TemperatureData/2026-03-13.db");
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("TemperatureData")));
    ASSERT_TRUE(QFile::copy(TemperatureDataFile::templateFile(), earlier));
    ASSERT_TRUE(exec(earlier, QStringLiteral("PRAGMA journal_mode=WAL")));
    ASSERT_TRUE(exec(earlier, QStringLiteral("INSERT INTO camera1(insertTime, D0Time, D0T0) VALUES(2, 2, 22.5)")));
    const QByteArray earlierBytes = dir->read(earlier);
    ASSERT_EQ(earlierBytes.mid(18, 2), QByteArray("\x02\x02", 2)) << "an archive in WAL mode";

    TemperatureChartData* store = TemperatureChartData::get();
    EXPECT_EQ(store->todaySeries.value(0).value(QStringLiteral("D0_T0")), (QVector<QPointF>{QPointF(1, 20.5)}));
    EXPECT_EQ(StoreFiles::notOneFile(kLive), QString()) << "let go once loaded";
    store->insertDataBase(0, 0, {0}, {long(nowMs())}, {30});
    EXPECT_TRUE(QFileInfo::exists(kLive + QStringLiteral("-wal"))) << "a row is a commit of the log";
    EXPECT_FALSE(QFileInfo::exists(kLive + QStringLiteral("-shm")));

    QListWidgetItem day(QStringLiteral("2026-03-13"));
    store->UpdateRecord(&day);
    EXPECT_EQ(store->getData(0, QStringLiteral("D0_T0")), (QVector<QPointF>{QPointF(2, 22.5)}));
    EXPECT_EQ(StoreFiles::notOneFile(kLive), QString()) << "let go while an archive is read";
    EXPECT_EQ(dir->read(earlier), earlierBytes);
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        EXPECT_FALSE(QFileInfo::exists(earlier + QLatin1String(suffix))) << suffix << " made beside the archive";

    store->insertDataBase(0, 0, {0}, {long(nowMs()) + 1}, {31});
    EXPECT_FALSE(QFileInfo::exists(kLive + QStringLiteral("-shm")));
    store->moveDataBase(QStringLiteral("2026-03-14"));
    const QString archived = QStringLiteral("TemperatureData/2026-03-14.db");
    EXPECT_EQ(StoreFiles::notOneFile(archived), QString());
    EXPECT_EQ(temperatureRows(archived, 0).size(), 3);
    store->insertDataBase(0, 0, {0}, {long(nowMs()) + 2}, {32});
    dropInstances();
    EXPECT_EQ(StoreFiles::notOneFile(kLive), QString());
    EXPECT_EQ(temperatureRows(kLive, 0).size(), 1);
}
