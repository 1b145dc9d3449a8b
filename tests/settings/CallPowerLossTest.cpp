// Power loss just before and just after every call of the C library that
// changes a stored file, SQLite's and Qt's calls included: a helper process
// runs one operation and kills itself at the n-th such point, for every n in
// turn (tests/support/KillAtCall.h); then the start runs as the monitor's
// next start would. What SQLite keeps beside a database while it writes it
// and the links glog leaves in the log folder are changed by calls that no
// step of the program itself reports, so these cuts reach into them.

#include "records/TemperatureChartData.h"
#include "records/TemperatureDataFile.h"
#include "startup/LogArchive.h"
#include "startup/LogManager.h"
#include "tests/support/KillChildRun.h"
#include "tests/support/StoreFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using StoreFiles::column;
using StoreFiles::readFile;
using StoreFiles::writeFile;

class CallPowerLossTest : public ::testing::Test {
protected:
    void SetUp() override { previousDir_ = QDir::currentPath(); }
    void TearDown() override { QDir::setCurrent(previousDir_); }

    // Runs `operation` to its end once for its number of points, then once
    // per point with the kill there: `prepare` fills a fresh installation,
    // `check` runs the start there (the installation is the current folder).
    // Returns the number of kill points.
    template <typename Prepare, typename Check>
    int everyPoint(const char* operation, Prepare prepare, Check check)
    {
        int points = 0;
        int total = -1;
        for (int point = 0; point <= total || total < 0; ++point) {
            SCOPED_TRACE(QStringLiteral("%1, killed at point %2").arg(QLatin1String(operation)).arg(point).toStdString());
            QTemporaryDir dir;
            EXPECT_TRUE(QDir::setCurrent(dir.path()));
            prepare(dir.path());
            const KillChildRun run = KillChildRun::run(CALL_KILL_CHILD, operation, dir.path(), point);
            if (point == 0) {
                EXPECT_EQ(run.exitCode, 0);
                total = run.steps;
                if (total < 0)
                    break;
            } else {
                EXPECT_TRUE(run.killed) << "exit " << run.exitCode;
                ++points;
            }
            check(dir.path());
            QDir::setCurrent(previousDir_);
            if (HasFailure())
                break;
        }
        std::printf("%s: %d kill points\n", operation, points);
        return points;
    }

private:
    QString previousDir_;
};

// Every name in a folder, hidden ones too, in name order, as one line.
std::string names(const QDir& folder)
{
    return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(QLatin1Char(' '))
        .toStdString();
}

// A start without the temperature history's live file and without its
// template writes the empty store through a temporary database; cut
// anywhere, also while SQLite's journal lies beside the temporary, the next
// start makes it again and leaves nothing of the cut copy beside it.
TEST_F(CallPowerLossTest, TemperatureStoreMadeWithoutItsTemplateLeavesNothingBesideIt)
{
    const QString live = TemperatureDataFile::liveFile();
    int companionsLeft = 0;
    const int points = everyPoint(
        "temperature-bare", [](const QString&) {},
        [&](const QString& root) {
            const QDir d(root);
            for (const QString& name : d.entryList(QDir::Files | QDir::Hidden))
                companionsLeft += name.endsWith(QLatin1String("-journal")) ? 1 : 0;
            // The next start, and a reading of the day.
            TemperatureChartData* store = TemperatureChartData::get();
            store->insertDataBase(0, 0, {0}, {1000}, {30});
            delete store;
            EXPECT_EQ(column(d.filePath(live), QStringLiteral("select count(*) from camera1")), QStringList{"1"})
                << "the reading was not kept";
            EXPECT_EQ(names(d), "TemperatureData TemperatureData.db") << "something of the cut copy is left";
        });
    EXPECT_GE(points, 10);
    EXPECT_GT(companionsLeft, 0) << "no cut fell while SQLite's journal lay beside the copy";
}

// A database written over one whose hot journal lies beside it (a writer of
// it was killed half-way), cut anywhere: the next start finds the old
// database whole, its cut change rolled back, or the new one whole; never
// the old file without its journal, nor the new one with it.
TEST_F(CallPowerLossTest, DatabaseWrittenOverAHotJournalIsTheOldOrTheNewOneWhole)
{
    int oldOnes = 0;
    int newOnes = 0;
    const int points = everyPoint(
        "sn-over-hot-journal",
        [](const QString& root) {
            ASSERT_TRUE(StoreFiles::writeWithHotJournal(QDir(root).filePath(QStringLiteral("SN.db"))));
        },
        [&](const QString& root) {
            // The next start opens it read-write: a hot journal beside it is rolled back.
            const QString path = QDir(root).filePath(QStringLiteral("SN.db"));
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("next-start"));
                db.setDatabaseName(path);
                EXPECT_TRUE(db.open());
                QSqlQuery(db).exec(QStringLiteral("PRAGMA schema_version"));
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("next-start"));
            const QStringList tables = column(path, QStringLiteral("select name from sqlite_master where type = 'table'"));
            if (tables == QStringList{QStringLiteral("t")}) {
                EXPECT_EQ(column(path, QStringLiteral("select count(*) from t")), QStringList{"20"})
                    << "the old database lost its journal";
                ++oldOnes;
            } else {
                EXPECT_EQ(tables, QStringList{QStringLiteral("sysparam")}) << "neither the old nor the new database";
                EXPECT_EQ(column(path, QStringLiteral("select count(*) from sysparam")), QStringList{"8"});
                ++newOnes;
            }
        });
    EXPECT_GE(points, 10);
    EXPECT_GT(oldOnes, 0);
    EXPECT_GT(newOnes, 0);
}

// ---- the log archive --------------------------------------------------------------

const QString kLog = QStringLiteral("cnt_net/workspace/log/");

// The log folder a run with errors left: an earlier archive, the run's two
// info logs (the second after glog started a new file), its error and
// warning logs, and glog's links to them.
void writeRunWithErrors(const QString& root)
{
    const QDir d(root);
    struct File {
        const char* name;
        int ageS;
    };
    const File files[] = {{"12_LOG_20240101_080000.txt", 900}, {"LOG_20240102-090000.4711.log", 500},
                          {"WARNING_20240102-091000.4711.log", 400}, {"ERROR_20240102-091500.4711.log", 300},
                          {"LOG_20240102-100000.4711.log", 200}};
    for (const File& f : files) {
        const QString path = d.filePath(kLog + QLatin1String(f.name));
        ASSERT_TRUE(writeFile(path, QByteArray(f.name)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-f.ageS), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::link(QStringLiteral("LOG_20240102-100000.4711.log"), d.filePath(kLog + "mouldmon.INFO")));
    ASSERT_TRUE(QFile::link(QStringLiteral("WARNING_20240102-091000.4711.log"), d.filePath(kLog + "mouldmon.WARNING")));
    ASSERT_TRUE(QFile::link(QStringLiteral("ERROR_20240102-091500.4711.log"), d.filePath(kLog + "mouldmon.ERROR")));
}

// The start's tidying cut anywhere: the next start files every log of the
// run as ERROR, under the numbers it would have had, and nothing else stays;
// likewise when the error log itself is missing and only its link is left.
TEST_F(CallPowerLossTest, LogArchiveKeepsARunWithErrorsAsError)
{
    const QStringList archived{"12_LOG_20240101_080000.txt", "13_ERROR_20240102_100000.txt",
                               "14_ERROR_20240102_090000.txt"};
    const std::string all = archived.join(QLatin1Char(' ')).toStdString();
    // The error log is there, or gone already (its link points nowhere): the
    // link alone marks the run.
    for (const bool errorLogGone : {false, true}) {
        SCOPED_TRACE(errorLogGone ? "error log gone" : "error log there");
        const auto prepare = [&](const QString& root) {
            writeRunWithErrors(root);
            if (errorLogGone) {
                ASSERT_TRUE(QFile::remove(QDir(root).filePath(kLog + "ERROR_20240102-091500.4711.log")));
            }
        };
        const int points = everyPoint("log-archive", prepare, [&](const QString& root) {
            LogArchive::tidyAtStart(LogManager::logDir(), LogManager::stdoutLogDir());
            const QDir log(QDir(root).filePath(kLog));
            EXPECT_EQ(names(log), all);
            EXPECT_EQ(readFile(log.filePath(archived[1])), "LOG_20240102-100000.4711.log");
            EXPECT_EQ(readFile(log.filePath(archived[2])), "LOG_20240102-090000.4711.log");
        });
        EXPECT_GE(points, 8);
    }
}

} // namespace
