// A power loss at any instant of an installation: the installer is cut just
// before and just after each of its calls that change a stored file, its
// libraries' calls included (tests/support/KillAtCall.h), then run again as
// the device's next start would. After the cut every file is its earlier or
// its new version (or missing when it was missing before), update.sh is new
// only once every other file is, and the package is still pending until the
// very end; after the rerun the whole package is in place and nothing is
// left beside it: no staging folder, no package. The same under the umask
// 077 with a file where the package brings a folder: the folder replaces
// it whole, 0755 at every cut. And on a disk with room for the package's
// files once but not twice, a cut after each move: the rerun finishes.
// A database the package brings over a live store with its journal or
// write-ahead log: the store is old or new after the cut, never the new file
// with the old one's journal.

#include "platform/SqliteFile.h"
#include "tests/settings/CraftedPackages.h"
#include "tests/settings/InstallTrees.h"
#include "tests/support/KillChildRun.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using InstallTrees::Tree;
using StoreFiles::writeFile;

const QString kPackage = QStringLiteral("newupdate.tar.gz");

// The folder the package of the cuts brings.
const QString kNewFolder = QStringLiteral("pkg/") + QString(120, QLatin1Char('u'));

// An earlier installation: a file and the script the package replaces, one
// it leaves; the package brings a new file and a new folder besides, in
// place of a file of its name with `fileForFolder`.
void layOut(const QString& root, const QByteArray& package, bool fileForFolder = false)
{
    const QDir d(root);
    if (fileForFolder) {
        ASSERT_TRUE(writeFile(d.filePath(kNewFolder), "a file where the package brings a folder\n"));
    }
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("update.sh")), "#!/bin/sh\necho the earlier script\n"));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("pkg/a.bin")), "the earlier a\n"));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("pkg/update.sh")), "#!/bin/sh\necho earlier\n"));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("pkg/keep.txt")), "kept\n"));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("PARAM.db")), "parameters\n"));
    ASSERT_TRUE(writeFile(d.filePath(kPackage), package));
}

// The entries of a tree, leaving out the staging folder a cut may leave (or
// keep) and the room held for finishing the installation.
Tree withoutStaging(const Tree& tree)
{
    Tree out;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("newupdate.~mm-tmp-")) && !it.key().startsWith(QLatin1String("newupdate.~mm-reserve")) &&
            !it.key().startsWith(QLatin1String("newupdate.~mm-staged")))
            out.insert(it.key(), it.value());
    }
    return out;
}

// Each path of `now` is as it was `before` or as the whole installation
// leaves it (`after`); one line per path that is neither.
QString neitherOldNorNew(const Tree& before, const Tree& after, const Tree& now)
{
    QStringList paths = before.keys() + after.keys() + now.keys();
    paths.removeDuplicates();
    paths.sort();
    QStringList wrong;
    for (const QString& p : paths) {
        const QString is = now.value(p, QStringLiteral("nothing"));
        if (is != before.value(p, QStringLiteral("nothing")) && is != after.value(p, QStringLiteral("nothing")))
            wrong << QStringLiteral("%1: %2").arg(p, is);
    }
    return wrong.join(QLatin1Char('\n'));
}

// Cuts the installation of the package of the cuts at every call in turn,
// each followed by the rerun.
void cutAtEveryCall(bool fileForFolder)
{
    // A program and update.sh at the top, three files (one of 200 kB,
    // written in many pieces) and one in a new folder.
    const QByteArray package = CraftedPackages::make(QStringLiteral(".tar.gz"), 200 * 1024, QStringLiteral("script"));
    ASSERT_FALSE(package.isEmpty());
    Tree before;
    Tree after;
    int total = -1;
    int points = 0;
    int pendingAfterCut = 0;
    for (int point = 0; point <= total || total < 0; ++point) {
        SCOPED_TRACE(QStringLiteral("killed at point %1").arg(point).toStdString());
        QTemporaryDir dir;
        layOut(dir.path(), package, fileForFolder);
        if (point == 0)
            before = InstallTrees::snapshot(dir.path());
        const KillChildRun run = KillChildRun::run(INSTALL_KILL_CHILD, "install", dir.path(), point);
        if (point == 0) {
            ASSERT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
            total = run.steps;
            ASSERT_GT(total, 0);
            after = InstallTrees::snapshot(dir.path());
            ASSERT_FALSE(after.contains(kPackage));
            // The package's folder with its mode whatever the umask.
            ASSERT_EQ(after.value(kNewFolder), QStringLiteral("folder 0755"));
            continue;
        }
        EXPECT_TRUE(run.killed) << "exit " << run.exitCode;
        ++points;
        const Tree cut = withoutStaging(InstallTrees::snapshot(dir.path()));
        // The package whole under one of its names, or gone.
        Tree rest = cut;
        const bool waiting = InstallTrees::takeWaiting(&rest, kPackage);
        for (const QString& as : InstallTrees::waitingNames(kPackage)) {
            if (cut.contains(as)) {
                EXPECT_EQ(cut.value(as), before.value(kPackage)) << as.toStdString();
            }
        }
        Tree beforeBeside = before;
        beforeBeside.remove(kPackage);
        EXPECT_EQ(neitherOldNorNew(beforeBeside, after, rest).toStdString(), "");
        // The start runs update.sh: never a new one beside earlier files.
        if (cut.value(QStringLiteral("update.sh")) == after.value(QStringLiteral("update.sh"))) {
            EXPECT_EQ(InstallTrees::differences(after, rest).toStdString(), "") << "update.sh is new beside earlier files";
        }
        // Until the package goes (pending, or under the installer's own
        // names), the installation is not called finished.
        if (waiting)
            ++pendingAfterCut;
        else
            EXPECT_EQ(InstallTrees::differences(after, cut).toStdString(), "") << "the package went before all was in place";

        const KillChildRun rerun = KillChildRun::run(INSTALL_KILL_CHILD, "install", dir.path(), 0);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.lines.join('\n').toStdString();
        EXPECT_EQ(InstallTrees::differences(after, InstallTrees::snapshot(dir.path())).toStdString(), "");
        if (::testing::Test::HasFailure())
            break;
    }
    std::printf("install: %d kill points, %d of them with the package still pending\n", points, pendingAfterCut);
    EXPECT_GE(points, 40);
    EXPECT_GT(pendingAfterCut, points / 2);
}


TEST(InstallPowerLossTest, EachFileOldOrNewAfterACutAndTheWholePackageAfterTheRerun) { cutAtEveryCall(false); }

// The umask of this process (and the children it starts) for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : earlier_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(earlier_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t earlier_;
};

// Under the umask 077, and with a file where the package brings a folder:
// at every cut the path is the earlier file or the folder 0755 (never a
// folder 0700, never neither), and the rerun leaves the folder 0755.
TEST(InstallPowerLossTest, AFolderTheCutPackageBringsIsWholeAnd0755UnderUmask077AndReplacesAFile)
{
    const ScopedUmask mask(077);
    cutAtEveryCall(true);
}

// The free blocks of the disk holding `path`, in bytes.
qint64 freeBytes(const QString& path)
{
    struct statvfs s {};
    return ::statvfs(QFile::encodeName(path).constData(), &s) == 0 ? qint64(s.f_bavail) * qint64(s.f_frsize) : -1;
}

// A disk with room for the package's files once but not twice (a tmpfs in
// a mount namespace of the test's own), the package bringing eight files of
// 256 kB in new names: the installer is cut right after each move of a file
// or a folder into its place, and the rerun (whose disk holds the files
// moved and the package, not the staging folder of the cut) finishes:
// exit 0, every file new, update.sh new, nothing pending, nothing left.
TEST(InstallPowerLossTest, ACutAfterEachMoveOnADiskWithRoomForThePackageOnceIsFinishedByTheRerun)
{
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        const QTemporaryDir scratch;
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("disk"))));
        const InstallTrees::PrivateRun run = InstallTrees::inPrivateMounts(
            QStringLiteral("InstallPowerLossTest.ACutAfterEachMoveOnADiskWithRoomForThePackageOnceIsFinishedByTheRerun"),
            scratch.path(), QStringLiteral("mount -t tmpfs -o size=16m none \"$1/disk\""));
        if (!run.skipped.isEmpty())
            GTEST_SKIP() << run.skipped.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    constexpr qint64 kFile = 256 * 1024;
    constexpr int kFiles = 8;
    // Room for the files once, and 512 kB for the folders and the script:
    // two of the files moved leave too little to stage them all again.
    constexpr qint64 kRoom = kFiles * kFile + 512 * 1024;
    const QByteArray package = CraftedPackages::make(QStringLiteral(".tar.gz"), int(kFile), QStringLiteral("big=8"));
    ASSERT_FALSE(package.isEmpty());
    const QString disk = QDir(inside).filePath(QStringLiteral("disk"));
    const QString root = QDir(disk).filePath(QStringLiteral("inst"));
    const QString filler = QDir(disk).filePath(QStringLiteral("filler"));
    Tree before;
    Tree after;
    int moves = -1;
    for (int move = 0; move <= moves || moves < 0; ++move) {
        SCOPED_TRACE(QStringLiteral("cut after move %1").arg(move).toStdString());
        QDir(root).removeRecursively();
        QFile::remove(filler);
        ASSERT_TRUE(writeFile(QDir(root).filePath(QStringLiteral("update.sh")), "#!/bin/sh\necho the earlier script\n"));
        ASSERT_TRUE(writeFile(QDir(root).filePath(kPackage), package));
        const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const qint64 fill = freeBytes(disk) - kRoom;
        ASSERT_GT(fill, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, off_t(fill)), 0);
        ::close(fd);
        if (move == 0)
            before = InstallTrees::snapshot(root);
        const KillChildRun run = KillChildRun::run(INSTALL_KILL_CHILD, "moves", root, move);
        if (move == 0) {
            ASSERT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
            moves = run.steps;
            ASSERT_EQ(moves, kFiles + 2) << "the folder, the files and update.sh";
            after = InstallTrees::snapshot(root);
            ASSERT_TRUE(InstallTrees::waitingPackages(root).isEmpty());
            continue;
        }
        EXPECT_TRUE(run.killed) << "exit " << run.exitCode;
        Tree cut = withoutStaging(InstallTrees::snapshot(root));
        EXPECT_TRUE(InstallTrees::takeWaiting(&cut, kPackage));
        Tree beforeBeside = before;
        beforeBeside.remove(kPackage);
        EXPECT_EQ(neitherOldNorNew(beforeBeside, after, cut).toStdString(), "");

        const KillChildRun rerun = KillChildRun::run(INSTALL_KILL_CHILD, "install", root, 0);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.lines.join('\n').toStdString();
        EXPECT_EQ(InstallTrees::differences(after, InstallTrees::snapshot(root)).toStdString(), "");
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GE(moves, kFiles);
}

// ---- a store under the package's database ------------------------------------

// Writes a database to `path`: table t of `rows` rows "<word> <i>", each with
// 1000 bytes beside it, behind a table `before` (so that files of different
// `before` lay their pages out otherwise).
bool writeStore(const QString& path, const QString& word, int rows, const QString& before)
{
    const QString connection = QStringLiteral("install-store");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        ok = db.open() && q.exec(QStringLiteral("CREATE TABLE %1(x)").arg(before)) &&
             q.exec(QStringLiteral("INSERT INTO %1 VALUES(randomblob(3000))").arg(before)) &&
             q.exec(QStringLiteral("CREATE TABLE t(x, padding)")) &&
             q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                   "INSERT INTO t SELECT '%2 ' || i, randomblob(1000) FROM n")
                        .arg(rows)
                        .arg(word));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

QStringList numbered(const QString& word, int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("%1 %2").arg(word).arg(i);
    return out;
}

// Copies the database `file` with what lies beside it into `to`.
bool copyStore(const QString& file, const QString& to)
{
    bool ok = QFile::copy(file, to);
    for (const QString& suffix : SqliteFile::companionsBeside(file))
        ok = ok && QFile::copy(file + suffix, to + suffix);
    return ok;
}

// A package that brings PARAM.db over a live PARAM.db beside which a hot
// journal lies (a write cut half-way) or a write-ahead log of committed
// rows, the installer cut at each of its calls, SQLite's included, then run
// again. After the cut PARAM.db, as the next writer opens it, is the old
// store with what it committed or the package's, whole; the package's file
// never has a journal or log beside it. After the rerun: the package's.
TEST(InstallPowerLossTest, AStoreUnderThePackagesDatabaseIsOldOrNewAfterACutAndNewAfterTheRerun)
{
    QTemporaryDir work;
    const QDir w(work.path());
    ASSERT_TRUE(QDir().mkpath(w.filePath(QStringLiteral("src"))));
    ASSERT_TRUE(writeStore(w.filePath(QStringLiteral("src/PARAM.db")), QStringLiteral("new"), 30, QStringLiteral("first")));
    ASSERT_EQ(InstallTrees::run(QStringLiteral("tar"), {QStringLiteral("czf"), w.filePath(kPackage), QStringLiteral("PARAM.db")},
                                w.filePath(QStringLiteral("src"))),
              0);
    const QByteArray package = StoreFiles::readFile(w.filePath(kPackage));
    const QByteArray newStore = StoreFiles::readFile(w.filePath(QStringLiteral("src/PARAM.db")));
    const QStringList newRows = numbered(QStringLiteral("new"), 1, 30);
    const QString rowsOfT = QStringLiteral("SELECT x FROM t ORDER BY rowid");

    struct Case {
        const char* name;
        bool committedLog;  // else a hot journal
        QStringList oldRows;  // what the old store holds, as the next writer opens it
    };
    const Case cases[] = {
        {"a hot journal", false, numbered(QStringLiteral("old"), 1, 20)},
        {"a log of committed rows", true, numbered(QStringLiteral("committed"), 1, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString live = w.filePath(QStringLiteral("live/PARAM.db"));
        QDir(w.filePath(QStringLiteral("live"))).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(w.filePath(QStringLiteral("live"))));
        ASSERT_TRUE(writeStore(live, QStringLiteral("old"), 20, QStringLiteral("second")));
        if (c.committedLog) {
            ASSERT_TRUE(StoreFiles::giveCommittedLog(live, {QStringLiteral("UPDATE t SET x = 'committed ' || rowid")}));
        } else {
            ASSERT_TRUE(StoreFiles::giveHotJournal(live, QStringLiteral("t")));
        }
        ASSERT_FALSE(SqliteFile::companionsBeside(live).isEmpty());

        int total = -1;
        int points = 0;
        int oldAfterCut = 0;
        for (int point = 0; point <= total || total < 0; ++point) {
            SCOPED_TRACE(QStringLiteral("killed at point %1").arg(point).toStdString());
            QTemporaryDir dir;
            const QString store = QDir(dir.path()).filePath(QStringLiteral("PARAM.db"));
            ASSERT_TRUE(copyStore(live, store));
            ASSERT_TRUE(writeFile(QDir(dir.path()).filePath(kPackage), package));
            const KillChildRun run = KillChildRun::run(INSTALL_KILL_CHILD, "install", dir.path(), point);
            if (point == 0) {
                ASSERT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
                total = run.steps;
                ASSERT_GT(total, 0);
            } else {
                EXPECT_TRUE(run.killed) << "exit " << run.exitCode;
                ++points;
                // As the next writer finds it, on a copy: opening it changes it.
                QTemporaryDir check;
                const QString copy = QDir(check.path()).filePath(QStringLiteral("PARAM.db"));
                ASSERT_TRUE(copyStore(store, copy));
                const QStringList rows = StoreFiles::columnAsOpened(copy, rowsOfT);
                EXPECT_TRUE(rows == c.oldRows || rows == newRows) << rows.join(QLatin1Char(',')).toStdString();
                if (rows == c.oldRows)
                    ++oldAfterCut;
                if (StoreFiles::readFile(store) == newStore) {
                    EXPECT_EQ(SqliteFile::companionsBeside(store), QStringList()) << "beside the package's file";
                }
                const KillChildRun rerun = KillChildRun::run(INSTALL_KILL_CHILD, "install", dir.path(), 0);
                EXPECT_EQ(rerun.exitCode, 0) << rerun.lines.join('\n').toStdString();
            }
            EXPECT_EQ(StoreFiles::readFile(store), newStore);
            EXPECT_EQ(SqliteFile::companionsBeside(store), QStringList());
            EXPECT_EQ(StoreFiles::column(store, rowsOfT), newRows);
            if (HasFailure())
                break;
        }
        std::printf("install over a store with %s: %d kill points, %d of them with the old store\n", c.name, points,
                    oldAfterCut);
        EXPECT_GE(points, 20);
        EXPECT_GT(oldAfterCut, 0);
    }
}

} // namespace
