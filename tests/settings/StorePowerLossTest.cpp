// Power loss at every step: a helper process runs one store operation and
// kills itself (SIGKILL) right after its n-th step that changes a stored file
// (a file written whole, a copy, a rename, a link, a removal), for every n in
// turn. Then the start-up's recovery runs, as the monitor's next start would:
// every store opens, passes SQLite's integrity check and is exactly its old
// or its new state, and no group and no day is listed twice. So for the
// update packages and the back-up of the installation made before a
// download: one whole back-up, exactly one package pending.

#include "mainwindow/DatabaseArchive.h"
#include "mainwindow/RecordDay.h"
#include "platform/Clock.h"
#include "platform/InstallBackup.h"
#include "platform/PartFile.h"
#include "platform/PendingPackage.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFileList.h"
#include "records/ResStatisticsParam.h"
#include "records/StatisticsExport.h"
#include "records/TemperatureChartData.h"
#include "records/TemperatureDataFile.h"
#include "settings/ParaGroupStore.h"
#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"
#include "startup/ParaGroupSwap.h"
#include "tests/settings/CraftedPackages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/KillChildRun.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"
#include "tests/support/StoreFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Files = QMap<QString, QByteArray>;
using StoreFiles::column;
using StoreFiles::readFile;
using StoreFiles::writeFile;

// ---- the helper process ------------------------------------------------------

KillChildRun runChild(const char* operation, const QString& folder, int step)
{
    return KillChildRun::run(STORE_KILL_CHILD, operation, folder, step);
}

// An environment variable the helper process reads, set for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value) : name_(name) { qputenv(name, value); }
    ~ScopedEnvironment() { qunsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
};

// ---- reading the stores --------------------------------------------------------

bool exec(const QString& file, const QStringList& statements)
{
    static int serial = 0;
    const QString name = QStringLiteral("power-loss-write-%1").arg(++serial);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ok = db.open();
        for (const QString& s : statements)
            ok = ok && QSqlQuery(db).exec(s);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Every file below `root` (hidden ones too) with its bytes; "<dir>" for a folder.
Files snapshot(const QString& root, const QStringList& only = {})
{
    Files out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        if (!only.isEmpty() && !only.contains(rel.section(QLatin1Char('/'), 0, 0)))
            continue;
        QFile f(path);
        out[rel] = QFileInfo(path).isDir() ? QByteArray("<dir>")
                                           : (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return out;
}

// The archives of a folder; every archive a file of its own, none the live file.
QStringList archives(const QString& folder, const QString& live)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    struct stat liveStat {};
    const bool hasLive = ::stat(QFile::encodeName(live).constData(), &liveStat) == 0;
    for (const QString& n : names) {
        struct stat st {};
        if (::stat(QFile::encodeName(QDir(folder).filePath(n)).constData(), &st) == 0 && hasLive &&
            st.st_ino == liveStat.st_ino && st.st_dev == liveStat.st_dev)
            names << QStringLiteral("<%1 is the live file>").arg(n);
        if (st.st_nlink != 1)
            names << QStringLiteral("<%1 has %2 names>").arg(n).arg(st.st_nlink);
    }
    return names;
}

// ---- the fixture ---------------------------------------------------------------

// Counts what the recovered stores were after each kill point.
struct Tally {
    int points = 0;
    int old = 0;
    int fresh = 0;
    QString text(const char* what) const
    {
        return QStringLiteral("%1: %2 kill points, %3 left old, %4 new").arg(QLatin1String(what)).arg(points).arg(old).arg(fresh);
    }
};

class StorePowerLossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousDir_ = QDir::currentPath();
        previousClock_ = Clock::install(std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 15), QTime(9, 0))));
    }
    void TearDown() override
    {
        PlatformPaths::instance().resetToDefaults();
        QDir::setCurrent(previousDir_);
        Clock::install(std::move(previousClock_));
    }

    // Runs the operation to the end once for its number of steps, then once
    // per step with the kill after it: `prepare` fills a fresh installation,
    // `check` runs the start-up's recovery there and returns true for the new
    // state, false for the old one (failing the test for anything else).
    // The child runs in `sub` below the folder when one is given. An
    // operation has at least `fewestSteps` steps.
    template <typename Prepare, typename Check>
    Tally everyStep(const char* operation, Prepare prepare, Check check, const QString& sub = QString(),
                    int fewestSteps = 10)
    {
        Tally tally;
        int total = -1;
        for (int step = 0; step <= total || total < 0; ++step) {
            SCOPED_TRACE(QStringLiteral("%1, killed after step %2").arg(QLatin1String(operation)).arg(step).toStdString());
            QTemporaryDir dir;
            EXPECT_TRUE(QDir::setCurrent(dir.path()));
            prepare(dir.path());
            const KillChildRun run = runChild(operation, sub.isEmpty() ? dir.path() : dir.filePath(sub), step);
            if (step == 0) {
                EXPECT_EQ(run.exitCode, 0);
                total = run.steps;
                if (total < 0)
                    break;
            } else {
                EXPECT_TRUE(run.killed) << "exit " << run.exitCode;
                ++tally.points;
            }
            const bool isNew = check(dir.path());
            if (step == 0)
                EXPECT_TRUE(isNew) << "an operation run to its end leaves the new state";
            else
                ++(isNew ? tally.fresh : tally.old);
            QDir::setCurrent(previousDir_);
            if (HasFailure())
                break;
        }
        std::printf("%s\n", qPrintable(tally.text(operation)));
        EXPECT_GE(tally.points, fewestSteps);
        return tally;
    }

    ScopedValue<int> cameras_{numCamera, 1};
    ScopedValue<int> steps_{gDNum, 2};

private:
    QString previousDir_;
    std::unique_ptr<Clock> previousClock_;
};

// ---- parameter groups ------------------------------------------------------------

const QStringList kGroupItems{QStringLiteral("PARAM.db"), QStringLiteral("cammer11"), QStringLiteral("cammer12")};

// PARAM.db (a real database naming the mould) and two template folders.
void writeGroupState(const QString& root, const QString& mould)
{
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(exec(QDir(root).filePath(QStringLiteral("PARAM.db")),
                     {QStringLiteral("CREATE TABLE sysparam(name TEXT, value TEXT)"),
                      QStringLiteral("INSERT INTO sysparam VALUES('mould', '%1')").arg(mould)}));
    for (const char* folder : {"cammer11", "cammer12"})
        for (const char* file : {"template0.bmp", "template1.bmp", "ignorepoint.bmp"})
            ASSERT_TRUE(writeFile(QDir(root).filePath(QStringLiteral("%1/%2").arg(QLatin1String(folder), QLatin1String(file))),
                                  StoreFiles::picture(QStringLiteral("%1 %2 %3").arg(mould, QLatin1String(folder), QLatin1String(file)).toUtf8())));
}

// The installation in one state, the group "g" in another, and the factory group.
void writeGroups(const QString& root, const QString& installed, const QString& group)
{
    writeGroupState(root, installed);
    writeGroupState(QDir(root).filePath(QStringLiteral("paraGroup/g")), group);
    writeGroupState(QDir(root).filePath(QStringLiteral("paraGroup/default")), QStringLiteral("factory"));
}

// Which of two states a group's items are in: 1 the first, 2 the second, 0 neither.
int whichState(const QString& root, const Files& first, const Files& second)
{
    const Files now = snapshot(root, kGroupItems);
    return now == first ? 1 : now == second ? 2 : 0;
}

class GroupStates {
public:
    GroupStates()
    {
        writeGroupState(a_.path(), QStringLiteral("mould A"));
        writeGroupState(b_.path(), QStringLiteral("mould B"));
        a = snapshot(a_.path(), kGroupItems);
        b = snapshot(b_.path(), kGroupItems);
    }
    Files a;
    Files b;

private:
    QTemporaryDir a_;
    QTemporaryDir b_;
};

TEST_F(StorePowerLossTest, GroupRestoreLeavesTheOldOrTheRestoredGroupNeverAMix)
{
    const GroupStates states;
    const Tally tally = everyStep(
        "restore",
        [](const QString& root) { writeGroups(root, QStringLiteral("mould A"), QStringLiteral("mould B")); },
        [&](const QString& root) {
            const Files group = snapshot(QDir(root).filePath(QStringLiteral("paraGroup/g")));
            // The start-up, before PARAM.db is read.
            const ParaGroupSwap::Outcome outcome = ParaGroupSwap::recover(root);
            EXPECT_NE(outcome.kind, ParaGroupSwap::Outcome::Failed);
            EXPECT_NE(outcome.kind, ParaGroupSwap::Outcome::Unfinished);
            if (outcome.kind != ParaGroupSwap::Outcome::Nothing) {
                EXPECT_FALSE(outcome.recordLine().isEmpty());
            }
            EXPECT_EQ(column(QDir(root).filePath(QStringLiteral("PARAM.db")),
                             QStringLiteral("select count(*) from sysparam")),
                      QStringList{QStringLiteral("1")});
            const int state = whichState(root, states.a, states.b);
            EXPECT_NE(state, 0) << "the installation mixes the two groups";
            // Nothing of the swap is left, the group itself is untouched.
            EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                      (QStringList{"PARAM.db", "cammer11", "cammer12", "paraGroup"}));
            EXPECT_EQ(snapshot(QDir(root).filePath(QStringLiteral("paraGroup/g"))), group);
            EXPECT_EQ(ParaGroupStore(root).groups(), (QStringList{"default", "g"}));
            return state == 2;
        });
    EXPECT_GT(tally.old, 0);
    EXPECT_GT(tally.fresh, 0);
}

TEST_F(StorePowerLossTest, GroupBackupKeepsTheOldGroupListedUntilTheNewOneHasItsName)
{
    const GroupStates states;
    const Tally tally = everyStep(
        "backup",
        [](const QString& root) { writeGroups(root, QStringLiteral("mould B"), QStringLiteral("mould A")); },
        [&](const QString& root) {
            ParaGroupSwap::recover(root);
            const QString group = QDir(root).filePath(QStringLiteral("paraGroup/g"));
            EXPECT_EQ(column(QDir(group).filePath(QStringLiteral("PARAM.db")), QStringLiteral("select count(*) from sysparam")),
                      QStringList{QStringLiteral("1")});
            const int state = whichState(group, states.a, states.b);
            EXPECT_NE(state, 0) << "the group is neither its old nor its new state";
            EXPECT_EQ(QDir(QDir(root).filePath(QStringLiteral("paraGroup")))
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                      (QStringList{"default", "g"}));
            EXPECT_EQ(whichState(root, states.a, states.b), 2) << "the installation is only read";
            return state == 2;
        });
    EXPECT_GT(tally.old, 0);
    EXPECT_GT(tally.fresh, 0);
}

// A delete cut anywhere: after the start the group is listed whole, as it
// was, and restores; or it is gone and nothing of it is left.
TEST_F(StorePowerLossTest, GroupDeleteLeavesTheWholeGroupListedOrNothing)
{
    const GroupStates states;
    const Tally tally = everyStep(
        "delete",
        [](const QString& root) { writeGroups(root, QStringLiteral("mould A"), QStringLiteral("mould B")); },
        [&](const QString& root) {
            ParaGroupSwap::recover(root);
            const QString groups = QDir(root).filePath(QStringLiteral("paraGroup"));
            const QStringList entries =
                QDir(groups).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
            const ParaGroupStore store(root);
            if (entries == QStringList{"default"})
                return true;
            EXPECT_EQ(entries, (QStringList{"default", "g"})) << "a group half deleted or its remains";
            EXPECT_EQ(store.groups(), (QStringList{"default", "g"}));
            EXPECT_EQ(whichState(QDir(groups).filePath(QStringLiteral("g")), states.a, states.b), 2)
                << "the listed group is not whole";
            // Listed, so it restores whole.
            EXPECT_EQ(store.restore(QStringLiteral("g"), 1, 2), ParaGroupStore::Result::Ok);
            EXPECT_EQ(whichState(root, states.a, states.b), 2);
            return false;
        });
    // Its first step is the rename that takes the group out of the list: a
    // cut after it never leaves the group listed.
    EXPECT_EQ(tally.fresh, tally.points);
}

// ---- update packages and the installation back-up ---------------------------------

// The installation below the test folder, as "/root/bin-ZAD" lies in "/root".
const QString kInstall = QStringLiteral("bin-ZAD");
const QString kEarlierBackup = QStringLiteral("bin-ZAD-2026-01-01-08:00:00.tar.gz");
const QString kNewBackup = QStringLiteral("bin-ZAD-2026-03-15-09:00:00.tar.gz"); // the child's clock
const QByteArray kEarlierBackupBytes = "the earlier back-up";
// Beside the installation, none of its back-ups: a neighbouring
// installation's back-up with its part and one set aside, and the
// operator's own archives.
const QStringList kForeignArchives{"bin-ZAD-b-2026-03-10-08:00:00.tar.gz", "bin-ZAD-b-2026-03-10-08:00:00.tar.gz.part",
                                   "bin-ZAD-b-2026-03-01-08:00:00.tar.gz.old", "bin-ZAD-notes.tar.gz",
                                   "bin-ZAD-v16.tar.gz", "bin-ZAD-v16.tar.gz.part"};
const QByteArray kForeignBytes = "not this installation's back-up";

// What the child's stand-in for tar writes.
QByteArray tarOutput()
{
    QByteArray out;
    for (int i = 1; i <= 8; ++i)
        out += "tar block " + QByteArray::number(i) + '\n';
    return out;
}

// The start, as the main window's does it, with the installation at `install`.
void startCleanUp(const QString& install)
{
    PendingPackage::recover(install);
    InstallBackup::recover(install);
}

// Exactly one package pending after the start, whole: the earlier one (false;
// none when there was none) or the new one (true).
bool pendingState(const QString& install, const QString& earlier, const QByteArray& earlierBytes,
                  const QString& fresh, const QByteArray& freshBytes)
{
    const QStringList pending = QDir(install).entryList({QStringLiteral("newupdate*")},
                                                        QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
    if (pending.isEmpty()) {
        EXPECT_TRUE(earlier.isEmpty()) << "the earlier package is gone and the new one is not pending";
        return false;
    }
    if (pending == QStringList{earlier} && readFile(QDir(install).filePath(earlier)) == earlierBytes)
        return false;
    EXPECT_EQ(pending, QStringList{fresh}) << "not exactly one package pending";
    EXPECT_EQ(readFile(QDir(install).filePath(fresh)), freshBytes) << "the pending package is not whole";
    return true;
}

// Exactly one back-up beside the installation after the start, whole: the
// earlier one (false) or the new one (true).
bool backupState(const QString& root, const QString& earlier)
{
    for (const QString& f : kForeignArchives)
        EXPECT_EQ(readFile(QDir(root).filePath(f)), kForeignBytes) << f.toStdString();
    QStringList backups =
        QDir(root).entryList({QStringLiteral("bin-ZAD-*")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& f : kForeignArchives)
        backups.removeAll(f);
    if (backups == QStringList{earlier} && readFile(QDir(root).filePath(earlier)) == kEarlierBackupBytes)
        return false;
    EXPECT_EQ(backups, QStringList{kNewBackup}) << "not exactly one back-up";
    EXPECT_EQ(readFile(QDir(root).filePath(kNewBackup)), tarOutput()) << "the back-up is not whole";
    return true;
}

void writeInstallation(const QString& root, const QString& earlierBackup)
{
    ASSERT_TRUE(writeFile(QDir(root).filePath(kInstall + QStringLiteral("/PARAM.db")), "parameters"));
    ASSERT_TRUE(writeFile(QDir(root).filePath(earlierBackup), kEarlierBackupBytes));
    for (const QString& f : kForeignArchives)
        ASSERT_TRUE(writeFile(QDir(root).filePath(f), kForeignBytes));
}

// The back-up made before a download: the earlier one keeps its name until
// the new one has its own, also when both have the same name (two within a
// second). Neither the back-up nor the start touch a neighbour's back-up or
// the operator's archives beside the installation.
TEST_F(StorePowerLossTest, InstallationBackupLeavesOneWholeBackupAtEveryCut)
{
    for (const QString& earlier : {kEarlierBackup, kNewBackup}) {
        SCOPED_TRACE(earlier.toStdString());
        const Tally tally = everyStep(
            "install-backup", [&](const QString& root) { writeInstallation(root, earlier); },
            [&](const QString& root) {
                startCleanUp(QDir(root).filePath(kInstall));
                return backupState(root, earlier);
            },
            kInstall);
        EXPECT_GT(tally.old, 0);
        EXPECT_GT(tally.fresh, 0);
    }
}

// A package copied in from a USB drive or the factory reset's package, over
// none, over one of the same kind and over one of another kind: after a cut
// anywhere and the start exactly one package is pending, whole, the earlier
// one or the new one.
TEST_F(StorePowerLossTest, PackageCopyLeavesExactlyOnePendingPackageTheEarlierOrTheNewOne)
{
    // A real package: the factory reset's passes the package check.
    const QByteArray package = CraftedPackages::make(QStringLiteral(".tar.gz"), 8 * (1 << 20) + 1234);
    ASSERT_FALSE(package.isEmpty());
    const QByteArray earlierBytes = "the package pending before";
    struct Copy {
        const char* operation;
        QString source; // below the test folder
    };
    const Copy copies[] = {{"usb-copy", QStringLiteral("drive/V17new.tar.gz")},
                           {"factory", kInstall + QStringLiteral("/paraGroup/default/20clearsh.tar.gz")}};
    for (const Copy& copy : copies) {
        for (const QString& earlier : {QString(), QStringLiteral("newupdate.tar.gz"), QStringLiteral("newupdate.zip")}) {
            SCOPED_TRACE(QStringLiteral("%1 over \"%2\"").arg(QLatin1String(copy.operation), earlier).toStdString());
            const Tally tally = everyStep(
                copy.operation,
                [&](const QString& root) {
                    const QString install = QDir(root).filePath(kInstall);
                    writeGroupState(QDir(install).filePath(QStringLiteral("paraGroup/default")), QStringLiteral("factory"));
                    ASSERT_TRUE(writeFile(QDir(root).filePath(copy.source), package));
                    if (!earlier.isEmpty()) {
                        ASSERT_TRUE(writeFile(QDir(install).filePath(earlier), earlierBytes));
                    }
                },
                [&](const QString& root) {
                    const QString install = QDir(root).filePath(kInstall);
                    ParaGroupSwap::recover(install);
                    startCleanUp(install);
                    return pendingState(install, earlier, earlierBytes, QStringLiteral("newupdate.tar.gz"), package);
                },
                kInstall);
            EXPECT_GT(tally.old, 0);
            EXPECT_GT(tally.fresh, 0);
        }
    }
}

// A download over a pending package of another kind, with its back-up: after
// a cut anywhere and the start one whole back-up and exactly one pending
// package, and the new package only once its back-up was made.
TEST_F(StorePowerLossTest, DownloadLeavesOneWholeBackupAndExactlyOnePendingPackage)
{
    QTemporaryDir www;
    const QByteArray package = CraftedPackages::make(QStringLiteral(".tar.gz"), 256 * 1024);
    ASSERT_FALSE(package.isEmpty());
    ASSERT_TRUE(writeFile(www.filePath(QStringLiteral("monitor/V17new.tar.gz")), package));
    ASSERT_TRUE(writeFile(www.filePath(QStringLiteral("monitor/V17new.tar.gz.sha256")),
                          QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex() + "  V17new.tar.gz\n"));
    const QString script = QDir(ScopedInstallDir::sourceDir()).filePath(QStringLiteral("tests/settings/update_server.py"));
    ChildProcess server({"/usr/bin/python3", script.toUtf8(), www.path().toUtf8()});
    const int port = QString::fromStdString(server.readLine()).toInt();
    if (!server.started() || port <= 0)
        GTEST_SKIP() << "python3 http.server could not be started";
    const QString url = QStringLiteral("http://127.0.0.1:%1/monitor/V17new.tar.gz").arg(port);
    const ScopedEnvironment packageUrl("STORE_KILL_URL", url.toUtf8());
    const ScopedEnvironment checksumUrl("STORE_KILL_SUM_URL", (url + QStringLiteral(".sha256")).toUtf8());
    const QByteArray earlierBytes = "a zip package pending before";

    const Tally tally = everyStep(
        "download",
        [&](const QString& root) {
            writeInstallation(root, kEarlierBackup);
            ASSERT_TRUE(writeFile(QDir(root).filePath(kInstall + QStringLiteral("/newupdate.zip")), earlierBytes));
        },
        [&](const QString& root) {
            const QString install = QDir(root).filePath(kInstall);
            startCleanUp(install);
            const bool backedUp = backupState(root, kEarlierBackup);
            const bool fresh = pendingState(install, QStringLiteral("newupdate.zip"), earlierBytes,
                                            QStringLiteral("newupdate.tar.gz"), package);
            if (fresh)
                EXPECT_TRUE(backedUp) << "the new package is pending before the installation was backed up";
            EXPECT_EQ(readFile(QDir(install).filePath(QStringLiteral("PARAM.db"))), QByteArray("parameters"));
            return fresh;
        },
        kInstall);
    EXPECT_GT(tally.old, 0);
    EXPECT_GT(tally.fresh, 0);
}

// ---- the daily roll-overs ---------------------------------------------------------

const QString kDay = QStringLiteral("2026-03-14");

// The operation record and the temperature history of 2026-03-14, before the
// day's end: 3 record lines, 2 temperature rows.
void writeRecordDay(const QString& root)
{
    const QDir d(root);
    ASSERT_TRUE(DefaultDatabases::writeRecordNullDb(d.filePath(QStringLiteral("RECORDNULL.db"))));
    ASSERT_TRUE(QFile::copy(d.filePath(QStringLiteral("RECORDNULL.db")), d.filePath(QStringLiteral("RECORD.db"))));
    QStringList lines;
    for (int i = 1; i <= 3; ++i)
        lines << QStringLiteral("INSERT INTO RECORD VALUES('10.00.0%1', 'Unlogged', 'line %1')").arg(i);
    ASSERT_TRUE(exec(d.filePath(QStringLiteral("RECORD.db")), lines));
    ASSERT_TRUE(TemperatureDataFile::writeEmpty(d.filePath(TemperatureDataFile::templateFile())));
    ASSERT_TRUE(QFile::copy(d.filePath(TemperatureDataFile::templateFile()), d.filePath(TemperatureDataFile::liveFile())));
    ASSERT_TRUE(exec(d.filePath(TemperatureDataFile::liveFile()),
                     {QStringLiteral("INSERT INTO camera1(insertTime, D0Time, D0T0) VALUES(1, 1, 40.5)"),
                      QStringLiteral("INSERT INTO camera1(insertTime, D0Time, D0T0) VALUES(2, 2, 41.5)")}));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("time.txt")), kDay.toLatin1()));
}

// One day store: old (the day's rows live, no archive) or new (the day's rows
// in the day's one archive, the live file empty); fails the test otherwise.
bool dayState(const QString& live, const QString& folder, const QString& rowsSql, int rows)
{
    const QStringList archived = archives(folder, live);
    const int liveRows = column(live, rowsSql).value(0).toInt();
    EXPECT_EQ(column(live, rowsSql).size(), 1) << live.toStdString() << " is unusable";
    if (archived.isEmpty()) {
        EXPECT_EQ(liveRows, rows) << live.toStdString() << " lost rows";
        return false;
    }
    EXPECT_EQ(archived, QStringList{kDay + QStringLiteral(".db")}) << "a day listed twice or a file with two names";
    EXPECT_EQ(column(QDir(folder).filePath(archived.value(0)), rowsSql), QStringList{QString::number(rows)});
    EXPECT_EQ(liveRows, 0) << live.toStdString() << " still holds the archived day";
    return true;
}

TEST_F(StorePowerLossTest, RecordAndTemperatureDayEndLeaveEachStoreOldOrNew)
{
    const QString recordRows = QStringLiteral("select count(*) from RECORD");
    const QString temperatureRows = QStringLiteral("select count(*) from camera1");
    Tally temperature;
    int starts = 0;
    const Tally record = everyStep("record-day", writeRecordDay, [&](const QString& root) {
        const QDir d(root);
        // The start-up: the record before it is opened, the temperature store
        // when it is made.
        DatabaseArchive::recover(QStringLiteral("RECORD.db"), QStringLiteral("RECORDNULL.db"),
                                 d.filePath(QStringLiteral("RECORD")));
        TemperatureChartData* store = TemperatureChartData::get();
        const bool recordNew = dayState(d.filePath(QStringLiteral("RECORD.db")), d.filePath(QStringLiteral("RECORD")),
                                        recordRows, 3);
        const bool temperatureNew = dayState(d.filePath(TemperatureDataFile::liveFile()),
                                             d.filePath(QStringLiteral("TemperatureData")), temperatureRows, 2);
        if (starts++ > 0) { // not after the run to the end
            ++temperature.points;
            ++(temperatureNew ? temperature.fresh : temperature.old);
        }
        const QByteArray date = readFile(d.filePath(QStringLiteral("time.txt")));
        EXPECT_TRUE(date == kDay.toLatin1() || date == "2026-03-15") << date.toStdString();
        if (date == "2026-03-15") {
            EXPECT_TRUE(recordNew && temperatureNew) << "the date moved on before both days were archived";
        } else {
            // The start-up's date check then ends the day where it was not ended.
            EXPECT_TRUE(RecordDay::close(d.filePath(QStringLiteral("RECORD")), kDay, QStringLiteral("2026-03-15")));
        }
        EXPECT_TRUE(dayState(d.filePath(QStringLiteral("RECORD.db")), d.filePath(QStringLiteral("RECORD")), recordRows, 3));
        EXPECT_TRUE(dayState(d.filePath(TemperatureDataFile::liveFile()), d.filePath(QStringLiteral("TemperatureData")),
                             temperatureRows, 2));
        EXPECT_EQ(readFile(d.filePath(QStringLiteral("time.txt"))), QByteArray("2026-03-15"));
        delete store;
        return recordNew;
    });
    std::printf("%s\n", qPrintable(temperature.text("temperature (with record-day)")));
    EXPECT_GT(record.old, 0);
    EXPECT_GT(record.fresh, 0);
    EXPECT_GT(temperature.old, 0);
    EXPECT_GT(temperature.fresh, 0);
}

// A start without the temperature history's live file makes it from its
// template, cut at every step: the file is missing or the whole copy, never
// a short or empty file that the next start opens as the store; the next
// start keeps the day's readings, and leaves nothing of the copy.
TEST_F(StorePowerLossTest, TemperatureLiveFileIsMissingOrTheWholeTemplate)
{
    const QString live = TemperatureDataFile::liveFile();
    const QString empty = TemperatureDataFile::templateFile();
    QByteArray templateBytes;
    const Tally tally = everyStep(
        "temperature-start",
        [&](const QString& root) {
            ASSERT_TRUE(TemperatureDataFile::writeEmpty(QDir(root).filePath(empty)));
            templateBytes = readFile(QDir(root).filePath(empty));
        },
        [&](const QString& root) {
            const QDir d(root);
            const bool made = QFileInfo::exists(d.filePath(live));
            if (made)
                EXPECT_EQ(readFile(d.filePath(live)), templateBytes) << "the live file is not the whole template";
            // The next start, and a reading of the day.
            TemperatureChartData* store = TemperatureChartData::get();
            store->insertDataBase(0, 0, {0}, {1000}, {30});
            delete store;
            EXPECT_EQ(column(d.filePath(live), QStringLiteral("select count(*) from camera1")), QStringList{"1"})
                << "the reading was not kept";
            EXPECT_EQ(d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                      (QStringList{"TemperatureData", "TemperatureData.db", "TemperatureDataNULL.db"}))
                << "something of the copy is left";
            return made;
        },
        QString(), 3);
    EXPECT_GT(tally.old, 0);
    EXPECT_GT(tally.fresh, 0);
}

// The statistics export cut at every step: nothing of it is in the
// installation, the drive holds the whole table or nothing under its name,
// and the next export leaves no part of the earlier one on the drive.
TEST_F(StorePowerLossTest, StatisticsExportLeavesTheWholeTableOrNothingAndNothingInTheInstallation)
{
    const QString exported = QStringLiteral("drive/2026-03-15_09.00.00.xls");
    QByteArray whole;
    const Tally tally = everyStep(
        "statistics-export",
        [](const QString& root) { ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("drive"))); },
        [&](const QString& root) {
            const QDir d(root);
            EXPECT_EQ(d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"drive"})
                << "the export left a file in the installation";
            const bool isNew = QFileInfo::exists(d.filePath(exported));
            if (isNew) {
                const QByteArray now = readFile(d.filePath(exported));
                if (whole.isEmpty())
                    whole = now; // the run to the end comes first
                EXPECT_EQ(now, whole) << "a partial table under the exported name";
            }
            // The next export.
            EXPECT_TRUE(StatisticsExport::writeToDrive(d.filePath(QStringLiteral("drive")),
                                                       QStringLiteral("2026-03-15_10.00.00"), "next")
                            .ok);
            QStringList expected{"2026-03-15_10.00.00.xls"};
            if (isNew)
                expected.prepend(QStringLiteral("2026-03-15_09.00.00.xls"));
            EXPECT_EQ(QDir(d.filePath(QStringLiteral("drive"))).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
            return isNew;
        },
        QString(), 3);
    EXPECT_GT(tally.old, 0);
    EXPECT_GT(tally.fresh, 0);
}

// A statistics row of a new day: empty (the template) or 24 zeros (saved).
bool noCounts(const QStringList& rows)
{
    if (rows.size() != 1)
        return false;
    for (const QString& n : rows[0].split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (n != QLatin1String("0"))
            return false;
    return true;
}

TEST_F(StorePowerLossTest, StatisticsDayEndLeavesTheStoreOldOrNew)
{
    const QString counted = QStringLiteral("5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
    const QString rowSql = QStringLiteral("select value1 from resstatistics where name = 'C0_D0'");
    const Tally tally = everyStep(
        "statistics",
        [&](const QString& root) {
            const QDir d(root);
            ASSERT_TRUE(DefaultDatabases::writeResStatisticsNullDb(d.filePath(QStringLiteral("ResStatisticsNULL.db"))));
            ASSERT_TRUE(QFile::copy(d.filePath(QStringLiteral("ResStatisticsNULL.db")), d.filePath(QStringLiteral("ResStatistics.db"))));
            ASSERT_TRUE(exec(d.filePath(QStringLiteral("ResStatistics.db")),
                             {QStringLiteral("update resstatistics set value1 = '%1' where name = 'C0_D0'").arg(counted)}));
            const qint64 dayStart = QDateTime(QDate(2026, 3, 14), QTime(8, 0)).toSecsSinceEpoch();
            ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("restime.txt")), QByteArray::number(dayStart)));
        },
        [&](const QString& root) {
            const QDir d(root);
            const QString live = d.filePath(QStringLiteral("ResStatistics.db"));
            const QString folder = d.filePath(QStringLiteral("ResStatistics"));
            bool isNew = false;
            {
                // The start-up makes the store, then checks the day.
                ResStatisticsParam store;
                const QStringList archived = archives(folder, live);
                isNew = !archived.isEmpty();
                if (isNew)
                    EXPECT_TRUE(noCounts(column(live, rowSql)));
                else
                    EXPECT_EQ(column(live, rowSql), QStringList{counted});
                if (isNew) {
                    EXPECT_EQ(archived, QStringList{kDay + QStringLiteral(".db")});
                    EXPECT_EQ(column(QDir(folder).filePath(archived.value(0)), rowSql), QStringList{counted});
                }
                store.checkDate();
                EXPECT_EQ(store.dayName, QStringLiteral("2026-03-15"));
            }
            EXPECT_EQ(archives(folder, live), QStringList{kDay + QStringLiteral(".db")});
            EXPECT_EQ(column(QDir(folder).filePath(kDay + QStringLiteral(".db")), rowSql), QStringList{counted});
            EXPECT_TRUE(noCounts(column(live, rowSql)));
            return isNew;
        });
    EXPECT_GT(tally.old, 0);
    EXPECT_GT(tally.fresh, 0);
}

// ---- small files ------------------------------------------------------------------

// The program's small files written anew one after the other through the one
// save, cut after every step (the temporary written, named beside the file,
// renamed over it); then the start's clean-up. Each file is whole, old or
// new, and nothing a write left is beside it; an operator's copies beside
// them are kept, whatever their suffix, and so are temporaries of the
// earlier unmarked shape, which cannot be told from such a copy.
TEST_F(StorePowerLossTest, SmallFileSavesLeaveEachFileOldOrNewAndNoTemporary)
{
    const QStringList foreign{"sysadd.txt.bak", "notes.txt.aB3dE9", "netplan/other.txt.aB3dE9",
                              "PARAM.db.backup", "PARAM.db.240315", "sysadd.txt.backup", "RECORD.db.oldone",
                              "count.txt.aB3dE9", "netplan/wifi_prejson.txt.backup", "notes.txt.~mm-tmp-aB3dE9"};
    const auto entries = [](const QString& root) {
        QStringList out;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root).relativeFilePath(it.next());
        out.sort();
        return out;
    };
    int leftBeside = 0;
    const Tally tally = everyStep(
        "small-files",
        [&](const QString& root) {
            PlatformPaths::instance().set(QStringLiteral("netplanDir"), QDir(root).filePath(QStringLiteral("netplan")));
            for (const QString& f : SmallFileList::owned(root))
                ASSERT_TRUE(writeFile(f, "old " + QFileInfo(f).fileName().toUtf8()));
            for (const QString& f : foreign)
                ASSERT_TRUE(writeFile(QDir(root).filePath(f), "not the program's"));
        },
        [&](const QString& root) {
            const QStringList owned = SmallFileList::owned(root);
            QStringList expected = foreign;
            for (const QString& f : owned)
                expected << QDir(root).relativeFilePath(f);
            expected.sort();
            if (entries(root) != expected)
                ++leftBeside;
            // The start-up's clean-up.
            SmallFileList::removeTemporaries(root);
            EXPECT_EQ(entries(root), expected) << "a temporary left, or a file lost";
            int fresh = 0;
            for (const QString& f : owned) {
                const QByteArray name = QFileInfo(f).fileName().toUtf8();
                const QByteArray now = readFile(f);
                EXPECT_TRUE(now == "old " + name || now == "new " + name) << f.toStdString() << ": " << now.constData();
                fresh += now == "new " + name ? 1 : 0;
            }
            for (const QString& f : foreign)
                EXPECT_EQ(readFile(QDir(root).filePath(f)), QByteArray("not the program's"));
            return fresh == owned.size();
        });
    EXPECT_GT(tally.old, 0);
    EXPECT_GE(leftBeside, SmallFileList::owned().size()) << "each file's write was cut between its name and its rename";
}

} // namespace
