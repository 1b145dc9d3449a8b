// A store made anew takes nothing of the file it replaces. The program is
// killed with the temperature history or the hourly statistics open (the
// write-ahead log of the day's file beside it) or half-way through a write of
// the file (a hot journal beside it); then the file is gone, removed by hand.
// The next start makes a new, empty store: it passes SQLite's integrity
// check, holds none of the removed file's rows and has nothing beside it, and
// its next reading or result is kept. The temperature history also without
// its template, when the start writes the empty store itself.

#include "platform/Clock.h"
#include "records/ResStatisticsParam.h"
#include "records/TemperatureChartData.h"
#include "records/TemperatureDataFile.h"
#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"
#include "tests/support/KillChildRun.h"
#include "tests/support/ScopedValue.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using StoreFiles::column;

struct MadeAnewCase {
    const char* operation; // of the store kill child
    const char* companion; // what the kill leaves beside the day's file
    bool withTemplate;
};

// The results counted in a statistics record, every camera and step.
int counted(const CountAllCamera& record)
{
    int total = 0;
    for (const CountCamera& camera : record.cameras)
        for (const CountDetect& detect : camera.detects)
            for (int h = 0; h < kStatHours; ++h)
                total += detect.okPerHour[h] + detect.ngPerHour[h];
    return total;
}

class StoreMadeAnewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousDir_ = QDir::currentPath();
        previousClock_ = Clock::install(std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 15), QTime(9, 30))));
    }
    void TearDown() override
    {
        QDir::setCurrent(previousDir_);
        Clock::install(std::move(previousClock_));
    }

    ScopedValue<int> cameras_{numCamera, 1};
    ScopedValue<int> steps_{gDNum, 2};

private:
    QString previousDir_;
    std::unique_ptr<Clock> previousClock_;
};

TEST_F(StoreMadeAnewTest, TheNextStartTakesNothingOfTheRemovedFile)
{
    const MadeAnewCase cases[] = {
        {"temperature-open-wal", "-wal", true},      {"temperature-open-wal", "-wal", false},
        {"temperature-open-journal", "-journal", true}, {"temperature-open-journal", "-journal", false},
        {"statistics-open-wal", "-wal", true},       {"statistics-open-journal", "-journal", true},
    };
    for (const MadeAnewCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(QLatin1String(c.operation),
                                                  c.withTemplate ? QStringLiteral("with its template")
                                                                 : QStringLiteral("without its template"))
                         .toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        const bool temperature = QByteArray(c.operation).startsWith("temperature-");
        const QString live = temperature ? TemperatureDataFile::liveFile() : QLatin1String(ResStatisticsParam::kFile);
        QStringList files{live};
        if (temperature && c.withTemplate) {
            ASSERT_TRUE(TemperatureDataFile::writeEmpty(TemperatureDataFile::templateFile()));
            files << TemperatureDataFile::templateFile();
        } else if (!temperature) {
            ASSERT_TRUE(DefaultDatabases::writeResStatisticsNullDb(QLatin1String(ResStatisticsParam::kTemplate)));
            files << QLatin1String(ResStatisticsParam::kTemplate) << QLatin1String(ResStatisticsParam::kTimeFile);
        }

        const KillChildRun run = KillChildRun::run(STORE_KILL_CHILD, c.operation, dir.path(), 0);
        ASSERT_TRUE(run.killed) << "exit " << run.exitCode;
        ASSERT_GT(QFileInfo(live + QLatin1String(c.companion)).size(), 0) << "the kill left no " << c.companion;
        ASSERT_TRUE(QFile::remove(live));

        // The next start.
        if (temperature) {
            std::unique_ptr<TemperatureChartData> store(TemperatureChartData::get());
            EXPECT_TRUE(store->todaySeries.value(0).isEmpty()) << "the day starts with the removed file's readings";
        } else {
            ResStatisticsParam store;
            EXPECT_TRUE(store.isOpen());
            EXPECT_EQ(counted(store.today()), 0) << "the day counts on from the removed file's results";
        }
        files.sort();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), files)
            << "something of the removed file is left beside the new one";

        // The new store, then a reading or result of the new day.
        if (temperature) {
            std::unique_ptr<TemperatureChartData> store;
            EXPECT_EQ(column(live, QStringLiteral("select count(*) from sqlite_master where type = 'table'")),
                      QStringList{QString::number(TemperatureDataFile::kCameras)});
            EXPECT_EQ(column(live, QStringLiteral("select count(*) from camera1")), QStringList{"0"});
            store.reset(TemperatureChartData::get());
            store->insertDataBase(0, 0, {0}, {1773567000000L}, {42.5});
            store.reset();
            EXPECT_EQ(column(live, QStringLiteral("select D0T0 from camera1")), QStringList{"42.5"});
        } else {
            const QString row = QStringLiteral("select value1 || '|' || value2 from resstatistics where name = 'C0_D0'");
            const QString none = QStringLiteral("0 ").repeated(kStatHours);
            EXPECT_EQ(column(live, row), QStringList{none + QLatin1Char('|') + none});
            {
                ResStatisticsParam store;
                store.Add(9, false, 0, 0);
                EXPECT_TRUE(store.save());
            }
            EXPECT_EQ(column(live, row), QStringList{none + QStringLiteral("|0 0 0 0 0 0 0 0 0 1 ") + none.mid(20)});
        }
        QDir::setCurrent(QDir::tempPath());
    }
}

// The day's temperature file replaced from outside (a copy of the template
// renamed over it) while the store has it open and writes, then the program
// killed: the store took the file now at the name for the readings after
// the replacement, and nothing of the write-ahead log of the file it had open
// enters it at the next start.
TEST_F(StoreMadeAnewTest, ATemperatureFileReplacedWhileOpenTakesNothingOfTheOldLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(TemperatureDataFile::writeEmpty(TemperatureDataFile::templateFile()));
    const KillChildRun run = KillChildRun::run(STORE_KILL_CHILD, "temperature-replaced-open", dir.path(), 0);
    ASSERT_TRUE(run.killed) << "exit " << run.exitCode;

    // The next start.
    std::unique_ptr<TemperatureChartData> store(TemperatureChartData::get());
    EXPECT_EQ(store->todaySeries.value(0).value(QStringLiteral("D0_T0")).size(), 5);
    store.reset();
    const QString live = TemperatureDataFile::liveFile();
    EXPECT_EQ(column(live, QStringLiteral("select D0T0 from camera1")),
              (QStringList{"80", "81", "82", "83", "84"}));
    QDir::setCurrent(QDir::tempPath());
}

} // namespace
