// The three stores at the main window's real start, where the disk or
// another process gets in the way of the check or of the restore:
//  - a disk that fails the restore's copy (its write, its flush, the second
//    name of the damaged file, the move of its journal, the rename) leaves
//    the damaged store at its name with its journal, and one that fails the
//    reboot marker's write leaves the restored store: either way no reboot
//    is asked for, detection stays stopped with the clamp interlock on and
//    the database message up, whatever the operator does, and a start on a
//    sound disk ends it (played by the C library's calls of this program,
//    tests/support/KillAtCall.h, armed as the restore begins);
//  - a link at a store's name, dangling or to a database outside the
//    installation, is set aside as "<name>.damaged" like a damaged file and
//    never followed: nothing is written outside;
//  - another process that commits to RECORD.db right after the check's
//    first statement and keeps its lock: the next statement's busy answer
//    means the store is held, not that it lacks its table.
//  - a default copy that is no usable store, no regular file or larger
//    than the bound is no default copy: the damaged store stays as it is,
//    one reboot at most, start after start;
//  - the reboot marker whose folder's flush fails is removed again;
//  - the start's removal of a cut's temporaries never acts outside the
//    installation;
//  - something at a companion's name that is no regular file is set
//    aside and the sound store kept;
//  - one read of a sound store that the disk fails (EIO) at the check or
//    at the opening after it is no damage: looked at again, kept, no
//    reboot; a store no read of which passes stays untouched, unchecked,
//    with detection stopped and the clamp interlock on;
//  - another database's log beside a store in rollback mode is set aside
//    before the check and never taken in.

#include "mainwindow/ControlPort.h"
#include "mainwindow/StartupDatabases.h"
#include "mainwindow/StoreRestore.h"
#include "platform/FileSteps.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "tests/support/FifoRescue.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StoreFiles.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using StoreFiles::column;

// The clamp interlock as the board sees it: output 0 on (polarity applied).
bool clampInterlockOn()
{
    return gpControlIO && ControlPort::outputWordWith(uint32_t(gDataOut), 0, 1) == uint32_t(gDataOut);
}

// Runs `action` once, on the main thread, when a log line that contains
// `part` is written there: the test's own hand in the start at a point the
// start logs, before the start goes on. Several may live at once (made on
// the main thread, ended in the reverse order).
class OnLogLine {
public:
    OnLogLine(const QString& part, std::function<void()> action) : part_(part), action_(std::move(action))
    {
        if (live_.isEmpty())
            previous_ = qInstallMessageHandler(&OnLogLine::handler);
        live_ << this;
    }
    ~OnLogLine()
    {
        live_.removeAll(this);
        if (live_.isEmpty())
            qInstallMessageHandler(previous_);
    }
    OnLogLine(const OnLogLine&) = delete;
    OnLogLine& operator=(const OnLogLine&) = delete;

    bool fired() const { return fired_; }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            for (OnLogLine* line : QList<OnLogLine*>(live_)) {
                if (!line->fired_ && message.contains(line->part_)) {
                    line->fired_ = true;
                    line->action_();
                }
            }
        }
        if (const QtMessageHandler previous = previous_.load())
            previous(type, context, message);
    }

    static QList<OnLogLine*> live_;
    static std::atomic<QtMessageHandler> previous_;
    QString part_;
    std::function<void()> action_;
    bool fired_ = false;
};

QList<OnLogLine*> OnLogLine::live_;
std::atomic<QtMessageHandler> OnLogLine::previous_{nullptr};

const char kDamaged[] = "this is no database\n";
// A journal SQLite takes for no hot one (its first byte is 0), so that the
// check leaves it as it is.
const char kJournalBytes[] = "\0the journal of the damaged file\n";
const QByteArray kJournal(kJournalBytes, sizeof kJournalBytes - 1);
const char kRestoreBegins[] = "PARAM.db is missing or unusable; it is restored from";

// The entries of `folder` whose names start with `prefix`.
QStringList named(const QString& folder, const QString& prefix)
{
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

} // namespace

struct DiskFault {
    const char* name;
    const char* kind;  // of KillAtCall's calls, counted from the restore's start
    int n;             // the n-th such call fails
    int error;
    bool restored;     // the store is the default copy afterwards (else the damaged one)
    const char* logged;
};

void PrintTo(const DiskFault& c, std::ostream* os) { *os << c.name; }

class StoreStartTest : public MainWindowTest {
protected:
    // PARAM.db damaged, with a journal beside it.
    void damageParam()
    {
        ASSERT_TRUE(dir->write(QStringLiteral("PARAM.db"), kDamaged));
        ASSERT_TRUE(dir->write(QStringLiteral("PARAM.db-journal"), kJournal));
    }

    // A row of the store's own, as training, the record or the cameras leave it.
    static bool mark(const DatabaseFile& db, const QString& file)
    {
        return execOn(file, &db == &StartupDatabases::kRecord
                                ? QStringLiteral("INSERT INTO RECORD(recordtime, recordpassword, remarks) "
                                                 "VALUES ('09.29.59', 'operator', 'kept mark')")
                                : QStringLiteral("INSERT INTO sysparam(name, value) VALUES ('kept mark', 'kept')"));
    }
    static bool marked(const DatabaseFile& db, const QString& file)
    {
        return column(file, &db == &StartupDatabases::kRecord
                                ? QStringLiteral("SELECT count(*) FROM RECORD WHERE remarks = 'kept mark'")
                                : QStringLiteral("SELECT count(*) FROM sysparam WHERE name = 'kept mark'")) ==
               QStringList{QStringLiteral("1")};
    }

    // The start stopped for a database: no inspection, the clamp held
    // whatever the operator does (a stop that would release it, his start),
    // the message up with `text`.
    void expectStoppedWithTheClampOn(const QString& text)
    {
        EXPECT_TRUE(window->databaseFault());
        EXPECT_EQ(window->detectState, 3);
        EXPECT_TRUE(window->clampGuard.held(ClampGuard::DatabaseFault));
        EXPECT_TRUE(clampInterlockOn());
        EXPECT_TRUE(gpWarnBox->isVisible());
        EXPECT_EQ(gpWarnBox->text(), text);
        gpWPara->p(111) = 0;
        window->StopDetect();
        EXPECT_TRUE(clampInterlockOn()) << "a stop released the clamp";
        window->OperatorStartDetect();
        EXPECT_TRUE(clampInterlockOn()) << "the operator's start released the clamp";
        EXPECT_FALSE(window->clampGuard.allowsReleased(true));
    }
};

class StoreDiskFaultTest : public StoreStartTest, public ::testing::WithParamInterface<DiskFault> {};

TEST_P(StoreDiskFaultTest, NoRebootAndTheClampHeldWhenTheDiskRefusesTheRestoreOrItsMarker)
{
    const DiskFault& c = GetParam();
    damageParam();
    const QString paramText = gaLanStr[StartupDatabases::kParam.textId][1];
    boxes().expect(QStringLiteral("WarnBox"), 1, paramText);

    {
        LogCapture log;
        OnLogLine arm(QLatin1String(kRestoreBegins), [&c] { failCallArm(c.kind, c.n, c.error, 0); });
        start();
        failCallDisarm();
        ASSERT_TRUE(arm.fired());
        EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("no reboot is asked for"))) << log.lines().join('\n').toStdString();
    }

    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
    EXPECT_FALSE(QFileInfo::exists(dir->file(QLatin1String(StartupDatabases::kRebootMarker))));
    EXPECT_EQ(named(dir->path(), QStringLiteral("PARAM.db.~mm-tmp-")), QStringList()) << "a temporary was left";
    if (c.restored) {
        EXPECT_TRUE(StartupDatabases::isUsable(QStringLiteral("PARAM.db"), QStringLiteral("sysparam")));
        EXPECT_EQ(dir->read(QStringLiteral("PARAM.db.damaged")), QByteArray(kDamaged));
        EXPECT_EQ(dir->read(QStringLiteral("PARAM.db.damaged-journal")), kJournal);
    } else {
        // The damaged store at its name with its journal, as it was.
        EXPECT_EQ(dir->read(QStringLiteral("PARAM.db")), QByteArray(kDamaged));
        EXPECT_EQ(dir->read(QStringLiteral("PARAM.db-journal")), kJournal);
        EXPECT_EQ(named(dir->path(), QStringLiteral("PARAM.db.")), QStringList());
    }
    expectStoppedWithTheClampOn(paramText);

    // The next start on a sound disk: a store still damaged is restored and
    // the PC rebooted once; a restored one starts as usual.
    stop();
    if (!c.restored) {
        boxes().expect(QStringLiteral("WarnBox"), 1, paramText);
        port().expect(QStringLiteral("exec: sync"));
        port().expect(QStringLiteral("exec: reboot"));
    }
    start();
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), c.restored ? 0 : 1);
    EXPECT_FALSE(window->databaseFault());
    EXPECT_EQ(window->detectState, 1);
    EXPECT_TRUE(StartupDatabases::isUsable(QStringLiteral("PARAM.db"), QStringLiteral("sysparam")));
}

INSTANTIATE_TEST_SUITE_P(
    Restore, StoreDiskFaultTest,
    ::testing::Values(
        DiskFault{"CopyWriteFails", "write", 1, EIO, false, "PARAM.db cannot be written (write): Input/output error"},
        DiskFault{"CopyFlushFails", "fsync", 1, EIO, false, "PARAM.db cannot be written (sync): Input/output error"},
        // The first link names the unnamed copy, the second keeps the damaged file.
        DiskFault{"DamagedFileCannotBeKept", "link", 2, EIO, false, "the damaged file cannot be kept as PARAM.db.damaged"},
        // The first rename moves the journal aside, the second puts the copy in place.
        DiskFault{"JournalCannotMove", "rename", 1, EIO, false, "PARAM.db-journal cannot be moved to PARAM.db.damaged-journal"},
        DiskFault{"CopyRenameFails", "rename", 2, EIO, false, "PARAM.db cannot be written (rename): Input/output error"},
        // The first write is the copy's, the second the marker's.
        DiskFault{"MarkerCannotBeWritten", "write", 2, ENOSPC, true,
                  "restore_reboot.txt cannot be written (write): No space left on device"}),
    [](const ::testing::TestParamInfo<DiskFault>& info) { return std::string(info.param.name); });

// A link at a store's name, dangling or to a database outside the
// installation, is no store: set aside as "<name>.damaged" (the link itself,
// its target untouched), the default copy in its place, the PC rebooted
// once. Nothing is created, opened for writing or written outside.
TEST_F(StoreStartTest, ALinkAtAStoresNameIsSetAsideAndNeverFollowed)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString foreignRecord = outside.filePath(QStringLiteral("RECORD.db"));
    ASSERT_TRUE(QFile::copy(dir->file(QStringLiteral("RECORD.db")), foreignRecord));
    const QByteArray foreignBytes = StoreFiles::readFile(foreignRecord);
    const QString danglingTarget = outside.filePath(QStringLiteral("PARAM.db"));
    ASSERT_TRUE(QFile::remove(dir->file(QStringLiteral("PARAM.db"))));
    ASSERT_TRUE(QFile::link(danglingTarget, dir->file(QStringLiteral("PARAM.db"))));
    ASSERT_TRUE(QFile::remove(dir->file(QStringLiteral("RECORD.db"))));
    ASSERT_TRUE(QFile::link(foreignRecord, dir->file(QStringLiteral("RECORD.db"))));
    for (const DatabaseFile* db : {&StartupDatabases::kParam, &StartupDatabases::kRecord})
        boxes().expect(QStringLiteral("WarnBox"), 1, gaLanStr[db->textId][1]);
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: reboot"));

    LogCapture log;
    start();

    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("PARAM.db is a symbolic link"))) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("RECORD.db is a symbolic link")));
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 1);
    EXPECT_FALSE(window->databaseFault());
    // Outside: the dangling link's target never made, the foreign store as it was.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("RECORD.db")});
    EXPECT_EQ(StoreFiles::readFile(foreignRecord), foreignBytes);
    // The links set aside as they were, the default copies at the names.
    EXPECT_EQ(QFileInfo(dir->file(QStringLiteral("PARAM.db.damaged"))).symLinkTarget(), danglingTarget);
    EXPECT_EQ(QFileInfo(dir->file(QStringLiteral("RECORD.db.damaged"))).symLinkTarget(), foreignRecord);
    for (const DatabaseFile* db : {&StartupDatabases::kParam, &StartupDatabases::kRecord}) {
        const QFileInfo at(dir->file(QLatin1String(db->file)));
        EXPECT_TRUE(at.isFile() && !at.isSymLink()) << db->file;
        EXPECT_TRUE(StartupDatabases::isUsable(QLatin1String(db->file), QLatin1String(db->table))) << db->file;
    }
    // The start's record line went into the installation's record.
    stop();
    EXPECT_EQ(recordRows(QStringLiteral("RECORD.db")).size(), 1);
}

// Another process commits a row to RECORD.db right after the check's quick
// check passed and keeps its lock (exclusive locking mode): the table lookup
// that follows gets SQLite's busy answer past the busy time-out. The store
// is held, not damaged: it stays at its name with the other process's row,
// nothing is restored, no reboot; detection stays stopped with the clamp on.
TEST_F(StoreStartTest, AStoreCommittedToAndHeldRightAfterItsQuickCheckIsNotRestored)
{
    QProcess holder;
    holder.setProgram(QStringLiteral("sqlite3"));
    holder.setArguments({dir->file(QStringLiteral("RECORD.db"))});
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start();
    if (!holder.waitForStarted(10000))
        GTEST_SKIP() << "the sqlite3 program cannot be started: " << holder.errorString().toStdString();
    QByteArray said;
    const auto ask = [&holder, &said](const QByteArray& statements, const QByteArray& answer) {
        holder.write(statements);
        while (!said.contains(answer) && holder.waitForReadyRead(30000))
            said += holder.readAll();
        return said.contains(answer);
    };
    ASSERT_TRUE(ask(".timeout 30000\nSELECT 'ready';\n", "ready")) << said.constData();

    bool committed = false;
    LogCapture log;
    {
        // The commit and the lock between the check's statements.
        OnLogLine commit(QStringLiteral("RECORD.db: quick check passed"), [&] {
            committed = ask("PRAGMA locking_mode = EXCLUSIVE;\n"
                            "INSERT INTO RECORD(recordtime, recordpassword, remarks) "
                            "VALUES ('09.29.59', 'other', 'written by another process');\n"
                            "SELECT 'committed';\n",
                            "committed");
        });
        // Once the start judged it, the other process ends (its lock with it).
        OnLogLine release(QStringLiteral("RECORD.db is held by another process"), [&holder] {
            holder.closeWriteChannel();
            holder.waitForFinished(30000);
        });
        start();
        ASSERT_TRUE(commit.fired());
        ASSERT_TRUE(committed) << said.constData();
        EXPECT_TRUE(release.fired());
    }
    holder.closeWriteChannel();
    holder.waitForFinished(30000);

    EXPECT_TRUE(log.contains(QStringLiteral("RECORD.db is held by another process and cannot be checked")))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("RECORD.db holds no table")));
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
    EXPECT_EQ(named(dir->path(), QStringLiteral("RECORD.db.")), QStringList());
    EXPECT_FALSE(QFileInfo::exists(dir->file(QLatin1String(StartupDatabases::kRebootMarker))));
    expectStoppedWithTheClampOn(gaLanStr[StartupDatabases::kRecord.textId][1]);
    stop();
    EXPECT_EQ(column(dir->file(QStringLiteral("RECORD.db")), QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    EXPECT_TRUE(column(dir->file(QStringLiteral("RECORD.db")), QStringLiteral("SELECT remarks FROM RECORD"))
                    .contains(QStringLiteral("written by another process")));
}

namespace {

// What lies at the names of `folder` that start with one of `prefixes`: a
// file's bytes, a link's target, a folder or another entry as such.
QMap<QString, QByteArray> entriesAt(const QString& folder, const QStringList& prefixes)
{
    QMap<QString, QByteArray> found;
    for (const QString& prefix : prefixes) {
        for (const QString& name : named(folder, prefix)) {
            const QString path = QDir(folder).filePath(name);
            struct stat st {};
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                found[name] = "<gone>";
            else if (S_ISLNK(st.st_mode))
                found[name] = "<link to " + QFile::encodeName(QFileInfo(path).symLinkTarget()) + '>';
            else if (S_ISREG(st.st_mode))
                found[name] = StoreFiles::readFile(path);
            else
                found[name] = S_ISDIR(st.st_mode) ? "<folder>" : "<other>";
        }
    }
    return found;
}

QString listed(const QMap<QString, QByteArray>& entries)
{
    QStringList out;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        out << it.key() + QLatin1Char('=') + QString::fromLatin1(it.value().left(40).toPercentEncoding());
    return out.join(QLatin1Char(' '));
}

// A database at `path` with the table `table` only.
bool writeStoreWithTable(const QString& path, const QString& table)
{
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("made"));
        db.setDatabaseName(path);
        made = db.open() && QSqlQuery(db).exec(QStringLiteral("CREATE TABLE %1(name TEXT, value TEXT)").arg(table));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("made"));
    return made;
}

std::atomic<int> gCopiesWritten{0};
void countCopiesWritten(const char* step)
{
    if (std::strcmp(step, "small file: temporary written") == 0)
        ++gCopiesWritten;
}

const QStringList kParamNames{QStringLiteral("PARAM.db"), QLatin1String(StartupDatabases::kRebootMarker)};

} // namespace

// A default copy that is no usable store (not a database, or without its
// table) is no default copy: checked as the store is, beside the name and
// before anything at the name moves. The damaged store stays at its name
// with its journal, the PC is rebooted once as for a missing default copy,
// and every later start leaves exactly what the first left, stopped with
// the clamp interlock on.
TEST_F(StoreStartTest, AnUnusableDefaultCopyLeavesTheStoreAsItIsStartAfterStart)
{
    const QString paramText = gaLanStr[StartupDatabases::kParam.textId][1];
    const QString defaults = dir->file(QLatin1String(StartupDatabases::kParam.defaultCopy));
    struct Case {
        const char* name;
        std::function<bool()> spoil;
        const char* logged;
    };
    const Case cases[] = {
        {"no database", [&] { return StoreFiles::writeFile(defaults, "this is no database either\n"); }, "file is not a database"},
        {"without its table",
         [&] { return QFile::remove(defaults) && writeStoreWithTable(defaults, QStringLiteral("other")); },
         "holds no table sysparam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        damageParam();
        ASSERT_TRUE(c.spoil());
        const QByteArray defaultBytes = StoreFiles::readFile(defaults);
        const int rebootsBefore = port().count(QStringLiteral("exec: reboot"));
        QMap<QString, QByteArray> first;
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            boxes().expect(QStringLiteral("WarnBox"), 1, paramText);
            if (n == 1) {
                port().expect(QStringLiteral("exec: sync"));
                port().expect(QStringLiteral("exec: reboot"));
            }
            LogCapture log;
            start();
            EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("the default copy ./paraGroup/default/PARAM.db")))
                << log.lines().join('\n').toStdString();
            EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << log.lines().join('\n').toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("is no usable store; the store stays as it was")));
            expectStoppedWithTheClampOn(paramText);
            stop();
            EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), rebootsBefore + 1) << "a reboot at most, the first start's";
            const QMap<QString, QByteArray> now = entriesAt(dir->path(), kParamNames);
            if (n == 1) {
                first = now;
                EXPECT_EQ(dir->read(QStringLiteral("PARAM.db")), QByteArray(kDamaged));
                EXPECT_EQ(dir->read(QStringLiteral("PARAM.db-journal")), kJournal);
                EXPECT_TRUE(first.contains(QLatin1String(StartupDatabases::kRebootMarker)));
                EXPECT_EQ(first.size(), 3) << listed(first).toStdString();
            } else {
                EXPECT_EQ(listed(now), listed(first)) << "a later start changed what the first left";
            }
            EXPECT_EQ(StoreFiles::readFile(defaults), defaultBytes);
        }
        // The next case starts afresh.
        ASSERT_TRUE(QFile::remove(dir->file(QLatin1String(StartupDatabases::kRebootMarker))));
    }
}

// A default copy is read only as a regular file of at most
// StoreRestore::kMaxDefaultBytes, never through a link and never waited on:
// a FIFO, a link (to /dev/zero) or a file over the bound at its name is no
// default copy, the reason in the log, and no copy of it is written. The
// start ends by itself, the damaged store stays as it was, the PC is rebooted
// once as for a missing default copy, and detection stays stopped with the
// clamp interlock on.
TEST_F(StoreStartTest, ADefaultCopyThatIsNoRegularFileOrTooLargeIsNotRead)
{
    const QString paramText = gaLanStr[StartupDatabases::kParam.textId][1];
    const QString defaults = dir->file(QLatin1String(StartupDatabases::kParam.defaultCopy));
    struct Case {
        const char* name;
        std::function<bool()> lay;
        const char* logged;
    };
    const Case cases[] = {
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(defaults).constData(), 0644) == 0; },
         "is no regular file; it is not read"},
        {"a link to /dev/zero", [&] { return QFile::link(QStringLiteral("/dev/zero"), defaults); },
         "is a symbolic link; it is not followed"},
        {"a file over the bound",
         [&] {
             QFile big(defaults);
             return big.open(QIODevice::ReadWrite) && big.resize(StoreRestore::kMaxDefaultBytes + 1);
         },
         "holds more than 16777216 bytes; it is not read"},
    };
    ASSERT_TRUE(QFile::remove(defaults));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        damageParam();
        ASSERT_TRUE(c.lay());
        boxes().expect(QStringLiteral("WarnBox"), 1, paramText);
        port().expect(QStringLiteral("exec: sync"));
        port().expect(QStringLiteral("exec: reboot"));
        const int rebootsBefore = port().count(QStringLiteral("exec: reboot"));
        LogCapture log;
        {
            FifoRescue rescue(defaults);
            // Every copy the restore writes whole, counted.
            gCopiesWritten = 0;
            OnLogLine from(QStringLiteral("PARAM.db is missing or unusable"), [] { FileSteps::setHook(countCopiesWritten); });
            OnLogLine to(QStringLiteral("PARAM.db cannot be restored"), [] { FileSteps::setHook(nullptr); });
            start();
            FileSteps::setHook(nullptr);
            EXPECT_FALSE(rescue.rescued()) << "the start waited on the default copy";
            EXPECT_TRUE(from.fired() && to.fired());
            EXPECT_EQ(gCopiesWritten.load(), 0) << "a copy of what lies at the default copy's name was written";
        }
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("PARAM.db cannot be restored: its default copy cannot be read: "
                                                "./paraGroup/default/PARAM.db %1")
                                     .arg(QLatin1String(c.logged))))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), rebootsBefore + 1);
        expectStoppedWithTheClampOn(paramText);
        stop();
        // Nothing written beside the store, the store as it was.
        EXPECT_EQ(dir->read(QStringLiteral("PARAM.db")), QByteArray(kDamaged));
        EXPECT_EQ(dir->read(QStringLiteral("PARAM.db-journal")), kJournal);
        EXPECT_EQ(named(dir->path(), QStringLiteral("PARAM.db.")), QStringList());
        ASSERT_TRUE(QFile::remove(dir->file(QLatin1String(StartupDatabases::kRebootMarker))));
        ASSERT_TRUE(QFile::remove(defaults));
    }
}

// The reboot marker renamed into place whose folder's flush the disk fails is
// not known to be on the disk: it is removed again, so that the start, its
// log and the next start agree that no reboot was asked for. That next start,
// on a sound disk, restores a store found damaged then and reboots for it.
TEST_F(StoreStartTest, AMarkerWhoseFolderFlushFailsIsRemovedAgain)
{
    damageParam();
    const QString paramText = gaLanStr[StartupDatabases::kParam.textId][1];
    boxes().expect(QStringLiteral("WarnBox"), 1, paramText);
    {
        LogCapture log;
        // Once the copy is in place, the flushes are the marker's own: its
        // data, then its folder.
        OnLogLine arm(QStringLiteral("PARAM.db restored from"), [] { failCallArm("fsync", 2, EIO, 0); });
        start();
        const int flushes = failCallDisarm();
        ASSERT_TRUE(arm.fired());
        EXPECT_GE(flushes, 3) << "the marker's removal is flushed";
        EXPECT_TRUE(log.contains(QStringLiteral("restore_reboot.txt cannot be written (folder sync): Input/output error; "
                                                "it is removed again")))
            << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("no reboot is asked for")));
    }
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
    EXPECT_FALSE(QFileInfo::exists(dir->file(QLatin1String(StartupDatabases::kRebootMarker))));
    EXPECT_EQ(named(dir->path(), QStringLiteral("restore_reboot.txt")), QStringList());
    EXPECT_TRUE(StartupDatabases::isUsable(QStringLiteral("PARAM.db"), QStringLiteral("sysparam")));
    expectStoppedWithTheClampOn(paramText);
    stop();

    // SN.db damaged by the next start: restored, and the PC rebooted once.
    ASSERT_TRUE(dir->write(QStringLiteral("SN.db"), kDamaged));
    boxes().expect(QStringLiteral("WarnBox"), 1, gaLanStr[StartupDatabases::kSerial.textId][1]);
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: reboot"));
    start();
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 1);
    EXPECT_TRUE(QFileInfo::exists(dir->file(QLatin1String(StartupDatabases::kRebootMarker))));
    EXPECT_FALSE(window->databaseFault());
}

// The start's removal of what a cut left looks beside each name itself, a
// link there never followed out of the installation: a temporary beside a
// store's name that is a link (to a store outside) goes, one beside the
// link's target outside stays untouched, and so does one in a folder outside
// that a folder of the installation links to; a temporary a write through a
// link left beside its target inside the installation goes too.
TEST_F(StoreStartTest, ACutsTemporariesGoBesideTheNameAndNeverOutsideTheInstallation)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString foreignParam = outside.filePath(QStringLiteral("PARAM.db"));
    ASSERT_TRUE(QFile::copy(dir->file(QStringLiteral("PARAM.db")), foreignParam));
    const QString foreignTemporary = outside.filePath(QStringLiteral("PARAM.db.~mm-tmp-Qr56St"));
    ASSERT_TRUE(StoreFiles::writeFile(foreignTemporary, "not the installation's\n"));
    ASSERT_TRUE(QFile::remove(dir->file(QStringLiteral("PARAM.db"))));
    ASSERT_TRUE(QFile::link(foreignParam, dir->file(QStringLiteral("PARAM.db"))));
    ASSERT_TRUE(dir->write(QStringLiteral("PARAM.db.~mm-tmp-Xy34Zw"), "left by a cut\n"));
    // A small file of the program's whose name is a link inside the
    // installation: its write's temporary lies beside the target.
    ASSERT_TRUE(dir->write(QStringLiteral("nodes/camcfg.json"), "{}\n"));
    ASSERT_TRUE(QFile::link(QStringLiteral("nodes/camcfg.json"), dir->file(QStringLiteral("camcfg.json"))));
    ASSERT_TRUE(dir->write(QStringLiteral("nodes/camcfg.json.~mm-tmp-Ab12Cd"), "left by a cut\n"));
    // A folder of the program's small files that is a link to a folder outside.
    QTemporaryDir outsideFolder;
    ASSERT_TRUE(outsideFolder.isValid());
    const QString foreignFolderTemporary = outsideFolder.filePath(QStringLiteral("config.json.~mm-tmp-Zz99Yy"));
    ASSERT_TRUE(StoreFiles::writeFile(foreignFolderTemporary, "not the installation's\n"));
    ASSERT_FALSE(QFileInfo::exists(dir->file(QStringLiteral("cnt_net"))));
    ASSERT_TRUE(QFile::link(outsideFolder.path(), dir->file(QStringLiteral("cnt_net"))));
    boxes().expect(QStringLiteral("WarnBox"), 1, gaLanStr[StartupDatabases::kParam.textId][1]);
    port().expect(QStringLiteral("exec: sync"));
    port().expect(QStringLiteral("exec: reboot"));

    start();

    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
    EXPECT_EQ(StoreFiles::readFile(foreignTemporary), QByteArray("not the installation's\n"));
    EXPECT_EQ(StoreFiles::readFile(foreignFolderTemporary), QByteArray("not the installation's\n"));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("PARAM.db"), QStringLiteral("PARAM.db.~mm-tmp-Qr56St")}));
    EXPECT_EQ(named(dir->path(), QStringLiteral("PARAM.db.~mm-tmp-")), QStringList());
    EXPECT_EQ(named(dir->file(QStringLiteral("nodes")), QStringLiteral("camcfg.json.")), QStringList());
    EXPECT_EQ(dir->read(QStringLiteral("nodes/camcfg.json")), QByteArray("{}\n"));
    EXPECT_EQ(QFileInfo(dir->file(QStringLiteral("PARAM.db.damaged"))).symLinkTarget(), foreignParam);
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 1);
    EXPECT_FALSE(window->databaseFault());
}

struct OddCompanion {
    const char* name;
    const char* suffix; // of the companion
    const char* kind;   // as the log tells it
    std::function<bool(const QString& at, const QString& outside)> lay;
    // What is found aside: a folder holding its file, or a link to its target.
    std::function<bool(const QString& kept, const QString& outside)> keptAsItWas;
};

void PrintTo(const OddCompanion& c, std::ostream* os) { *os << c.name; }

class StoreOddCompanionTest : public StoreStartTest, public ::testing::WithParamInterface<OddCompanion> {};

// Something at a companion's name of a sound PARAM.db that is no regular file
// (a folder, a link to a file outside, a dangling link, a FIFO) is no journal
// or log of SQLite's: it is set aside beside the store as
// "<companion>.damaged", never followed or removed, the reason in the log,
// and the store is judged by itself: kept with its rows, no reboot, the
// start as usual. A disk that refuses to set it aside leaves it and the store
// as they were: stopped with the clamp interlock on, no reboot; the next
// start on a sound disk sets it aside.
TEST_P(StoreOddCompanionTest, IsSetAsideAndTheSoundStoreKept)
{
    const OddCompanion& c = GetParam();
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString outsideFile = outside.filePath(QStringLiteral("not-a-journal"));
    ASSERT_TRUE(StoreFiles::writeFile(outsideFile, "this is no journal of the store\n"));
    ASSERT_TRUE(execOn(QStringLiteral("PARAM.db"),
                       QStringLiteral("INSERT INTO sysparam(name, value) VALUES ('operator mark', 'kept')")));
    const QString companion = dir->file(QStringLiteral("PARAM.db") + QLatin1String(c.suffix));
    ASSERT_TRUE(c.lay(companion, outsideFile));
    const QString kept = companion + QStringLiteral(".damaged");
    const QString paramText = gaLanStr[StartupDatabases::kParam.textId][1];

    // A disk that refuses the rename first.
    {
        LogCapture log;
        OnLogLine arm(QStringLiteral("start-up: databases"), [] { failCallArm("rename", 1, EIO, 0); });
        start();
        failCallDisarm();
        ASSERT_TRUE(arm.fired());
        EXPECT_TRUE(log.contains(QStringLiteral("cannot be set aside as PARAM.db%1.damaged: Input/output error - PARAM.db "
                                                "is not checked or restored")
                                     .arg(QLatin1String(c.suffix))))
            << log.lines().join('\n').toStdString();
    }
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
    EXPECT_FALSE(QFileInfo::exists(kept) || QFileInfo(kept).isSymLink());
    EXPECT_TRUE(c.keptAsItWas(companion, outsideFile)) << "moved though the disk refused";
    EXPECT_EQ(named(dir->path(), QStringLiteral("PARAM.db.")), QStringList());
    expectStoppedWithTheClampOn(paramText);
    stop();

    // A sound disk.
    LogCapture log;
    start();
    EXPECT_TRUE(log.contains(QStringLiteral("PARAM.db%1 is %2").arg(QLatin1String(c.suffix), QLatin1String(c.kind))))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("no journal or log of SQLite's: it is kept as PARAM.db%1.damaged, and "
                                            "PARAM.db is taken without it")
                                 .arg(QLatin1String(c.suffix))));
    EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
    EXPECT_FALSE(window->databaseFault());
    EXPECT_EQ(window->detectState, 1);
    stop();
    EXPECT_TRUE(c.keptAsItWas(kept, outsideFile));
    EXPECT_FALSE(QFileInfo::exists(companion) || QFileInfo(companion).isSymLink());
    EXPECT_EQ(StoreFiles::readFile(outsideFile), QByteArray("this is no journal of the store\n"));
    EXPECT_EQ(named(dir->path(), QStringLiteral("PARAM.db.")), QStringList()) << "the store was set aside";
    EXPECT_EQ(column(dir->file(QStringLiteral("PARAM.db")), QStringLiteral("SELECT value FROM sysparam WHERE name = 'operator mark'")),
              QStringList{QStringLiteral("kept")});
}

namespace {

bool linkTo(const QString& at, const QString& target) { return QFile::link(target, at); }
bool linkedTo(const QString& at, const QString& target) { return QFileInfo(at).isSymLink() && QFileInfo(at).symLinkTarget() == target; }

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Companions, StoreOddCompanionTest,
    ::testing::Values(
        OddCompanion{"FolderAtTheJournal", "-journal", "a folder",
                     [](const QString& at, const QString&) { return StoreFiles::writeFile(at + QStringLiteral("/inside"), "kept\n"); },
                     [](const QString& kept, const QString&) {
                         return QFileInfo(kept).isDir() && StoreFiles::readFile(kept + QStringLiteral("/inside")) == "kept\n";
                     }},
        OddCompanion{"LinkAtTheJournal", "-journal", "a symbolic link", linkTo, linkedTo},
        OddCompanion{"DanglingLinkAtTheLog", "-wal", "a symbolic link",
                     [](const QString& at, const QString& outside) { return linkTo(at, outside + QStringLiteral(".gone")); },
                     [](const QString& kept, const QString& outside) { return linkedTo(kept, outside + QStringLiteral(".gone")); }},
        OddCompanion{"FifoAtTheIndex", "-shm", "a FIFO",
                     [](const QString& at, const QString&) { return ::mkfifo(QFile::encodeName(at).constData(), 0644) == 0; },
                     [](const QString& kept, const QString&) {
                         struct stat st {};
                         return ::lstat(QFile::encodeName(kept).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
                     }}),
    [](const ::testing::TestParamInfo<OddCompanion>& info) { return std::string(info.param.name); });

// One read of a sound store that the disk fails (EIO) while the start checks
// it (the read's number counted from the check's first look) or opens it
// afterwards is no damage: whatever SQLite answers for it (the open fails,
// a statement fails, SQLite calls the file malformed, the quick check tells
// a page it could not get), the store is looked at or opened again and
// found sound: not set aside, not replaced, no reboot, the start as usual.
TEST_F(StoreStartTest, ASoundStoreWithOneFailedReadIsKeptAndStartsAsUsual)
{
    struct Case {
        const DatabaseFile* db;
        const char* from; // the log line after which reads are counted
        int read;         // the one that fails
    };
    using namespace StartupDatabases;
    const Case cases[] = {
        {&kParam, "PARAM.db: look 1", 1}, {&kParam, "PARAM.db: look 1", 2}, {&kParam, "PARAM.db: look 1", 3},
        {&kParam, "PARAM.db: look 1", 5}, {&kParam, "PARAM.db: look 1", 9}, {&kRecord, "RECORD.db: look 1", 3},
        {&kSerial, "SN.db: look 1", 2},
        // The first read after the checks: PARAM.db's connection opened.
        {&kParam, "SN.db: table found", 1},
    };
    for (const DatabaseFile* db : {&kParam, &kRecord, &kSerial})
        ASSERT_TRUE(mark(*db, dir->file(QLatin1String(db->file)))) << db->file;
    for (const Case& c : cases) {
        const QString file = QLatin1String(c.db->file);
        SCOPED_TRACE(QStringLiteral("%1, read %2 after \"%3\"").arg(file).arg(c.read).arg(QLatin1String(c.from)).toStdString());
        int reads = 0;
        LogCapture log;
        {
            OnLogLine arm(QLatin1String(c.from), [&c] { failReadArm(c.read); });
            OnLogLine count(QStringLiteral("start-up: parameters"), [&reads] { reads = failReadDisarm(); });
            start();
            failReadDisarm();
            ASSERT_TRUE(arm.fired() && count.fired());
        }
        EXPECT_GE(reads, c.read) << "the read never came";
        EXPECT_TRUE(log.contains(QStringLiteral("looked at again")) || log.contains(QStringLiteral("looked at once more")) ||
                    log.contains(QStringLiteral("opened again")))
            << "no read failed: " << log.lines().join('\n').toStdString();
        EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
        EXPECT_FALSE(window->databaseFault());
        EXPECT_EQ(window->detectState, 1);
        stop();
        EXPECT_EQ(named(dir->path(), file + QLatin1Char('.')), QStringList());
        EXPECT_FALSE(QFileInfo::exists(dir->file(QLatin1String(kRebootMarker))));
        EXPECT_TRUE(marked(*c.db, dir->file(file))) << "the store was replaced";
    }
}

// A store whose reads keep failing (a bad disk under it: every read of the
// file, the same read of each look, which fails its quick check or a page of
// it, or a bad sector under its table's first page, whose reads SQLite
// answers with "malformed") cannot be checked, which is no damage: after
// three looks it stays at its name untouched, not restored, no reboot;
// detection stays stopped with the clamp interlock on, the database message
// up and the reason in the log, until a start finds it readable.
TEST_F(StoreStartTest, AStoreThatCannotBeReadStaysAsItIsWithTheClampOn)
{
    struct Case {
        const DatabaseFile* db;
        int read; // the one of each look that fails; 0: every read of the file (of the page)
        int page; // the page whose reads fail, 0: none
    };
    using namespace StartupDatabases;
    const Case cases[] = {{&kParam, 0, 0}, {&kParam, 2, 0}, {&kParam, 5, 0}, {&kRecord, 0, 0}, {&kSerial, 0, 0},
                          {&kParam, 0, 2},  {&kRecord, 0, 2}, {&kSerial, 0, 2}};
    for (const DatabaseFile* db : {&kParam, &kRecord, &kSerial})
        ASSERT_TRUE(mark(*db, dir->file(QLatin1String(db->file)))) << db->file;
    for (const Case& c : cases) {
        const QString file = QLatin1String(c.db->file);
        SCOPED_TRACE(QStringLiteral("%1, read %2, page %3").arg(file).arg(c.read).arg(c.page).toStdString());
        const long long pageSize = column(dir->file(file), QStringLiteral("PRAGMA page_size")).value(0).toLongLong();
        ASSERT_GT(pageSize, 0);
        LogCapture log;
        {
            const QByteArray path = QFile::encodeName(dir->file(file));
            std::vector<std::unique_ptr<OnLogLine>> arms;
            for (int look = 1; look <= 3; ++look) {
                arms.push_back(std::make_unique<OnLogLine>(QStringLiteral("%1: look %2").arg(file).arg(look), [&] {
                    if (c.read > 0)
                        failReadArm(c.read);
                    else if (c.page > 0)
                        ASSERT_EQ(failReadsOfRangeArm(path.constData(), (c.page - 1) * pageSize, c.page * pageSize), 0);
                    else
                        ASSERT_EQ(failReadsOfArm(path.constData()), 0);
                }));
            }
            OnLogLine disarm(file + QStringLiteral(" cannot be read - it is not restored"), [] {
                failReadsOfDisarm();
                failReadDisarm();
            });
            start();
            failReadsOfDisarm();
            failReadDisarm();
            EXPECT_TRUE(disarm.fired()) << log.lines().join('\n').toStdString();
        }
        EXPECT_EQ(log.count(file + QStringLiteral(": look ")), 3);
        EXPECT_TRUE(log.contains(QStringLiteral("3 looks of %1 could not read it: it cannot be checked, which is no damage").arg(file)));
        EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
        EXPECT_FALSE(QFileInfo::exists(dir->file(QLatin1String(kRebootMarker))));
        expectStoppedWithTheClampOn(gaLanStr[c.db->textId][1]);
        stop();
        EXPECT_EQ(named(dir->path(), file + QLatin1Char('.')), QStringList());
        EXPECT_TRUE(marked(*c.db, dir->file(file)));
    }
    start();
    EXPECT_FALSE(window->databaseFault());
    EXPECT_EQ(window->detectState, 1);
}

// A row of the parameters that the disk fails to read once, as the start
// loads them after a sound check, is read again: the start goes on with the
// stored values, detection running. Rows that stay unreadable keep no
// factory values for the cycle: detection stays stopped with the clamp
// interlock on and the database message up, the store untouched, no
// reboot; a start on a sound disk runs as usual.
TEST_F(StoreStartTest, AParameterRowReadInVainIsReadAgainAndOneThatStaysUnreadableStopsDetection)
{
    using StartupDatabases::kParam;
    const QString file = dir->file(QLatin1String(kParam.file));
    ASSERT_TRUE(mark(kParam, file));
    {
        SCOPED_TRACE("one read fails");
        LogCapture log;
        {
            OnLogLine arm(QStringLiteral("start-up: parameters"), [] { failReadArm(1); });
            start();
            EXPECT_GE(failReadDisarm(), 1) << "no row was read";
            ASSERT_TRUE(arm.fired());
        }
        EXPECT_TRUE(log.contains(QStringLiteral("sysparam: select of row"))) << "no read failed";
        EXPECT_FALSE(log.contains(QStringLiteral("could not be read (tries: 3)")));
        EXPECT_FALSE(window->databaseFault());
        EXPECT_EQ(window->detectState, 1);
        stop();
    }
    {
        SCOPED_TRACE("every read fails");
        LogCapture log;
        {
            const QByteArray path = QFile::encodeName(file);
            OnLogLine arm(QStringLiteral("start-up: parameters"), [&path] { ASSERT_EQ(failReadsOfArm(path.constData()), 0); });
            OnLogLine disarm(QStringLiteral("the parameters could not be read completely"), [] { failReadsOfDisarm(); });
            start();
            failReadsOfDisarm();
            ASSERT_TRUE(arm.fired() && disarm.fired()) << log.lines().join('\n').toStdString();
        }
        EXPECT_TRUE(log.contains(QStringLiteral("PARAM.db: the row")));
        // Once a row stayed unreadable the others are read once each: a disk
        // that refuses every read holds the start up for one row's tries.
        EXPECT_EQ(log.lines().filter(QStringLiteral("could not be read (tries: 3)")).size(), 1)
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
        expectStoppedWithTheClampOn(gaLanStr[kParam.textId][1]);
        stop();
        EXPECT_EQ(named(dir->path(), QStringLiteral("PARAM.db.")), QStringList());
        EXPECT_TRUE(marked(kParam, file));
    }
    start();
    EXPECT_FALSE(window->databaseFault());
    EXPECT_EQ(window->detectState, 1);
}

// A "-wal" beside a store whose header says it is in rollback mode is
// another database's log (here RECORD.db's, with committed frames that
// rewrite its schema): it is set aside as "<store>-wal.damaged" before the
// store is opened, never taken in. A trained PARAM.db keeps its rows, and a
// damaged one is kept for diagnosis as it was before the start. A store in
// write-ahead-log mode keeps its own log, whose rows it takes in.
TEST_F(StoreStartTest, ALogBesideAStoreInRollbackModeIsSetAsideAndNeverTakenIn)
{
    const QString param = dir->file(QStringLiteral("PARAM.db"));
    const QString log = param + QStringLiteral("-wal");
    const QString keptLog = log + QStringLiteral(".damaged");
    const QStringList foreignChange{
        QStringLiteral("CREATE TABLE foreign_rows(x)"),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                       "INSERT INTO foreign_rows SELECT randomblob(1000) FROM n")};
    ASSERT_TRUE(mark(StartupDatabases::kParam, param));

    // A sound, trained store.
    {
        ASSERT_TRUE(StoreFiles::giveForeignLog(param, dir->file(QStringLiteral("RECORD.db")), foreignChange));
        const QByteArray foreign = StoreFiles::readFile(log);
        LogCapture logged;
        start();
        EXPECT_TRUE(logged.contains(QStringLiteral("PARAM.db-wal is no log of PARAM.db")))
            << logged.lines().join('\n').toStdString();
        EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 0);
        EXPECT_FALSE(window->databaseFault());
        EXPECT_EQ(window->detectState, 1);
        stop();
        EXPECT_EQ(StoreFiles::readFile(keptLog), foreign);
        EXPECT_TRUE(marked(StartupDatabases::kParam, param)) << "the trained rows are gone";
        EXPECT_EQ(column(param, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'foreign_rows'")),
                  QStringList{QStringLiteral("0")});
        QFile::remove(keptLog);
    }

    // In write-ahead-log mode, with a committed row in its own log.
    {
        ASSERT_TRUE(StoreFiles::giveCommittedLog(
            param, {QStringLiteral("INSERT INTO sysparam(name, value) VALUES ('logged mark', 'in the log')")}));
        start();
        EXPECT_FALSE(window->databaseFault());
        stop();
        EXPECT_FALSE(QFileInfo::exists(keptLog));
        EXPECT_EQ(column(param, QStringLiteral("SELECT value FROM sysparam WHERE name = 'logged mark'")),
                  QStringList{QStringLiteral("in the log")});
        ASSERT_TRUE(execOn(param, QStringLiteral("PRAGMA journal_mode=DELETE")));
    }

    // A damaged store: kept as it was, the log beside it, the default copy in place.
    {
        QFile f(param);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek(4096) && f.write(QByteArray(4096, '\xff')) == 4096);
        f.close();
        const QByteArray damaged = StoreFiles::readFile(param);
        ASSERT_TRUE(StoreFiles::giveForeignLog(param, dir->file(QStringLiteral("RECORD.db")), foreignChange));
        const QByteArray foreign = StoreFiles::readFile(log);
        boxes().expect(QStringLiteral("WarnBox"), 1, gaLanStr[StartupDatabases::kParam.textId][1]);
        port().expect(QStringLiteral("exec: sync"));
        port().expect(QStringLiteral("exec: reboot"));
        start();
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join("\n").toStdString();
        EXPECT_EQ(port().count(QStringLiteral("exec: reboot")), 1);
        stop();
        EXPECT_EQ(StoreFiles::readFile(param + QStringLiteral(".damaged")), damaged) << "the evidence was written into";
        EXPECT_EQ(StoreFiles::readFile(keptLog), foreign);
        EXPECT_TRUE(StartupDatabases::isUsable(param, QStringLiteral("sysparam")));
    }
}
