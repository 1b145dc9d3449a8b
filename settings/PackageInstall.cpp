#include "settings/PackageInstall.h"

#include "settings/InstallTree.h"
#include "settings/PackageFile.h"
#include "settings/PackageReader.h"
#include "settings/PackageStage.h"

namespace PackageInstall {

namespace {

Result refused(const PackageCheck::Verdict& v) { return Result{Outcome::Refused, v.refusal, v.why}; }

Result failed(const QString& why) { return Result{Outcome::Failed, PackageCheck::Refusal::None, why}; }

} // namespace

Result install(const InstallTree& tree, const PackageFile& package, const QString& kind, qint64 maxInflated)
{
    PackageStage stage(tree);
    if (!stage.isOpen())
        return failed(stage.error());
    PackageReader reader(package, kind, maxInflated);
    if (!reader.read(&stage))
        return reader.stopped() ? failed(stage.error()) : refused(reader.verdict());
    const PackageCheck::Verdict landing = tree.plan(stage.items());
    if (!landing.ok())
        return refused(landing);
    QString why;
    if (!tree.commit(stage.items(), stage.fd(), &why) || !stage.remove(&why))
        return failed(why);
    return Result{Outcome::Installed, PackageCheck::Refusal::None, QString()};
}

} // namespace PackageInstall
