#pragma once
// The daily archive of a day's SQLite database: the live file moves into the
// archive folder under the date of its entries and an empty copy of its
// template takes its place. Nothing already stored is overwritten: an archive
// of the same date stays and the new one gets the next free name
// ("<date>-2.db", "-3", ...), and the live file is only replaced after it was
// archived, in one rename, so that it is never missing. Links and renames
// inside the installation, no shell.

#include <QString>

namespace DatabaseArchive {

struct Result {
    bool ok = false;
    QString archivedAs;   // path of the archive, "" when there was no live file
    QString error;        // why nothing was changed (ok false)
};

// Moves `live` (and a journal or write-ahead log beside it) to
// "<folder>/<date>.db" or the next free name, then puts a copy of
// `templateFile` in its place. The connection on `live` must be closed. When
// the template cannot be read or the move fails, the live file stays as it
// is; when the copy cannot be written, the archive is moved back.
Result rotate(const QString& live, const QString& templateFile, const QString& folder, const QString& date);

} // namespace DatabaseArchive
