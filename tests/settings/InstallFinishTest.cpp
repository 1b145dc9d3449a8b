// What an installation finishes and what it leaves for the next one: a
// folder taking many long names on a disk without reserved blocks is all
// new or all old, never mixed; a package placed at any step of an
// installation stays pending and is installed by the next run; a package
// whose installation did not begin to move files gives way to one placed
// since; one whose files began to move is finished first, and gives way
// only where it cannot be finished, at any cut; a file
// where the package brings a folder is replaced by it, accepted by the
// check before.

#include "platform/FileSteps.h"
#include "platform/PendingPackage.h"
#include "settings/PendingInstall.h"
#include "settings/UpdatePackage.h"
#include "tests/settings/CraftedPackages.h"
#include "tests/settings/InstallFixture.h"
#include "tests/settings/InstallTrees.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/KillChildRun.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using InstallLayouts::kScriptForm;
using InstallLayouts::layOutEarlier;
using InstallTrees::differences;
using InstallTrees::snapshot;
using InstallTrees::Tree;
using PendingInstall::Outcome;
using StoreFiles::readFile;
using StoreFiles::writeFile;

class InstallFinishTest : public InstallFixture {
protected:
    // The installation as it was before the tests below: emptied and laid
    // out again.
    void freshInstallation()
    {
        QDir(inst()).removeRecursively();
        layOutEarlier(inst());
    }
    // Runs the installation of the package pending in `root` until it
    // fails with two files moved: the claim, the staging folder kept, the
    // mark, two moves; the next move fails.
    static void failAfterTwoMoves(const QString& root)
    {
        failCallArm("rename", 6, EIO, 0);
        const PendingInstall::Result r = PendingInstall::run(root);
        failCallDisarm();
        ASSERT_EQ(r.outcome, Outcome::Failed) << r.why.toStdString();
    }
};

// A package of 1,500 files of one byte named by 250 bytes in pkg/ (and
// pkg/b.bin, update.sh besides) on an ext4 disk without reserved blocks
// (mkfs.ext4 -m 0, on a loop device in a mount namespace of the test's
// own), with from 1,500 free blocks (room for the files alone) to 2,000:
// the folder grows by about 150 blocks for the names. After the run and
// after the rerun the installation is the earlier one with the package
// pending, or the new one with nothing pending, never some files of each.
TEST_F(InstallFinishTest, AFolderOfManyLongNamesIsAllNewOrAllOldOnADiskWithoutReserve)
{
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("disk"))));
        againInPrivateMounts(InstallTrees::ext4WithoutReserve(32, 4096));
        return;
    }
    const QString kPackage = QStringLiteral("newupdate.tar.gz");
    const QByteArray package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QStringLiteral("widefolder=1500"));
    ASSERT_FALSE(package.isEmpty());
    const QString disk = QDir(inside).filePath(QStringLiteral("disk"));
    const QString root = QDir(disk).filePath(QStringLiteral("inst"));
    const QString filler = QDir(disk).filePath(QStringLiteral("filler"));
    const auto layOut = [&] {
        QDir(root).removeRecursively();
        QFile::remove(filler);
        layOutEarlier(root);
        ASSERT_TRUE(writeFile(QDir(root).filePath(kPackage), package));
    };
    layOut();
    Tree before = snapshot(root);
    before.remove(kPackage);
    const PendingInstall::Result whole = PendingInstall::run(root);
    ASSERT_EQ(whole.outcome, Outcome::Installed) << whole.why.toStdString();
    const Tree after = snapshot(root);
    ASSERT_EQ(after.size(), before.size() + 1501);
    int installed = 0;
    int pending = 0;
    for (qint64 room = 1500; room <= 2000; room += 50) {
        SCOPED_TRACE(QStringLiteral("%1 blocks free").arg(room).toStdString());
        layOut();
        InstallTrees::leaveFree(disk, filler, room);
        for (const char* run : {"the run", "the rerun"}) {
            SCOPED_TRACE(run);
            const PendingInstall::Result r = PendingInstall::run(root);
            Tree now = snapshot(root);
            const bool waiting = InstallTrees::takeWaiting(&now, kPackage);
            if (now == after) {
                EXPECT_TRUE(r.outcome == Outcome::Installed || r.outcome == Outcome::NothingPending) << r.why.toStdString();
                EXPECT_FALSE(waiting);
            } else {
                EXPECT_EQ(differences(before, now).toStdString(), "") << "neither all new nor all old: " << r.why.toStdString();
                EXPECT_EQ(r.outcome, Outcome::Failed);
                EXPECT_TRUE(r.why.contains(QLatin1String("does not fit the disk"))) << r.why.toStdString();
                EXPECT_TRUE(waiting && r.pending);
            }
        }
        const bool whole = InstallTrees::waitingPackages(root).isEmpty();
        (whole ? installed : pending) += 1;
        std::printf("install on ext4 without reserve, %lld blocks free: %s\n", room, whole ? "all new" : "all old, pending");
    }
    EXPECT_GT(installed, 0);
    EXPECT_GT(pending, 0);
}

// The steps of an installation a hook of the tests below sees, and the
// package it places at one of them as the USB copy and the download do
// (PendingPackage::place): its part written whole, then renamed.
struct PlaceAtStep {
    static int steps;
    static int placeAt;
    static bool placing;
    static bool placed;
    static QString part;
    static QString finalPath;
    static QByteArray package;

    static void hook(const char*)
    {
        if (placing || ++steps != placeAt)
            return;
        placing = true;
        QString error;
        placed = writeFile(part, package) && PendingPackage::place(part, finalPath, &error);
        placing = false;
    }
};
int PlaceAtStep::steps = 0;
int PlaceAtStep::placeAt = 0;
bool PlaceAtStep::placing = false;
bool PlaceAtStep::placed = false;
QString PlaceAtStep::part;
QString PlaceAtStep::finalPath;
QByteArray PlaceAtStep::package;

// A package placed at each step of an installation in turn, of the same
// kind (the same name) and of another: the run installs the package it
// read and removes only that one; the one placed stays pending, whole, and
// the next run installs it.
TEST_F(InstallFinishTest, APackagePlacedAtAnyStepOfAnInstallationStaysPending)
{
    const QByteArray first = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QLatin1String(kScriptForm));
    ASSERT_FALSE(first.isEmpty());
    freshInstallation();
    place(QStringLiteral(".tar.gz"), first);
    PlaceAtStep::steps = 0;
    PlaceAtStep::placeAt = 0;
    FileSteps::setHook(PlaceAtStep::hook);
    ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
    FileSteps::setHook(nullptr);
    const int steps = PlaceAtStep::steps;
    const Tree afterFirst = snapshot(inst());
    ASSERT_GE(steps, 10);
    for (const char* kind : {".tar.gz", ".zip"}) {
        const QString second = QStringLiteral("newupdate") + QLatin1String(kind);
        PlaceAtStep::package = CraftedPackages::make(QLatin1String(kind), 1000, QStringLiteral("unicode"));
        ASSERT_FALSE(PlaceAtStep::package.isEmpty());
        PlaceAtStep::part = inst(second + QStringLiteral(".part"));
        PlaceAtStep::finalPath = inst(second);
        place(QLatin1String(kind), PlaceAtStep::package);
        ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
        const Tree afterBoth = snapshot(inst());
        for (int step = 1; step <= steps; ++step) {
            SCOPED_TRACE(QStringLiteral("%1 placed at step %2 of %3").arg(second).arg(step).arg(steps).toStdString());
            freshInstallation();
            place(QStringLiteral(".tar.gz"), first);
            PlaceAtStep::steps = 0;
            PlaceAtStep::placeAt = step;
            PlaceAtStep::placed = false;
            FileSteps::setHook(PlaceAtStep::hook);
            const PendingInstall::Result r = PendingInstall::run(inst());
            FileSteps::setHook(nullptr);
            ASSERT_TRUE(PlaceAtStep::placed);
            EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
            EXPECT_EQ(r.package, QStringLiteral("newupdate.tar.gz"));
            EXPECT_EQ(InstallTrees::waitingPackages(inst()), QStringList{second});
            EXPECT_EQ(readFile(inst(second)), PlaceAtStep::package);
            Tree now = snapshot(inst());
            now.remove(second);
            EXPECT_EQ(differences(afterFirst, now).toStdString(), "");
            const PendingInstall::Result next = PendingInstall::run(inst());
            EXPECT_EQ(next.outcome, Outcome::Installed) << next.why.toStdString();
            EXPECT_EQ(next.package, second);
            EXPECT_EQ(differences(afterBoth, snapshot(inst())).toStdString(), "");
            if (HasFailure())
                return;
        }
    }
}

// A package that a run took up but could not install with nothing moved
// (its file could not be read) waits under the installer's name; a package
// placed since is the one the operator asked for last: the next run
// installs that one and drops the first. A package whose commit began (its
// mark made, then a move the disk failed) keeps its place: the next run
// finishes it first, then installs the one placed since.
TEST_F(InstallFinishTest, AClaimWithNothingMovedGivesWayToAPackagePlacedSinceAndACommitBegunIsFinishedFirst)
{
    const QByteArray first = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QLatin1String(kScriptForm));
    const QByteArray second = CraftedPackages::make(QStringLiteral(".zip"), 1000, QStringLiteral("unicode"));
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    freshInstallation();
    place(QStringLiteral(".tar.gz"), first);
    ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
    place(QStringLiteral(".zip"), second);
    ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
    const Tree afterBoth = snapshot(inst());
    freshInstallation();
    place(QStringLiteral(".zip"), second);
    ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
    const Tree afterSecond = snapshot(inst());

    freshInstallation();
    place(QStringLiteral(".tar.gz"), first);
    failReadArm(1);
    PendingInstall::Result r = PendingInstall::run(inst());
    failReadDisarm();
    EXPECT_EQ(r.outcome, Outcome::Failed) << r.why.toStdString();
    EXPECT_TRUE(r.pending);
    EXPECT_EQ(updateNames(), QStringList{"newupdate.tar.gz.~mm-claimed"});
    place(QStringLiteral(".zip"), second);
    r = PendingInstall::run(inst());
    EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
    EXPECT_EQ(r.package, QStringLiteral("newupdate.zip"));
    EXPECT_EQ(r.finishedFirst, QString());
    EXPECT_EQ(updateNames(), QStringList());
    EXPECT_EQ(differences(afterSecond, snapshot(inst())).toStdString(), "");

    freshInstallation();
    place(QStringLiteral(".tar.gz"), first);
    // The package's claim, its staging folder kept, its mark, then the first
    // move fails.
    failCallArm("rename", 4, EIO, 0);
    r = PendingInstall::run(inst());
    failCallDisarm();
    EXPECT_EQ(r.outcome, Outcome::Failed) << r.why.toStdString();
    EXPECT_TRUE(r.pending);
    // The room for finishing it stays held.
    EXPECT_EQ(updateNames(), (QStringList{"newupdate.tar.gz.~mm-committing", "newupdate.~mm-reserve", "newupdate.~mm-staged"}));
    place(QStringLiteral(".zip"), second);
    r = PendingInstall::run(inst());
    EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
    EXPECT_EQ(r.finishedFirst, QStringLiteral("newupdate.tar.gz"));
    EXPECT_EQ(r.package, QStringLiteral("newupdate.zip"));
    const QString told = PendingInstall::summary(r, inst());
    EXPECT_TRUE(told.contains(QLatin1String("newupdate.tar.gz, whose installation had begun, is finished")))
        << told.toStdString();
    EXPECT_EQ(updateNames(), QStringList());
    EXPECT_EQ(differences(afterBoth, snapshot(inst())).toStdString(), "");
}

// A package whose files began to move as an earlier version of the
// installer left it (two moved, then the disk failed a move; no staging
// folder kept): the next run reads it again and moves what is not in place,
// keeping its staging folder before anything moves, so that the run cut at
// each of its calls that change a stored file is finished by the one after
// it, all new and nothing of the installer's left.
TEST_F(InstallFinishTest, ACommitAnEarlierVersionLeftIsReadAgainAndFinishedAtAnyCut)
{
    const QByteArray package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QLatin1String(kScriptForm));
    ASSERT_FALSE(package.isEmpty());
    freshInstallation();
    place(QStringLiteral(".tar.gz"), package);
    ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
    const Tree after = snapshot(inst());
    const auto leftByAnEarlierVersion = [&](const QString& root) {
        QDir(root).removeRecursively();
        layOutEarlier(root);
        ASSERT_TRUE(writeFile(QDir(root).filePath(QStringLiteral("newupdate.tar.gz")), package));
        ASSERT_NO_FATAL_FAILURE(failAfterTwoMoves(root));
        ASSERT_TRUE(QDir(QDir(root).filePath(QStringLiteral("newupdate.~mm-staged"))).removeRecursively());
    };
    QTemporaryDir dir;
    leftByAnEarlierVersion(dir.path());
    if (HasFatalFailure())
        return;
    const KillChildRun whole = KillChildRun::run(INSTALL_KILL_CHILD, "install", dir.path(), 0);
    ASSERT_EQ(whole.exitCode, 0) << whole.lines.join('\n').toStdString();
    EXPECT_EQ(differences(after, snapshot(dir.path())).toStdString(), "");
    for (int point = 1; point <= whole.steps; ++point) {
        SCOPED_TRACE(QStringLiteral("cut at point %1 of %2").arg(point).arg(whole.steps).toStdString());
        leftByAnEarlierVersion(dir.path());
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(KillChildRun::run(INSTALL_KILL_CHILD, "install", dir.path(), point).killed);
        const KillChildRun rerun = KillChildRun::run(INSTALL_KILL_CHILD, "install", dir.path(), 0);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.lines.join('\n').toStdString();
        EXPECT_EQ(differences(after, snapshot(dir.path())).toStdString(), "");
        if (HasFailure())
            return;
    }
}

// A package whose files began to move (two moved, then the disk failed a
// move), and a package placed since whose file the disk cannot read (every
// read of it fails, under whatever name): the first is finished within two
// runs, never blocked by the newer one, which stays waiting, unread.
TEST_F(InstallFinishTest, ACommitBegunIsFinishedBeforeANewerPackageThatCannotBeRead)
{
    const QByteArray first = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QLatin1String(kScriptForm));
    const QByteArray second = CraftedPackages::make(QStringLiteral(".zip"), 2000, QLatin1String(kScriptForm));
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    freshInstallation();
    const Tree earlier = snapshot(inst());
    place(QStringLiteral(".tar.gz"), first);
    ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
    const Tree afterFirst = snapshot(inst());

    freshInstallation();
    place(QStringLiteral(".tar.gz"), first);
    ASSERT_NO_FATAL_FAILURE(failAfterTwoMoves(inst()));
    // The room held for finishing it and its kept staging folder stay
    // beside it.
    ASSERT_EQ(updateNames(), (QStringList{"newupdate.tar.gz.~mm-committing", "newupdate.~mm-reserve", "newupdate.~mm-staged"}));
    ASSERT_NE(differences(earlier, snapshot(inst(), {QStringLiteral("newupdate.tar.gz.~mm-committing"),
                                                     QStringLiteral("newupdate.~mm-reserve"), QStringLiteral("newupdate.~mm-staged")}))
                  .toStdString(),
              "")
        << "nothing moved";
    const QString newer = place(QStringLiteral(".zip"), second);
    ASSERT_EQ(failReadsOfArm(QFile::encodeName(inst(newer)).constData()), 0);
    bool finished = false;
    PendingInstall::Result r;
    for (int run = 1; run <= 2 && !finished; ++run) {
        SCOPED_TRACE(run);
        r = PendingInstall::run(inst());
        Tree now = snapshot(inst());
        EXPECT_TRUE(InstallTrees::takeWaiting(&now, newer)) << "the newer package is gone";
        finished = now == afterFirst;
    }
    failReadsOfDisarm();
    EXPECT_TRUE(finished) << "the package whose files began to move is not finished after two runs";
    EXPECT_EQ(InstallTrees::waitingPackages(inst()), QStringList{newer});
    // The last run read the newer package and could not.
    EXPECT_EQ(r.outcome, Outcome::Failed) << r.why.toStdString();
    EXPECT_EQ(r.package, newer);
    EXPECT_EQ(r.unfinished, PackageCheck::Unfinished::Unreadable) << r.why.toStdString();
    EXPECT_TRUE(r.pending);
    // Readable again, it is installed over the finished one.
    r = PendingInstall::run(inst());
    EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
    EXPECT_EQ(r.package, newer);
    EXPECT_EQ(updateNames(), QStringList());
}

// For each path of `got`: its entry in one of `trees` (or in none of them
// where it is missing there too); one line for each that is not.
QString eachFromOneOf(const QList<Tree>& trees, const Tree& got)
{
    QStringList wrong;
    QSet<QString> paths;
    for (const Tree& t : trees)
        for (auto it = t.constBegin(); it != t.constEnd(); ++it)
            paths.insert(it.key());
    for (auto it = got.constBegin(); it != got.constEnd(); ++it)
        paths.insert(it.key());
    for (const QString& path : paths) {
        bool found = false;
        for (const Tree& t : trees)
            found = found || t.value(path) == got.value(path);
        if (!found)
            wrong << QStringLiteral("%1: %2").arg(path, got.value(path, QStringLiteral("missing")));
    }
    wrong.sort();
    return wrong.join(QLatin1Char('\n'));
}

// A package whose files began to move and that can never finish (the
// manifest of its kept staging folder damaged on the disk: cut short) ends
// every run with 1 while nothing else is placed. A package placed since takes over, in the
// run that finds the first cannot be finished: it is
// installed whole over what the first left, and the first goes. The run of
// the takeover killed at each of its calls that change a stored file, then
// run again: each file the earlier one or the new one of either package,
// "update.sh" never the new one beside earlier files of the package that
// took over, and the rerun ends with 0, the package placed since wholly in
// place and nothing of either package left.
TEST_F(InstallFinishTest, ACommitThatCannotFinishIsTakenOverByAPackagePlacedSinceAtAnyCut)
{
    const QByteArray first = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QLatin1String(kScriptForm));
    const QByteArray second = CraftedPackages::make(QStringLiteral(".zip"), 2000, QLatin1String(kScriptForm));
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    const QString stalled = QStringLiteral("newupdate.tar.gz.~mm-committing");
    const QString kept = QStringLiteral("newupdate.~mm-staged");
    const QStringList names{QStringLiteral("newupdate.tar.gz"), QStringLiteral("newupdate.zip")};
    freshInstallation();
    const Tree earlier = snapshot(inst());
    place(QStringLiteral(".tar.gz"), first);
    ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
    const Tree afterFirst = snapshot(inst());
    freshInstallation();
    place(QStringLiteral(".zip"), second);
    ASSERT_EQ(PendingInstall::run(inst()).outcome, Outcome::Installed);
    const Tree afterSecond = snapshot(inst());
    ASSERT_NE(afterFirst.value(QStringLiteral("mouldmon")), afterSecond.value(QStringLiteral("mouldmon")));

    // The first package committing with some of its files moved, the
    // manifest of its kept staging folder then cut short; the second placed.
    const auto layOut = [&](const QString& root) {
        QDir(root).removeRecursively();
        layOutEarlier(root);
        ASSERT_TRUE(writeFile(QDir(root).filePath(QStringLiteral("newupdate.tar.gz")), first));
        ASSERT_NO_FATAL_FAILURE(failAfterTwoMoves(root));
        ASSERT_TRUE(QFile::exists(QDir(root).filePath(stalled)));
        ASSERT_NE(differences(earlier, snapshot(root, {stalled, QStringLiteral("newupdate.~mm-reserve"), kept})).toStdString(), "")
            << "nothing moved";
        const QString manifest = QDir(root).filePath(kept + QStringLiteral("/manifest"));
        ASSERT_TRUE(QFile::resize(manifest, QFileInfo(manifest).size() / 2));
        for (int run = 0; run < 2; ++run) {
            const PendingInstall::Result again = PendingInstall::run(root);
            ASSERT_EQ(again.outcome, Outcome::Failed) << again.why.toStdString();
            ASSERT_EQ(PendingInstall::exitStatus(again.outcome), 1);
            ASSERT_TRUE(QFile::exists(QDir(root).filePath(stalled)));
        }
        ASSERT_TRUE(writeFile(QDir(root).filePath(QStringLiteral("newupdate.zip")), second));
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    layOut(dir.path());
    if (HasFatalFailure())
        return;
    const Tree stalledTree = snapshot(dir.path(), names + QStringList{stalled, QStringLiteral("newupdate.~mm-reserve"), kept});
    const KillChildRun whole = KillChildRun::run(INSTALL_KILL_CHILD, "install", dir.path(), 0);
    ASSERT_EQ(whole.exitCode, 0) << whole.lines.join('\n').toStdString();
    const Tree after = snapshot(dir.path());
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden), QStringList());
    // Every file the second brings is its own; the rest as the first left them.
    for (auto it = afterSecond.constBegin(); it != afterSecond.constEnd(); ++it)
        EXPECT_EQ(after.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
    Tree rest = after;
    Tree stalledRest = stalledTree;
    for (const QString& path : afterSecond.keys()) {
        rest.remove(path);
        stalledRest.remove(path);
    }
    EXPECT_EQ(differences(stalledRest, rest).toStdString(), "");
    const int total = whole.steps;
    ASSERT_GT(total, 10);

    int pendingAfterCut = 0;
    int betweenMarks = 0;
    for (int point = 1; point <= total; ++point) {
        SCOPED_TRACE(QStringLiteral("killed at point %1 of %2").arg(point).arg(total).toStdString());
        QTemporaryDir cutDir;
        layOut(cutDir.path());
        if (HasFatalFailure())
            return;
        const KillChildRun run = KillChildRun::run(INSTALL_KILL_CHILD, "install", cutDir.path(), point);
        EXPECT_TRUE(run.killed) << "exit " << run.exitCode;
        Tree cut = snapshot(cutDir.path());
        for (auto it = cut.begin(); it != cut.end();) {
            if (it.key().startsWith(QLatin1String("newupdate")))
                it = cut.erase(it);
            else
                ++it;
        }
        EXPECT_EQ(eachFromOneOf({earlier, afterFirst, afterSecond}, cut).toStdString(), "");
        if (cut.value(QStringLiteral("update.sh")) == afterSecond.value(QStringLiteral("update.sh"))) {
            for (auto it = afterSecond.constBegin(); it != afterSecond.constEnd(); ++it)
                EXPECT_EQ(cut.value(it.key()).toStdString(), it.value().toStdString())
                    << it.key().toStdString() << ": update.sh is new beside earlier files";
        }
        if (!QDir(cutDir.path()).entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden).isEmpty())
            ++pendingAfterCut;
        // Cut after the first stepped aside, before the second's mark: should
        // the second be refused now (its folder pkg made a link meanwhile), it
        // is set aside and the first is committing again, each run ending
        // with 1 as before.
        if (QFile::exists(cutDir.filePath(QStringLiteral("newupdate.tar.gz.~mm-stalled"))) &&
            QFile::exists(cutDir.filePath(QStringLiteral("newupdate.zip.~mm-claimed")))) {
            ++betweenMarks;
            QTemporaryDir copy;
            ASSERT_EQ(InstallTrees::run(QStringLiteral("cp"), {QStringLiteral("-a"), cutDir.path() + QStringLiteral("/."), copy.path()},
                                        cutDir.path()),
                      0);
            ASSERT_TRUE(QDir(copy.path()).rename(QStringLiteral("pkg"), QStringLiteral("pkg.real")));
            ASSERT_TRUE(QFile::link(QStringLiteral("pkg.real"), copy.filePath(QStringLiteral("pkg"))));
            // The first cannot be finished; the second, refused, is told
            // beside it, and never as an installation untouched.
            PendingInstall::Result r = PendingInstall::run(copy.path());
            EXPECT_EQ(r.outcome, Outcome::Failed) << r.why.toStdString();
            EXPECT_EQ(r.package, QStringLiteral("newupdate.tar.gz"));
            EXPECT_EQ(r.placedSince.package, QStringLiteral("newupdate.zip"));
            EXPECT_EQ(r.placedSince.refusal, PackageCheck::Refusal::Link) << r.placedSince.why.toStdString();
            EXPECT_TRUE(r.placedSince.setAside);
            EXPECT_FALSE(PendingInstall::summary(r, copy.path()).contains(QLatin1String("untouched")));
            r = PendingInstall::run(copy.path());
            EXPECT_EQ(r.outcome, Outcome::Failed) << r.why.toStdString();
            EXPECT_EQ(r.package, QStringLiteral("newupdate.tar.gz"));
            // The room the takeover held before it stepped the first aside
            // stays held for finishing the first, and the first keeps its
            // staging folder under the name it stepped aside under.
            EXPECT_EQ(QDir(copy.path()).entryList({QStringLiteral("newupdate*")}, QDir::AllEntries | QDir::Hidden),
                      (QStringList{stalled, QStringLiteral("newupdate.zip.refused"), QStringLiteral("newupdate.~mm-reserve"),
                                   QStringLiteral("newupdate.~mm-staged-stalled")}));
        }
        const KillChildRun rerun = KillChildRun::run(INSTALL_KILL_CHILD, "install", cutDir.path(), 0);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.lines.join('\n').toStdString();
        EXPECT_EQ(differences(after, snapshot(cutDir.path())).toStdString(), "");
        if (HasFailure())
            return;
    }
    std::printf("takeover: %d kill points, %d of them with a package left\n", total, pendingAfterCut);
    EXPECT_GT(pendingAfterCut, total / 2);
    EXPECT_GE(betweenMarks, 1);
}

// A regular file where the package brings a folder, as a folder entry of
// its own or as the folder above a file: the check at the USB copy, the
// download and the factory reset accepts the package, and the installer
// replaces the file by the folder (mode 0755, whatever the umask), as GNU
// tar replaces it; on a file system that exchanges no names too (played
// by the exchange failing with EINVAL).
TEST_F(InstallFinishTest, AFileWhereThePackageBringsAFolderIsReplacedByIt)
{
    struct Case {
        const char* what;
        const char* form;
        const char* file;   // in the installation, where the folder comes
        const char* below;  // the package's file in that folder
        const char* bytes;
    };
    const QList<Case> cases = {
        {"a folder entry", "folderentry", "pkg/x", "pkg/x/y", "below\n"},
        {"the folder above a file", "through", "pkg/lnk", "pkg/lnk/passwd", "root\n"},
    };
    const Tree outsideBefore = snapshot(outside());
    for (const Case& c : cases) {
        for (const bool exchange : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(QLatin1String(c.what),
                                                     exchange ? QStringLiteral("exchanged") : QStringLiteral("moved aside"))
                             .toStdString());
            QDir(inst()).removeRecursively();
            layOutInstallation();
            ASSERT_TRUE(writeFile(inst(QLatin1String(c.file)), "a file in the way\n"));
            const QString source = scratch.filePath(QStringLiteral("update.tar.gz"));
            ASSERT_TRUE(writeFile(source, CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QLatin1String(c.form))));
            const UpdatePackage::Result copied = UpdatePackage::copyChecked(source, inst());
            ASSERT_TRUE(copied.ok) << copied.error.toStdString();
            if (!exchange)
                failCallArm("exchange", 1, EINVAL, 1);
            const PendingInstall::Result r = PendingInstall::run(inst());
            if (!exchange) {
                EXPECT_GE(failCallDisarm(), 1);
            }
            EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
            const Tree now = snapshot(inst());
            EXPECT_EQ(now.value(QLatin1String(c.file)), QStringLiteral("folder 0755"));
            EXPECT_EQ(readFile(inst(QLatin1String(c.below))), QByteArray(c.bytes));
            EXPECT_EQ(readFile(inst(QStringLiteral("pkg/keep.txt"))), "kept\n");
            EXPECT_EQ(updateNames(), QStringList());
            EXPECT_EQ(differences(outsideBefore, snapshot(outside())).toStdString(), "");
        }
    }
}

// The inode of `path`, 0 when there is none.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A file whose place holds the package's bytes with its mode is left as it
// is (no staging, no move): the same file after the installation. One
// beside which a store's companion lies (-journal, -wal, -shm) lands anew
// all the same, so that the landing of a store can clear them.
TEST_F(InstallFinishTest, AFileHoldingThePackagesBytesIsLeftUnlessAStoresCompanionLiesBesideIt)
{
    const QByteArray package = CraftedPackages::make(QStringLiteral(".tar.gz"), 1000, QStringLiteral("name=PARAM.db"));
    ASSERT_FALSE(package.isEmpty());
    for (const char* companion : {"", "-journal", "-wal", "-shm"}) {
        SCOPED_TRACE(*companion ? companion : "no companion");
        QDir(inst()).removeRecursively();
        layOutInstallation();
        ASSERT_TRUE(writeFile(inst(QStringLiteral("PARAM.db")), "escaped\n"));
        ASSERT_TRUE(QFile::setPermissions(inst(QStringLiteral("PARAM.db")),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        if (*companion) {
            ASSERT_TRUE(writeFile(inst(QStringLiteral("PARAM.db") + QLatin1String(companion)), "a companion\n"));
        }
        const ino_t before = inodeOf(inst(QStringLiteral("PARAM.db")));
        place(QStringLiteral(".tar.gz"), package);
        const PendingInstall::Result r = PendingInstall::run(inst());
        EXPECT_EQ(r.outcome, Outcome::Installed) << r.why.toStdString();
        EXPECT_EQ(readFile(inst(QStringLiteral("PARAM.db"))), "escaped\n");
        const bool landed = inodeOf(inst(QStringLiteral("PARAM.db"))) != before;
        EXPECT_EQ(landed, *companion != '\0') << (landed ? "a file in place was moved" : "the store did not land anew");
    }
}

} // namespace
