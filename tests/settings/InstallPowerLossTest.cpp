// A power loss at any instant of an installation: the installer is cut just
// before and just after each of its calls that change a stored file, its
// libraries' calls included (tests/support/KillAtCall.h), then run again as
// the device's next start would. After the cut every file is its earlier or
// its new version (or missing when it was missing before), update.sh is new
// only once every other file is, and the package is still pending until the
// very end; after the rerun the whole package is in place and nothing is
// left beside it: no staging folder, no package. A database the package
// brings over a live store with its journal or write-ahead log: the store is
// old or new after the cut, never the new file with the old one's journal.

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

namespace {

using InstallTrees::Tree;
using StoreFiles::writeFile;

const QString kPackage = QStringLiteral("newupdate.tar.gz");

// An earlier installation: a file and the script the package replaces, one
// it leaves; the package brings a new file and a new folder besides.
void layOut(const QString& root, const QByteArray& package)
{
    const QDir d(root);
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("update.sh")), "#!/bin/sh\necho the earlier script\n"));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("pkg/a.bin")), "the earlier a\n"));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("pkg/update.sh")), "#!/bin/sh\necho earlier\n"));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("pkg/keep.txt")), "kept\n"));
    ASSERT_TRUE(writeFile(d.filePath(QStringLiteral("PARAM.db")), "parameters\n"));
    ASSERT_TRUE(writeFile(d.filePath(kPackage), package));
}

// The entries of a tree, leaving out the staging folder a cut may leave.
Tree withoutStaging(const Tree& tree)
{
    Tree out;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("newupdate.~mm-tmp-")))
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

TEST(InstallPowerLossTest, EachFileOldOrNewAfterACutAndTheWholePackageAfterTheRerun)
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
        layOut(dir.path(), package);
        if (point == 0)
            before = InstallTrees::snapshot(dir.path());
        const KillChildRun run = KillChildRun::run(INSTALL_KILL_CHILD, "install", dir.path(), point);
        if (point == 0) {
            ASSERT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
            total = run.steps;
            ASSERT_GT(total, 0);
            after = InstallTrees::snapshot(dir.path());
            ASSERT_FALSE(after.contains(kPackage));
            continue;
        }
        EXPECT_TRUE(run.killed) << "exit " << run.exitCode;
        ++points;
        const Tree cut = withoutStaging(InstallTrees::snapshot(dir.path()));
        EXPECT_EQ(neitherOldNorNew(before, after, cut), QString());
        // The start runs update.sh: never a new one beside earlier files.
        if (cut.value(QStringLiteral("update.sh")) == after.value(QStringLiteral("update.sh"))) {
            Tree rest = cut;
            rest.remove(kPackage);
            EXPECT_EQ(InstallTrees::differences(after, rest), QString()) << "update.sh is new beside earlier files";
        }
        // Until the package goes, the installation is not called finished.
        if (cut.contains(kPackage))
            ++pendingAfterCut;
        else
            EXPECT_EQ(InstallTrees::differences(after, cut), QString()) << "the package went before all was in place";

        const KillChildRun rerun = KillChildRun::run(INSTALL_KILL_CHILD, "install", dir.path(), 0);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.lines.join('\n').toStdString();
        EXPECT_EQ(InstallTrees::differences(after, InstallTrees::snapshot(dir.path())), QString());
        if (HasFailure())
            break;
    }
    std::printf("install: %d kill points, %d of them with the package still pending\n", points, pendingAfterCut);
    EXPECT_GE(points, 40);
    EXPECT_GT(pendingAfterCut, points / 2);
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
