#include "settings/PackageInstall.h"

#include "settings/InstallClaim.h"
#include "settings/InstallTree.h"
#include "settings/PackageFile.h"
#include "settings/PackageReader.h"
#include "settings/PackageStage.h"

namespace PackageInstall {

namespace {

Result refused(const PackageCheck::Verdict& v) { return Result{Outcome::Refused, v.refusal, v.why}; }

Result failed(const QString& why) { return Result{Outcome::Failed, PackageCheck::Refusal::None, why}; }

} // namespace

Result install(const InstallTree& tree, const PackageFile& package, InstallClaim& claim, qint64 maxInflated)
{
    // The stage takes the room of what it stages; the package's name once
    // its commit begins is one more name in the installation folder.
    PackageStage stage(tree);
    if (!stage.isOpen() || (!claim.committing() && !stage.takeName(claim.committingNameLength())))
        return failed(stage.error());
    PackageReader reader(package, claim.kind(), maxInflated);
    if (!reader.read(&stage)) {
        if (reader.stopped())
            return failed(stage.error());
        // A read error is no verdict on the package.
        return reader.verdict().refused() ? refused(reader.verdict()) : failed(reader.verdict().why);
    }
    const PackageCheck::Verdict landing = tree.plan(stage.items(), stage.fd());
    if (!landing.ok())
        return refused(landing);
    QString why;
    if (!stage.flush(&why) || !claim.beginCommit(&why) || !tree.commit(stage.items(), stage.fd(), &why) ||
        !stage.remove(&why))
        return failed(why);
    return Result{Outcome::Installed, PackageCheck::Refusal::None, QString()};
}

} // namespace PackageInstall
