#pragma once
// Rows of the operation record: table RECORD(recordtime, recordpassword,
// remarks) of RECORD.db, one row per operator action or alarm. Values are
// bound, so they reach the columns unchanged whatever characters they hold.

#include <QSqlDatabase>
#include <QString>

namespace OperationRecord {
// Appends one row; false (logged) when it could not be written.
bool insertLine(QSqlDatabase& db, const QString& time, const QString& level, const QString& remark);
// Deletes every row of the day; false (logged) on failure.
bool clearLines(QSqlDatabase& db);
}
