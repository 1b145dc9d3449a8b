#pragma once
// The small files of the operation record and the counters: "time.txt" (the
// date of the entries in RECORD.db) and "count.txt" (pictures handled and NG
// pictures per camera). They are written with SmallFile::write.

#include <QByteArray>
#include <QString>

namespace RecordFiles {

// `base` + `suffix` when nothing has that name (not even a dangling link),
// else the first free of `base`-2 + `suffix`, `base`-3 + `suffix`, ...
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
