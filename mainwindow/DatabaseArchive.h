#pragma once
// The daily archive of a day's SQLite database: the live file moves into the
// archive folder under the date of its entries and an empty copy of its
// template takes its place. Nothing already stored is overwritten: an archive
// of the same date stays and the new one gets the next free name
// ("<date>-2.db", "-3", ...), and the live file is only replaced after it was
// archived, in one rename, so that it is never missing. Links and renames
// inside the installation, no shell.
//
// A roll-over is journalled in a small file of the archive folder
// (".rotation": the date, the archive's name and the file that becomes the
// new live file), written before the archive gets the live file; the empty
// copy is made beside the live file ("<live>.next") before that, and takes
// the live name last. A roll-over cut short by a kill or a power loss is
// finished, never repeated: a live file that is still the archive under a
// second name (or a missing live file) is replaced by the empty copy, and a
// roll-over of the same date whose new live file is in place (its caller was
// cut short before it moved its date on) is not made again. So no file is
// ever both the live file and an archive, and no day is archived twice.

#include <QString>

namespace DatabaseArchive {

// The largest empty template read: far above a real one (tens of KiB).
constexpr qint64 kMaxTemplateBytes = qint64(16) << 20;

struct Result {
    bool ok = false;
    QString archivedAs;   // path of the archive, "" when there was no live file
    QString error;        // why nothing was changed (ok false)
};

// Moves `live` (and a journal or write-ahead log beside it) to
// "<folder>/<date>.db" or the next free name, then puts a copy of
// `templateFile` in its place (a missing `live` only gets the copy, as
// makeLive makes it). The connection on `live` must be closed. The
// template is read only as a regular file of at most kMaxTemplateBytes,
// never through a link or waited on, and must be a whole database
// (SqliteFile::isWholeDatabase). When the template cannot be read or is no
// such database, or the move fails, the live file stays as it
// is; when the copy cannot be put in place, the archive is moved back, and
// its journal or log with it (where they cannot follow, the file keeps the
// archive's name with them and the next start finishes the roll-over). When
// the journal shows that `date` was archived already and the live file is the
// one that roll-over made (or is not replaced yet), the roll-over is only
// finished and the archive made then is returned.
Result rotate(const QString& live, const QString& templateFile, const QString& folder, const QString& date);

// Puts a whole copy of `templateFile` in place of a missing `live` (through a
// temporary file, synced and renamed, the folder synced): a cut leaves no
// file or the whole copy. A journal or write-ahead log left beside the
// missing file goes first (SqliteFile::clearForNew), so that nothing of
// another file enters the copy. False when the template cannot be read or is
// no whole database (as for rotate), such
// a file cannot go, or the copy cannot be written: logged, or the reason in
// `error` when given.
bool makeLive(const QString& live, const QString& templateFile, QString* error = nullptr);

// At start-up, before `live` is opened: finishes a roll-over into `folder`
// that was cut short after its archive got the live file, and removes the
// temporary files a cut-short replacement left. True when it finished one
// (logged).
bool recover(const QString& live, const QString& templateFile, const QString& folder);

} // namespace DatabaseArchive
