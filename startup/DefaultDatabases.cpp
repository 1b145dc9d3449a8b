#include "startup/DefaultDatabases.h"

#include "DefaultDatabasesSql.h"
#include "platform/LeftoverFiles.h"
#include "platform/SmallFile.h"
#include "platform/SqliteFile.h"
#include "platform/TemporaryName.h"

#include <QAtomicInt>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Statements of an SQL text: split at semicolons outside quoted text, lines
// starting with "--" dropped.
QStringList statements(const QString& sql)
{
    QString text;
    for (const QString& line : sql.split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            text += line + QLatin1Char('\n');
    }
    QStringList out;
    QString current;
    bool quoted = false;
    for (QChar c : text) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (c == QLatin1Char(';') && !quoted) {
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

// A failure of a database write: into `error` when given, else the log.
void report(QString* error, const QString& why)
{
    if (error)
        *error = why;
    else
        qCritical().noquote() << why;
}

bool runScript(const QString& file, const QString& sql, QString* error)
{
    static QAtomicInt counter;
    const QString connection = QStringLiteral("mm_default_db_%1").arg(counter.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        if (!db.open()) {
            report(error, QStringLiteral("%1 cannot be created: %2").arg(file, db.lastError().text()));
        } else {
            ok = db.transaction();
            if (!ok)
                report(error, QStringLiteral("%1 cannot be written: %2").arg(file, db.lastError().text()));
            QSqlQuery q(db);
            for (const QString& stmt : statements(sql)) {
                if (!ok)
                    break;
                if (!q.exec(stmt)) {
                    report(error,
                           QStringLiteral("%1: statement failed: %2 (%3)").arg(file, q.lastError().text(), stmt));
                    ok = false;
                }
            }
            q.finish();
            if (ok && !db.commit()) {
                report(error, QStringLiteral("%1 cannot be written: %2").arg(file, db.lastError().text()));
                ok = false;
            }
            if (!ok)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// A temporary database and the companions SQLite made beside it.
void removeTemporary(const QByteArray& tmp)
{
    QFile::remove(QFile::decodeName(tmp));
    for (const QString& companion : SqliteFile::companionSuffixes())
        QFile::remove(QFile::decodeName(tmp) + companion);
}

// What an earlier write of the database `info` cut short left beside it: its
// temporary (TemporaryName; before, "<file>.tmp-<pid>-<n>", a shape no copy
// of a person has either) and that temporary's SQLite companions.
void removeLeftovers(const QFileInfo& info)
{
    const QString name = QRegularExpression::escape(info.fileName());
    const QRegularExpression leftover(QStringLiteral("^(%1|%2)(%3)?$")
                                          .arg(TemporaryName::expression(name),
                                               name + QStringLiteral("\\.tmp-\\d+-\\d+"),
                                               SqliteFile::companionSuffixes().join('|')));
    LeftoverFiles::remove(info.absolutePath(), leftover, QStringLiteral("database copy"));
}

// Builds the database next to `path` and moves it into place, so that `path`
// holds either its previous content or the complete new database, and never
// what a journal or write-ahead log beside `path` holds: those of a missing
// file go, those of a file there are taken back into it, before the rename.
bool writeDatabase(const QString& path, const QString& sql, QString* error = nullptr)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        report(error, QStringLiteral("cannot create the folder of %1").arg(path));
        return false;
    }
    removeLeftovers(info);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray tmp;
    do
        tmp = TemporaryName::beside(target);
    while (QFileInfo::exists(QFile::decodeName(tmp)));
    if (!runScript(QFile::decodeName(tmp), sql, error)) {
        removeTemporary(tmp);
        return false;
    }
    QString why;
    if (!SqliteFile::clearForNew(path, &why)) {
        report(error, QStringLiteral("the new database cannot be moved to %1: %2").arg(path, why));
        removeTemporary(tmp);
        return false;
    }
    if (std::rename(tmp.constData(), target.constData()) != 0) {
        report(error, QStringLiteral("cannot move the new database to %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        removeTemporary(tmp);
        return false;
    }
    SmallFile::syncFolder(info.absolutePath());
    return true;
}

} // namespace

namespace DefaultDatabases {

bool writeFromSql(const QString& path, const QString& sql, QString* error)
{
    return writeDatabase(path, sql, error);
}

bool writeParamDb(const QString& path)
{
    // The parameter rows and the empty region tables of the eight cameras.
    return writeDatabase(path, QString::fromUtf8(kParamSql) + QLatin1Char('\n') + QString::fromUtf8(kCammerSql));
}

bool writeSnDb(const QString& path)
{
    return writeDatabase(path, QString::fromUtf8(kSnSql));
}

bool writeRecordNullDb(const QString& path)
{
    return writeDatabase(path, QString::fromUtf8(kRecordNullSql));
}

bool writeResStatisticsNullDb(const QString& path)
{
    return writeDatabase(path, QString::fromUtf8(kResStatisticsNullSql));
}

} // namespace DefaultDatabases
