#pragma once
// How the day stores of the records (the hourly statistics, the temperature
// history) keep their journal while the store's one connection holds the
// day's file, and after.
//
// Held: exclusive locking, set before anything of the file is read, then a
// write-ahead log. A commit appends to the log (one flush with synchronous
// FULL, none with NORMAL), and the log's index lives in the connection's own
// memory. SQLite's shared index, "<file>-shm", is never made or mapped: it
// is grown by writing one byte at the end of each 4 KiB page of the mapping,
// which on a file system of smaller blocks (ext4 of 1 KiB blocks) leaves the
// rest of the page a hole, and the first write into that hole through the
// mapping ends the process with SIGBUS when the full disk cannot back it. No
// other connection opens the file while it is held.
//
// Let go: the file goes back to a rollback journal, the log taken into it,
// so that the file alone holds the day and whoever opens it next (the
// roll-over, a reader of the archive, the next holder) needs no log or
// index. A file that an earlier version left in WAL mode, with or without
// its log, is taken up by the next holder, with the index in memory.

#include <QSqlDatabase>
#include <QString>

namespace StoreJournal {

// On a connection just opened: exclusive locking and the given synchronous
// mode ("FULL", "NORMAL"). Nothing of the file is read yet. False with the
// reason in `error` when the locking cannot be set: the file must then not
// be read or written through the connection.
bool hold(QSqlDatabase& db, const char* synchronous, QString* error);

// On a held connection: commits go through the write-ahead log from now on.
// False with the reason in `error` when the log cannot be begun (a full disk
// refuses the change of the file's header): commits then go through a
// rollback journal, which is as sound and only costs more flushes; the
// caller tries again later.
bool useLog(QSqlDatabase& db, QString* error);

// Before a held connection on `file` closes: back to a rollback journal,
// the log taken into the file and removed, and a "-shm" index that an
// earlier version left beside the file (a regular file, of no connection
// now: this one holds the file alone) removed too. False with the reason in
// `error` when the log cannot be taken in (the disk is full): it stays
// beside the file, whose next holder takes it in.
bool letGo(QSqlDatabase& db, const QString& file, QString* error);

} // namespace StoreJournal
