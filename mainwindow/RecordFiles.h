#pragma once
// The small files of the operation record and the counters: "time.txt" (the
// date of the entries in RECORD.db) and "count.txt" (pictures handled and NG
// pictures per camera). Small files are replaced whole (temporary file,
// flushed to disk, renamed), so a power loss leaves the old or the new
// content, never an empty file.

#include <QByteArray>
#include <QString>

namespace RecordFiles {

// Writes `data` to `path` through a temporary file that replaces it; the
// folder entry is flushed too. False (logged) when it cannot be written.
bool writeSmallFile(const QString& path, const QByteArray& data);

// Removes the temporary files that a replacement of `path` cut short (a kill
// or a power loss between writing and renaming) left beside it; returns how
// many were removed (each logged).
int removeOrphanTemporaries(const QString& path);

// Flushes a folder's entries (after a rename in it) to disk.
void syncFolder(const QString& folder);

// `base` + `suffix` when no such file exists, else the first free of
// `base`-2 + `suffix`, `base`-3 + `suffix`, ...
QString freeName(const QString& base, const QString& suffix);

// The first word of "time.txt" when it is a date "yyyy-MM-dd"; "" when the
// file cannot be read or holds no such date.
QString readRecordDate(const QString& path);

// count.txt: for cameras 0 to 7 the pictures handled, one space, the NG
// pictures, one space; no line end.
struct Counters {
    int all[8] = {};
    int fail[8] = {};
};
// Numbers missing from a short text, and numbers that are not numbers, below
// 0 or above 100,000,000, are read as 0.
Counters parseCounters(const QByteArray& text);
QByteArray formatCounters(const Counters& counters);

} // namespace RecordFiles
