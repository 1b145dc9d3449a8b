#pragma once
// The script an update package brings ("./update.sh"), run by the monitor's
// start once for each package installed. Before it runs, a second name of
// the same file is made and flushed with the folder, "update.sh.~mm-ran" (a
// hard link): the record that this very file began to run. After the run the
// script is removed (tried again where the disk fails the removal), then
// that name, each removal flushed; a script that stays is given the second
// record below instead, so that it never runs again.
//
// A start that finds the script beside the record of its own first run (the
// same file) was cut while it ran, or before its removal reached the disk:
// the record is renamed "update.sh.~mm-ran-again" (flushed) and the script
// runs once more. A start that finds it beside that one never runs it again
// and only removes both. So the script runs at least once and at most twice,
// twice only for a cut. A script the installer put in place since is another
// file (a new file renamed over the name), which runs; a record left on an
// earlier file goes first.
//
// Where the record cannot be made or flushed (a read-only or failing disk),
// the script is not run at this start (logged) and waits for a start that
// can record its run: it never runs without the record, so a removal the
// disk refuses never runs it at every start.

#include <QString>

namespace UpdateScript {

// "update.sh", and the records of its first and of its second run.
extern const char* const kName;
extern const char* const kRanName;
extern const char* const kRanAgainName;

enum class Outcome {
    None,       // no script there
    Ran,        // run now
    RanAgain,   // run once more: a cut came while it ran at an earlier start
    RanBefore,  // run twice before: not run again, removed
    NotRun,     // its run could not be recorded: it waits for the next start
};

// Runs the script in the folder `folder` (the working folder of the
// monitor) through SystemPort as above, then syncs the disks.
Outcome runOnce(const QString& folder);

} // namespace UpdateScript
