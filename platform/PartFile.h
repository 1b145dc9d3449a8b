#pragma once
// A large file that must appear whole or not at all (an update package) is
// written under "<name>.part", flushed to the disk and then renamed over its
// name in one step: a kill or a power loss leaves the file that was there
// before, or the new one, never neither. What a cut-short write leaves is the
// part, which the next start removes.

#include <QByteArray>
#include <QString>

namespace PartFile {

// "<finalPath>.part".
QString of(const QString& finalPath);

// Renames `part` over `finalPath` in one step (an existing file of that name
// is replaced by the rename itself, never removed first) and flushes the
// folder entry. False with the reason in `error` (errno kept) when the rename
// fails: the part is then left for the caller; and also when the folder
// cannot be flushed after the rename: the file then has its new name, which
// a power loss may take back, and the caller decides what stays (`renamed`,
// when given, tells the two apart).
bool replace(const QString& part, const QString& finalPath, QString* error, bool* renamed = nullptr);

// Writes `data` whole as `finalPath`: into its part (created or emptied),
// every write, the flush to disk and the close checked, then renamed over
// `finalPath` and the folder flushed. False with the reason in `error` (a
// full disk, no right to write, a folder the disk cannot flush): the part is
// removed and `finalPath` is left as it was; only where the folder could not
// be flushed after the rename over a file that was there does the name hold
// the new bytes (the earlier ones are gone), while a file that was not there
// is removed again. Each durable step is reported to FileSteps.
// `errorNumber`, when given, gets the system's error number of the step that
// failed (ENOSPC for a full disk, EIO for a flush the disk fails).
bool write(const QString& finalPath, const QByteArray& data, QString* error, int* errorNumber = nullptr);

// Removes the parts "<prefix>*.part" that a write cut short left in
// `folder`; returns how many (each logged).
int removeLeftovers(const QString& folder, const QString& prefix);

} // namespace PartFile
