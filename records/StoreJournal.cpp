#include "records/StoreJournal.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace StoreJournal {

namespace {

// Runs a pragma that answers with one word: whether it answered `want`,
// else the reason in `error`.
bool answers(QSqlDatabase& db, const QString& pragma, const char* want, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(pragma)) {
        *error = QStringLiteral("%1 failed: %2").arg(pragma, q.lastError().text());
        return false;
    }
    const QString got = q.next() ? q.value(0).toString() : QString();
    // A refused change can run without an SQL error and answer with the mode still in force, so
    // "delete" in reply to a request for WAL gives false, as does an answer with no row.
    if (got.compare(QLatin1String(want), Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("%1 left the file in mode \"%2\"").arg(pragma, got);
        return false;
    }
    return true;
}

} // namespace

bool hold(QSqlDatabase& db, const char* synchronous, QString* error)
{
    if (!answers(db, QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"), "exclusive", error))
        return false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA synchronous=%1").arg(QLatin1String(synchronous)))) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

bool useLog(QSqlDatabase& db, QString* error)
{
    return answers(db, QStringLiteral("PRAGMA journal_mode=WAL"), "wal", error);
}

bool letGo(QSqlDatabase& db, const QString& file, QString* error)
{
    if (!answers(db, QStringLiteral("PRAGMA journal_mode=DELETE"), "delete", error))
        return false;
    const QString index = file + QStringLiteral("-shm");
    // A failed removal is only logged: the file has left WAL mode by now and needs no index.
    if (QFileInfo(index).isFile() && !QFileInfo(index).isSymLink() && !QFile::remove(index))
        qWarning().noquote() << "the index" << index << "that an earlier version left cannot be removed";
    return true;
}

} // namespace StoreJournal
