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

    // The whole tidying at a start: both folders made when missing, the
    // previous run archived, both folders pruned.
    static void tidyAtStart(const QString& logDir, const QString& stdoutDir);

    // Archives or removes the glog files of the previous run (the files the
    // links point to are removed, except the info log), then removes the
    // glog links. Returns true when the previous run logged errors (an
    // ".ERROR" link). The ".ERROR" link goes only once the run's files have
    // their archived names, so an archive cut short at any point still files
    // the run as ERROR at the next start.
    static bool archivePreviousRun(const QString& logDir);

    // Highest archive number "NN_…_…_….txt" in the folder, 0 without any.
    static int highestArchiveNumber(const QString& logDir);

    // Keeps the newest `keep` archives of the log folder: files are ordered by
    // their numeric prefix (then by name), the lowest numbers go first.
    static void pruneArchives(const QString& logDir, int keep = kMaxFiles);

    // Keeps the `keep` most recently modified files of a folder.
    static void pruneOldest(const QString& dir, int keep = kMaxFiles);
};
