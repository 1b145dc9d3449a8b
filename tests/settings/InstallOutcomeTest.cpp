// What the real `mouldmon --install-update` leaves for the monitor's screen:
// a refused package (2) and an installation that cannot finish (1) leave
// their record in the installation folder, with the reason as a kind the
// screen's texts name and the system's words; a run that finds nothing
// pending leaves a record for the operator; a package installed clears it.

#include "settings/InstallOutcome.h"
#include "startup/Globals.h"
#include "startup/PackageRefusalTexts.h"
#include "startup/UpdateOutcomeRecord.h"
#include "startup/UpdateOutcomeTexts.h"
#include "startup/WriteFailureTexts.h"
#include "tests/inspection/ScopedFileSizeLimit.h"
#include "tests/settings/CraftedPackages.h"
#include "tests/settings/InstallFixture.h"
#include "tests/settings/InstallTrees.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/KillChildRun.h"
#include "tests/support/StoreFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace {

using StoreFiles::readFile;
using StoreFiles::writeFile;
using OutcomeFound = UpdateOutcomeRecord::Found;
using Told = UpdateOutcomeRecord::Outcome;
using ToldReason = UpdateOutcomeRecord::Reason;

class InstallOutcomeTest : public ::testing::Test {
protected:
    // The screen's texts are compared in every language: they are in the
    // table whatever case ran before.
    void SetUp() override
    {
        installUpdateOutcomeTexts();
        ASSERT_TRUE(QDir().mkpath(inst()));
    }
    QString inst(const QString& rel = QString()) const
    {
        return QDir(scratch.filePath(QStringLiteral("inst"))).filePath(rel);
    }
    QString placeMade(const QString& root, const char* kind, int bytes, const char* form) const
    {
        const QByteArray body = CraftedPackages::make(QLatin1String(kind), bytes, QString::fromUtf8(form));
        EXPECT_FALSE(body.isEmpty()) << kind << " " << form;
        const QString name = QStringLiteral("newupdate") + QLatin1String(kind);
        EXPECT_TRUE(writeFile(QDir(root).filePath(name), body));
        return name;
    }
    // The program's exit status; its standard error output in `errors`.
    int install(const QString& root)
    {
        QByteArray out;
        const int status = InstallTrees::run(QStringLiteral(MONITOR_PROGRAM), {QStringLiteral("--install-update"), root},
                                             scratch.path(), &out);
        errors = QString::fromLocal8Bit(out);
        return status;
    }
    // An installation of the package many tests install, before the update.
    void layOutEarlier() { InstallLayouts::layOutEarlier(inst()); }
    // The earlier installation, and a package `first` whose installation
    // began (files moved) as an earlier version left it (no staging folder
    // kept: the package is read again) and cannot be finished: its
    // committing file cut to half.
    void leaveAnInstallationThatCannotFinish(QString* first)
    {
        layOutEarlier();
        *first = placeMade(inst(), ".tar.gz", 1000, "script");
        // The claim, the staging folder kept, the mark, two moves; the next
        // move fails.
        failCallArm("rename", 6, EIO, 0);
        const PendingInstall::Result begun = PendingInstall::run(inst());
        failCallDisarm();
        ASSERT_EQ(begun.outcome, PendingInstall::Outcome::Failed) << begun.why.toStdString();
        const QString committing = inst(*first + QStringLiteral(".~mm-committing"));
        ASSERT_TRUE(QFileInfo::exists(committing));
        ASSERT_TRUE(QDir(inst(QStringLiteral("newupdate.~mm-staged"))).removeRecursively());
        ASSERT_TRUE(QFile::resize(committing, QFileInfo(committing).size() / 2));
    }
    // Every line the installation's log folder holds.
    QString logged() const
    {
        QString all;
        QDirIterator it(inst(QStringLiteral("cnt_net/workspace/log")), QDir::Files);
        while (it.hasNext())
            all += QString::fromUtf8(readFile(it.next()));
        return all;
    }
    QString errors;
    QTemporaryDir scratch;
};

// Refused, then a run with nothing pending, refused again and not set
// aside, then unfinished (a disk that fills, played by the file-size
// limit), then installed by the next run.
TEST_F(InstallOutcomeTest, TheProgramLeavesWhatDidNotEndWellForTheScreenAndAnInstallClearsIt)
{
    ASSERT_EQ(install(inst()), 0) << errors.toStdString();
    EXPECT_EQ(UpdateOutcomeRecord::read(inst()).state, OutcomeFound::State::None);

    placeMade(inst(), ".zip", 1000, "asilink=3");
    ASSERT_EQ(install(inst()), 2) << errors.toStdString();
    OutcomeFound found = UpdateOutcomeRecord::read(inst());
    ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
    EXPECT_EQ(found.record.outcome, Told::Refused);
    EXPECT_EQ(found.record.reason, ToldReason::None);
    EXPECT_EQ(found.record.refusal, PackageCheck::Refusal::Unsupported);
    EXPECT_EQ(found.record.package, QStringLiteral("newupdate.zip"));
    EXPECT_TRUE(found.record.detail.contains(QLatin1String("extra field 0x756e"))) << found.record.detail.toStdString();
    // The screen names the refusal in its language, beside the detail.
    for (int lang = 0; lang < 4; ++lang) {
        gLan = lang;
        const QString message = updateOutcomeMessage(found);
        EXPECT_TRUE(message.contains(tr_id(kTextPackageUnsupported))) << lang << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(found.record.detail.section(QLatin1Char(' '), 0, 0))) << message.toStdString();
    }
    gLan = 0;

    // Nothing pending: the operator has not confirmed it yet.
    const QByteArray refused = found.bytes;
    ASSERT_EQ(install(inst()), 0) << errors.toStdString();
    EXPECT_EQ(readFile(UpdateOutcomeRecord::path(inst())), refused);

    ASSERT_TRUE(QFile::remove(inst(QStringLiteral("newupdate.zip.refused"))));
    ASSERT_TRUE(writeFile(inst(QStringLiteral("newupdate.zip.refused/kept")), "in the way\n"));
    placeMade(inst(), ".zip", 1000, "asilink=3");
    ASSERT_EQ(install(inst()), 2) << errors.toStdString();
    found = UpdateOutcomeRecord::read(inst());
    ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
    EXPECT_EQ(found.record.outcome, Told::RefusedPending);
    EXPECT_EQ(InstallTrees::waitingPackages(inst()), QStringList{"newupdate.zip"});
    ASSERT_TRUE(InstallTrees::removeWaiting(inst(), QStringLiteral("newupdate.zip")));
    ASSERT_TRUE(QDir(inst(QStringLiteral("newupdate.zip.refused"))).removeRecursively());

    placeMade(inst(), ".tar.gz", 300000, "ordinary");
    {
        ScopedFileSizeLimit fills(100 * 1024);
        ASSERT_TRUE(fills.active());
        ASSERT_EQ(install(inst()), 1) << errors.toStdString();
    }
    found = UpdateOutcomeRecord::read(inst());
    ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
    EXPECT_EQ(found.record.outcome, Told::Unfinished);
    EXPECT_EQ(found.record.reason, ToldReason::FileTooLarge);
    EXPECT_EQ(found.record.package, QStringLiteral("newupdate.tar.gz"));
    EXPECT_TRUE(found.record.detail.contains(QLatin1String("File too large"))) << found.record.detail.toStdString();

    // The next start finishes it: nothing is left to tell.
    ASSERT_EQ(install(inst()), 0) << errors.toStdString();
    EXPECT_EQ(QFileInfo(inst(QStringLiteral("pkg/a.bin"))).size(), 300000);
    EXPECT_EQ(UpdateOutcomeRecord::read(inst()).state, OutcomeFound::State::None);
    EXPECT_FALSE(QFileInfo(UpdateOutcomeRecord::path(inst())).isSymLink());
}

// An installation whose files began to move and that cannot be finished
// (its file damaged on the disk since), and a package placed since that is
// refused: the run ends with 1, says both and never that the installation
// is untouched; the record is the unfinished one's and names the refused
// one beside it, and the screen tells both. A run with nothing placed since
// tells the unfinished one alone.
TEST_F(InstallOutcomeTest, ARefusalWhileAnInstallationBegunCannotFinishTellsBoth)
{
    QString first;
    ASSERT_NO_FATAL_FAILURE(leaveAnInstallationThatCannotFinish(&first));
    const QString committing = inst(first + QStringLiteral(".~mm-committing"));
    const QString second = placeMade(inst(), ".zip", 1000, "asilink=3");

    ASSERT_EQ(install(inst()), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(first + QStringLiteral(" could not be installed and stays pending"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(second + QStringLiteral(" placed since is refused and set aside"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QLatin1String("untouched"))) << errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(committing));
    EXPECT_TRUE(QFileInfo::exists(inst(second + QStringLiteral(".refused"))));
    OutcomeFound found = UpdateOutcomeRecord::read(inst());
    ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
    EXPECT_EQ(found.record.outcome, Told::Unfinished);
    EXPECT_EQ(found.record.package, first);
    EXPECT_EQ(found.record.refusal, PackageCheck::Refusal::Damaged) << found.record.detail.toStdString();
    EXPECT_EQ(found.record.newerPackage, second);
    EXPECT_TRUE(found.record.newerSetAside);
    EXPECT_EQ(found.record.newerRefusal, PackageCheck::Refusal::Unsupported);
    EXPECT_TRUE(found.record.newerDetail.contains(QLatin1String("extra field 0x756e"))) << found.record.newerDetail.toStdString();
    for (int lang = 0; lang < 4; ++lang) {
        gLan = lang;
        const QString message = updateOutcomeMessage(found);
        EXPECT_TRUE(message.startsWith(QString(tr_id(kTextUpdateUnfinished)).replace(QStringLiteral("%1"), first)))
            << lang << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QString(tr_id(kTextUpdateNewerRefused)).replace(QStringLiteral("%1"), second)))
            << lang << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(tr_id(kTextPackageDamaged))) << lang << ": " << message.toStdString();
        EXPECT_FALSE(message.contains(QString(tr_id(kTextUpdateRefused)).replace(QStringLiteral("%1"), second)))
            << lang << ": " << message.toStdString();
    }
    gLan = 0;

    // Nothing placed since, the message not confirmed yet: the next run's
    // record of the unfinished one keeps telling the refused one beside it.
    const OutcomeFound told = found;
    ASSERT_EQ(install(inst()), 1) << errors.toStdString();
    found = UpdateOutcomeRecord::read(inst());
    ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
    EXPECT_TRUE(found.record == told.record) << found.bytes.toStdString();
    EXPECT_FALSE(errors.contains(second)) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QLatin1String("untouched"))) << errors.toStdString();

    // Confirmed (the screen removes the record it showed): the unfinished
    // one alone, as each run tells it.
    QString error;
    ASSERT_TRUE(UpdateOutcomeRecord::removeIfUnchanged(inst(), found.bytes, &error)) << error.toStdString();
    ASSERT_EQ(install(inst()), 1) << errors.toStdString();
    found = UpdateOutcomeRecord::read(inst());
    ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
    EXPECT_EQ(found.record.outcome, Told::Unfinished);
    EXPECT_EQ(found.record.package, first);
    EXPECT_EQ(found.record.newerPackage, QString());
}

// The same, the package placed since not refused but not installed for a
// reason of the machine before its commit began (a file too large for the
// disk, played by the file-size limit): nothing of it moved and it waits,
// claimed. Each run ends with 1 and tells both, in its line, its log and the
// record, whose part of the newer one an earlier version leaves unread; the
// screen tells both, each with its reason. Once the disk takes it, it takes
// over and is installed.
TEST_F(InstallOutcomeTest, ANewerPackageNotInstalledWhileAnInstallationBegunCannotFinishIsToldBesideIt)
{
    QString first;
    ASSERT_NO_FATAL_FAILURE(leaveAnInstallationThatCannotFinish(&first));
    const QString committing = inst(first + QStringLiteral(".~mm-committing"));
    const QString second = placeMade(inst(), ".zip", 300000, "ordinary");

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        {
            ScopedFileSizeLimit fills(100 * 1024);
            ASSERT_TRUE(fills.active());
            ASSERT_EQ(install(inst()), 1) << errors.toStdString();
        }
        for (const QString& told : {errors, logged()}) {
            EXPECT_TRUE(told.contains(first + QStringLiteral(" could not be installed and stays pending"))) << told.toStdString();
            EXPECT_TRUE(told.contains(second + QStringLiteral(" placed since could not be installed either"))) << told.toStdString();
            EXPECT_TRUE(told.contains(QLatin1String("File too large"))) << told.toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(committing));
        EXPECT_TRUE(QFileInfo::exists(inst(second + QStringLiteral(".~mm-claimed"))));
        const OutcomeFound found = UpdateOutcomeRecord::read(inst());
        ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
        EXPECT_EQ(found.record.outcome, Told::Unfinished);
        EXPECT_EQ(found.record.package, first);
        EXPECT_EQ(found.record.refusal, PackageCheck::Refusal::Damaged) << found.record.detail.toStdString();
        EXPECT_EQ(found.record.newerPackage, second);
        EXPECT_TRUE(found.record.newerUnfinished);
        EXPECT_EQ(found.record.newerReason, ToldReason::FileTooLarge);
        EXPECT_EQ(found.record.newerRefusal, PackageCheck::Refusal::None);
        EXPECT_TRUE(found.record.newerDetail.contains(QLatin1String("File too large"))) << found.record.newerDetail.toStdString();
        EXPECT_TRUE(found.bytes.contains("\"outcome\": \"unfinished\"")) << found.bytes.toStdString();
        for (int lang = 0; lang < 4; ++lang) {
            gLan = lang;
            const QStringList lines{QString(tr_id(kTextUpdateUnfinished)).replace(QStringLiteral("%1"), first),
                                    tr_id(kTextPackageDamaged),
                                    QString(tr_id(kTextUpdateNewerUnfinished)).replace(QStringLiteral("%1"), second),
                                    tr_id(kTextFileTooLarge)};
            EXPECT_EQ(updateOutcomeMessage(found).toStdString(), lines.join(QLatin1Char('\n')).toStdString()) << lang;
        }
        gLan = 0;
    }

    ASSERT_EQ(install(inst()), 0) << errors.toStdString();
    EXPECT_EQ(InstallTrees::waitingPackages(inst()), QStringList());
    EXPECT_EQ(QFileInfo(inst(QStringLiteral("pkg/a.bin"))).size(), 300000);
    EXPECT_EQ(UpdateOutcomeRecord::read(inst()).state, OutcomeFound::State::None);
}

// Two packages pending beside each other (a placing whose removal of the
// other failed): the program installs the newest placed, whatever its kind,
// sets the other aside, ends with 0 and leaves a record that tells both,
// which the screen shows in every language; a run with nothing pending
// leaves it for the operator.
TEST_F(InstallOutcomeTest, OfTwoPendingTheNewestPlacedIsInstalledAndTheOtherIsToldSetAside)
{
    layOutEarlier();
    const QString older = placeMade(inst(), ".tar.gz", 1000, "script");
    // Placed later: the placing renames it to its name last.
    QThread::msleep(20);
    const QString newer = placeMade(inst(), ".zip", 1000, "ordinary");
    ASSERT_TRUE(QFile::rename(inst(newer), inst(newer + QStringLiteral(".part"))));
    ASSERT_TRUE(QFile::rename(inst(newer + QStringLiteral(".part")), inst(newer)));

    ASSERT_EQ(install(inst()), 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("the update package %1 is installed").arg(newer))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("set aside as <name>.refused: %1").arg(older))) << errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(inst(older + QStringLiteral(".refused"))));
    EXPECT_EQ(InstallTrees::waitingPackages(inst()), QStringList());
    const OutcomeFound found = UpdateOutcomeRecord::read(inst());
    ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
    EXPECT_EQ(found.record.outcome, Told::Installed);
    EXPECT_EQ(found.record.package, newer);
    EXPECT_EQ(found.record.setAside, QStringList{older});
    for (int lang = 0; lang < 4; ++lang) {
        gLan = lang;
        const QStringList lines{QString(tr_id(kTextUpdateInstalled)).replace(QStringLiteral("%1"), newer),
                                QString(tr_id(kTextUpdateSetAside)).replace(QStringLiteral("%1"), older)};
        EXPECT_EQ(updateOutcomeMessage(found).toStdString(), lines.join(QLatin1Char('\n')).toStdString()) << lang;
    }
    gLan = 0;

    ASSERT_EQ(install(inst()), 0) << errors.toStdString();
    EXPECT_EQ(readFile(UpdateOutcomeRecord::path(inst())), found.bytes);
}

// The same run cut (a kill, as a power loss cuts it) at its calls that
// change a stored file, then the next run: the package set aside is told
// whatever call the cut came at, by the record the cut left until the next
// run and by the next run's record beside the package installed (or, where
// the cut run had installed it already, by the cut's record).
TEST_F(InstallOutcomeTest, APackageSetAsideIsToldWhateverCallTheRunIsCutAt)
{
    QString older;
    QString newer;
    const auto layOut = [&] {
        QDir(inst()).removeRecursively();
        layOutEarlier();
        older = placeMade(inst(), ".tar.gz", 1000, "script");
        QThread::msleep(20);
        newer = placeMade(inst(), ".zip", 1000, "ordinary");
        ASSERT_TRUE(QFile::rename(inst(newer), inst(newer + QStringLiteral(".part"))));
        ASSERT_TRUE(QFile::rename(inst(newer + QStringLiteral(".part")), inst(newer)));
    };
    layOut();
    const KillChildRun whole = KillChildRun::run(INSTALL_KILL_CHILD, "commandcall", inst(), 0);
    ASSERT_EQ(whole.exitCode, 0);
    ASSERT_GT(whole.steps, 30);
    int toldByTheCut = 0;
    for (int point = 1; point <= whole.steps; point += 5) {
        SCOPED_TRACE(point);
        layOut();
        ASSERT_TRUE(KillChildRun::run(INSTALL_KILL_CHILD, "commandcall", inst(), point).killed);
        const bool waiting = InstallTrees::waitingPackages(inst()).contains(newer);
        if (QFileInfo::exists(inst(older + QStringLiteral(".refused")))) {
            const OutcomeFound cut = UpdateOutcomeRecord::read(inst());
            ASSERT_EQ(cut.state, OutcomeFound::State::Present) << "a package set aside untold";
            EXPECT_EQ(cut.record.setAside, QStringList{older});
            ++toldByTheCut;
        }
        ASSERT_EQ(install(inst()), 0) << errors.toStdString();
        const OutcomeFound found = UpdateOutcomeRecord::read(inst());
        ASSERT_EQ(found.state, OutcomeFound::State::Present);
        if (waiting) {
            EXPECT_EQ(found.record.outcome, Told::Installed);
        }
        EXPECT_EQ(found.record.package, newer);
        EXPECT_EQ(found.record.setAside, QStringList{older});
        EXPECT_TRUE(QFileInfo::exists(inst(older + QStringLiteral(".refused"))));
    }
    EXPECT_GT(toldByTheCut, 0);
}

// The reserve's name taken by something that is not the installer's own: a
// file, a link to a folder outside, a folder holding a link to a file outside
// as its file "0", a folder holding a folder "5" among its files. Each run
// ends with 1, the package waiting, nothing moved, and says (on its standard
// error output, in the log and the record's detail) that the name is taken
// by what is not the installer's own and is to be removed; what is there
// stays as it is, nothing outside is written. Removed, the next run
// installs.
TEST_F(InstallOutcomeTest, TheReservesNameTakenByWhatIsNotTheInstallersOwnIsToldToBeRemoved)
{
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    const QString reserve = inst(QStringLiteral("newupdate.~mm-reserve"));
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const QList<Case> cases = {
        {"a file", [&] { ASSERT_TRUE(writeFile(reserve, "someone's\n")); }},
        {"a link to a folder outside", [&] { ASSERT_TRUE(QFile::link(outside, reserve)); }},
        {"a folder holding a link", [&] {
             ASSERT_TRUE(QDir().mkpath(reserve));
             ASSERT_TRUE(QFile::link(QDir(outside).filePath(QStringLiteral("secret")), QDir(reserve).filePath(QStringLiteral("0"))));
         }},
        {"a folder holding a folder", [&] { ASSERT_TRUE(QDir().mkpath(QDir(reserve).filePath(QStringLiteral("5")))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(inst()).removeRecursively();
        QDir(outside).removeRecursively();
        layOutEarlier();
        ASSERT_TRUE(writeFile(inst(QStringLiteral("PARAM.db")), "the live store\n"));
        ASSERT_TRUE(writeFile(QDir(outside).filePath(QStringLiteral("secret")), "outside\n"));
        c.make();
        if (HasFatalFailure())
            return;
        const QString package = placeMade(inst(), ".tar.gz", 1000, "script");
        const QStringList besides{QStringLiteral("cnt_net"), QStringLiteral(".update-outcome"), package};
        const InstallTrees::Tree before = InstallTrees::snapshot(inst(), besides);
        const InstallTrees::Tree outsideBefore = InstallTrees::snapshot(outside);
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            ASSERT_EQ(install(inst()), 1) << errors.toStdString();
            const QString taken = QStringLiteral("the name newupdate.~mm-reserve, where the installer holds the room for "
                                                 "finishing an installation, is taken by");
            const QString remove = QStringLiteral("that is not the installer's own: remove it");
            const OutcomeFound found = UpdateOutcomeRecord::read(inst());
            ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
            for (const QString& told : {errors, logged(), found.record.detail}) {
                EXPECT_TRUE(told.contains(taken) && told.contains(remove)) << told.toStdString();
            }
            EXPECT_EQ(found.record.outcome, Told::Unfinished);
            EXPECT_EQ(InstallTrees::waitingPackages(inst()), QStringList{package});
            InstallTrees::Tree now = InstallTrees::snapshot(inst(), besides);
            now.remove(package + QStringLiteral(".~mm-claimed"));
            EXPECT_EQ(InstallTrees::differences(before, now).toStdString(), "");
            EXPECT_EQ(InstallTrees::differences(outsideBefore, InstallTrees::snapshot(outside)).toStdString(), "");
        }
        if (QFileInfo(reserve).isSymLink() || QFileInfo(reserve).isFile())
            ASSERT_TRUE(QFile::remove(reserve));
        else
            ASSERT_TRUE(QDir(reserve).removeRecursively());
        ASSERT_EQ(install(inst()), 0) << errors.toStdString();
        EXPECT_EQ(InstallTrees::waitingPackages(inst()), QStringList());
        EXPECT_EQ(readFile(inst(QStringLiteral("PARAM.db"))), "the live store\n");
        EXPECT_EQ(InstallTrees::differences(outsideBefore, InstallTrees::snapshot(outside)).toStdString(), "");
        if (HasFailure())
            return;
    }
}

// A disk without room for the package: the record names it so. Run again
// in a mount namespace of the test's own, on a small disk.
TEST_F(InstallOutcomeTest, ADiskWithoutRoomIsToldAsSuch)
{
    const QString inside = InstallTrees::privateScratch();
    if (inside.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("small"))));
        const InstallTrees::PrivateRun run =
            InstallTrees::inPrivateMounts(QStringLiteral("InstallOutcomeTest.ADiskWithoutRoomIsToldAsSuch"),
                                          scratch.path(), QStringLiteral("mount -t tmpfs -o size=1m none \"$1/small\""));
        if (!run.skipped.isEmpty())
            GTEST_SKIP() << run.skipped.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    const QString root = QDir(inside).filePath(QStringLiteral("small"));
    // 300 files: 300 blocks; the disk has 256.
    placeMade(root, ".tar.gz", 1000, "many=300");
    ASSERT_EQ(install(root), 1) << errors.toStdString();
    const OutcomeFound found = UpdateOutcomeRecord::read(root);
    ASSERT_EQ(found.state, OutcomeFound::State::Present) << found.error.toStdString();
    EXPECT_EQ(found.record.outcome, Told::Unfinished);
    EXPECT_EQ(found.record.reason, ToldReason::NoRoom) << found.record.detail.toStdString();
    EXPECT_EQ(found.record.refusal, PackageCheck::Refusal::None);
    EXPECT_EQ(found.record.package, QStringLiteral("newupdate.tar.gz"));
}

// Every result the installer gives, and what the screen is told of it: the
// kinds the run gave, never its words (the words here would say otherwise).
TEST(InstallOutcome, EachResultGivesItsOutcomeAndReason)
{
    using Run = PendingInstall::Outcome;
    using Unfinished = PackageCheck::Unfinished;
    using Failure = WriteFailure::Reason;
    using Refusal = PackageCheck::Refusal;
    struct Case {
        const char* name;
        PendingInstall::Result result;
        bool told;
        Told outcome;
        ToldReason reason;
        Refusal refusal;
    };
    const auto result = [](Run o, bool setAside, bool installed, bool pending, Unfinished unfinished,
                           Failure failure, Refusal refusal = Refusal::None) {
        PendingInstall::Result r{o, QStringLiteral("newupdate.tar.gz"),
                                 QStringLiteral("No space left on device; File too large; the package cannot be read")};
        r.setAside = setAside;
        r.installed = installed;
        r.pending = pending;
        r.unfinished = unfinished;
        r.failure = failure;
        r.refusal = refusal;
        return r;
    };
    const Unfinished none = Unfinished::None;
    const QList<Case> cases = {
        {"nothing pending", result(Run::NothingPending, false, false, false, none, Failure::None), false, Told::Refused,
         ToldReason::None, Refusal::None},
        {"installed", result(Run::Installed, false, false, false, none, Failure::None), false, Told::Refused,
         ToldReason::None, Refusal::None},
        {"refused, set aside", result(Run::Refused, true, false, false, none, Failure::None, Refusal::Link), true,
         Told::Refused, ToldReason::None, Refusal::Link},
        {"refused, pending", result(Run::Refused, false, false, true, none, Failure::None, Refusal::Damaged), true,
         Told::RefusedPending, ToldReason::None, Refusal::Damaged},
        {"refused, taken by another run", result(Run::Refused, false, false, false, none, Failure::None, Refusal::Empty),
         true, Told::Refused, ToldReason::None, Refusal::Empty},
        {"no room", result(Run::Failed, false, false, true, Unfinished::NoRoom, Failure::None), true, Told::Unfinished,
         ToldReason::NoRoom, Refusal::None},
        {"full disk", result(Run::Failed, false, false, true, none, Failure::NoSpace), true, Told::Unfinished,
         ToldReason::NoRoom, Refusal::None},
        {"file too large", result(Run::Failed, false, false, true, none, Failure::FileTooLarge), true,
         Told::Unfinished, ToldReason::FileTooLarge, Refusal::None},
        {"read-only", result(Run::Failed, false, false, true, none, Failure::ReadOnly), true, Told::Unfinished,
         ToldReason::ReadOnly, Refusal::None},
        {"permission", result(Run::Failed, false, false, true, none, Failure::NoPermission), true, Told::Unfinished,
         ToldReason::NoPermission, Refusal::None},
        {"unreadable", result(Run::Failed, false, false, true, Unfinished::Unreadable, Failure::None), true,
         Told::Unfinished, ToldReason::Unreadable, Refusal::None},
        {"other", result(Run::Failed, false, false, true, none, Failure::Other), true, Told::Unfinished,
         ToldReason::None, Refusal::None},
        {"begun, then refused", result(Run::Failed, false, false, true, none, Failure::None, Refusal::NameClash), true,
         Told::Unfinished, ToldReason::None, Refusal::NameClash},
        {"taken by another run", result(Run::Failed, false, false, false, none, Failure::Other), true,
         Told::UnfinishedGone, ToldReason::None, Refusal::None},
        {"installed, not removed", result(Run::Failed, false, true, true, none, Failure::ReadOnly), true,
         Told::InstalledUnfinished, ToldReason::ReadOnly, Refusal::None},
        {"installed, removal not flushed", result(Run::Failed, false, true, false, none, Failure::Other), true,
         Told::InstalledUnfinished, ToldReason::None, Refusal::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<UpdateOutcomeRecord::Record> r = InstallOutcome::recordOf(c.result);
        ASSERT_EQ(r.has_value(), c.told);
        if (!r)
            continue;
        EXPECT_EQ(r->outcome, c.outcome);
        EXPECT_EQ(r->reason, c.reason);
        EXPECT_EQ(r->refusal, c.refusal);
        EXPECT_EQ(r->package, c.result.package);
        EXPECT_EQ(r->detail, c.result.why);
        EXPECT_EQ(r->newerPackage, QString());
    }
    // Unfinished while a package placed since was refused: both.
    PendingInstall::Result both = result(Run::Failed, false, false, true, Unfinished::Unreadable, Failure::None);
    both.placedSince = PendingInstall::Result::Newer{QStringLiteral("newupdate.zip"), QStringLiteral("a link"),
                                                      Refusal::Link, true};
    const std::optional<UpdateOutcomeRecord::Record> r = InstallOutcome::recordOf(both);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->outcome, Told::Unfinished);
    EXPECT_EQ(r->reason, ToldReason::Unreadable);
    EXPECT_EQ(r->package, QStringLiteral("newupdate.tar.gz"));
    EXPECT_EQ(r->newerPackage, QStringLiteral("newupdate.zip"));
    EXPECT_TRUE(r->newerSetAside);
    EXPECT_EQ(r->newerRefusal, Refusal::Link);
    EXPECT_EQ(r->newerDetail, QStringLiteral("a link"));
}

// An installed package also clears a damaged record; nothing pending keeps
// it.
TEST_F(InstallOutcomeTest, AnInstalledPackageClearsADamagedRecordToo)
{
    ASSERT_TRUE(writeFile(UpdateOutcomeRecord::path(inst()), "{\"outcome\": \"ref"));
    PendingInstall::Result nothing{PendingInstall::Outcome::NothingPending, QString(), QString()};
    EXPECT_TRUE(InstallOutcome::keep(inst(), nothing));
    EXPECT_EQ(UpdateOutcomeRecord::read(inst()).state, OutcomeFound::State::Damaged);
    PendingInstall::Result installed{PendingInstall::Outcome::Installed, QStringLiteral("newupdate.zip"), QString()};
    EXPECT_TRUE(InstallOutcome::keep(inst(), installed));
    EXPECT_EQ(UpdateOutcomeRecord::read(inst()).state, OutcomeFound::State::None);
}

} // namespace
