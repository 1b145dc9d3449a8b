// The operation record and the counters: lines as written, the daily archive
// driven by the clock (an archive of the same date is kept, a failed archive
// keeps the day's record), "time.txt" at start-up, "count.txt" across a
// restart, and RECORD.db surviving a writer killed in the middle of its work.

#include "tests/mainwindow/MainWindowTestSupport.h"
#include "tests/support/FifoRescue.h"

#include "inspection/FailImageHandover.h"
#include "mainwindow/DatabaseArchive.h"
#include "mainwindow/RecordFiles.h"
#include "mainwindow/StartupDatabases.h"
#include "platform/FileSteps.h"
#include "platform/SqliteFile.h"
#include "startup/DefaultDatabases.h"
#include "startup/Globals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const QDate kToday(2026, 3, 14);

QString remarksOf(const QStringList& rows)
{
    QStringList remarks;
    for (const QString& row : rows)
        remarks << row.section(QLatin1Char('|'), 2);
    return remarks.join(QLatin1Char(','));
}

} // namespace

TEST_F(MainWindowTest, RecordLinesKeepRemarkAndLevelOfTheirTime)
{
    struct Case {
        int level;
        int language;
        QString remark;
        QString expectedLevel;
    };
    const Case cases[] = {
        {0, 1, QStringLiteral("Camera 1 lost"), QStringLiteral("Unlogged")},
        {1, 1, QStringLiteral("it's \"quoted\"; DROP TABLE RECORD; --"), QStringLiteral("Primary")},
        {2, 1, QStringLiteral("two\nlines"), QStringLiteral("Advanced")},
        {2, 0, QStringLiteral("参数已修改"), QStringLiteral("高级")},
        {0, 3, QString(), QStringLiteral("未ログイン")},
    };
    ViZiDorivo* w = start();
    QStringList expected = recordRows(QStringLiteral("RECORD.db"));
    for (const Case& c : cases) {
        w->loginLevel = c.level;
        gLan = c.language;
        clock().advanceMs(1000);
        w->InsertRecord(c.remark);
        expected << QStringLiteral("%1|%2|%3")
                        .arg(clock().now().toString(QStringLiteral("hh.mm.ss")), c.expectedLevel, c.remark);
    }
    EXPECT_EQ(recordRows(QStringLiteral("RECORD.db")), expected);
}

TEST_F(MainWindowTest, DateChangeArchivesTheDayAndStartsAnEmptyRecord)
{
    ViZiDorivo* w = start();
    w->InsertRecord(QStringLiteral("before midnight"));
    // The check runs once a minute: a line just after midnight still belongs
    // to the day that is closed at the next check.
    clock().setWallTime(QDateTime(kToday.addDays(1), QTime(0, 0, 30)));
    w->InsertRecord(QStringLiteral("after midnight"));
    w->SlotCheckDate();

    const QStringList archived = recordRows(QStringLiteral("RECORD/2026-03-14.db"));
    ASSERT_EQ(archived.size(), 3);
    EXPECT_TRUE(archived[0].endsWith(QStringLiteral("there is %1 cameras").arg(numCamera)));
    EXPECT_EQ(archived[2], QStringLiteral("00.00.30|Unlogged|after midnight"));
    EXPECT_TRUE(recordRows(QStringLiteral("RECORD.db")).isEmpty());
    EXPECT_EQ(dir->read(QStringLiteral("time.txt")), QByteArray("2026-03-15"));

    w->InsertRecord(QStringLiteral("next day"));
    EXPECT_EQ(remarksOf(recordRows(QStringLiteral("RECORD.db"))), QStringLiteral("next day"));
    // A second check on the same day changes nothing.
    w->SlotCheckDate();
    EXPECT_EQ(QDir(dir->file(QStringLiteral("RECORD"))).entryList(QDir::Files).size(), 1);
}

TEST_F(MainWindowTest, ArchiveOfTheSameDateIsKept)
{
    // The clock was set back: the day already has an archive.
    ASSERT_TRUE(QDir().mkpath(dir->file(QStringLiteral("RECORD"))));
    ASSERT_TRUE(QFile::copy(dir->file(QStringLiteral("RECORDNULL.db")), dir->file(QStringLiteral("RECORD/2026-03-14.db"))));
    ASSERT_TRUE(execOn(QStringLiteral("RECORD/2026-03-14.db"),
                       QStringLiteral("INSERT INTO RECORD VALUES ('08.00.00', 'Unlogged', 'first pass')")));

    ViZiDorivo* w = start();
    w->InsertRecord(QStringLiteral("second pass"));
    clock().setWallTime(QDateTime(kToday.addDays(1), QTime(0, 1)));
    w->SlotCheckDate();

    EXPECT_EQ(remarksOf(recordRows(QStringLiteral("RECORD/2026-03-14.db"))), QStringLiteral("first pass"));
    EXPECT_TRUE(remarksOf(recordRows(QStringLiteral("RECORD/2026-03-14-2.db"))).endsWith(QStringLiteral("second pass")));
    EXPECT_TRUE(recordRows(QStringLiteral("RECORD.db")).isEmpty());
}

TEST_F(MainWindowTest, FailedArchiveKeepsTheDaysRecordAndItsDate)
{
    ViZiDorivo* w = start();
    w->InsertRecord(QStringLiteral("keep me"));
    const QByteArray templateBytes = dir->read(QStringLiteral("RECORDNULL.db"));
    ASSERT_TRUE(QFile::remove(dir->file(QStringLiteral("RECORDNULL.db"))));
    clock().setWallTime(QDateTime(kToday.addDays(1), QTime(0, 1)));
    w->SlotCheckDate();

    EXPECT_TRUE(QDir(dir->file(QStringLiteral("RECORD"))).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(remarksOf(recordRows(QStringLiteral("RECORD.db"))).endsWith(QStringLiteral("keep me")));
    EXPECT_EQ(dir->read(QStringLiteral("time.txt")), QByteArray("2026-03-14")) << "the date waits for the archive";
    // Writing goes on into the same file.
    w->InsertRecord(QStringLiteral("still written"));
    EXPECT_TRUE(remarksOf(recordRows(QStringLiteral("RECORD.db"))).endsWith(QStringLiteral("keep me,still written")));

    // The next check that can archive files the record under its own date.
    ASSERT_TRUE(dir->write(QStringLiteral("RECORDNULL.db"), templateBytes));
    clock().setWallTime(QDateTime(kToday.addDays(1), QTime(0, 2)));
    w->SlotCheckDate();
    EXPECT_TRUE(remarksOf(recordRows(QStringLiteral("RECORD/2026-03-14.db"))).endsWith(QStringLiteral("keep me,still written")));
    EXPECT_TRUE(recordRows(QStringLiteral("RECORD.db")).isEmpty());
    EXPECT_EQ(dir->read(QStringLiteral("time.txt")), QByteArray("2026-03-15"));
}

TEST_F(MainWindowTest, StartAfterAnotherDayArchivesBeforeTheFirstLine)
{
    ASSERT_TRUE(dir->write(QStringLiteral("time.txt"), "2026-03-13"));
    ASSERT_TRUE(execOn(QStringLiteral("RECORD.db"), QStringLiteral("INSERT INTO RECORD VALUES ('17.00.00', 'Primary', 'yesterday')")));

    start();

    EXPECT_EQ(remarksOf(recordRows(QStringLiteral("RECORD/2026-03-13.db"))), QStringLiteral("yesterday"));
    const QStringList today = recordRows(QStringLiteral("RECORD.db"));
    ASSERT_EQ(today.size(), 1);
    EXPECT_TRUE(today[0].startsWith(QStringLiteral("09.30.00|Unlogged|The system is ready")));
    EXPECT_EQ(dir->read(QStringLiteral("time.txt")), QByteArray("2026-03-14"));
}

// Yesterday's roll-over cut short right after the record went into the
// archive, on a file system without links (the record was moved, so RECORD.db
// is missing): the start finishes the roll-over before it checks the
// databases. RECORD.db is not restored from its default copy, the PC is not
// rebooted for it, and the day has one archive.
TEST_F(MainWindowTest, RollOverCutShortAfterTheRecordWasMovedIsFinishedAtStart)
{
    ASSERT_TRUE(dir->write(QStringLiteral("time.txt"), "2026-03-13"));
    ASSERT_TRUE(execOn(QStringLiteral("RECORD.db"), QStringLiteral("INSERT INTO RECORD VALUES ('17.00.00', 'Primary', 'yesterday')")));
    struct CutShort {};
    FileSteps::setHook([](const char* step) {
        if (std::strcmp(step, "archive: live file archived") == 0)
            throw CutShort{};
    });
    bool cut = false;
    try {
        DatabaseArchive::rotate(dir->file(QStringLiteral("RECORD.db")), dir->file(QStringLiteral("RECORDNULL.db")),
                                dir->file(QStringLiteral("RECORD")), QStringLiteral("2026-03-13"));
    } catch (const CutShort&) {
        cut = true;
    }
    FileSteps::setHook(nullptr);
    ASSERT_TRUE(cut);
    // Moved, not linked: only the archive has the record.
    ASSERT_TRUE(QFile::remove(dir->file(QStringLiteral("RECORD.db"))));

    start();

    EXPECT_TRUE(boxes().prompts().filter(QStringLiteral("WarnBox")).isEmpty())
        << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
    EXPECT_FALSE(window->databaseFault());
    EXPECT_EQ(QDir(dir->file(QStringLiteral("RECORD"))).entryList({QStringLiteral("*.db")}, QDir::Files),
              QStringList{QStringLiteral("2026-03-13.db")});
    EXPECT_EQ(remarksOf(recordRows(QStringLiteral("RECORD/2026-03-13.db"))), QStringLiteral("yesterday"));
    const QStringList today = recordRows(QStringLiteral("RECORD.db"));
    ASSERT_EQ(today.size(), 1);
    EXPECT_TRUE(today[0].startsWith(QStringLiteral("09.30.00|Unlogged|The system is ready")));
    EXPECT_EQ(dir->read(QStringLiteral("time.txt")), QByteArray("2026-03-14"));
}

TEST_F(MainWindowTest, StartWithoutOrWithBrokenDateFileWritesTodayAndKeepsTheRecord)
{
    for (const QByteArray& content : {QByteArray(), QByteArray("garbage"), QByteArray("1970-13-45")}) {
        SCOPED_TRACE(content.toStdString());
        QFile::remove(dir->file(QStringLiteral("time.txt")));
        if (!content.isNull()) {
            ASSERT_TRUE(dir->write(QStringLiteral("time.txt"), content));
        }
        const int before = recordRows(QStringLiteral("RECORD.db")).size();

        start();

        EXPECT_EQ(dir->read(QStringLiteral("time.txt")), QByteArray("2026-03-14"));
        EXPECT_TRUE(QDir(dir->file(QStringLiteral("RECORD"))).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(recordRows(QStringLiteral("RECORD.db")).size(), before + 1);
        stop();
    }
}

TEST_F(MainWindowTest, ClearRecordEmptiesTheDayOnly)
{
    ViZiDorivo* w = start();
    w->InsertRecord(QStringLiteral("day one"));
    clock().setWallTime(QDateTime(kToday.addDays(1), QTime(8, 0)));
    w->SlotCheckDate();
    w->InsertRecord(QStringLiteral("day two"));
    w->ClearRecord();
    EXPECT_TRUE(recordRows(QStringLiteral("RECORD.db")).isEmpty());
    EXPECT_TRUE(remarksOf(recordRows(QStringLiteral("RECORD/2026-03-14.db"))).endsWith(QStringLiteral("day one")));
}

TEST_F(MainWindowTest, RecordOfAVanishedDatabaseIsNotWrittenAndNotCreated)
{
    ViZiDorivo* w = start();
    w->FLushAll();
    ASSERT_TRUE(QFile::remove(dir->file(QStringLiteral("RECORD.db"))));
    w->InsertRecord(QStringLiteral("nowhere to go"));
    w->ClearRecord();
    EXPECT_FALSE(QFileInfo::exists(dir->file(QStringLiteral("RECORD.db"))));
}

// ---- counters --------------------------------------------------------------------

TEST(CountFile, NumbersAreReadPerCameraAndOutOfRangeValuesBecomeZero)
{
    struct Case {
        QByteArray text;
        std::vector<int> all;   // cameras 0..
        std::vector<int> fail;
    };
    const Case cases[] = {
        {"5 2 -3 0 200000000 7", {5, 0, 0}, {2, 0, 7}},
        {"", {0}, {0}},
        {"100000000 100000001 x 4", {100000000, 0}, {0, 4}},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 ", {1, 3, 5, 7, 9, 11, 13, 15}, {2, 4, 6, 8, 10, 12, 14, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const RecordFiles::Counters counters = RecordFiles::parseCounters(c.text);
        for (int camera = 0; camera < 8; ++camera) {
            EXPECT_EQ(counters.all[camera], camera < int(c.all.size()) ? c.all[size_t(camera)] : 0) << camera;
            EXPECT_EQ(counters.fail[camera], camera < int(c.fail.size()) ? c.fail[size_t(camera)] : 0) << camera;
        }
    }
}

TEST_F(MainWindowTest, CountersSurviveARestart)
{
    ASSERT_TRUE(dir->write(QStringLiteral("count.txt"), "5 2 -3 0 200000000 7"));
    ViZiDorivo* w = start();
    EXPECT_EQ(gAllNum[0], 5);
    EXPECT_EQ(gFailNum[0], 2);
    EXPECT_EQ(gAllNum[1], 0);
    EXPECT_EQ(gFailNum[2], 7);

    for (int camera = 0; camera < 8; ++camera) {
        gAllNum[camera] = 100 + camera;
        gFailNum[camera] = camera;
    }
    w->CountWrite();
    EXPECT_EQ(dir->read(QStringLiteral("count.txt")),
              QByteArray("100 0 101 1 102 2 103 3 104 4 105 5 106 6 107 7 "));
    EXPECT_EQ(QDir(dir->path()).entryList({QStringLiteral("count.txt*")}, QDir::Files).size(), 1);

    stop();
    for (int camera = 0; camera < 8; ++camera)
        gAllNum[camera] = gFailNum[camera] = 0;
    start();
    for (int camera = 0; camera < 8; ++camera) {
        EXPECT_EQ(gAllNum[camera], 100 + camera);
        EXPECT_EQ(gFailNum[camera], camera);
    }
}

TEST_F(MainWindowTest, TemporariesLeftByAKilledWriteAreRemovedAtStart)
{
    // A replacement cut between naming its temporary and the rename leaves
    // "<file>.~mm-tmp-XXXXXX" beside the file; the operator's copies stay,
    // and so does the unmarked temporary of an earlier version, which looks
    // like such a copy.
    ASSERT_TRUE(dir->write(QStringLiteral("count.txt.~mm-tmp-a1B2c3"), "1 2 3"));
    ASSERT_TRUE(dir->write(QStringLiteral("time.txt.~mm-tmp-Zz9yX8"), "2026-03-"));
    const QStringList kept{"count.txt.keep", "count.txt.backup", "count.txt.a1B2c3", "time.txt.240315"};
    for (const QString& f : kept)
        ASSERT_TRUE(dir->write(f, "not ours"));
    start();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(QDir(dir->path())
                  .entryList({QStringLiteral("count.txt.*"), QStringLiteral("time.txt.*")}, QDir::Files, QDir::Name)
                  .join(QLatin1Char(' '))
                  .toStdString(),
              expected.join(QLatin1Char(' ')).toStdString());
}

TEST_F(MainWindowTest, MissingCountFileStartsTheCountersAtZero)
{
    gAllNum[3] = 9;
    start();
    for (int camera = 0; camera < 8; ++camera)
        EXPECT_EQ(gAllNum[camera] + gFailNum[camera], 0);
}

// ---- archive --------------------------------------------------------------------

namespace {

// The empty template of the operation record at `name` in `dir`: its bytes.
QByteArray writeTemplate(ScopedInstallDir& dir, const QString& name)
{
    return DefaultDatabases::writeRecordNullDb(dir.file(name)) ? dir.read(name) : QByteArray();
}

// Runs `sql` on the database `file`, made where it is missing.
bool runSql(const QString& file, const QString& sql)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("archive-test"));
        db.setDatabaseName(file);
        ok = db.open() && QSqlQuery(db).exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("archive-test"));
    return ok;
}

} // namespace

TEST(DatabaseArchiveTest, ArchivesInAFolderWithASpaceAndRefusesOddNames)
{
    ScopedInstallDir dir;
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("install dir")));
    ASSERT_TRUE(dir.write(QStringLiteral("install dir/live.db"), "day"));
    const QByteArray empty = writeTemplate(dir, QStringLiteral("install dir/empty.db"));
    ASSERT_FALSE(empty.isEmpty());

    const DatabaseArchive::Result r = DatabaseArchive::rotate(
        QStringLiteral("install dir/live.db"), QStringLiteral("install dir/empty.db"),
        QStringLiteral("install dir/RECORD"), QStringLiteral("2026-03-14"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.archivedAs, QStringLiteral("install dir/RECORD/2026-03-14.db"));
    EXPECT_EQ(dir.read(QStringLiteral("install dir/RECORD/2026-03-14.db")), QByteArray("day"));
    EXPECT_EQ(dir.read(QStringLiteral("install dir/live.db")), empty);

    for (const QString& bad : {QString(), QStringLiteral("../x"), QStringLiteral(".hidden")}) {
        SCOPED_TRACE(bad.toStdString());
        const DatabaseArchive::Result refused = DatabaseArchive::rotate(
            QStringLiteral("install dir/live.db"), QStringLiteral("install dir/empty.db"),
            QStringLiteral("install dir/RECORD"), bad);
        EXPECT_FALSE(refused.ok);
    }
    EXPECT_EQ(QDir(QStringLiteral("install dir/RECORD")).entryList(QDir::Files).size(), 1);
}

// The live file's journal follows it into the archive: SQLite would apply a
// journal left beside the empty copy to that copy. When it cannot follow, the
// live file stays as it was, with its journal, and no archive is made.
TEST(DatabaseArchiveTest, JournalFollowsTheLiveFileOrTheLiveFileStays)
{
    ScopedInstallDir dir;
    const QByteArray journal = "the journal of the day's last transaction";
    ASSERT_TRUE(dir.write(QStringLiteral("live.db"), "day"));
    ASSERT_TRUE(dir.write(QStringLiteral("live.db-journal"), journal));
    const QByteArray empty = writeTemplate(dir, QStringLiteral("empty.db"));
    ASSERT_FALSE(empty.isEmpty());
    // Something in the archive folder that a journal cannot replace.
    ASSERT_TRUE(dir.write(QStringLiteral("RECORD/2026-03-14.db-journal/x"), "in the way"));
    const auto rotate = [] {
        return DatabaseArchive::rotate(QStringLiteral("live.db"), QStringLiteral("empty.db"), QStringLiteral("RECORD"),
                                       QStringLiteral("2026-03-14"));
    };

    EXPECT_FALSE(rotate().ok);
    EXPECT_EQ(dir.read(QStringLiteral("live.db")), QByteArray("day"));
    EXPECT_EQ(dir.read(QStringLiteral("live.db-journal")), journal);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("RECORD/2026-03-14.db"))));
    EXPECT_FALSE(DatabaseArchive::recover(QStringLiteral("live.db"), QStringLiteral("empty.db"), QStringLiteral("RECORD")));
    // The journal of a database that is there rolls its cut transaction back.
    QString error;
    EXPECT_TRUE(SqliteFile::removeOrphanCompanions(QStringLiteral("live.db"), &error));
    EXPECT_EQ(dir.read(QStringLiteral("live.db-journal")), journal);

    ASSERT_TRUE(QDir(dir.file(QStringLiteral("RECORD/2026-03-14.db-journal"))).removeRecursively());
    const DatabaseArchive::Result r = rotate();
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("RECORD/2026-03-14.db")), QByteArray("day"));
    EXPECT_EQ(dir.read(QStringLiteral("RECORD/2026-03-14.db-journal")), journal);
    EXPECT_EQ(dir.read(QStringLiteral("live.db")), empty);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("live.db-journal"))));
}

// A live file gone with its journal or write-ahead log left beside it: the
// roll-over and a store's start make the empty copy only once those are
// gone, so that SQLite never applies them to it.
TEST(DatabaseArchiveTest, EmptyCopyOfAMissingLiveFileNeverMeetsWhatItLeftBehind)
{
    for (const bool rollOver : {true, false}) {
        SCOPED_TRACE(rollOver ? "the roll-over" : "a store's start");
        ScopedInstallDir dir;
        const QByteArray empty = writeTemplate(dir, QStringLiteral("empty.db"));
        ASSERT_FALSE(empty.isEmpty());
        for (const QString& suffix : SqliteFile::companionSuffixes())
            ASSERT_TRUE(dir.write(QStringLiteral("live.db") + suffix, "of the removed file"));
        if (rollOver) {
            const DatabaseArchive::Result r = DatabaseArchive::rotate(
                QStringLiteral("live.db"), QStringLiteral("empty.db"), QStringLiteral("RECORD"), QStringLiteral("2026-03-14"));
            ASSERT_TRUE(r.ok) << r.error.toStdString();
            EXPECT_TRUE(r.archivedAs.isEmpty());
        } else {
            ASSERT_TRUE(DatabaseArchive::makeLive(QStringLiteral("live.db"), QStringLiteral("empty.db")));
        }
        EXPECT_EQ(dir.read(QStringLiteral("live.db")), empty);
        for (const QString& suffix : SqliteFile::companionSuffixes())
            EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("live.db") + suffix))) << suffix.toStdString();
    }
}

// An empty template that is no whole database, or no regular file of a
// bounded size, replaces nothing: the day's file stays as it is, unarchived,
// and a missing one is not made. A FIFO is never waited on, a link never
// followed, a large file never read whole.
TEST(DatabaseArchiveTest, ATemplateThatIsNoWholeDatabaseReplacesNothing)
{
    struct Case {
        const char* name;
        std::function<bool(ScopedInstallDir&, const QString&)> make;
    };
    const std::vector<Case> cases{
        {"text", [](ScopedInstallDir& d, const QString& t) { return d.write(t, "this is no database\n"); }},
        {"empty file", [](ScopedInstallDir& d, const QString& t) { return d.write(t, QByteArray()); }},
        {"no table", [](ScopedInstallDir& d, const QString& t) {
             return runSql(d.file(t), QStringLiteral("PRAGMA user_version = 7"));
         }},
        {"a damaged page", [](ScopedInstallDir& d, const QString& t) {
             // The second page's type byte: no page of a table or an index.
             QByteArray bytes = writeTemplate(d, t);
             if (bytes.size() < 8192)
                 return false;
             bytes[4096] = '\xA5';
             return d.write(t, bytes);
         }},
        {"FIFO", [](ScopedInstallDir& d, const QString& t) { return ::mkfifo(QFile::encodeName(d.file(t)).constData(), 0600) == 0; }},
        {"link to a template", [](ScopedInstallDir& d, const QString& t) {
             return writeTemplate(d, QStringLiteral("elsewhere.db")).size() > 0 &&
                    QFile::link(d.file(QStringLiteral("elsewhere.db")), d.file(t));
         }},
        {"larger than the bound", [](ScopedInstallDir& d, const QString& t) {
             QFile f(d.file(t));
             return writeTemplate(d, t).size() > 0 && f.resize(DatabaseArchive::kMaxTemplateBytes + 4096);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedInstallDir dir;
        const QString t = QStringLiteral("empty.db");
        ASSERT_TRUE(c.make(dir, t));
        ASSERT_TRUE(dir.write(QStringLiteral("live.db"), "day"));
        std::unique_ptr<FifoRescue> rescue;
        if (QFileInfo(dir.file(t)).exists() && !QFileInfo(dir.file(t)).isFile() && !QFileInfo(dir.file(t)).isSymLink())
            rescue = std::make_unique<FifoRescue>(dir.file(t));

        const DatabaseArchive::Result r = DatabaseArchive::rotate(QStringLiteral("live.db"), t, QStringLiteral("RECORD"),
                                                                  QStringLiteral("2026-03-14"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QLatin1String("the empty template"))) << r.error.toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("live.db")), QByteArray("day"));
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("RECORD/2026-03-14.db"))));

        ASSERT_TRUE(QFile::remove(dir.file(QStringLiteral("live.db"))));
        QString error;
        EXPECT_FALSE(DatabaseArchive::makeLive(QStringLiteral("live.db"), t, &error));
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("live.db"))));
        if (rescue)
            EXPECT_FALSE(rescue->rescued()) << "the FIFO was opened and waited on";
    }

    // A whole template written in write-ahead-log mode is one.
    ScopedInstallDir dir;
    ASSERT_FALSE(writeTemplate(dir, QStringLiteral("empty.db")).isEmpty());
    ASSERT_TRUE(runSql(dir.file(QStringLiteral("empty.db")), QStringLiteral("PRAGMA journal_mode = WAL")));
    ASSERT_EQ(dir.read(QStringLiteral("empty.db")).mid(18, 2), QByteArray("\x02\x02"));
    ASSERT_TRUE(dir.write(QStringLiteral("live.db"), "day"));
    const DatabaseArchive::Result r = DatabaseArchive::rotate(QStringLiteral("live.db"), QStringLiteral("empty.db"),
                                                              QStringLiteral("RECORD"), QStringLiteral("2026-03-14"));
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("live.db")), dir.read(QStringLiteral("empty.db")));
}

// A damaged database is restored: its journal and write-ahead log go aside
// with it, those left beside a missing file are removed, and when they can
// neither move nor go nothing is replaced. The fresh copy never has a
// companion of another file beside it.
TEST(StartupDatabasesTest, RestoreNeverLeavesAnotherFilesJournalBesideTheCopy)
{
    const QStringList companions{"-journal", "-wal", "-shm"};
    struct Case {
        const char* name;
        bool damagedThere;
        bool blocked; // the kept file's journal name is taken by a folder
    };
    for (const Case& c : {Case{"damaged file with companions", true, false}, Case{"companions alone", false, false},
                          Case{"companions cannot move", true, true}}) {
        SCOPED_TRACE(c.name);
        ScopedInstallDir dir;
        const DatabaseFile& db = StartupDatabases::kSerial;
        const QString file = QLatin1String(db.file);
        // A default copy that is a store with its table (one that is not is
        // no default copy).
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dir.file(QLatin1String(db.defaultCopy))).absolutePath()));
        {
            QSqlDatabase fresh = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fresh"));
            fresh.setDatabaseName(dir.file(QLatin1String(db.defaultCopy)));
            ASSERT_TRUE(fresh.open());
            ASSERT_TRUE(QSqlQuery(fresh).exec(QStringLiteral("CREATE TABLE sysparam(name TEXT, value TEXT)")));
            fresh.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fresh"));
        const QByteArray freshBytes = dir.read(QLatin1String(db.defaultCopy));
        if (c.damagedThere) {
            ASSERT_TRUE(dir.write(file, "damaged"));
        }
        for (const QString& suffix : companions)
            ASSERT_TRUE(dir.write(file + suffix, "of the damaged file" + suffix.toUtf8()));
        if (c.blocked) {
            ASSERT_TRUE(dir.write(file + QStringLiteral(".damaged-wal/x"), "in the way"));
        }

        const bool restored = StartupDatabases::restore(db) == StartupDatabases::Restore::Restored;

        EXPECT_EQ(restored, !c.blocked);
        if (!restored) {
            EXPECT_EQ(dir.read(file), QByteArray("damaged"));
            for (const QString& suffix : companions)
                EXPECT_EQ(dir.read(file + suffix), "of the damaged file" + suffix.toUtf8()) << suffix.toStdString();
            continue;
        }
        EXPECT_EQ(dir.read(file), freshBytes);
        for (const QString& suffix : companions) {
            EXPECT_FALSE(QFileInfo::exists(dir.file(file + suffix))) << suffix.toStdString();
            if (c.damagedThere)
                EXPECT_EQ(dir.read(file + QStringLiteral(".damaged") + suffix), "of the damaged file" + suffix.toUtf8());
        }
    }
}

// ---- power loss ----------------------------------------------------------------

namespace {

// The writer child, its standard output on a pipe.
class WriterChild {
public:
    explicit WriterChild(const QString& dir)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const QByteArray path = QByteArrayLiteral(RECORD_WRITER_CHILD);
        const QByteArray dirArg = QFile::encodeName(dir);
        char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(dirArg.constData()), nullptr};
        if (posix_spawn(&pid_, path.constData(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~WriterChild()
    {
        killNow();
        if (out_ >= 0)
            close(out_);
    }
    bool started() const { return pid_ > 0; }

    // The number of the last line the child reported stored, once it has
    // reported `atLeast` lines (or 20 s passed, or it ended).
    int waitForLines(int atLeast)
    {
        QElapsedTimer timer;
        timer.start();
        std::string line;
        while (last_ < atLeast && timer.elapsed() < 20000) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char c;
            if (read(out_, &c, 1) != 1)
                break;
            if (c == '\n') {
                last_ = std::atoi(line.c_str());
                line.clear();
            } else {
                line += c;
            }
        }
        return last_;
    }

    // Kills the child at once (by its id) and reaps it.
    void killNow()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int last_ = 0;
};

// Remarks of every line in RECORD.db and the archives; "" and false when a
// database fails its integrity check.
bool collectLines(const QString& dir, QSet<QString>* remarks, QString* why)
{
    QStringList files{QStringLiteral("RECORD.db")};
    for (const QString& f : QDir(QDir(dir).filePath(QStringLiteral("RECORD"))).entryList({QStringLiteral("*.db")}, QDir::Files))
        files << QStringLiteral("RECORD/") + f;
    for (const QString& file : files) {
        bool ok = true;
        {
            QSqlDatabase db = StartupDatabases::open(QStringLiteral("check"), QDir(dir).filePath(file));
            QSqlQuery q(db);
            ok = db.isOpen() && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()
                 && q.value(0).toString() == QStringLiteral("ok");
            if (ok && q.exec(QStringLiteral("SELECT remarks FROM RECORD")))
                while (q.next())
                    remarks->insert(q.value(0).toString());
            else
                ok = false;
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        if (!ok) {
            *why = file + QStringLiteral(" fails its check");
            return false;
        }
    }
    return true;
}

} // namespace

TEST_F(MainWindowTest, RecordSurvivesAWriterKilledDuringItsWork)
{
    // Killed at different points: among the lines of the first day, near an
    // archive change, and some days later.
    for (int killAfter : {7, 40, 41, 95, 163}) {
        SCOPED_TRACE(killAfter);
        QFile::remove(dir->file(QStringLiteral("RECORD.db")));
        QDir(dir->file(QStringLiteral("RECORD"))).removeRecursively();
        ASSERT_TRUE(QFile::copy(dir->file(QStringLiteral("RECORDNULL.db")), dir->file(QStringLiteral("RECORD.db"))));

        WriterChild child(dir->path());
        ASSERT_TRUE(child.started());
        const int stored = child.waitForLines(killAfter);
        ASSERT_GE(stored, killAfter);
        child.killNow();

        ASSERT_TRUE(StartupDatabases::isUsable(QStringLiteral("RECORD.db"), QStringLiteral("RECORD")));
        QSet<QString> remarks;
        QString why;
        ASSERT_TRUE(collectLines(dir->path(), &remarks, &why)) << why.toStdString();
        for (int line = 1; line <= stored; ++line)
            ASSERT_TRUE(remarks.contains(QStringLiteral("line %1").arg(line))) << "line " << line << " lost";
    }
}
