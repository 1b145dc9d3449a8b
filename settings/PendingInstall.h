#pragma once
// The installation of the update package pending in the installation folder
// ("newupdate<kind>", PendingPackage), before the monitor starts: the
// program's own installer, and nothing else unpacks a package.
//
// The package is read once, by the reading that judged it before it became
// pending (PackageReader, the same checks with the bound of the installation's
// disk): its files are written whole into a staging folder as they are read
// (PackageStage). Only when the whole package was read and accepted, and
// every entry can land without following a link (InstallTree::plan), are
// the folders made and the files renamed into their places, each folder
// flushed; then the staging folder and the package are removed. So:
// - a refused package is set aside as "newupdate<kind>.refused" with the
//   installation untouched;
// - an installation that cannot finish (a full disk, a rename that fails)
//   leaves the package pending, the staging folder removed, each file the
//   earlier one or the new one; the next run installs it again;
// - a cut (a kill or a power loss) at any instant leaves each file the
//   earlier one or the new one and the package pending; the next run
//   removes what the cut left in the staging folder and installs it whole.
// Before it looks for the package it finishes what a cut copy or download
// left (PendingPackage::recover). "update.sh" that the package brings is run
// by the monitor's start.

#include <QString>

namespace PendingInstall {

enum class Outcome {
    NothingPending,  // exit status 0
    Installed,       // 0
    Refused,         // 2: set aside, the installation untouched
    Failed,          // 1: the package stays pending
};

struct Result {
    Outcome outcome = Outcome::Failed;
    QString package;  // the file name of the package, "" when none
    QString why;      // for the log and the standard error output
};

// Installs the package pending in `folder`.
Result run(const QString& folder);

// The exit status of an outcome: 0, 2 or 1 as above.
int exitStatus(Outcome outcome);

} // namespace PendingInstall
