#include "settings/PackageInstall.h"

#include "settings/InstallClaim.h"
#include "settings/InstallKeptStage.h"
#include "settings/InstallReserve.h"
#include "settings/InstallRoom.h"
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

// The room held for finishing the installation, whole, before the first
// file moves. False with the reason.
bool hold(const InstallTree& tree, WriteFailure* why)
{
    const InstallReserve::Held held = InstallReserve::hold(tree, true);
    qInfo().noquote() << InstallReserve::told(held);
    *why = held.failure;
    return !held.failure.failed();
}

} // namespace

Result install(const InstallTree& tree, const PackageFile& package, InstallClaim& claim, qint64 maxInflated)
{
    // The stage takes the room of the installation's own things (the
    // package's name once its commit begins among them) and of what it
    // stages (InstallRoom). A run that finishes an installation whose files
    // began to move stages only what the run that began it counted and held
    // room for: it counts, but the disk alone can stop it. A run that takes
    // up a package an earlier run claimed takes its own files from the room
    // it holds for finishing it, as the earlier run's stay.
    const bool finishing = claim.committing();
    PackageStage stage(tree, finishing ? 0 : claim.committingNameLength(), !finishing, claim.takenUpAgain());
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
    if (!stage.writeManifest(&why) || !stage.flush(&why))
        return failed(why);
    // The room held for finishing the installation, before the first file
    // moves: whole, or the installation does not begin. A run finishing one
    // holds it where its count leaves room for it (else the moves might not
    // find theirs), so that a cut of this run leaves it too.
    bool held = false;
    if (!finishing || stage.fits()) {
        held = hold(tree, &why);
        if (!held && !finishing)
            return failed(why.message,
                          why.reason == WriteFailure::Reason::NoSpace ? PackageCheck::Unfinished::NoRoom
                                                                      : PackageCheck::Unfinished::None,
                          why.reason);
    }
    if (!claim.beginCommit([&stage](WriteFailure* f) { return stage.keep(f); }, &why)) {
        // Not marked: nothing is to be finished, and what is staged goes.
        if (!claim.committing())
            InstallReserve::free(tree);
        else
            stage.release();
        return failed(why);
    }
    // The staging folder is kept: the files move from it.
    stage.release();
    return finish(tree, claim, held);
}

Result finish(const InstallTree& tree, InstallClaim& claim, bool held)
{
    InstallKeptStage kept(tree);
    if (!kept.isOpen())
        return failed(kept.failure());
    QList<InstallItem> items;
    QString why;
    int error = 0;
    if (!kept.remaining(&items, &why, &error))
        return failed(why, PackageCheck::Unfinished::Unreadable,
                      error != 0 ? WriteFailure::fromErrno(error).reason : WriteFailure::Reason::None);
    // Where the files still to move would land now: a link made or a file
    // made immutable since stops it before anything moves.
    const PackageCheck::Verdict landing = tree.plan(items, kept.fd());
    if (!landing.ok())
        return refused(landing);
    bool moves = false;
    for (const InstallItem& item : items)
        moves = moves || !item.folder;
    if (!held && moves) {
        // The room held for finishing it again, where the count of what is
        // still to move leaves room for it: a second cut then leaves it too.
        InstallRoom room = InstallRoom::forFinish(DiskRoom::of(tree.fd()), kept.folderName());
        for (const InstallItem& item : items)
            room.takeMove(item.path, item.folder);
        WriteFailure ignored;
        if (room.fits())
            hold(tree, &ignored);
        else
            qWarning().noquote() << "install: no room is held for finishing the installation:" << room.shortage();
    }
    WriteFailure failure;
    if (!tree.commit(items, kept.fd(), &failure))
        return failed(failure);
    // Every file in place: nothing is held any more. The package goes, then
    // the kept folder. A package whose removal failed is found by the next
    // run with its kept folder and nothing to move, and only removed.
    const InstallReserve::Freed freed = InstallReserve::free(tree);
    if (!freed.error.isEmpty())
        qWarning().noquote() << InstallReserve::told(freed);
    if (!claim.remove(&failure)) {
        Result r = failed(failure);
        r.installed = true;
        return r;
    }
    // A folder the disk brings back without its package is a leftover.
    if (!kept.remove(&failure))
        qWarning().noquote() << "install:" << failure.message << "- the next run removes it";
    return Result{Outcome::Installed, PackageCheck::Refusal::None, QString()};
}

} // namespace PackageInstall
