#pragma once
// The installation of the update package pending in the installation folder
// ("newupdate<kind>", PendingPackage), before the monitor starts: the
// program's own installer, and nothing else unpacks a package.
//
// The package is first taken up under a name of the installer's own
// (InstallClaim), so that a package placed meanwhile stays pending and only
// the one read is removed. It is read once, by the reading that judged it
// before it became pending (PackageReader): its files are written whole
// into a staging folder as they are read, those whose place holds their
// bytes already left as they are (PackageStage). Only when the whole
// package was read and accepted, and every entry can land without
// following a link (InstallTree::plan), is the staging folder kept with
// the manifest of what it holds (InstallKeptStage), the package marked as
// committing, and are the folders made and the files renamed from the kept
// folder into their places, each folder flushed; then the package is
// removed, then the kept folder. So:
// - a refused package is set aside as "newupdate<kind>.refused" with the
//   installation untouched by it (should the rename fail, it stays and the
//   next run judges it again);
// - an installation that cannot finish (a disk without room for what is
//   still to be staged and moved, a package file that cannot be read, a
//   flush or rename that fails) leaves the package to the next run, the
//   staging folder removed, each file the earlier one or the new one and
//   "update.sh" the earlier one;
// - a cut (a kill or a power loss) at any instant leaves each file the
//   earlier one or the new one and the package to the next run, which
//   removes what the cut left in the staging folder and finishes the
//   installation: once files began to move, it moves only those still in
//   the kept staging folder and leaves those moved, whatever they hold now
//   (a setting the monitor changed since, update.sh that its start ran and
//   removed), and never sets the package aside. One left committing by an
//   earlier version, without a kept folder, is read again and what is not
//   in place staged and moved.
// A package whose files began to move is finished before any package placed
// since is taken up (InstallClaim); once it is in place, the run goes on
// with the package placed since, in the same run. Only when it cannot be
// finished for a reason of its own that no run mends (its file cannot be
// opened or read, or its reading refuses it now) does the package placed
// since take over from it in the same run; should that one be refused, or
// fail before its commit began, the run tells both: the installation stays
// as the unfinished one left it. (Once the newer one's commit began, it is
// the one the next run finishes, and it alone is told.)
//
// Before it looks for the package it finishes what a cut copy or download
// left (PendingPackage::recover). "update.sh" that the package brings is run
// by the monitor's start.

#include "platform/WriteFailure.h"
#include "settings/PackageCheck.h"

#include <QString>
#include <QStringList>

namespace PendingInstall {

enum class Outcome {
    NothingPending,  // exit status 0
    Installed,       // 0
    Refused,         // 2: set aside, the installation untouched by it
    Failed,          // 1: the package stays pending
};

struct Result {
    Outcome outcome = Outcome::Failed;
    QString package;  // the file name of the package, "" when none
    QString why;      // for the log and the standard error output
    // Refused: whether the package is set aside (else it stays pending).
    bool setAside = false;
    // Failed: whether every file is in place (what failed came after).
    bool installed = false;
    // Failed: whether the package is still pending, the next run to install
    // it (it is not once it was removed, or when another run of the
    // installer took it meanwhile).
    bool pending = true;
    // Why, as kinds the operator's screen names: the refusal of a refused
    // package (or of one whose installation had begun, Failed); for Failed,
    // a disk without room or a package file that cannot be read, else the
    // system's reason where a write, flush, rename or removal failed.
    PackageCheck::Refusal refusal = PackageCheck::Refusal::None;
    PackageCheck::Unfinished unfinished = PackageCheck::Unfinished::None;
    WriteFailure::Reason failure = WriteFailure::Reason::None;

    // A package placed since that took over from the installation of
    // `package` (Failed: begun, it could not be finished, and stays as it
    // left the files) and changed nothing: refused by this run, or not
    // installed for a reason of the machine before its commit began
    // (nothing of it moved; it waits for the next run).
    struct Newer {
        QString package{};  // "" when none
        QString why{};
        PackageCheck::Refusal refusal = PackageCheck::Refusal::None;
        bool setAside = false;  // refused: set aside, else it stays pending
        bool failed = false;    // not installed, rather than refused: why, as kinds
        PackageCheck::Unfinished unfinished = PackageCheck::Unfinished::None;
        WriteFailure::Reason failure = WriteFailure::Reason::None;
    };
    Newer placedSince{};
    // The package whose installation had begun and that this run finished
    // before it took up `package`, placed since; "" when none.
    QString finishedFirst{};
    // The packages that were pending beside the one this run took up (the
    // newest placed) and were set aside as "<name>.refused", by their names.
    QStringList setAsideBeside{};
};

// Installs the package pending in `folder`.
Result run(const QString& folder);

// The outcome in one line for the log and the standard error output of the
// installation folder `folder` ("" when nothing was pending): what became
// of the package, and whether it is still pending.
QString summary(const Result& result, const QString& folder);

// The exit status of an outcome: 0, 2 or 1 as above.
int exitStatus(Outcome outcome);

} // namespace PendingInstall
