#include "mainwindow/OperationRecord.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

namespace OperationRecord {

namespace {

// What SQLite's answer (its extended code too) says about the file.
Outcome::Kind kindOf(const QSqlError& error)
{
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number) & 0xff;
    if (!number)
        return Outcome::Failed;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return Outcome::Held;
    return code == SQLITE_FULL ? Outcome::Full : Outcome::Failed;
}

Outcome failedAt(const char* step, const QSqlError& error)
{
    Outcome outcome;
    outcome.kind = kindOf(error);
    outcome.reason = QStringLiteral("%1 (at %2)").arg(error.text(), QLatin1String(step));
    return outcome;
}

// The connection's busy time-out set to `ms` while this lives, then given
// back; nothing changes for `ms` below 0.
class BusyTimeOut {
public:
    BusyTimeOut(const QSqlDatabase& db, int ms) : db_(db)
    {
        QSqlQuery q(db_);
        if (ms >= 0 && q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next()) {
            const int own = q.value(0).toInt();
            q.finish();
            if (q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms)))
                own_ = own;
        }
    }
    ~BusyTimeOut()
    {
        if (own_ >= 0)
            QSqlQuery(db_).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(own_));
    }
    BusyTimeOut(const BusyTimeOut&) = delete;
    BusyTimeOut& operator=(const BusyTimeOut&) = delete;

private:
    QSqlDatabase db_;
    int own_ = -1;
};

// Prepares the insert of a row. The preparation reads the schema where the
// connection has not read it yet: a held file answers busy here already.
Outcome prepareInsert(QSqlQuery& insert)
{
    if (!insert.prepare(QStringLiteral("INSERT INTO RECORD (recordtime, recordpassword, remarks) VALUES (?, ?, ?)")))
        return failedAt("the preparation of the insert", insert.lastError());
    return Outcome();
}

Outcome insertOne(QSqlQuery& insert, const Line& line)
{
    insert.bindValue(0, line.time);
    insert.bindValue(1, line.level);
    insert.bindValue(2, line.remark.isNull() ? QStringLiteral("") : line.remark);
    return insert.exec() ? Outcome() : failedAt("an insert", insert.lastError());
}

} // namespace

Outcome writeLines(QSqlDatabase& db, const QVector<Line>& lines, int busyMs)
{
    if (lines.isEmpty())
        return Outcome();
    const BusyTimeOut timeOut(db, busyMs);
    QSqlQuery insert(db);
    Outcome outcome = prepareInsert(insert);
    if (outcome.kind != Outcome::Written)
        return outcome;
    // The write lock first, so that a held file is answered before any row.
    QSqlQuery control(db);
    if (!control.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failedAt("the start of the transaction", control.lastError());
    for (const Line& line : lines) {
        outcome = insertOne(insert, line);
        if (outcome.kind != Outcome::Written)
            break;
    }
    insert.finish();
    if (outcome.kind == Outcome::Written && !control.exec(QStringLiteral("COMMIT")))
        outcome = failedAt("the commit", control.lastError());
    // SQLite may have rolled a failed transaction back itself already.
    if (outcome.kind != Outcome::Written)
        control.exec(QStringLiteral("ROLLBACK"));
    return outcome;
}

bool clearLines(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("DELETE FROM RECORD"))) {
        qCritical().noquote() << "operation record not cleared:" << q.lastError().text();
        return false;
    }
    return true;
}

} // namespace OperationRecord
