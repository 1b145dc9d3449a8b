#pragma once
// The files of an update package that land where a store lies: a name
// beside which SQLite's "-journal", "-wal" or "-shm" lie (SqliteFile).
// SQLite applies those to whatever file has the name when it next opens it:
// a hot journal would roll the old file's pages into the package's file (a
// malformed database), a write-ahead log would put the old file's rows in
// place of the package's. So a name is cleared before a file of the package
// lands there, as a database made anew is (SqliteFile::clearForNew): where
// a regular file lies there, SQLite opens and closes it, which rolls a hot
// journal back into it and checkpoints its write-ahead log into it, and
// what is then left beside it is removed; beside a name where no regular
// file lies (nothing, or a link, whose target SQLite opens under the
// target's name) the companions belong to no database and are removed. The
// folder is flushed after removals.
//
// A package brings no companion of its own: its database comes whole by
// itself (PackageNames refuses a journal or log, with its file or without).
//
// A cut leaves at each point the old file whole: with its companions
// (SQLite's roll-back and checkpoint keep the journal or log until the file
// holds what it brought), settled with some of them or none, or replaced by
// the new file without any. The next run clears what is left the same way
// before the file lands again.

#include "settings/InstallTree.h"

#include <QString>

class StoreLanding {
public:
    // For the files that land in the folder open as `dir`.
    explicit StoreLanding(int dir);

    // Clears the name of `item` before it lands there. False with the
    // reason in `error` when the file there cannot be settled or a
    // companion cannot be removed: the item must not land then.
    bool clear(const InstallItem& item, QString* error);

private:
    int dir_;
};
