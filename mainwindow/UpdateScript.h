#pragma once
// The script an update package brings ("./update.sh"), run by the monitor's
// start once for each package installed. Before it runs, a second name of
// the same file, "update.sh.~mm-ran" (a hard link), is made and flushed
// with the folder: the record that this very file began to run. After the
// run the script is removed, then that name, each removal flushed. A start
// that finds the script with that name on the same file (its removal failed,
// or a cut came while it ran or before its removal reached the disk) never
// runs it again: it only removes both. A script the installer put in place
// since is another file (a rename of a new file over the name), which runs;
// a second name left on an earlier file is removed first.
//
// Where the record cannot be made or flushed (a read-only or failing disk),
// the script is not run at this start (logged) and waits for a start that
// can record its run: it never runs without the record, so it never runs
// at every start for a removal the disk refuses.

#include <QString>

namespace UpdateScript {

// "update.sh", and the second name of a script begun.
extern const char* const kName;
extern const char* const kRanName;

enum class Outcome {
    None,       // no script there
    Ran,        // run now (removed, or its removal logged as failed)
    RanBefore,  // begun at an earlier start: not run again, removed
    NotRun,     // its run could not be recorded: it waits for the next start
};

// Runs the script in the folder `folder` (the working folder of the
// monitor) through SystemPort as above, then syncs the disks.
Outcome runOnce(const QString& folder);

} // namespace UpdateScript
