#include "settings/PendingInstall.h"

#include "platform/PendingPackage.h"
#include "settings/InstallClaim.h"
#include "settings/InstallKeptStage.h"
#include "settings/InstallTree.h"
#include "settings/PackageFile.h"
#include "settings/PackageInstall.h"
#include "settings/PackageStage.h"

#include <QDebug>

namespace PendingInstall {

namespace {

Result refused(InstallClaim& claim, const QString& why, PackageCheck::Refusal refusal)
{
    Result r{Outcome::Refused, claim.package(), why};
    r.refusal = refusal;
    r.setAside = claim.setAside();
    r.pending = !r.setAside && claim.isThere();
    r.setAsideBeside = claim.setAsideBeside();
    return r;
}

// Why a run failed, as kinds.
struct Kinds {
    PackageCheck::Unfinished unfinished = PackageCheck::Unfinished::None;
    WriteFailure::Reason failure = WriteFailure::Reason::None;
    PackageCheck::Refusal refusal = PackageCheck::Refusal::None;
};

Result failed(const InstallClaim& claim, const QString& why, Kinds kinds, bool installed = false)
{
    Result r{Outcome::Failed, claim.package(), why};
    r.installed = installed;
    r.pending = claim.isThere();
    r.unfinished = kinds.unfinished;
    r.failure = kinds.failure;
    r.refusal = kinds.refusal;
    r.setAsideBeside = claim.setAsideBeside();
    return r;
}

} // namespace

QString summary(const Result& r, const QString& folder)
{
    if (r.outcome == Outcome::NothingPending)
        return QString();
    // The package whose installation had begun, finished before this one.
    const QString first = r.finishedFirst.isEmpty()
                              ? QString()
                              : QStringLiteral("the update package %1, whose installation had begun, is finished; ")
                                    .arg(r.finishedFirst);
    // The packages placed before it and pending beside it, set aside.
    const QString besides = r.setAsideBeside.isEmpty()
                                ? QString()
                                : QStringLiteral("; placed before it and pending beside it, set aside as <name>.refused: %1")
                                      .arg(r.setAsideBeside.join(QStringLiteral(", ")));
    if (r.outcome == Outcome::Installed)
        return first + QStringLiteral("the update package %1 is installed in %2").arg(r.package, folder) + besides;
    if (r.package.isEmpty())
        return QStringLiteral("no update installed: %1").arg(r.why);
    // %1 the package, %2 why.
    const char* line = nullptr;
    if (r.outcome == Outcome::Refused)
        line = r.setAside  ? "the update package %1 is refused and set aside as %1.refused, the installation untouched: %2"
               : r.pending ? "the update package %1 is refused, the installation untouched, but it cannot be set aside: "
                             "it stays pending and the next run judges it again: %2"
                           : "the update package %1 is refused, the installation untouched, and is no longer pending: %2";
    else if (r.installed)
        line = r.pending ? "the update package %1 is installed but stays pending, and the next run only removes it: %2"
                         : "the update package %1 is installed and removed, but the removal may not have reached the "
                           "disk (after a power loss the next run only removes it): %2";
    else
        line = r.pending ? "the update package %1 could not be installed and stays pending: %2"
                         : "the update package %1 could not be installed by this run and is no longer pending (another "
                           "run of the installer took it meanwhile): %2";
    QString told = first + QString::fromUtf8(line).arg(r.package, r.why);
    // A newer package refused, or not installed, over the files of the
    // unfinished one.
    const Result::Newer& newer = r.placedSince;
    if (!newer.package.isEmpty()) {
        const char* also = newer.failed
                               ? "; the update package %1 placed since could not be installed either, nothing of it "
                                 "moved, the installation left as the unfinished one left it: it stays pending and the "
                                 "next run tries it again: %2"
                           : newer.setAside
                               ? "; the update package %1 placed since is refused and set aside as %1.refused, the "
                                 "installation left as the unfinished one left it: %2"
                               : "; the update package %1 placed since is refused, the installation left as the "
                                 "unfinished one left it, and it cannot be set aside: it stays pending and the next "
                                 "run judges it again: %2";
        told += QString::fromUtf8(also).arg(newer.package, newer.why);
    }
    return told + besides;
}

int exitStatus(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NothingPending:
    case Outcome::Installed:
        return 0;
    case Outcome::Refused:
        return 2;
    case Outcome::Failed:
        break;
    }
    return 1;
}

namespace {

// Installs the package `claim` took up: one committing with its kept
// staging folder is finished from it, unread; any other is read.
Result install(const InstallTree& tree, InstallClaim& claim)
{
    PackageInstall::Result installed;
    if (claim.committing() && InstallKeptStage::isThere(tree)) {
        installed = PackageInstall::finish(tree, claim);
    } else {
        const PackageFile package(tree.fd(), claim.fileName());
        // A package that cannot be opened is one that cannot be read; one
        // that is no regular file is refused as a special entry.
        if (!package.isOpen() && (package.unopenable() || claim.committing()))
            return failed(claim, package.error(), Kinds{PackageCheck::Unfinished::Unreadable});
        if (!package.isOpen())
            return refused(claim, package.error(), PackageCheck::Refusal::Link);
        installed = PackageInstall::install(tree, package, claim, PackageCheck::inflateBound(package.size()));
    }
    // Some files of a package whose commit had begun may be in place: it
    // is never set aside, and each run tries to finish it.
    if (installed.outcome == PackageInstall::Outcome::Refused && claim.committing())
        return failed(claim, QStringLiteral("its installation had begun and cannot be finished: %1").arg(installed.why),
                      Kinds{PackageCheck::Unfinished::None, WriteFailure::Reason::None, installed.refusal});
    if (installed.outcome == PackageInstall::Outcome::Refused)
        return refused(claim, installed.why, installed.refusal);
    if (installed.outcome == PackageInstall::Outcome::Failed)
        return failed(claim, installed.why, Kinds{installed.unfinished, installed.failure}, installed.installed);
    Result r{Outcome::Installed, claim.package(), QString()};
    r.setAsideBeside = claim.setAsideBeside();
    return r;
}

// Whether a committing package failed for a reason of its own that no run
// mends: the manifest of its kept staging folder cannot be read, or where a
// file still to move lands refuses it now; for one an earlier version left,
// its file cannot be opened or read, or its reading refuses it now. (A disk
// without room, or one that fails a write or a flush, is no such.)
bool cannotFinish(const Result& r)
{
    return r.outcome == Outcome::Failed && !r.installed &&
           (r.unfinished == PackageCheck::Unfinished::Unreadable || r.refusal != PackageCheck::Refusal::None);
}

} // namespace

Result run(const QString& folder)
{
    const InstallTree tree(folder);
    if (!tree.isOpen()) {
        Result r{Outcome::Failed, QString(), tree.error()};
        r.failure = tree.failure();
        return r;
    }
    // A copy or download cut short: its part goes, a whole package waiting
    // under its ready name becomes the one pending.
    PendingPackage::recover(folder);
    PackageStage::removeLeftovers(tree);
    // A kept staging folder without the package it was kept for: a leftover
    // that would be taken for another package's.
    WriteFailure leftover;
    if (!InstallKeptStage::removeLeftovers(tree, &leftover)) {
        Result r{Outcome::Failed, QString(), leftover.message};
        r.failure = leftover.reason;
        return r;
    }
    // The package this run installs, under a name of the installer's own:
    // one a cut left, or the one pending.
    InstallClaim claim(tree);
    if (!claim.error().isEmpty())
        return failed(claim, claim.error(), Kinds{PackageCheck::Unfinished::None, claim.failure()});
    if (claim.state() == InstallClaim::State::None)
        return Result{Outcome::NothingPending, QString(), QString()};
    const bool begun = claim.committing();
    Result r = install(tree, claim);
    if (!begun)
        return r;
    if (r.outcome == Outcome::Installed) {
        // The installation begun is finished: a package placed since is
        // installed now.
        InstallClaim next(tree);
        if (!next.error().isEmpty()) {
            Result n = failed(next, next.error(), Kinds{PackageCheck::Unfinished::None, next.failure()});
            n.finishedFirst = r.package;
            return n;
        }
        if (next.state() == InstallClaim::State::None)
            return r;
        Result n = install(tree, next);
        n.finishedFirst = r.package;
        return n;
    }
    // Where it may still be finished (a disk without room, a write the disk
    // failed), it keeps its place, and a package placed since waits.
    if (!cannotFinish(r))
        return r;
    InstallClaim newer(tree, claim);
    if (!newer.error().isEmpty()) {
        qCritical().noquote() << "install: the package placed since cannot take over:" << newer.error();
        r.setAsideBeside += newer.setAsideBeside();
        return r;
    }
    if (newer.state() == InstallClaim::State::None)
        return r;
    const Result n = install(tree, newer);
    // Once its commit began it is the one the next run finishes: its own
    // outcome is the run's.
    if (n.outcome == Outcome::Installed || newer.committing())
        return n;
    // Refused, or failed before its commit began, it changed nothing; the
    // files stay as the installation begun left them, and that one stays
    // committing: both are told.
    r.placedSince = Result::Newer{n.package,           n.why,        n.refusal, n.setAside,
                                  n.outcome == Outcome::Failed, n.unfinished, n.failure};
    r.pending = claim.isThere();
    r.setAsideBeside += n.setAsideBeside;
    return r;
}

} // namespace PendingInstall
