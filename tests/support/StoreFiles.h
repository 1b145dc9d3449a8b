#pragma once
// Files of a test's installation: written and read whole, and one column of
// an SQLite query on a store that must pass SQLite's integrity check.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace StoreFiles {

// Writes `data` to `path`, making its parent folders.
bool writeFile(const QString& path, const QByteArray& data);
// A whole BMP picture (8-bit grey, 16 pixels wide, as many rows as it takes)
// whose pixels hold `tag`: different tags give different files.
QByteArray picture(const QByteArray& tag);
// A whole parameter database as PARAM.db holds one: the table "sysparam"
// with the row ("mould", `tag`), and a region table "cammer1" with a few
// rows. The same bytes for the same tag.
QByteArray parameters(const QByteArray& tag);
// The whole file, empty when it cannot be read.
QByteArray readFile(const QString& path);
// The first column of every row of `sql` in the database `file`, read only,
// after the file passed SQLite's integrity check; {"<unusable>"} when it is
// missing, does not open or fails the check. A store the program holds is
// read through its connection (holdingConnection).
QStringList column(const QString& file, const QString& sql);

// Begins a change of the database `db` is open on, as a writer has one under
// way when a kill cuts it: every row of `table` deleted and more added than
// SQLite's page cache holds, so that part of the change is written into the
// file and the pages it replaced lie in its "-journal", flushed, ready to be
// rolled back. The change stays open. False when it cannot be begun.
bool beginSpilledChange(QSqlDatabase& db, const QString& table);

// Writes a database to `path` (table "t", 20 rows) with, beside it, the hot
// journal a writer killed half-way through a change of every row leaves
// (taken while the change is under way, which the writer then rolls back).
// SQLite rolls the journal back when it next opens `path` read-write.
bool writeWithHotJournal(const QString& path);

// Gives the database at `path` the hot journal a writer killed half-way
// through a change of `table` leaves beside it (as writeWithHotJournal, on
// the file that is there): the file holds part of the change, the journal
// the pages it replaced. False when it cannot be made.
bool giveHotJournal(const QString& path, const QString& table);

// Gives the database at `path` a write-ahead log that holds the change
// `statements` make, committed and not yet checkpointed, with its index, as
// a writer killed after its commit leaves them; the file itself as it was
// (in write-ahead mode). False when it cannot be made.
bool giveCommittedLog(const QString& path, const QStringList& statements);

// Lays beside the database at `path` the write-ahead log ("-wal", no index)
// of another database: a copy of `other` in write-ahead-log mode with the
// change `statements` make committed and not yet taken into it, as a writer
// killed after its commit leaves it. The copy itself goes. False when it
// cannot be made.
bool giveForeignLog(const QString& path, const QString& other, const QStringList& statements);

// What keeps `file` from being one database file with a rollback journal
// and nothing of SQLite's beside it (no "-journal", "-wal" or "-shm"), as
// a store leaves its file when it lets go of it: "" when nothing does.
QString notOneFile(const QString& file);

// column(), on the database as the next writer finds it: opened read-write
// once before (a hot journal rolled back, a write-ahead log taken in).
QStringList columnAsOpened(const QString& file, const QString& sql);

} // namespace StoreFiles
