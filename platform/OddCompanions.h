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

} // namespace OddCompanions
