#pragma once
// The restore of a store (PARAM.db, RECORD.db, SN.db) from its default copy
// at the start. The store's name holds the old file or the whole copy at
// every instant:
//  1. the copy is written beside the name as a temporary, whole and flushed
//     (StagedFile); a disk that refuses that (full, read-only, an I/O
//     error) leaves everything as it was;
//  2. what lies at the name (a damaged file, a link, dangling or not: never
//     followed) gets a second name "<name>.damaged" (or "-2", "-3", ...) by
//     a hard link, the folder flushed; its "-journal", "-wal" and "-shm" go
//     beside that name. Companions left beside a missing file are removed;
//  3. the copy is renamed over the name in one step and the folder flushed.
// A step that fails undoes those before it: the companions go back and the
// second name goes, so the damaged file is at its name as before. (Only what
// cannot have a hard link, a folder at the name, is renamed aside instead,
// and a cut between that rename and the copy's leaves the name empty for the
// next start to restore.) Nothing is written outside the store's folder.

#include <QString>

#include <functional>

namespace StoreRestore {

// The largest default copy read: far above a real one (tens of KiB).
constexpr qint64 kMaxDefaultBytes = qint64(16) << 20;

enum class Outcome {
    Restored,   // the copy is at the store's name, flushed
    NoDefault,  // the default copy cannot be read or is no usable store:
                // nothing was changed
    NotWritten, // the disk refused a step (full, read-only, an I/O error, a
                // companion in the way): the store is as it was, or (the
                // last flush failed) the copy is at its name unflushed
};

struct Result {
    Outcome outcome = Outcome::NotWritten;
    QString why; // the reason, when not restored (also logged)
};

// Whether the staged copy, at the path given, is a usable store (logs why
// not).
using CopyCheck = std::function<bool(const QString& staged)>;

// Restores `file` from `defaultCopy` as above, the staged copy judged by
// `usable`; logs what it did and why not.
Result restore(const QString& file, const QString& defaultCopy, const CopyCheck& usable);

} // namespace StoreRestore
