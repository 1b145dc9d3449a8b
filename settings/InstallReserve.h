#pragma once
// The room the installer holds on the installation's disk for the runs that
// finish an installation whose files began to move. Such a run stages and
// moves only what the first run counted and held room for (PackageStage);
// what it takes beyond that is its own: its log files (the installation's
// log folder, LogManager) and its outcome record (".update-outcome",
// InstallOutcome), and the little by which a folder may outgrow the bound
// the first run counted (FolderGrowth). On a nearly full disk those would
// take the last blocks or inodes, and the run could not stage what the
// first one had staged: the installation would stay half done for good.
//
// So the first run counts this room beside the package's, with the room of
// its own log files still to come (InstallRoom, which the check before a
// package becomes pending counts alike), and holds it before its commit begins:
// the folder "newupdate.~mm-reserve" in the installation, holding only the
// files "0" to "<kFiles - 1>", each with kFileBytes allocated
// (posix_fallocate, which writes the blocks where a file system cannot
// allocate them). Every run of the installer frees it first, before it
// opens its log files; a run that ends with a committing package still
// there holds it again, as much of it as fits, after its outcome record is
// written; a run finishing such a package holds it before its first move
// where its own count leaves room for it (so that a second cut leaves it
// too); a run that finishes leaves none. A package cannot bring the
// name (PackageNames refuses "newupdate" names at the top), the start's
// clean-ups of the installer's names pass it by (its shape is neither a
// staging folder's nor a package's), and only a folder of exactly that name
// is ever freed, and in it only files named by numbers. Where the name, or
// a name of a file in it, is taken by something else (a file, a link, a
// folder), nothing of it is removed, written or followed, nor is a file of
// more than one link written: the reserve cannot be held, and the reason
// says that the name is taken by what is not the installer's own and is to
// be removed.
//
// The figures, measured on ext4 (4 KiB blocks): one run of the installer
// takes at most 7 inodes and 4 blocks for itself, its info, warning and
// error log files (a few hundred bytes each, one block), their three links
// (their targets are short: no block) and its outcome record or the
// temporary it is written to (one block); the earlier run's log files are
// archived (the info file) or removed at its start. The reserve, 24 files
// of 8 KiB (24 inodes, 48 blocks), holds two runs of that with room to
// spare for a folder that outgrows its bound by a block or a few.

#include "platform/WriteFailure.h"

#include <QByteArray>
#include <QString>

class InstallTree;

namespace InstallReserve {

// The files the reserve holds, and what each has allocated.
constexpr int kFiles = 24;
constexpr qint64 kFileBytes = 8 * 1024;

// "newupdate.~mm-reserve".
inline QByteArray name() { return QByteArrayLiteral("newupdate.~mm-reserve"); }

struct Freed {
    int files = 0;     // files removed
    bool there = false;  // a reserve was found
    QString error;     // why it, or some of it, stays ("" when none)
};

// Frees the reserve of the installation `tree`: removes its files named by
// numbers, then the folder (a folder that holds anything else stays, with
// the reason).
Freed free(const InstallTree& tree);

struct Held {
    int files = 0;  // files it holds now
    WriteFailure failure;  // why it holds fewer than kFiles
};

// Makes the reserve of the installation `tree` (its files that are there
// are kept, the missing ones made), flushed to the disk. With `whole` it is
// all or nothing: what was made goes again when it cannot be whole;
// otherwise as many files as fit are held.
Held hold(const InstallTree& tree, bool whole);

// The line for the log of what a free or a hold did, "" when nothing.
QString told(const Freed& freed);
QString told(const Held& held);

} // namespace InstallReserve
