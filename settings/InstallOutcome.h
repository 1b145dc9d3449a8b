#pragma once
// What the installer leaves for the monitor's screen after a run
// (UpdateOutcomeRecord): a package refused (exit status 2) or an
// installation that could not finish (1) replaces the record with its own;
// a package installed clears a record an earlier run left (that update is
// done), or replaces it with its own where it set packages pending beside it
// aside, or the record it replaces (of the same package, not finished) named
// packages set aside; a run that found nothing pending leaves it for the
// operator, who has not confirmed it yet.

#include "settings/PendingInstall.h"
#include "startup/UpdateOutcomeRecord.h"

#include <QString>

#include <optional>

namespace InstallOutcome {

// The record of a run's result; nothing for one that ends with 0, unless it
// set packages aside beside the one it installed. It names the kinds the run
// gave: the refusal of a refused package, and the reason of an installation
// that could not finish (a disk without room, a package file that cannot be
// read, the system's reason for a full or read-only disk, a file too large,
// a missing permission); any other reason has no text of its own and is
// told by the detail. An installation that could not finish while a package
// placed since was refused names that one too, and every record names the
// packages set aside beside the one the run took up.
std::optional<UpdateOutcomeRecord::Record> recordOf(const PendingInstall::Result& result);

// Writes, clears or keeps the record of the installation folder `folder`
// after the run's `result`. A record of an installation that could not be
// finished, replacing the record of the same one, keeps what that record
// told of a package placed since (the operator has not confirmed it yet)
// unless the run tells of one itself, and of packages set aside. False (logged) when the record could
// not be written or cleared.
bool keep(const QString& folder, const PendingInstall::Result& result);

// Tells, before they are set aside, the packages `setAside` that a run sets
// aside beside the package `package` it takes up: the record of an
// installation of `package` not finished yet, naming them (kept with what a
// record of the same installation told before). So a run cut before its own
// record is written (a kill, a power loss) leaves them told: the screen
// says the installation did not finish, and the next run's record of the
// same package keeps naming them. False (logged) when it cannot be written.
bool tellSetAside(const QString& folder, const QString& package, const QStringList& setAside);

} // namespace InstallOutcome
