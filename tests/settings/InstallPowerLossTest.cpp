// A power loss at any instant of an installation: the installer is cut just
// before and just after each of its calls that change a stored file, its
// libraries' calls included (tests/support/KillAtCall.h), then run again as
// the device's next start would. After the cut every file is its earlier or
// its new version (or missing when it was missing before), update.sh is new
// only once every other file is, and the package is still pending until the
// very end; after the rerun the whole package is in place and nothing is
// left beside it: no staging folder, no package.

#include "tests/settings/CraftedPackages.h"
#include "tests/settings/InstallTrees.h"
#include "tests/support/KillChildRun.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QFile>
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
        // The package whole under one of its names, or gone.
        Tree rest = cut;
        const bool waiting = InstallTrees::takeWaiting(&rest, kPackage);
        for (const QString& as : InstallTrees::waitingNames(kPackage)) {
            if (cut.contains(as))
                EXPECT_EQ(cut.value(as), before.value(kPackage)) << as.toStdString();
        }
        Tree beforeBeside = before;
        beforeBeside.remove(kPackage);
        EXPECT_EQ(neitherOldNorNew(beforeBeside, after, rest), QString());
        // The start runs update.sh: never a new one beside earlier files.
        if (cut.value(QStringLiteral("update.sh")) == after.value(QStringLiteral("update.sh")))
            EXPECT_EQ(InstallTrees::differences(after, rest), QString()) << "update.sh is new beside earlier files";
        // Until the package goes (pending, or under the installer's own
        // names), the installation is not called finished.
        if (waiting)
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

} // namespace
