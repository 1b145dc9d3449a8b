#pragma once
// The three databases the main window opens at start-up (PARAM.db, RECORD.db,
// SN.db): the check that a file is there, whole, and holds its table, the
// restore of a missing or damaged file from its default copy, the
// connections (which never create a missing file), and the reboot marker
// that allows one reboot for a restore and no more.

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

// What the start finds of a database file: usable (it exists, passes
// SQLite's quick check and holds its table), unusable (missing, damaged,
// without its table: restored from its default copy), or in use (another
// process holds it past the busy time-out, so it could not be checked: it
// is not damage, and the file is never replaced for it).
enum class Check { Usable, Unusable, InUse };

// How `file` with its table `table` is found; why it is not usable is
// logged. Nothing is created; an interrupted transaction is rolled back.
Check check(const QString& file, const QString& table);

// True when check() finds `file` usable.
bool isUsable(const QString& file, const QString& table);

// Puts a copy of the default in place of the file. A damaged file that is
// there is kept beside it as "<file>.damaged" (or "-2", "-3", ...), with its
// "-journal", "-wal" and "-shm"; such files left beside a missing file are
// removed. The copy never gets its name beside a companion of another file.
// The file is only replaced once the copy is complete; false (logged) when
// the default is missing or cannot be copied, or a companion can neither move
// nor go: the file then stays as it was.
bool restore(const DatabaseFile& db);

// Adds (or re-uses) the connection and opens it read-write with a busy
// time-out. A missing file is not created: the open then fails (logged).
QSqlDatabase open(const QString& connection, const QString& file);

// The reboot marker: present once a restore reboot was asked for. Its line
// names the files restored and those that could not be.
bool rebootAlreadyTried();
bool markReboot(const QStringList& restored, const QStringList& notRestored = QStringList());
void clearRebootMarker();

} // namespace StartupDatabases
