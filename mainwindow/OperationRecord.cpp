#include "mainwindow/OperationRecord.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace OperationRecord {

bool insertLine(QSqlDatabase& db, const QString& time, const QString& level, const QString& remark)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO RECORD (recordtime, recordpassword, remarks) VALUES (?, ?, ?)"));
    q.addBindValue(time);
    q.addBindValue(level);
    q.addBindValue(remark.isNull() ? QStringLiteral("") : remark);
    if (!q.exec()) {
        qCritical().noquote() << "operation record not written:" << q.lastError().text();
        return false;
    }
    return true;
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
