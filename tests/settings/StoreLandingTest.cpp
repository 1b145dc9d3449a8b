// An update package that brings PARAM.db, installed by the program's own
// `--install-update` over a live PARAM.db beside which a hot journal (a
// write cut half-way) or a write-ahead log of committed rows lies; then the
// monitor's real start. The start holds the package's parameters and rows,
// PARAM.db passes SQLite's integrity check, nothing is restored and nothing
// lies beside it: the journal or log went into the old file before the
// package's file took its name, never into the new one. Something at a
// journal's or log's name that is no file of SQLite's (a FIFO, a folder, a
// link) is set aside beside it, never opened or followed, and the package
// lands.

#include "mainwindow/StartupDatabases.h"
#include "platform/SqliteFile.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "tests/settings/InstallTrees.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using StoreFiles::column;
using StoreFiles::readFile;
using StoreFiles::writeFile;

// Runs the statements on the database `file`.
bool runOn(const QString& file, const QStringList& statements)
{
    const QString connection = QStringLiteral("store-landing");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& statement : statements)
            ok = ok && q.exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace

struct LiveStoreCase {
    const char* name;
    bool committedLog;  // else a hot journal
};

void PrintTo(const LiveStoreCase& c, std::ostream* os) { *os << c.name; }

class StoreLandingTest : public MainWindowTest, public ::testing::WithParamInterface<LiveStoreCase> {};

TEST_P(StoreLandingTest, APackagesDatabaseLandsWholeOverALiveStoreWithItsJournalOrLog)
{
    const QString source = dir->file(QStringLiteral("package-source"));
    ASSERT_TRUE(QDir().mkpath(source));
    // The package's PARAM.db: the product check on (parameter 116), and a
    // table of its own ahead of the rest, so that its pages lie otherwise
    // than the live file's.
    setStoredParameter(116, 1);
    ASSERT_TRUE(QFile::copy(dir->file(QStringLiteral("PARAM.db")), source + QStringLiteral("/PARAM.db")));
    ASSERT_TRUE(runOn(source + QStringLiteral("/PARAM.db"),
                      {QStringLiteral("CREATE TABLE package_rows(x, padding)"),
                       QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
                                      "INSERT INTO package_rows SELECT 'package ' || i, randomblob(2000) FROM n"),
                       QStringLiteral("VACUUM")}));
    ASSERT_EQ(InstallTrees::run(QStringLiteral("tar"), {QStringLiteral("czf"), dir->file(QStringLiteral("newupdate.tar.gz")),
                                                        QStringLiteral("PARAM.db")},
                                source),
              0);
    QStringList packageRows;
    for (int i = 1; i <= 30; ++i)
        packageRows << QStringLiteral("package %1").arg(i);
    ASSERT_EQ(column(source + QStringLiteral("/PARAM.db"), QStringLiteral("SELECT x FROM package_rows ORDER BY rowid")),
              packageRows);
    ASSERT_TRUE(QDir(source).removeRecursively());

    // The live PARAM.db, the product check off, with what a writer left.
    setStoredParameter(116, 0);
    const QString live = dir->file(QStringLiteral("PARAM.db"));
    if (GetParam().committedLog) {
        ASSERT_TRUE(StoreFiles::giveCommittedLog(
            live, {QStringLiteral("CREATE TABLE live_rows(x, padding)"),
                   QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
                                  "INSERT INTO live_rows SELECT 'live ' || i, randomblob(2000) FROM n"),
                   QStringLiteral("UPDATE sysparam SET value = value || ''")}));
        ASSERT_TRUE(QFileInfo(live + QStringLiteral("-wal")).size() > 0);
    } else {
        ASSERT_TRUE(StoreFiles::giveHotJournal(live, QStringLiteral("sysparam")));
        ASSERT_TRUE(QFileInfo(live + QStringLiteral("-journal")).size() > 0);
    }

    QByteArray errors;
    const int status = InstallTrees::run(QStringLiteral(MONITOR_PROGRAM),
                                         {QStringLiteral("--install-update"), dir->path()}, dir->path(), &errors);
    ASSERT_EQ(status, 0) << errors.constData();
    EXPECT_EQ(SqliteFile::companionsBeside(live), QStringList());

    // The real start: no restore, no reboot, the package's parameters.
    start();
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
    EXPECT_FALSE(window->databaseFault());
    EXPECT_FALSE(QFileInfo::exists(live + QStringLiteral(".damaged")));
    EXPECT_EQ(gpWPara->p(116), 1);
    EXPECT_EQ(window->currentDetect, 0);
    stop();
    EXPECT_EQ(column(live, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    EXPECT_EQ(column(live, QStringLiteral("SELECT x FROM package_rows ORDER BY rowid")), packageRows);
    EXPECT_EQ(column(live, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'live_rows'")),
              QStringList{"0"});
}

INSTANTIATE_TEST_SUITE_P(LiveStores, StoreLandingTest,
                         ::testing::Values(LiveStoreCase{"HotJournal", false}, LiveStoreCase{"CommittedLog", true}),
                         [](const ::testing::TestParamInfo<LiveStoreCase>& info) { return std::string(info.param.name); });

// What lies at a companion's name of a file the package brings and is no
// journal or log of SQLite's: a FIFO (SQLite would wait on it for ever as a
// hot journal, and the monitor, started after the installer, never start),
// a folder holding a file, a link to a file outside the installation. The
// installer sets it aside as "<companion>.damaged", the entry itself, and
// the package lands in one run; a link's target stays as it was.
struct OddCompanionCase {
    const char* name;
    const char* file;       // the package's file, relative to the installation
    const char* suffix;     // the companion's
    char kind;              // 'p' FIFO, 'd' folder holding a file, 'l' link outside
    bool there;             // a file lies at its name before
};

void PrintTo(const OddCompanionCase& c, std::ostream* os) { *os << c.name; }

class OddCompanionLandingTest : public MainWindowTest, public ::testing::WithParamInterface<OddCompanionCase> {};

TEST_P(OddCompanionLandingTest, IsSetAsideAndThePackageLands)
{
    const OddCompanionCase& c = GetParam();
    const QString name = QLatin1String(c.file);
    const QString source = dir->file(QStringLiteral("package-source"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(source + QLatin1Char('/') + name).absolutePath()));
    ASSERT_TRUE(QFile::copy(dir->file(QStringLiteral("PARAM.db")), source + QLatin1Char('/') + name));
    ASSERT_EQ(InstallTrees::run(QStringLiteral("tar"),
                                {QStringLiteral("czf"), dir->file(QStringLiteral("newupdate.tar.gz")), name}, source),
              0);
    ASSERT_TRUE(QDir(source).removeRecursively());

    const QString live = dir->file(name);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(live).absolutePath()));
    if (c.there && !QFileInfo::exists(live)) {
        ASSERT_TRUE(QFile::copy(dir->file(QStringLiteral("PARAM.db")), live));
    }
    const QString companion = live + QLatin1String(c.suffix);
    const QByteArray at = QFile::encodeName(companion);
    const QString outside = dir->file(QStringLiteral("../outside-") + QLatin1String(c.name));
    switch (c.kind) {
    case 'p':
        ASSERT_EQ(::mkfifo(at.constData(), 0600), 0);
        break;
    case 'd':
        ASSERT_TRUE(QDir().mkpath(companion));
        ASSERT_TRUE(writeFile(companion + QStringLiteral("/kept"), "kept\n"));
        break;
    default:
        ASSERT_TRUE(writeFile(outside, "outside\n"));
        ASSERT_TRUE(QFile::link(outside, companion));
        break;
    }

    // A hang is the fault: the bound only catches it.
    QProcess installer;
    installer.setWorkingDirectory(dir->path());
    installer.start(QStringLiteral(MONITOR_PROGRAM), {QStringLiteral("--install-update"), dir->path()});
    ASSERT_TRUE(installer.waitForStarted(-1));
    if (!installer.waitForFinished(120000)) {
        installer.kill();
        installer.waitForFinished(-1);
        FAIL() << "the installer still runs after two minutes";
    }
    EXPECT_EQ(installer.exitCode(), 0) << installer.readAllStandardError().constData();
    EXPECT_FALSE(QFileInfo::exists(dir->file(QStringLiteral("newupdate.tar.gz.~mm-committing"))));

    // Set aside as the entry it is; nothing at the companion's name.
    struct stat st {};
    EXPECT_NE(::lstat(at.constData(), &st), 0) << companion.toStdString() << " is still there";
    const QByteArray kept = QFile::encodeName(companion + QStringLiteral(".damaged"));
    ASSERT_EQ(::lstat(kept.constData(), &st), 0) << companion.toStdString() << " was not set aside";
    switch (c.kind) {
    case 'p':
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        break;
    case 'd':
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(readFile(companion + QStringLiteral(".damaged/kept")), QByteArray("kept\n"));
        break;
    default:
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(readFile(outside), QByteArray("outside\n"));
        break;
    }
    EXPECT_EQ(column(live, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddCompanionLandingTest,
    ::testing::Values(OddCompanionCase{"FifoAtTheJournal", "PARAM.db", "-journal", 'p', true},
                      OddCompanionCase{"FolderAtAGroupsJournal", "paraGroup/default/PARAM.db", "-journal", 'd', true},
                      OddCompanionCase{"LinkOutsideAtTheLog", "RECORD.db", "-wal", 'l', true},
                      OddCompanionCase{"FolderBesideAFileNotThere", "pkg/new.db", "-shm", 'd', false}),
    [](const ::testing::TestParamInfo<OddCompanionCase>& info) { return std::string(info.param.name); });
