#pragma once
// What a write cut short by a kill or a power loss leaves behind (a
// temporary file beside the file it was to replace) is removed by the next
// start, by the exact pattern of its name, so that nothing else in the
// folder is touched.

#include <QRegularExpression>
#include <QString>

namespace LeftoverFiles {

// Removes the files of `folder` (not its sub-folders) whose whole name
// matches `name`; each removal is logged as "removed the unfinished <what>
// <path>", the folder is synced after removals. Returns how many were removed.
int remove(const QString& folder, const QRegularExpression& name, const QString& what);

} // namespace LeftoverFiles
