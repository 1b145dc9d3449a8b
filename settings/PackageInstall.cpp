#include "settings/PackageInstall.h"

#include "settings/InstallClaim.h"
#include "settings/InstallTree.h"
#include "settings/PackageFile.h"
#include "settings/PackageReader.h"
#include "settings/PackageStage.h"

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
    // The stage takes the room of what it stages; the package's name once
    // its commit begins is one more name in the installation folder.
    PackageStage stage(tree);
    if (!stage.isOpen() || (!claim.committing() && !stage.takeName(claim.committingNameLength())))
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
    if (!stage.flush(&why) || !claim.beginCommit(&why) || !tree.commit(stage.items(), stage.fd(), &why) ||
        !stage.remove(&why))
        return failed(why);
    return Result{Outcome::Installed, PackageCheck::Refusal::None, QString()};
}

} // namespace PackageInstall
