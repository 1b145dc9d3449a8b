#pragma once
// Rows of the operation record: table RECORD(recordtime, recordpassword,
// remarks) of RECORD.db, one row per operator action or alarm. Values are
// bound, so they reach the columns unchanged whatever characters they hold.

#include <QSqlDatabase>
#include <QString>
#include <QVector>

namespace OperationRecord {

// One row as it is written.
struct Line {
    QString time;   // "hh.mm.ss"
    QString level;  // the login level's text
    QString remark;
};

// What a write came to: written, or why not. Held is SQLite's busy or
// locked answer (another connection holds the file past the busy
// time-out), Full its answer that the disk is full; anything else Failed.
struct Outcome {
    enum Kind { Written, Held, Full, Failed };
    Kind kind = Written;
    QString reason; // SQLite's words and the step that gave them
};

// Writes `lines` in their order in one transaction: all of them, or none.
// Each step's answer is looked at, the insert's preparation too (it reads
// the schema, so a held file answers busy there already). With `busyMs` of
// 0 or more the connection waits at most that long for another's lock
// during the write, and gets its own time-out back afterwards; below 0 it
// waits its own time-out. Not inside a transaction of the caller's.
// Nothing is logged.
Outcome writeLines(QSqlDatabase& db, const QVector<Line>& lines, int busyMs);

// Deletes every row of the day; false (logged) on failure.
bool clearLines(QSqlDatabase& db);

} // namespace OperationRecord
