#pragma once
// The files of a day's end: the operation record RECORD.db is archived under
// the day's date in the record folder, the temperature history with it, and
// only then does "time.txt" move on to the new day. Each archive is
// journalled (DatabaseArchive), so a kill at any step leaves each store with
// its old day or its new one, and the next check completes the rest.

#include <QString>

namespace RecordDay {

extern const char* const kRecordFile;     // "RECORD.db"
extern const char* const kRecordTemplate; // "RECORDNULL.db"
extern const char* const kDateFile;       // "time.txt"

// The connection on RECORD.db must be closed. False (logged) when the record
// could not be archived: nothing moved on, the day is tried again.
bool close(const QString& recordFolder, const QString& day, const QString& today);

} // namespace RecordDay
