#pragma once
// One update package installed into the installation folder by the reading
// that judges it (PackageReader): its files written whole into a staging
// folder as they are read, those whose place holds their bytes already
// left as they are, the room the rest needs taken as they come
// (PackageStage); only once the whole package was read and accepted, its
// manifest written (InstallManifest), flushed to the disk, and every entry
// can land without following a link and by a rename that can be made
// (InstallTree::plan), the staging folder is kept (InstallKeptStage) and the
// package marked as committing (InstallClaim); then the folders are made and
// the files renamed from the kept folder into their places
// (InstallTree::commit), the package removed, then the kept folder. A disk
// without room for what is still to be staged and moved, or a package file
// that cannot be read, ends it unfinished, not refused, with nothing moved
// by this run, and the staging folder removed.
//
// A package whose commit began is finished from its kept staging folder
// (finish): the files still there are moved, those moved before are left
// as they are, whatever they hold now; the package is not read.

#include "platform/WriteFailure.h"
#include "settings/PackageCheck.h"

#include <QString>

class InstallClaim;
class InstallTree;
class PackageFile;

namespace PackageInstall {

enum class Outcome {
    Installed,
    Refused,  // the package, or where it would land: nothing moved
    Failed,   // could not finish: each file the earlier one or the new one
              // (nothing moved when the disk had no room or the package
              // could not be read)
};

struct Result {
    Outcome outcome = Outcome::Failed;
    PackageCheck::Refusal refusal = PackageCheck::Refusal::None;
    QString why;  // for the log, "" when installed
    // Failed: a disk without room or a package file (or the manifest of
    // the kept staging folder) that cannot be read; else the system's
    // reason where a write, flush or rename failed.
    PackageCheck::Unfinished unfinished = PackageCheck::Unfinished::None;
    WriteFailure::Reason failure = WriteFailure::Reason::None;
    // Failed: every file is in place, the package's removal failed.
    bool installed = false;
};

// Installs `package`, taken up as `claim`, into `tree`, the package
// inflating to at most `maxInflated` bytes. A claim committing already (left
// by an earlier version, without a kept staging folder) is read again: what
// is not in place is staged and moved.
Result install(const InstallTree& tree, const PackageFile& package, InstallClaim& claim, qint64 maxInflated);

// Finishes the committing `claim` of `tree` from its kept staging folder,
// the room for finishing it held already with `held`.
Result finish(const InstallTree& tree, InstallClaim& claim, bool held = false);

} // namespace PackageInstall
