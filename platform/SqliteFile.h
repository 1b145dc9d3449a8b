#pragma once
// What SQLite keeps beside a database file while it writes it: the rollback
// journal "<file>-journal", the write-ahead log "<file>-wal" and its index
// "<file>-shm". They belong to the file they lie beside, and SQLite applies
// them to whatever file has that name when it next opens it: a journal or
// log left by a file that was removed or replaced would enter the file made
// in its place (its rows, or pages that make it malformed). So a database
// file is only made anew (written, copied or renamed into place, or created
// by SQLite) under a name that has none of them beside it, and the
// companions of a file that stays go with it.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace SqliteFile {

// "-journal", "-wal", "-shm".
const QStringList& companionSuffixes();

// Clears the name `file` for a database made anew, before the new file takes
// it. Whatever lies at a companion's name and is no regular file is set
// aside first (OddCompanions), never opened, followed or removed. Where a
// file of that name is there, SQLite opens and closes it then, so that a hot
// journal is rolled back into it and its write-ahead log checkpointed into
// it; where it is missing, its companions belong to no file. What is then
// left beside the name is removed and the folder synced. No connection may
// be open on `file`. False with the reason in `error` when the file there
// cannot be opened by SQLite (it is busy, or its journal cannot be rolled
// back), or a companion cannot be set aside or removed: the new file must
// then not be made.
bool clearForNew(const QString& file, QString* error);

// Removes the companions left beside a `file` that is missing; nothing is
// removed while the file is there (its hot journal rolls a cut transaction
// back). What is no regular file at a companion's name is set aside
// (OddCompanions) instead. The folder is synced after removals. False with
// the reason in `error` when one cannot be removed or set aside.
bool removeOrphanCompanions(const QString& file, QString* error);

// Removes the companions beside the name `file` whatever lies there: for a
// name under which SQLite would open no database of its own (nothing, or a
// symbolic link, whose target SQLite opens under the target's name and
// keeps its companions beside that). What is no regular file at a
// companion's name is set aside (OddCompanions) instead. The folder is
// synced after removals. False with the reason in `error` when one cannot
// be removed or set aside.
bool removeStrayCompanions(const QString& file, QString* error);

// Moves the companions of `file` beside `to`, under the same suffixes, each
// move checked; one already beside `to` is replaced. When one cannot be
// moved, those moved go back and false is returned with the reason in
// `error`: the companions stay with their database, never beside another
// file. Both folders are synced after moves. Only the companions of
// `suffixes` when given.
bool moveCompanions(const QString& file, const QString& to, QString* error,
                    const QStringList& suffixes = companionSuffixes());

// The suffixes of the companions that lie beside `file`.
QStringList companionsBeside(const QString& file);

// The name under which SQLite opens `file` (absolute, as a URI; the
// connection needs the option QSQLITE_OPEN_URI) in `mode` ("rw", "ro")
// without ever creating it: a missing file fails the opening.
QString existingUri(const QString& file, const char* mode = "rw");

// The name under which SQLite reads a file no one writes, as it is (a copy
// shipped with the installation): read only, no lock taken, no journal or
// log looked for or made beside it (QSQLITE_OPEN_URI as above).
QString readOnlyUri(const QString& file);

// What the header of the database file `file` says of its journal, read
// by offset as SQLite reads it (never through a link, never waiting on a
// FIFO or a device): Wal when it is SQLite's header with the read and write
// versions (bytes 18 and 19) 2, as SQLite writes it before a file ever has
// a write-ahead log; Rollback for anything else (versions 1, a file too
// short for a header, no database); Unread, with the reason in `why`, when
// the file cannot be opened or read.
enum class JournalMode { Rollback, Wal, Unread };
JournalMode journalModeOf(const QString& file, QString* why);

// Whether the disk gives every byte of the regular file `file`, read by
// offset to its end as SQLite reads it (a bounded piece at a time, never
// through a link or waiting): SQLite answers some reads that fail with
// "malformed", and only a file the disk reads whole can be judged damaged.
// False with the reason in `why` when it cannot be opened or a read fails.
bool readsWhole(const QString& file, QString* why);

// Whether `bytes` are a whole database file: SQLite's quick check of them
// (in memory, no file involved) finds nothing wrong and they hold a table.
// False with the reason in `why` otherwise.
bool isWholeDatabase(const QByteArray& bytes, QString* why);

} // namespace SqliteFile
