#pragma once
// Housekeeping of the log folders at start-up: the links and files glog left
// behind in the previous run are removed or archived as numbered ".txt"
// files, and both folders are kept to a fixed number of files.
//
// Every deletion stays inside the folder being tidied: a link whose target
// lies elsewhere is removed, its target is left alone.

#include <QString>

class LogArchive {
public:
    static constexpr int kMaxFiles = 50;

    // Removes the glog links of the previous run (and the files they point to,
    // except the info log) and archives or removes the remaining glog files.
    // Returns true when the previous run logged errors (an ".ERROR" link).
    static bool archivePreviousRun(const QString& logDir);

    // Highest archive number "NN_…_…_….txt" in the folder, 0 without any.
    static int highestArchiveNumber(const QString& logDir);

    // Keeps the newest `keep` archives of the log folder: files are ordered by
    // their numeric prefix (then by name), the lowest numbers go first.
    static void pruneArchives(const QString& logDir, int keep = kMaxFiles);

    // Keeps the `keep` most recently modified files of a folder.
    static void pruneOldest(const QString& dir, int keep = kMaxFiles);
};
