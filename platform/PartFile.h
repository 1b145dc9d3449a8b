#pragma once
// A large file that must appear whole or not at all (an update package) is
// written under "<name>.part", flushed to the disk and then renamed over its
// name in one step: a kill or a power loss leaves the file that was there
// before, or the new one, never neither. What a cut-short write leaves is the
// part, which the next start removes.

#include <QString>

namespace PartFile {

// "<finalPath>.part".
QString of(const QString& finalPath);

// Renames `part` over `finalPath` in one step (an existing file of that name
// is replaced by the rename itself, never removed first) and flushes the
// folder entry. False with the reason in `error`; the part is then left for
// the caller.
bool replace(const QString& part, const QString& finalPath, QString* error);

// Removes the parts "<prefix>*.part" that a write cut short left in
// `folder`; returns how many (each logged).
int removeLeftovers(const QString& folder, const QString& prefix);

} // namespace PartFile
