#pragma once
// The update package pending in the installation folder: one archive
// "newupdate<kind>" that the program's installer (`mouldmon
// --install-update`, PendingInstall) installs before the monitor's next
// start. At most one is pending, the one the operator asked for last,
// whatever its kind and wherever a write is cut.
//
// A new package, written whole under "<name>.part" and flushed to the disk,
// is renamed to "<name>.ready", then every other "newupdate" entry is
// removed, then the ready one is renamed to its name. So at every instant at
// most one file carries a name the installer knows; a cut before the ready
// rename leaves the package pending before (its part is removed at the
// start), a cut after it leaves a whole ready package, which the start
// finishes: it becomes the one pending package.
//
// A placement that cannot remove a package pending before (or one ready)
// fails and takes its own ready package back: the earlier one stays the one
// pending, never beside a second. So does one whose folder the disk cannot
// flush after a rename: what it renamed goes again, and a package of the
// same kind that its last rename replaced is gone with it. The start's
// finishing of a ready package does the same.

// The installer's own names are never removed here: its staging folder and
// the package it took up for an installation under a name of its own
// (InstallClaim: "newupdate<kind>.~mm-claimed", "...~mm-committing",
// "...~mm-stalled"), which it finishes, or removes once a package placed
// meanwhile took over.

#include "platform/WriteFailure.h"

#include <QString>

namespace PendingPackage {

// "newupdate": the stem of every pending package and of its parts.
QString prefix();
// "<finalPath>.ready".
QString readyOf(const QString& finalPath);

// Makes the whole, flushed `part` the one pending package `finalPath` (a
// file "newupdate<kind>" in its folder): the steps above, each folder entry
// flushed. False with the reason when a rename, a flush of the folder or
// the removal of a package pending before fails (why, for the operator, in
// `failure` when given); what the failed step leaves is the earlier package
// or no package, never two.
bool place(const QString& part, const QString& finalPath, QString* error, WriteFailure* failure = nullptr);

// Removes every "newupdate" entry of `folder` (a package of any kind, a part,
// a ready package, one refused) except `keep`, `keepToo` and the
// installer's own; each removal logged on failure. False, with the first
// one's reason in `error` when given, when a package pending or ready is
// left (a part or one set aside that stays is only logged: neither is
// installed).
bool removeOthers(const QString& folder, const QString& keep, const QString& keepToo = QString(),
                  QString* error = nullptr);

// At the start: removes the parts a cut-short copy left in `folder` and
// finishes a package a cut left ready, so that at most one is pending (one
// that cannot take the place of the earlier one is removed, logged).
void recover(const QString& folder);

} // namespace PendingPackage
