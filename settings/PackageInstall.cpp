#include "settings/PackageInstall.h"

#include "settings/InstallClaim.h"
#include "settings/InstallReserve.h"
#include "settings/InstallTree.h"
#include "settings/PackageFile.h"
#include "settings/PackageReader.h"
#include "settings/PackageStage.h"

#include <QDebug>

namespace PackageInstall {

namespace {

Result refused(const PackageCheck::Verdict& v) { return Result{Outcome::Refused, v.refusal, v.why}; }

Result failed(const QString& why, PackageCheck::Unfinished unfinished, WriteFailure::Reason failure)
{
    return Result{Outcome::Failed, PackageCheck::Refusal::None, why, unfinished, failure};
}

Result failed(const WriteFailure& failure) { return failed(failure.message, PackageCheck::Unfinished::None, failure.reason); }

Result failed(const PackageStage& stage) { return failed(stage.error(), stage.unfinished(), stage.failure()); }

} // namespace

Result install(const InstallTree& tree, const PackageFile& package, InstallClaim& claim, qint64 maxInflated)
{
    // The stage takes the room of the installation's own things (the
    // package's name once its commit begins among them) and of what it
    // stages (InstallRoom). A run that finishes an installation whose files
    // began to move stages only what the run that began it counted and held
    // room for: it counts, but the disk alone can stop it.
    const bool finishing = claim.committing();
    PackageStage stage(tree, finishing ? 0 : claim.committingNameLength(), !finishing);
    if (!stage.isOpen())
        return failed(stage);
    PackageReader reader(package, claim.kind(), maxInflated);
    if (!reader.read(&stage)) {
        if (reader.stopped())
            return failed(stage);
        // A read error, or a disk without room, is no verdict on the package.
        const PackageCheck::Verdict& v = reader.verdict();
        return v.refused() ? refused(v) : failed(v.why, v.unfinished, WriteFailure::Reason::None);
    }
    const PackageCheck::Verdict landing = tree.plan(stage.items(), stage.fd());
    if (!landing.ok())
        return refused(landing);
    WriteFailure why;
    if (!stage.flush(&why))
        return failed(why);
    // The room held for finishing the installation, before the first file
    // moves: whole, or the installation does not begin. A run finishing one
    // holds it where its count leaves room for it (else the moves might not
    // find theirs), so that a cut of this run leaves it too.
    if (!finishing || stage.fits()) {
        const InstallReserve::Held held = InstallReserve::hold(tree, true);
        if (held.failure.failed() && !finishing)
            return failed(held.failure.message,
                          held.failure.reason == WriteFailure::Reason::NoSpace ? PackageCheck::Unfinished::NoRoom
                                                                                : PackageCheck::Unfinished::None,
                          held.failure.reason);
        qInfo().noquote() << InstallReserve::told(held);
    }
    if (!claim.beginCommit(&why)) {
        // Not marked: nothing is to be finished.
        if (!claim.committing())
            InstallReserve::free(tree);
        return failed(why);
    }
    if (!tree.commit(stage.items(), stage.fd(), &why) || !stage.remove(&why))
        return failed(why);
    // Installed: nothing is held any more.
    const InstallReserve::Freed freed = InstallReserve::free(tree);
    if (!freed.error.isEmpty())
        qWarning().noquote() << InstallReserve::told(freed);
    return Result{Outcome::Installed, PackageCheck::Refusal::None, QString()};
}

} // namespace PackageInstall
