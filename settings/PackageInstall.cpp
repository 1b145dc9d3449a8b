#include "settings/PackageInstall.h"

#include "settings/DiskRoom.h"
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
    // The room the disk has before anything is staged; the staging folder
    // takes its part.
    DiskRoom room = DiskRoom::of(tree.fd());
    room.take(0, true);
    PackageStage stage(tree);
    if (!stage.isOpen())
        return failed(stage.error());
    PackageReader reader(package, kind, maxInflated, room);
    if (!reader.read(&stage)) {
        if (reader.stopped())
            return failed(stage.error());
        // A full disk or a read error is no verdict on the package.
        return reader.verdict().refused() ? refused(reader.verdict()) : failed(reader.verdict().why);
    }
    const PackageCheck::Verdict landing = tree.plan(stage.items(), stage.fd());
    if (!landing.ok())
        return refused(landing);
    QString why;
    if (!stage.flush(&why) || !tree.commit(stage.items(), stage.fd(), &why) || !stage.remove(&why))
        return failed(why);
    return Result{Outcome::Installed, PackageCheck::Refusal::None, QString()};
}

} // namespace PackageInstall
