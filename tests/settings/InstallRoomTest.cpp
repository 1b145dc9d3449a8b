// An installation whose files began to move is finished by the next runs of
// the program's own command on a disk that had just the room the first run
// needed: the runs that finish it ask no room of their own estimate (a
// folder grown by the first run's moves would make it larger than the first
// run's), and their own log files and outcome record take the room the
// first run held for them. Cut after a move of the first run, the next run
// finishes; cut again in that run, the third one does. On ext4 without
// reserved blocks, a folder taking 1,500 long names, from the least room
// that installs and a little above it; on a disk of few inodes, from the
// least that installs and a dozen above it. Nothing of the installer's is
// left once it is finished. The command runs as the kill child, which runs
// the program's own `--install-update` and kills itself after the n-th move.
// A package that the USB copy places (its check is the download's and the
// factory reset's) is one the command installs, from the least room the
// copy places it with.

#include "settings/InstallReserve.h"
#include "settings/UpdatePackage.h"
#include "tests/settings/CraftedPackages.h"
#include "tests/settings/InstallFixture.h"
#include "tests/settings/InstallTrees.h"
#include "tests/support/KillChildRun.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

using InstallLayouts::kScriptForm;
using InstallLayouts::layOutEarlier;
using InstallTrees::differences;
using InstallTrees::snapshot;
using InstallTrees::Tree;

const QString kPackage = QStringLiteral("newupdate.tar.gz");
// What the runs of the command leave beside the installation: their log
// files and the outcome record for the monitor's screen.
const QStringList kRunsOwn = {QStringLiteral("cnt_net"), QStringLiteral(".update-outcome")};

// The first lines of `lines` and how many more there are.
QString firstLines(const QString& lines)
{
    const QStringList all = lines.split(QLatin1Char('\n'));
    if (all.size() <= 5)
        return lines;
    return QStringList(all.mid(0, 5)).join(QLatin1Char('\n')) + QStringLiteral("\n... and %1 more").arg(all.size() - 5);
}

KillChildRun command(const QString& root, int killAtMove)
{
    return KillChildRun::run(INSTALL_KILL_CHILD, "command", root, killAtMove);
}

// A disk of the test's own with an installation on it and the package
// pending, left with a given room before each try.
struct SmallDisk {
    QString disk;
    QByteArray package;
    std::function<void(const SmallDisk&, qint64)> leave;  // leaves that much room

    QString root() const { return QDir(disk).filePath(QStringLiteral("inst")); }
    QString filler() const { return QDir(disk).filePath(QStringLiteral("filler")); }

    // The earlier installation with the package pending, `room` left.
    void layOut(qint64 room) const
    {
        QDir(root()).removeRecursively();
        QDir(filler()).removeRecursively();
        QFile::remove(filler());
        layOutEarlier(root());
        ASSERT_TRUE(StoreFiles::writeFile(QDir(root()).filePath(kPackage), package));
        leave(*this, room);
    }

    // The earlier installation as the monitor has it when it copies a
    // package (its log folders made by its start), nothing pending, `room`
    // left.
    void layOutForCopy(qint64 room) const
    {
        QDir(root()).removeRecursively();
        QDir(filler()).removeRecursively();
        QFile::remove(filler());
        layOutEarlier(root());
        ASSERT_TRUE(QDir().mkpath(QDir(root()).filePath(QStringLiteral("cnt_net/workspace/log"))));
        ASSERT_TRUE(QDir().mkpath(QDir(root()).filePath(QStringLiteral("cnt_net/workspace/log_stdout"))));
        leave(*this, room);
    }

    // The least room in [from, to] with which `done` holds, -1 when it does
    // not hold with `to` or holds with `from`.
    static qint64 least(qint64 from, qint64 to, const std::function<bool(qint64)>& done)
    {
        if (!done(to) || done(from))
            return -1;
        while (to - from > 1) {
            const qint64 middle = (from + to) / 2;
            (done(middle) ? to : from) = middle;
        }
        return to;
    }

    // The least room in [from, to] with which the command installs the
    // package, -1 when it installs with `to` or with `from`.
    qint64 leastThatInstalls(qint64 from, qint64 to) const
    {
        return least(from, to, [&](qint64 room) {
            layOut(room);
            return command(root(), 0).exitCode == 0;
        });
    }

    // The least room in [from, to] with which the USB copy places the
    // package `source`, -1 as above.
    qint64 leastThatIsPlaced(const QString& source, qint64 from, qint64 to) const
    {
        return least(from, to, [&](qint64 room) {
            layOutForCopy(room);
            return UpdatePackage::copyChecked(source, root()).ok;
        });
    }
};

// The installation cut after the `firstCut`-th move, then (unless 0) after
// the `secondCut`-th move of the run that finishes it, then run to the end:
// all new, nothing of the installer's left; or, when the first run refuses
// for room before anything moves, all old with the package pending. True
// when the first run was cut.
bool cutAndFinish(const SmallDisk& d, qint64 room, int firstCut, int secondCut, const Tree& before, const Tree& after)
{
    d.layOut(room);
    const KillChildRun first = command(d.root(), firstCut);
    if (!first.killed) {
        EXPECT_EQ(first.exitCode, 1) << first.lines.join('\n').toStdString();
        Tree now = snapshot(d.root(), kRunsOwn);
        EXPECT_TRUE(InstallTrees::takeWaiting(&now, kPackage));
        EXPECT_EQ(firstLines(differences(before, now)).toStdString(), "") << "the first run moved files before it refused";
        return false;
    }
    if (secondCut > 0) {
        const KillChildRun second = command(d.root(), secondCut);
        EXPECT_TRUE(second.killed) << "exit " << second.exitCode << ": " << second.lines.join('\n').toStdString();
    }
    const KillChildRun last = command(d.root(), 0);
    EXPECT_EQ(last.exitCode, 0) << (secondCut > 0 ? "the third run: " : "the rerun: ")
                                << StoreFiles::readFile(QDir(d.root()).filePath(QStringLiteral(".update-outcome"))).toStdString();
    EXPECT_EQ(firstLines(differences(after, snapshot(d.root(), kRunsOwn))).toStdString(), "");
    return true;
}

class InstallRoomTest : public InstallFixture {
protected:
    // The package of `d` copied by the USB copy from the least room it is
    // placed with in [from, to], and 1 and 2 above it: the command installs
    // it each time, all new, nothing of the installer's left.
    void placedIsInstalled(const SmallDisk& d, qint64 from, qint64 to, const char* unit)
    {
        Tree before;
        Tree after;
        trees(d, to, &before, &after);
        if (HasFatalFailure())
            return;
        const QString source = QDir(d.disk).filePath(QStringLiteral("../update.tar.gz"));
        ASSERT_TRUE(StoreFiles::writeFile(source, d.package));
        const qint64 placed = d.leastThatIsPlaced(source, from, to);
        ASSERT_GT(placed, 0) << "no least room the copy places the package with between " << from << " and " << to;
        std::printf("the USB copy places the package from %lld free %s\n", placed, unit);
        for (const qint64 above : {0, 1, 2}) {
            SCOPED_TRACE(QStringLiteral("%1 %2 free").arg(placed + above).arg(QLatin1String(unit)).toStdString());
            d.layOutForCopy(placed + above);
            const UpdatePackage::Result copied = UpdatePackage::copyChecked(source, d.root());
            ASSERT_TRUE(copied.ok) << copied.error.toStdString();
            const KillChildRun run = command(d.root(), 0);
            EXPECT_EQ(run.exitCode, 0)
                << StoreFiles::readFile(QDir(d.root()).filePath(QStringLiteral(".update-outcome"))).toStdString();
            EXPECT_EQ(firstLines(differences(after, snapshot(d.root(), kRunsOwn))).toStdString(), "");
            if (HasFailure())
                return;
        }
    }

    // The command on `d` with the least room that installs (found in
    // [from, to], the trees with `spare`) cut at each of its calls, each
    // followed by a run to the end, which installs the package, all new,
    // nothing of the installer's left; with `beforeMark` only the calls
    // before the package is marked committing.
    void cutAtAnyCallIsFinished(const SmallDisk& d, qint64 spare, qint64 from, qint64 to, bool beforeMark, const char* unit)
    {
        Tree before;
        Tree after;
        trees(d, spare, &before, &after);
        if (HasFatalFailure())
            return;
        const qint64 least = d.leastThatInstalls(from, to);
        ASSERT_GT(least, 0) << "no least room that installs between " << from << " and " << to << " " << unit;
        d.layOut(least);
        const int steps = KillChildRun::run(INSTALL_KILL_CHILD, "commandcall", d.root(), 0).steps;
        ASSERT_GT(steps, 0);
        std::printf("the script package: installed from %lld free %s in %d steps\n", least, unit, steps);
        const QString committing = QDir(d.root()).filePath(kPackage + QStringLiteral(".~mm-committing"));
        int begun = 0;
        int point = 1;
        for (; point <= steps; ++point) {
            SCOPED_TRACE(QStringLiteral("cut at point %1 of %2").arg(point).arg(steps).toStdString());
            d.layOut(least);
            const KillChildRun cut = KillChildRun::run(INSTALL_KILL_CHILD, "commandcall", d.root(), point);
            ASSERT_TRUE(cut.killed) << "exit " << cut.exitCode;
            const bool commitBegun = QFileInfo::exists(committing);
            if (commitBegun && beforeMark)
                break;
            begun += commitBegun ? 1 : 0;
            const KillChildRun rerun = command(d.root(), 0);
            EXPECT_EQ(rerun.exitCode, 0)
                << StoreFiles::readFile(QDir(d.root()).filePath(QStringLiteral(".update-outcome"))).toStdString();
            EXPECT_EQ(firstLines(differences(after, snapshot(d.root(), kRunsOwn))).toStdString(), "");
            if (HasFailure())
                return;
        }
        if (beforeMark)
            EXPECT_GT(point, 10) << "few cuts came before the package was marked committing";
        else
            EXPECT_GT(begun, 0);
    }

    // The tree before (the package left out) and after an installation
    // with room to spare.
    void trees(const SmallDisk& d, qint64 room, Tree* before, Tree* after)
    {
        d.layOut(room);
        *before = snapshot(d.root(), kRunsOwn);
        before->remove(kPackage);
        const KillChildRun whole = command(d.root(), 0);
        ASSERT_EQ(whole.exitCode, 0) << whole.lines.join('\n').toStdString();
        *after = snapshot(d.root(), kRunsOwn);
        ASSERT_TRUE(InstallTrees::waitingPackages(d.root()).isEmpty());
        ASSERT_FALSE(after->contains(QString::fromLatin1(InstallReserve::name())));
    }
};

// ext4 without reserved blocks (mkfs.ext4 -m 0, a loop device in a mount
// namespace of the test's own), 1,500 files of one byte named by 250 bytes
// in one folder: the first run cut after its 100th and its 750th move, with
// the least room that installs and 3 blocks more; the next run finishes, or
// is cut after 300 more moves and the third run finishes.
TEST_F(InstallRoomTest, ACutInAFolderOfManyLongNamesOnAFullExt4DiskIsFinished)
{
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("disk"))));
        againInPrivateMounts(InstallTrees::ext4WithoutReserve(32, 4096));
        return;
    }
    SmallDisk d;
    d.disk = QDir(inside).filePath(QStringLiteral("disk"));
    d.package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QStringLiteral("widefolder=1500"));
    ASSERT_FALSE(d.package.isEmpty());
    d.leave = [](const SmallDisk& disk, qint64 blocks) { InstallTrees::leaveFree(disk.disk, disk.filler(), blocks); };
    Tree before;
    Tree after;
    trees(d, 3000, &before, &after);
    if (HasFatalFailure())
        return;
    const qint64 least = d.leastThatInstalls(1500, 2500);
    ASSERT_GT(least, 0) << "no least room that installs between 1,500 and 2,500 blocks";
    std::printf("1,500 long names on ext4 without reserve: installed from %lld free blocks\n", least);
    int cut = 0;
    for (const qint64 above : {0, 3}) {
        for (const int firstCut : {100, 750}) {
            for (const int secondCut : {0, 300}) {
                SCOPED_TRACE(QStringLiteral("%1 blocks above the least, cut after move %2%3")
                                 .arg(above)
                                 .arg(firstCut)
                                 .arg(secondCut ? QStringLiteral(" and move %1 of the rerun").arg(secondCut) : QString())
                                 .toStdString());
                cut += cutAndFinish(d, least + above, firstCut, secondCut, before, after) ? 1 : 0;
                if (HasFailure())
                    return;
            }
        }
    }
    // With 3 blocks above the least the first run is always cut.
    EXPECT_GE(cut, 4);
}

// A disk of few inodes (tmpfs, nr_inodes, in a mount namespace of the
// test's own), a package of 200 files in a new folder, the least number of
// inodes that installs and a dozen more: the first run cut after its 1st,
// 60th, 120th and 170th move (of 201: the folder, then the files); the next
// run finishes, or is cut after 30 more moves and the third run finishes.
TEST_F(InstallRoomTest, ACutOnADiskOfFewInodesIsFinished)
{
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("disk"))));
        againInPrivateMounts(QStringLiteral("mount -t tmpfs -o size=64m,nr_inodes=2048 none \"$1/disk\""));
        return;
    }
    SmallDisk d;
    d.disk = QDir(inside).filePath(QStringLiteral("disk"));
    d.package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QStringLiteral("many=200"));
    ASSERT_FALSE(d.package.isEmpty());
    d.leave = [](const SmallDisk& disk, qint64 inodes) {
        InstallTrees::leaveFreeInodes(disk.disk, disk.filler(), inodes);
    };
    Tree before;
    Tree after;
    trees(d, 1000, &before, &after);
    if (HasFatalFailure())
        return;
    const qint64 least = d.leastThatInstalls(200, 600);
    ASSERT_GT(least, 0) << "no least number of inodes that installs between 200 and 600";
    std::printf("200 files on tmpfs: installed from %lld free inodes\n", least);
    for (const qint64 above : {0, 12}) {
        for (const int firstCut : {1, 60, 120, 170}) {
            for (const int secondCut : {0, 30}) {
                SCOPED_TRACE(QStringLiteral("%1 inodes above the least, cut after move %2%3")
                                 .arg(above)
                                 .arg(firstCut)
                                 .arg(secondCut ? QStringLiteral(" and move %1 of the rerun").arg(secondCut) : QString())
                                 .toStdString());
                EXPECT_TRUE(cutAndFinish(d, least + above, firstCut, secondCut, before, after)) << "the first run was not cut";
                if (HasFailure())
                    return;
            }
        }
    }
}

// The package most tests install (files replaced, a folder made, update.sh)
// on a disk of few inodes with just those that the command needs: the
// command cut at each of its calls that change a stored file, those of its
// log files, its outcome record and the room it holds and frees among them
// too, then run to the end. A cut once the package is committing is
// finished by the next run; one before installs it from the room the cut
// run counted, though the log files of that run stay (its own files are
// taken from the room it holds for finishing it). Nothing of the
// installer's is left once it is installed.
TEST_F(InstallRoomTest, ACutAtAnyCallOfTheCommandOnADiskOfFewInodesIsFinished)
{
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("disk"))));
        againInPrivateMounts(QStringLiteral("mount -t tmpfs -o size=64m,nr_inodes=400 none \"$1/disk\""));
        return;
    }
    SmallDisk d;
    d.disk = QDir(inside).filePath(QStringLiteral("disk"));
    d.package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QLatin1String(kScriptForm));
    ASSERT_FALSE(d.package.isEmpty());
    d.leave = [](const SmallDisk& disk, qint64 inodes) {
        InstallTrees::leaveFreeInodes(disk.disk, disk.filler(), inodes);
    };
    cutAtAnyCallIsFinished(d, 300, 5, 250, false, "inodes");
}

// The same on ext4 without reserved blocks with the least blocks that
// install, cut at each call before the package is marked committing: the
// rerun of the package the cut run claimed installs it, where the log files
// of the cut run would otherwise leave it a block or two short at every
// later start.
TEST_F(InstallRoomTest, ACutBeforeTheCommitOfTheCommandWithTheLeastBlocksThatInstallIsInstalledByTheRerun)
{
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("disk"))));
        againInPrivateMounts(InstallTrees::ext4WithoutReserve(16, 2048));
        return;
    }
    SmallDisk d;
    d.disk = QDir(inside).filePath(QStringLiteral("disk"));
    d.package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QLatin1String(kScriptForm));
    ASSERT_FALSE(d.package.isEmpty());
    d.leave = [](const SmallDisk& disk, qint64 blocks) { InstallTrees::leaveFree(disk.disk, disk.filler(), blocks); };
    cutAtAnyCallIsFinished(d, 600, 5, 500, true, "blocks");
}

// The check of the USB copy, the download and the factory reset counts what
// the installer counts (its staging folder, the names the staged files take
// there, the committing name, the room held for finishing the installation
// with the run's own files): from the least room the copy places a package
// with, the command installs it. On ext4 without reserved blocks, and on a
// disk of few inodes (each in a mount namespace of the test's own), a
// package of 30 files in a new folder.
TEST_F(InstallRoomTest, APackageTheCopyPlacesIsInstalledFromTheLeastRoomItIsPlacedWith)
{
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("disk"))));
        againInPrivateMounts(InstallTrees::ext4WithoutReserve(16, 2048));
        return;
    }
    SmallDisk d;
    d.disk = QDir(inside).filePath(QStringLiteral("disk"));
    d.package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QStringLiteral("many=30"));
    ASSERT_FALSE(d.package.isEmpty());
    d.leave = [](const SmallDisk& disk, qint64 blocks) { InstallTrees::leaveFree(disk.disk, disk.filler(), blocks); };
    placedIsInstalled(d, 5, 600, "blocks");
}

TEST_F(InstallRoomTest, APackageTheCopyPlacesOnADiskOfFewInodesIsInstalledFromTheLeastRoomItIsPlacedWith)
{
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("disk"))));
        againInPrivateMounts(QStringLiteral("mount -t tmpfs -o size=64m,nr_inodes=1000 none \"$1/disk\""));
        return;
    }
    SmallDisk d;
    d.disk = QDir(inside).filePath(QStringLiteral("disk"));
    d.package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QStringLiteral("many=30"));
    ASSERT_FALSE(d.package.isEmpty());
    d.leave = [](const SmallDisk& disk, qint64 inodes) {
        InstallTrees::leaveFreeInodes(disk.disk, disk.filler(), inodes);
    };
    placedIsInstalled(d, 5, 400, "inodes");
}

} // namespace
