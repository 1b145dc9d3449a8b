#pragma once
// Before a store is handed to SQLite where something may lie beside it (the
// start's check of PARAM.db, RECORD.db and SN.db; a file the installer or a
// restore replaces, SqliteFile::clearForNew): what lies at the name of one
// of its companions ("-journal", "-wal", "-shm") and is no regular file (a
// folder, a symbolic link, dangling or not, a FIFO, a device, a socket) is
// no journal or log of SQLite's. SQLite would fail on it ("disk I/O error",
// which the check would read as damage of a sound store, and an install
// could never finish), follow it (a journal read or written elsewhere) or
// wait for ever on it (a FIFO it opens as a hot journal). It is renamed
// aside beside the store as "<companion>.damaged" ("-2", "-3", ...): the
// entry itself, never followed, opened or removed, with the reason in the
// log and the folder flushed. A regular file there is left to SQLite.

#include <QString>

namespace OddCompanions {

// Sets aside the odd companions of `store` as above. False with the reason
// in `why` when one cannot be looked at or moved, or the folder cannot be
// flushed: the store cannot be judged or replaced then.
bool setAside(const QString& store, QString* why);

// A regular "-wal" beside a store is the store's own write-ahead log only
// while the store's header says it is in write-ahead-log mode: SQLite
// writes that into the header before the file ever has a log, and takes
// the log into the file and removes it before it writes the header back to
// rollback mode. Beside a store in rollback mode (or a file that is no
// database) it is another database's log, left or put there. SQLite would
// take it in all the same at the next open (a log's frames are checked
// against the log alone), read that database's pages in place of the
// store's and write them over the store at the close. So before the store
// is opened such a log is renamed aside as "<store>-wal.damaged" ("-2",
// "-3", ...), the reason in the log and the folder flushed; an index
// ("-shm") beside it stays, SQLite reads none without its log.
enum class Log {
    Own,      // no regular "-wal" there, or the store is in write-ahead-log mode
    SetAside, // another database's log was set aside
    Unread,   // the store's header or the log's entry cannot be read: nothing moved
    NotMoved, // the disk refused the rename or the folder's flush
};
Log setAsideForeignLog(const QString& store, QString* why);

} // namespace OddCompanions
