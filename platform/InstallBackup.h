#pragma once
// The back-up of the installation made before an update package is
// downloaded: "<parent>/<installation name>-<yyyy-MM-dd-hh:mm:ss>.tar.gz"
// beside the installation, one whole back-up at every instant.
//
// tar writes "<back-up>.part", which is flushed to the disk; then every
// earlier back-up is renamed to "<its name>.old", the part is renamed to the
// back-up's name, and only then are the ".old" ones removed. What a cut
// leaves the start sorts out: parts are removed; ".old" back-ups are removed
// when a back-up under its own name is there, else they take their names
// back.
//
// Only names of exactly this shape are the back-up's: the name of the
// installation, a dash, the time stamp and ".tar.gz", and that name's own
// ".part" and ".old". A neighbouring installation's back-up
// ("<name>-b-2026-03-10-08:00:00.tar.gz") and an operator's archives beside
// it ("<name>-notes.tar.gz", "<name>-v16.tar.gz") are never touched.

#include "platform/WriteFailure.h"

#include <QString>

namespace InstallBackup {

// Makes the back-up of `installDir` (update packages left out) through tar
// on the machine seam. Returns the back-up, "" with the reason when none was
// made (the earlier back-up then stays as it was): in `error` for the log
// (tar's own message with its exit code), in `failure` why, for the operator.
// A rename whose folder the disk cannot flush fails it too: the new back-up
// goes again and the earlier one takes its name back.
QString make(const QString& installDir, QString* error, WriteFailure* failure = nullptr);

// Removes the back-ups beside `installDir` (whole ones, parts and ones set
// aside, of the shape above) except `keep`.
void removeOthers(const QString& installDir, const QString& keep = QString());

// At the start: what a cut back-up left beside `installDir`, as above.
void recover(const QString& installDir);

} // namespace InstallBackup
