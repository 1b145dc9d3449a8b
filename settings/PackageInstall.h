#pragma once
// One update package installed into the installation folder by the reading
// that judges it (PackageReader): its files written whole into a staging
// folder as they are read, those whose place holds their bytes already
// left as they are, the room the rest needs taken as they come
// (PackageStage); only once the whole package was read and accepted,
// flushed to the disk, and every entry can land without following a link
// and by a rename that can be made (InstallTree::plan), the package is
// marked as committing (InstallClaim) and the folders made and the files
// renamed into their places (InstallTree::commit). The staging folder is
// removed in every case. A disk without room for what is still to be
// staged and moved, or a package file that cannot be read, ends it
// unfinished, not refused, with nothing moved by this run.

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
    // Failed: a disk without room or a package file that cannot be read;
    // else the system's reason where a write, flush or rename failed.
    PackageCheck::Unfinished unfinished = PackageCheck::Unfinished::None;
    WriteFailure::Reason failure = WriteFailure::Reason::None;
};

// Installs `package`, taken up as `claim`, into `tree`, the package
// inflating to at most `maxInflated` bytes.
Result install(const InstallTree& tree, const PackageFile& package, InstallClaim& claim, qint64 maxInflated);

} // namespace PackageInstall
