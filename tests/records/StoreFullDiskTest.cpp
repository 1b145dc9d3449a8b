// The hourly statistics and the temperature history on a full disk of small
// blocks: ext4 of 1 KiB blocks on a loop device, in a mount namespace of the
// test's own. For every room from no block to 48 blocks free, each store is
// opened on its day's file (a copy of its empty template, or a file an
// earlier version left in WAL mode with a committed log), counts results and
// takes readings, each saved or written at once; then the room comes back
// and it counts and takes one more. No room ends the process: a write-ahead
// log's shared index ("-shm"), mapped into memory and grown a page at a time,
// leaves holes on such a disk, and the first write into a hole that the full
// disk cannot back ends the process with SIGBUS. A save or row the disk
// refuses is told once in the log and the first that works again says so;
// once there is room every count is in the file, and the row taken then; let
// go, each day's file is one file with a rollback journal.

#include "platform/Clock.h"
#include "records/ResStatisticsParam.h"
#include "records/TemperatureChartData.h"
#include "records/TemperatureDataFile.h"
#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"
#include "tests/records/TemperatureRows.h"
#include "tests/settings/InstallTrees.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedValue.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr int kMostFreeBlocks = 48;
const QString kStatistics = QString::fromLatin1(ResStatisticsParam::kFile);
const QString kTemperature = TemperatureDataFile::liveFile();
const QString kFiller = QStringLiteral("filler");

// An ext4 file system of 1 KiB blocks without reserved blocks at "$1/disk";
// where none can be made, gtest's line of a skipped test with the reason.
const QString kSmallBlocks = QStringLiteral(
    "{ truncate -s 8M \"$1/ext4.img\" && mkfs.ext4 -q -F -m 0 -b 1024 \"$1/ext4.img\" && "
    "mount -o loop \"$1/ext4.img\" \"$1/disk\"; } >/dev/null 2>&1 || { echo '[  SKIPPED ] 1 test: no ext4 file "
    "system of 1 KiB blocks on a loop device can be made here (it needs mkfs.ext4, a free loop device and root)'; "
    "exit 0; }");

// The OK results of hour 9, camera 0, step 0 that a file holds.
int okAtNine(const QString& file)
{
    const QStringList value =
        StoreFiles::column(file, QStringLiteral("select value1 from resstatistics where name = 'C0_D0'"));
    return value.size() == 1 ? value[0].split(QLatin1Char(' '), Qt::SkipEmptyParts).value(9).toInt() : -1;
}

qint64 freeBlocks(int folder)
{
    ::syncfs(folder);
    struct statvfs s {};
    return ::fstatvfs(folder, &s) == 0 ? qint64(s.f_bavail) : -1;
}

// Fills the disk with the file `filler` until `blocks` blocks are free (or
// fewer: a file of many extents takes blocks of its own). The number free.
qint64 leaveFree(qint64 blocks)
{
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = ::open(QFile::encodeName(kFiller).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    off_t size = 0;
    qint64 free = freeBlocks(folder);
    while (fd >= 0 && free > blocks) {
        off_t chunk = off_t(free - blocks) * 1024;
        while (chunk >= 1024 && ::posix_fallocate(fd, size, chunk) != 0)
            chunk /= 2;
        if (chunk < 1024)
            break;
        size += chunk;
        free = freeBlocks(folder);
    }
    if (fd >= 0)
        ::close(fd);
    ::close(folder);
    return free;
}

void removeStoreFiles()
{
    for (const QString& file : {kStatistics, kTemperature, kFiller})
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
            QFile::remove(file + suffix);
}

// The day's files as the disk fills up: copies of the templates, or files
// an earlier version left in WAL mode with a committed log (3 OK results at
// 9 of camera 0 step 0, one row of camera 0) and its index.
void layOutDay(bool earlierLog)
{
    removeStoreFiles();
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(ResStatisticsParam::kTemplate), kStatistics));
    ASSERT_TRUE(QFile::copy(TemperatureDataFile::templateFile(), kTemperature));
    if (!earlierLog)
        return;
    ASSERT_TRUE(StoreFiles::giveCommittedLog(
        kStatistics, {QStringLiteral("update resstatistics set value1 = '0 0 0 0 0 0 0 0 0 3 ' where name = 'C0_D0'")}));
    ASSERT_TRUE(StoreFiles::giveCommittedLog(
        kTemperature, {QStringLiteral("INSERT INTO camera1(insertTime, D0Time, D0T0) VALUES(1, 1, 20.5)")}));
}

// Runs the current test again in a child of its own mount namespace with
// the small disk mounted. In that child: the disk's folder. Here: "" once the
// child ran, its passing checked (or the test skipped where no such disk can
// be made) and its output in `output`.
void runOnSmallDisk(QString* disk, QString* output)
{
    const QString inside = InstallTrees::privateScratch();
    if (!inside.isEmpty()) {
        *disk = QDir(inside).filePath(QStringLiteral("disk"));
        return;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir scratch;
    EXPECT_TRUE(scratch.isValid() && QDir(scratch.path()).mkpath(QStringLiteral("disk")));
    const InstallTrees::PrivateRun run = InstallTrees::inPrivateMounts(
        QStringLiteral("%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name())), scratch.path(),
        kSmallBlocks);
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_TRUE(run.passed) << run.output.toStdString();
    *output = run.output;
}

QString onSmallDisk(QString* output = nullptr)
{
    QString disk;
    QString ignored;
    runOnSmallDisk(&disk, output ? output : &ignored);
    return disk;
}

} // namespace

TEST(StoreFullDisk, StoresOnAFullDiskOfSmallBlocksRunOnAndCatchUpWhenTheRoomComesBack)
{
    QString output;
    const QString disk = onSmallDisk(&output);
    if (disk.isEmpty()) {
        const int summary = output.indexOf(QLatin1String("on a full disk of 1 KiB blocks:"));
        if (summary >= 0)
            std::printf("%s\n", qPrintable(output.mid(summary).section(QLatin1Char('\n'), 0, 0)));
        return;
    }
    const QString back = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(disk));
    ScopedValue<int> cameras(numCamera, 2);
    ScopedValue<int> steps(gDNum, 2);
    std::unique_ptr<Clock> previousClock =
        Clock::install(std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 10), QTime(9, 30))));
    ASSERT_TRUE(DefaultDatabases::writeResStatisticsNullDb(QString::fromLatin1(ResStatisticsParam::kTemplate)));
    ASSERT_TRUE(TemperatureDataFile::writeEmpty(TemperatureDataFile::templateFile()));
    ASSERT_TRUE(QDir().mkpath(QString::fromLatin1(ResStatisticsParam::kArchiveDir)));
    ASSERT_TRUE(QDir().mkpath(TemperatureDataFile::archiveFolder()));

    int refusedSaves = 0;
    int refusedRows = 0;
    for (int free = 0; free <= kMostFreeBlocks; ++free) {
        for (const bool earlierLog : {false, true}) {
            const QString round = QStringLiteral("%1 blocks free, %2").arg(free).arg(earlierLog ? "a file left in WAL mode" : "a copy of the template");
            SCOPED_TRACE(round.toStdString());
            // Where a crash leaves it.
            std::printf("%s\n", qPrintable(round));
            std::fflush(stdout);
            layOutDay(earlierLog);
            if (HasFatalFailure())
                return;
            ASSERT_LE(leaveFree(free), free);
            const int before = earlierLog ? 3 : 0;
            LogCapture log(LogCapture::PassOn::Nothing);
            {
                ResStatisticsParam statistics;
                ASSERT_TRUE(statistics.isOpen());
                TemperatureChartData* temperature = TemperatureChartData::get();
                int refused = 0;
                int refusedHere = 0;
                // Read through the store, which holds the file once it took a row.
                int rows = earlierLog ? 1 : 0;
                for (int i = 0; i < 3; ++i) {
                    statistics.Add(9, true, 0, 0);
                    refused += statistics.save() ? 0 : 1;
                    temperature->insertDataBase(0, 0, {0}, {long(100 + i)}, {30.5});
                    const int now = temperatureRows(kTemperature, 0).size();
                    refusedHere += now == rows + 1 ? 0 : 1;
                    rows = now;
                }
                EXPECT_EQ(statistics.today().cameras[0].detects[0].okPerHour[9], before + 3) << "counted in memory";

                // The room comes back.
                ASSERT_TRUE(QFile::remove(kFiller));
                statistics.Add(9, true, 0, 0);
                EXPECT_TRUE(statistics.save());
                EXPECT_EQ(okAtNine(kStatistics), before + 4);
                temperature->insertDataBase(0, 0, {0}, {200}, {31.5});
                const auto written = temperatureRows(kTemperature, 0);
                ASSERT_EQ(written.size(), rows + 1);
                EXPECT_EQ(written.last()[0].toLongLong(), 200);

                const QStringList lines = log.lines();
                EXPECT_EQ(log.count(QStringLiteral("statistics: ResStatistics.db cannot be written")), refused ? 1 : 0)
                    << lines.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(log.count(QStringLiteral("statistics: its file works again")), refused ? 1 : 0);
                EXPECT_EQ(log.count(QStringLiteral("temperature history: TemperatureData.db cannot be written")),
                          refusedHere ? 1 : 0)
                    << lines.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(log.count(QStringLiteral("temperature history: its file works again")), refusedHere ? 1 : 0);
                refusedSaves += refused;
                refusedRows += refusedHere;
                delete temperature;
            }
            // Let go: one file each, with every count.
            EXPECT_EQ(StoreFiles::notOneFile(kStatistics), QString());
            EXPECT_EQ(StoreFiles::notOneFile(kTemperature), QString());
            EXPECT_EQ(okAtNine(kStatistics), before + 4);
            if (HasFailure())
                return;
        }
    }
    std::printf("on a full disk of 1 KiB blocks: %d saves and %d rows refused, none since there was room\n",
                refusedSaves, refusedRows);
    EXPECT_GT(refusedSaves, 0) << "the disk never refused a save";
    EXPECT_GT(refusedRows, 0) << "the disk never refused a row";
    removeStoreFiles();
    Clock::install(std::move(previousClock));
    QDir::setCurrent(back);
}

// The day ends while the disk refuses the statistics' saves: the day is
// archived only once the counts kept in memory meanwhile are in its file
// (until then it goes on counting), never without them; with the room back
// every count is in the archive or the new day, also after a restart.
TEST(StoreFullDisk, ADayEndingOnAFullDiskIsArchivedWithTheCountsKeptInMemory)
{
    const QString disk = onSmallDisk();
    if (disk.isEmpty())
        return;
    ASSERT_TRUE(QDir::setCurrent(disk));
    ScopedValue<int> cameras(numCamera, 2);
    ScopedValue<int> steps(gDNum, 2);
    auto* clock = new ManualClock(QDateTime(QDate(2026, 3, 10), QTime(9, 30)));
    std::unique_ptr<Clock> previousClock = Clock::install(std::unique_ptr<Clock>(clock));
    ASSERT_TRUE(DefaultDatabases::writeResStatisticsNullDb(QString::fromLatin1(ResStatisticsParam::kTemplate)));
    ASSERT_TRUE(QDir().mkpath(QString::fromLatin1(ResStatisticsParam::kArchiveDir)));
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(ResStatisticsParam::kTemplate), kStatistics));
    const QString archive = QString::fromLatin1(ResStatisticsParam::kArchiveDir) + QStringLiteral("/2026-03-10.db");
    {
        ResStatisticsParam statistics;
        for (int i = 0; i < 3; ++i) {
            statistics.Add(9, true, 0, 0);
            ASSERT_TRUE(statistics.save());
        }
        ASSERT_EQ(leaveFree(0), 0);
        statistics.Add(9, true, 0, 0);
        statistics.Add(9, true, 0, 0);
        ASSERT_FALSE(statistics.save()) << "the disk took the save";
        clock->setWallTime(QDateTime(QDate(2026, 3, 11), QTime(9, 30)));
        statistics.Add(9, true, 0, 0);
        EXPECT_FALSE(QFileInfo::exists(archive)) << "archived without the counts kept in memory";
        EXPECT_EQ(statistics.dayName.toStdString(), "2026-03-10");
        // The room comes back: the day goes with every count it took.
        ASSERT_TRUE(QFile::remove(kFiller));
        statistics.Add(9, true, 0, 0);
        EXPECT_EQ(statistics.dayName.toStdString(), "2026-03-11");
        ASSERT_TRUE(statistics.save());
    }
    EXPECT_EQ(okAtNine(archive), 6);
    ResStatisticsParam restarted;
    EXPECT_EQ(restarted.dayName.toStdString(), "2026-03-11");
    EXPECT_EQ(restarted.today().cameras[0].detects[0].okPerHour[9], 1);
    Clock::install(std::move(previousClock));
}
