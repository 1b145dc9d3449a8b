#pragma once
// The three databases the main window opens at start-up (PARAM.db, RECORD.db,
// SN.db): the check that a file is there, whole, and holds its table, the
// restore of a missing or damaged file from its default copy, the
// connections (which never create a missing file), and the reboot marker
// that allows one reboot for a restore and no more.

#include "mainwindow/StoreRestore.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct DatabaseFile {
    const char* connection;  // Qt SQL connection name
    const char* file;        // in the installation folder
    const char* table;       // the table it must hold
    const char* defaultCopy; // restored from here
    int textId;              // message shown when it is missing
    bool englishText;        // the message is taken from the English column
};

namespace StartupDatabases {

extern const DatabaseFile kParam;   // "dbIn", PARAM.db, sysparam, ./paraGroup/default/PARAM.db, text 160
extern const DatabaseFile kRecord;  // "dbRecord", RECORD.db, RECORD, RECORDNULL.db, text 135
extern const DatabaseFile kSerial;  // "dbT", SN.db, sysparam, ./paraGroup/default/SN.db, text 160

// The marker written before the restore reboot: "restore_reboot.txt".
extern const char* const kRebootMarker;

// What the start finds of a database file: usable (a regular file at its
// name that passes SQLite's quick check and holds its table), unusable
// (missing, a link, no regular file, damaged, without its table: SQLite
// read its bytes and found them wrong; restored from its default copy), in
// use (another process holds it, so that a statement of the check got
// SQLite's busy or locked answer past the busy time-out), or unreadable
// (every look failed to read, open or look at it: an I/O error, a
// permission, no memory). Neither of the last two is damage, and the file
// is never replaced for them.
enum class Check { Usable, Unusable, InUse, Unreadable };

// How `file` with its table `table` is found. A look that fails to read or
// open it is made again after a short pause, three looks in all; so is one
// that SQLite finds damaged where the disk then fails to read the file to its
// end (SQLite answers a read that fails with "malformed" at some steps); why
// it is not usable is logged, and each statement that passed. Before SQLite opens
// it, a "-wal" beside a file whose header says it is in rollback mode (no
// log of its own) is set aside (OddCompanions::setAsideForeignLog); SQLite
// then writes nothing into it but the rollback of its own hot journal.
// Nothing is created.
Check check(const QString& file, const QString& table);

// True when check() finds `file` usable.
bool isUsable(const QString& file, const QString& table);

// How the staged copy of a store's default copy at `copy` is found, as
// check() finds a store (the same statements and looks), read as it is
// without lock or companions; `label` names it in the log.
Check checkCopy(const QString& copy, const QString& label, const QString& table);

// Puts the default copy in place of the file, the old one kept beside it as
// "<file>.damaged" (or "-2", "-3", ...) with its "-journal", "-wal" and
// "-shm" (StoreRestore: the name holds the old file or the whole copy at
// every instant, a link at it is set aside and never followed). Restored,
// NoDefault (the default copy cannot be read, or its staged copy is no
// usable store by checkCopy: nothing at the name moves) or NotWritten (the
// disk refused a step: the store stays as it was); logged.
using Restore = StoreRestore::Outcome;
Restore restore(const DatabaseFile& db);

// Adds (or re-uses) the connection and opens it read-write with a busy
// time-out. A missing file is not created: the open then fails (logged); a
// link at the name is not followed: it is not opened (logged).
QSqlDatabase open(const QString& connection, const QString& file);

// Opens the connection of the store `store` as open() does. An opening that
// fails on the regular file there (its header cannot be read, a permission,
// no memory) is tried again after a short pause, three tries in all; a
// missing file or a link is not. The connection is open when it could be.
QSqlDatabase openStore(const DatabaseFile& store);

// The reboot marker: present once a restore reboot was asked for. Its line
// names the files restored and those that could not be. markReboot writes it
// whole and flushed (StagedFile, whatever lies at its name replaced); false
// with the reason in `error` when it is not on the disk: no reboot may then
// be asked for, or every start would ask again. A marker renamed into place
// whose folder's flush failed is removed again (and that flushed), so that
// the next start does not take a reboot as made; `error` tells when that
// cannot be done.
bool rebootAlreadyTried();
bool markReboot(const QStringList& restored, const QStringList& notRestored = QStringList(),
                QString* error = nullptr);
void clearRebootMarker();

} // namespace StartupDatabases
