// The hourly statistics store on the clock seam: which day and hour a result
// counts in, the day change with its archive, restime.txt, the stored rows,
// the view record with its shift totals, and one commit per save.

#include "records/ResStatisticsParam.h"
#include "startup/TextTable.h"
#include "tests/records/StatisticsTestSupport.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/StoreFiles.h"
#include "widgets/BoxResponder.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

const QString kLive = QStringLiteral("ResStatistics.db");

QList<int> hoursWith(int hour, int value)
{
    QList<int> hours;
    for (int h = 0; h < 24; ++h)
        hours << (h == hour ? value : 0);
    return hours;
}

quint32 secs(const QDateTime& t)
{
    return quint32(t.toSecsSinceEpoch());
}

QByteArray timeFile()
{
    QFile f(QStringLiteral("restime.txt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ino_t inode(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 ? st.st_ino : 0;
}

// Counts the commits of the store's connection.
class CommitCounter {
public:
    CommitCounter()
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("dbResStatistics"), false);
        const QVariant v = db.driver()->handle();
        if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
            handle_ = *static_cast<sqlite3* const*>(v.data());
        if (handle_)
            sqlite3_commit_hook(handle_, &CommitCounter::onCommit, this);
    }
    ~CommitCounter()
    {
        if (handle_)
            sqlite3_commit_hook(handle_, nullptr, nullptr);
    }
    bool attached() const { return handle_ != nullptr; }
    int commits = 0;

private:
    static int onCommit(void* self)
    {
        ++static_cast<CommitCounter*>(self)->commits;
        return 0;
    }
    sqlite3* handle_ = nullptr;
};

class StatisticsStoreTest : public StatisticsFolder {};

} // namespace

// One result after another across the end of a statistics day: 07:59 still
// counts in hour 7 of the day that began the previous morning; 08:00:00 of
// the next date closes that day first and counts in hour 8 of the new one.
TEST_F(StatisticsStoreTest, ResultsCountInTheHourAndDayOfTheirTime)
{
    setNow(at(3, 10, 9));
    ResStatisticsParam store;
    store.checkDate();
    ASSERT_EQ(store.dayName, QStringLiteral("2026-03-10"));

    struct Step {
        QDateTime now;
        bool ok;
        int camera;
        int detection;
        const char* day;
        QStringList archives;
    };
    const Step steps[] = {
        {at(3, 10, 9, 30), true, 0, 0, "2026-03-10", {}},
        {at(3, 11, 7, 59, 59), false, 1, 1, "2026-03-10", {}},
        {at(3, 11, 8, 0, 0), true, 1, 0, "2026-03-11", {QStringLiteral("2026-03-10.db")}},
        {at(3, 11, 19, 59), false, 0, 1, "2026-03-11", {QStringLiteral("2026-03-10.db")}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now.toString(Qt::ISODate).toStdString());
        setNow(s.now);
        store.Add(s.now.time().hour(), s.ok, s.camera, s.detection);
        store.save();
        EXPECT_EQ(store.dayName, QLatin1String(s.day));
        EXPECT_EQ(archives(), s.archives);
    }

    // The archived day: hour 9 OK of camera 0 step 0, hour 7 NG of camera 1
    // step 1, nothing of the new day.
    const QString archived = dir->file(QStringLiteral("ResStatistics/2026-03-10.db"));
    EXPECT_EQ(numbers(row(archived, QStringLiteral("C0_D0"))[0]), hoursWith(9, 1));
    EXPECT_EQ(numbers(row(archived, QStringLiteral("C1_D1"))[1]), hoursWith(7, 1));
    EXPECT_EQ(numbers(row(archived, QStringLiteral("C1_D0"))[0]), hoursWith(-1, 0));
    // The new day: hour 8 OK of camera 1 step 0, hour 19 NG of camera 0 step 1.
    EXPECT_EQ(numbers(row(kLive, QStringLiteral("C1_D0"))[0]), hoursWith(8, 1));
    EXPECT_EQ(numbers(row(kLive, QStringLiteral("C0_D1"))[1]), hoursWith(19, 1));
    EXPECT_EQ(numbers(row(kLive, QStringLiteral("C1_D1"))[1]), hoursWith(-1, 0));
    EXPECT_EQ(store.startOfDay(), secs(at(3, 11, 8)));
    EXPECT_EQ(timeFile(), QByteArray::number(secs(at(3, 11, 8))));
}

TEST_F(StatisticsStoreTest, MissingTimeFileBeforeEightStartsTheDayOfThePreviousMorning)
{
    {
        ResStatisticsParam store;
        store.Add(10, true, 0, 0);
        store.save();
    }
    ASSERT_TRUE(QFile::remove(QStringLiteral("restime.txt")));
    setNow(at(3, 11, 6));
    ResStatisticsParam store;
    store.checkDate();
    EXPECT_EQ(store.startOfDay(), secs(at(3, 10, 8)));
    EXPECT_EQ(store.dayName, QStringLiteral("2026-03-10"));
    EXPECT_EQ(timeFile(), QByteArray::number(secs(at(3, 10, 8))));
    // The current file is kept and nothing is archived.
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_EQ(store.today().cameras[0].detects[0].okPerHour, hoursWith(10, 1));
}

TEST_F(StatisticsStoreTest, StartAfterTwoDaysArchivesTheOldDayAndStartsThePreviousMorning)
{
    {
        ResStatisticsParam store;
        store.Add(9, false, 1, 1);
        store.save();
    }
    setNow(at(3, 12, 6));
    ResStatisticsParam store;
    store.checkDate();
    EXPECT_EQ(archives(), QStringList{QStringLiteral("2026-03-10.db")});
    EXPECT_EQ(store.dayName, QStringLiteral("2026-03-11"));
    EXPECT_EQ(store.startOfDay(), secs(at(3, 11, 8)));
    EXPECT_EQ(numbers(row(dir->file(QStringLiteral("ResStatistics/2026-03-10.db")), QStringLiteral("C1_D1"))[1]),
              hoursWith(9, 1));
    EXPECT_EQ(store.today().cameras[1].detects[1].ngPerHour, hoursWith(-1, 0));
}

TEST_F(StatisticsStoreTest, TimeFileWithoutNumberClosesTheDayAtStart)
{
    {
        ResStatisticsParam store;
        store.Add(9, true, 0, 1);
        store.save();
    }
    ASSERT_TRUE(dir->write(QStringLiteral("restime.txt"), "not a number"));
    ResStatisticsParam store;
    EXPECT_EQ(store.startOfDay(), 0u);
    store.checkDate();
    const QString epochDay =
        QDateTime::fromSecsSinceEpoch(0).date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".db");
    EXPECT_EQ(archives(), QStringList{epochDay});
    EXPECT_EQ(store.dayName, QStringLiteral("2026-03-10"));
}

// Stored values: 24 numbers each followed by a blank; a value with fewer
// numbers fills the first entries, a word reads as 0; cameras and steps
// beyond the machine's count are neither read nor summed.
TEST_F(StatisticsStoreTest, StoredRowsLoadIntoTheirHours)
{
    {
        ResStatisticsParam store;
    }
    ASSERT_TRUE(setRow(kLive, QStringLiteral("C0_D0"), QStringLiteral("5 6 7"), QString()));
    ASSERT_TRUE(setRow(kLive, QStringLiteral("C1_D1"), QStringLiteral("1 x 3 "), QStringLiteral("0 0 0 0 0 0 0 0 0 2 ")));
    ASSERT_TRUE(setRow(kLive, QStringLiteral("C2_D0"), QStringLiteral("9 "), QString()));   // camera 3 of 2
    ASSERT_TRUE(setRow(kLive, QStringLiteral("C0_D2"), QStringLiteral("9 "), QString()));   // step 3 of 2
    ASSERT_TRUE(setRow(kLive, QStringLiteral("C8_D8"), QStringLiteral("99 "), QString()));  // sums are computed

    ResStatisticsParam store;
    QList<int> expected = hoursWith(-1, 0);
    expected[0] = 5;
    expected[1] = 6;
    expected[2] = 7;
    EXPECT_EQ(store.today().cameras[0].detects[0].okPerHour, expected);
    EXPECT_EQ(store.today().cameras[1].detects[1].okPerHour.mid(0, 3), (QList<int>{1, 0, 3}));
    EXPECT_EQ(store.today().cameras[1].detects[1].ngPerHour, hoursWith(9, 2));

    store.setFindCount();
    EXPECT_EQ(store.getCount(WholeDay, true, 8, 8), 5 + 6 + 7 + 1 + 3);
    EXPECT_EQ(store.getCount(WholeDay, false, 8, 8), 2);
    EXPECT_EQ(store.getCount(DayShift, false, 1, 8), 2);
    EXPECT_EQ(store.getCount(NightShift, true, 8, 0), 18);
    EXPECT_EQ(store.getCount(WholeDay, true, 2, 0), 0);

    // Saved back in the stored form, sum rows with their true sums.
    store.save();
    const QString text = row(kLive, QStringLiteral("C0_D0"))[0];
    EXPECT_TRUE(text.startsWith(QStringLiteral("5 6 7 0 ")));
    EXPECT_TRUE(text.endsWith(QLatin1Char(' ')));
    EXPECT_EQ(numbers(text).size(), 24);
    EXPECT_EQ(numbers(row(kLive, QStringLiteral("C8_D8"))[0]).value(0), 5 + 1);
    EXPECT_EQ(numbers(row(kLive, QStringLiteral("C1_D8"))[1]), hoursWith(9, 2));
}

TEST_F(StatisticsStoreTest, ShiftListsAndTotalsOfTheViewRecord)
{
    ResStatisticsParam store;
    for (int h = 0; h < 24; ++h) {
        for (int n = 0; n <= h; ++n)
            store.Add(h, true, 1, 0);
        store.Add(h, false, 0, 1);
    }
    store.setFindCount();
    const QList<int> night = store.getRes(NightShift, true, 1, 0);
    EXPECT_EQ(night, (QList<int>{21, 22, 23, 24, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(store.getRes(DayShift, true, 1, 0), (QList<int>{9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    QList<int> ones;
    for (int h = 0; h < 24; ++h)
        ones << 1;
    EXPECT_EQ(store.getRes(WholeDay, false, 8, 8), ones);
    EXPECT_TRUE(store.getRes(ShiftType(3), true, 8, 8).isEmpty());

    const int dayOk = 9 + 10 + 11 + 12 + 13 + 14 + 15 + 16 + 17 + 18 + 19 + 20;
    EXPECT_EQ(store.getCount(DayShift, true, 1, 0), dayOk);
    EXPECT_EQ(store.getCount(NightShift, true, 1, 0), 300 - dayOk);
    EXPECT_EQ(store.getCount(WholeDay, true, 8, 8), 300);
    EXPECT_EQ(store.getCount(WholeDay, true, 1, 8), 300);
    EXPECT_EQ(store.getCount(WholeDay, true, 8, 0), 300);
    EXPECT_EQ(store.getCount(WholeDay, true, 0, 8), 0);
    EXPECT_EQ(store.getCount(DayShift, false, 8, 1), 12);
    EXPECT_EQ(store.getCount(NightShift, false, 0, 8), 12);
    EXPECT_EQ(store.getCount(ShiftType(3), false, 0, 8), 0);
}

TEST_F(StatisticsStoreTest, CountsSurviveARestart)
{
    {
        ResStatisticsParam store;
        store.Add(13, true, 1, 1);
        store.Add(13, true, 1, 1);
        store.Add(2, false, 0, 0);
        // Written when control returns to the event loop.
        QCoreApplication::processEvents();
    }
    ResStatisticsParam store;
    EXPECT_EQ(store.today().cameras[1].detects[1].okPerHour, hoursWith(13, 2));
    EXPECT_EQ(store.today().cameras[0].detects[0].ngPerHour, hoursWith(2, 1));
}

// All rows of a save go to the file in one commit, and the results of one
// evaluation in one save.
TEST_F(StatisticsStoreTest, ResultsOfOnePassAreSavedInOneCommit)
{
    ScopedValue<int> cameras(numCamera, 8), steps(gDNum, 4);
    ResStatisticsParam store;
    CommitCounter counter;
    ASSERT_TRUE(counter.attached());
    ASSERT_TRUE(store.save());
    EXPECT_EQ(counter.commits, 1);

    counter.commits = 0;
    for (int c = 0; c < 8; ++c)
        store.Add(11, c % 2 == 0, c, 3);
    EXPECT_EQ(counter.commits, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.commits, 1);
    EXPECT_EQ(numbers(row(kLive, QStringLiteral("C7_D3"))[1]), hoursWith(11, 1));
    EXPECT_EQ(numbers(row(kLive, QStringLiteral("C8_D3"))[0]), hoursWith(11, 4));
}

// An archive of the same date (the clock was set back) is kept; the new one
// takes the next free name.
TEST_F(StatisticsStoreTest, ArchiveOfTheSameDateIsKept)
{
    ASSERT_TRUE(dir->write(QStringLiteral("ResStatistics/2026-03-10.db"), "older day"));
    ResStatisticsParam store;
    store.Add(9, true, 0, 0);
    setNow(at(3, 11, 8));
    store.Add(8, true, 0, 0);
    EXPECT_EQ(archives(), (QStringList{QStringLiteral("2026-03-10-2.db"), QStringLiteral("2026-03-10.db")}));
    EXPECT_EQ(dir->read(QStringLiteral("ResStatistics/2026-03-10.db")), QByteArray("older day"));
    EXPECT_EQ(numbers(row(dir->file(QStringLiteral("ResStatistics/2026-03-10-2.db")), QStringLiteral("C0_D0"))[0]),
              hoursWith(9, 1));
}

// Without the template the day cannot be closed: its file stays in place and
// keeps counting, and the next result after the template is back closes it
// with every count.
TEST_F(StatisticsStoreTest, DayThatCannotBeArchivedKeepsItsCounts)
{
    ResStatisticsParam store;
    store.Add(9, true, 0, 0);
    ASSERT_TRUE(QFile::rename(QStringLiteral("ResStatisticsNULL.db"), QStringLiteral("template.away")));
    setNow(at(3, 11, 8, 30));
    store.Add(8, true, 0, 0);
    store.save();
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_EQ(store.dayName, QStringLiteral("2026-03-10"));
    EXPECT_EQ(timeFile(), QByteArray::number(secs(at(3, 10, 8))));
    QList<int> both = hoursWith(9, 1);
    both[8] = 1;
    EXPECT_EQ(numbers(row(kLive, QStringLiteral("C0_D0"))[0]), both);

    ASSERT_TRUE(QFile::rename(QStringLiteral("template.away"), QStringLiteral("ResStatisticsNULL.db")));
    store.Add(8, false, 1, 1);
    store.save();
    EXPECT_EQ(archives(), QStringList{QStringLiteral("2026-03-10.db")});
    EXPECT_EQ(numbers(row(dir->file(QStringLiteral("ResStatistics/2026-03-10.db")), QStringLiteral("C0_D0"))[0]), both);
    EXPECT_EQ(numbers(row(kLive, QStringLiteral("C1_D1"))[1]), hoursWith(8, 1));
    EXPECT_EQ(store.dayName, QStringLiteral("2026-03-11"));
}

// Neither the file nor its template: the operator is told once, the counts
// are kept in memory and the machine is not restarted (a restart would not
// bring the file back). A file put back later is written at the next save.
TEST_F(StatisticsStoreTest, FileThatCannotBeMadeIsReportedWithoutARestart)
{
    fillTextTable();
    ASSERT_TRUE(QFile::rename(QStringLiteral("ResStatisticsNULL.db"), QStringLiteral("template.away")));
    WarnBox warn(nullptr);
    ScopedValue<WarnBox*> shared(gpWarnBox, &warn);
    auto responder = std::make_unique<ScriptedBoxResponder>();
    ScriptedBoxResponder* script = responder.get();
    script->expect(QStringLiteral("WarnBox"), 1, tr_id(544).left(20));
    BoxResponder::install(std::move(responder));
    {
        ResStatisticsParam store;
        EXPECT_EQ(script->remaining(), 0);
        EXPECT_EQ(script->prompts().size(), 1);
        EXPECT_FALSE(store.isOpen());
        EXPECT_FALSE(QFileInfo::exists(kLive));
        store.Add(9, true, 0, 0);
        EXPECT_FALSE(store.save());
        store.setFindCount();
        EXPECT_EQ(store.getCount(WholeDay, true, 0, 0), 1) << "counted in memory";

        ASSERT_TRUE(QFile::copy(QStringLiteral("template.away"), kLive));
        EXPECT_TRUE(store.save());
        EXPECT_EQ(numbers(row(kLive, QStringLiteral("C0_D0"))[0]), hoursWith(9, 1));
    }
    BoxResponder::install(nullptr);
    EXPECT_TRUE(RecordingSystemPort::current().calls().isEmpty()) << "nothing reached the machine";
    ASSERT_TRUE(QFile::rename(QStringLiteral("template.away"), QStringLiteral("ResStatisticsNULL.db")));
}

// The day's file removed, or replaced by another (a copy of the template
// with a row of its own renamed over it), while the store has it open:
// every save that says it succeeded reached the file at the name (made anew
// from the template when there is none) and nothing of the file it had open
// entered that one, the next start counts what it says, and the day's end
// archives it.
TEST_F(StatisticsStoreTest, SavesReachTheFileAtItsNameAfterItWasRemovedOrReplaced)
{
    const QString archive = dir->file(QStringLiteral("ResStatistics/2026-03-10.db"));
    // The OK counts of camera 0, step 0 in a file (none when it has no such row).
    const auto okCounts = [](const QString& file) {
        const QStringList columns = row(file, QStringLiteral("C0_D0"));
        return columns.isEmpty() ? QList<int>() : numbers(columns[0]);
    };
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        for (const QString& file : {kLive, QStringLiteral("restime.txt"), archive})
            QFile::remove(file);
        setNow(at(3, 10, 9));
        {
            ResStatisticsParam store;
            ASSERT_TRUE(store.isOpen());
            store.Add(9, true, 0, 0);
            ASSERT_TRUE(store.save());
            ASSERT_TRUE(QFile::remove(kLive));
            if (replaced) {
                ASSERT_TRUE(QFile::copy(QStringLiteral("ResStatisticsNULL.db"), QStringLiteral("copy.db")));
                ASSERT_TRUE(setRow(QStringLiteral("copy.db"), QStringLiteral("C5_D0"), QStringLiteral("its own"),
                                   QStringLiteral("row")));
                ASSERT_TRUE(QFile::rename(QStringLiteral("copy.db"), kLive));
            }
            for (int i = 0; i < 4; ++i) {
                store.Add(9, true, 0, 0);
                EXPECT_TRUE(store.save());
            }
            EXPECT_EQ(okCounts(kLive), hoursWith(9, 5));
            if (replaced)
                EXPECT_EQ(row(kLive, QStringLiteral("C5_D0")), (QStringList{"its own", "row"}));
        }
        // The next start, then the day's end.
        ResStatisticsParam store;
        EXPECT_EQ(store.today().cameras[0].detects[0].okPerHour, hoursWith(9, 5));
        setNow(at(3, 11, 8));
        store.Add(8, true, 0, 0);
        EXPECT_EQ(okCounts(archive), hoursWith(9, 5));
    }
}

// An installation folder with a blank in its path.
TEST_F(StatisticsStoreTest, DayChangeWorksInAFolderWithABlank)
{
    const QString inner = dir->file(QStringLiteral("mould monitor"));
    ASSERT_TRUE(QDir().mkpath(inner + QStringLiteral("/ResStatistics")));
    ASSERT_TRUE(QFile::copy(QStringLiteral("ResStatisticsNULL.db"), inner + QStringLiteral("/ResStatisticsNULL.db")));
    ASSERT_TRUE(QDir::setCurrent(inner));
    {
        ResStatisticsParam store;
        store.Add(12, false, 1, 0);
        setNow(at(3, 12, 9));
        store.Add(9, true, 0, 0);
        store.save();
    }
    EXPECT_TRUE(QFileInfo::exists(inner + QStringLiteral("/ResStatistics/2026-03-10.db")));
    EXPECT_EQ(numbers(row(inner + QStringLiteral("/ResStatistics/2026-03-10.db"), QStringLiteral("C1_D0"))[1]),
              hoursWith(12, 1));
    EXPECT_EQ(numbers(row(inner + QStringLiteral("/ResStatistics.db"), QStringLiteral("C0_D0"))[0]), hoursWith(9, 1));
    ASSERT_TRUE(QDir::setCurrent(dir->path()));
}

// restime.txt is replaced whole (a new file renamed over the old one), never
// truncated and rewritten in place.
TEST_F(StatisticsStoreTest, TimeFileIsReplacedWhole)
{
    ResStatisticsParam store;
    const ino_t before = inode("restime.txt");
    ASSERT_NE(before, ino_t(0));
    setNow(at(3, 11, 8));
    store.Add(8, true, 0, 0);
    EXPECT_EQ(timeFile(), QByteArray::number(secs(at(3, 11, 8))));
    EXPECT_NE(inode("restime.txt"), before);
    const QStringList rest = QDir().entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : rest)
        EXPECT_FALSE(f.startsWith(QStringLiteral("restime.txt."))) << f.toStdString();
}

TEST_F(StatisticsStoreTest, MissingFileStartsFromTheTemplate)
{
    ResStatisticsParam store;
    EXPECT_TRUE(store.isOpen());
    EXPECT_TRUE(QFileInfo::exists(kLive));
    EXPECT_EQ(row(kLive, QStringLiteral("C8_D8")).size(), 2);
}

TEST_F(StatisticsStoreTest, ResultsOutsideTheTablesAreIgnored)
{
    ResStatisticsParam store;
    EXPECT_TRUE(store.Add(24, true, 0, 0));
    EXPECT_TRUE(store.Add(-1, true, 0, 0));
    EXPECT_TRUE(store.Add(3, true, 9, 0));
    EXPECT_TRUE(store.Add(3, true, 0, -2));
    store.setFindCount();
    EXPECT_EQ(store.getCount(WholeDay, true, 8, 8), 0);
    EXPECT_EQ(store.getCount(WholeDay, true, 12, 8), 0);
    EXPECT_TRUE(store.getRes(WholeDay, true, 0, 9).isEmpty());
}

// The day's file is held by the store alone, the index of its write-ahead
// log in memory: no "-shm" is made beside it (SQLite maps that index into
// memory, and a write into a page of it that a full disk cannot back ends
// the process with SIGBUS), also for a file an earlier version left in WAL
// mode with a committed log and no index, whose counts are taken in. Let go
// at the day's end and at the store's end, the file is one file with a
// rollback journal.
TEST_F(StatisticsStoreTest, TheDaysFileIsHeldWithoutASharedIndexAndLetGoAsOneFile)
{
    {
        ResStatisticsParam store;
    }
    ASSERT_TRUE(StoreFiles::giveCommittedLog(
        kLive, {QStringLiteral("update resstatistics set value1 = '0 0 0 0 0 0 0 0 0 3 ' where name = 'C0_D0'")}));
    ASSERT_TRUE(QFile::remove(kLive + QStringLiteral("-shm")));
    const QString archived = dir->file(QStringLiteral("ResStatistics/2026-03-10.db"));
    {
        ResStatisticsParam store;
        EXPECT_EQ(store.today().cameras[0].detects[0].okPerHour, hoursWith(9, 3));
        store.Add(9, true, 0, 0);
        ASSERT_TRUE(store.save());
        EXPECT_TRUE(QFileInfo::exists(kLive + QStringLiteral("-wal"))) << "a save is a commit of the log";
        EXPECT_FALSE(QFileInfo::exists(kLive + QStringLiteral("-shm")));

        setNow(at(3, 11, 8));
        store.Add(8, true, 0, 0);
        ASSERT_TRUE(store.save());
        EXPECT_EQ(StoreFiles::notOneFile(archived), QString());
        EXPECT_EQ(numbers(row(archived, QStringLiteral("C0_D0"))[0]), hoursWith(9, 4));
        EXPECT_FALSE(QFileInfo::exists(kLive + QStringLiteral("-shm")));
    }
    EXPECT_EQ(StoreFiles::notOneFile(kLive), QString());
    EXPECT_EQ(numbers(row(kLive, QStringLiteral("C0_D0"))[0]), hoursWith(8, 1));
}
