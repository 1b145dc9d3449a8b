#include "mainwindow/StartupDatabases.h"

#include "mainwindow/RecordFiles.h"
#include "platform/Clock.h"
#include "platform/SmallFile.h"
#include "platform/SqliteFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace StartupDatabases {

const DatabaseFile kParam{"dbIn", "PARAM.db", "sysparam", "./paraGroup/default/PARAM.db", 160, true};
const DatabaseFile kRecord{"dbRecord", "RECORD.db", "RECORD", "RECORDNULL.db", 135, true};
const DatabaseFile kSerial{"dbT", "SN.db", "sysparam", "./paraGroup/default/SN.db", 160, false};

const char* const kRebootMarker = "restore_reboot.txt";

namespace {

const QString kOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_URI");

// The first lines SQLite's quick check finds wrong with a database.
constexpr int kCheckLines = 5;

// SQLite's answers for a database another connection holds: the file is
// in use, not damaged.
bool inUse(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");  // SQLITE_BUSY, SQLITE_LOCKED
}

// What SQLite's quick check of the database `db` is open on finds wrong
// (its first lines, or why it could not run), "" when nothing: every page
// of every table and index read, their structure and records checked.
// `busy` tells a check that could not run because another connection holds
// the file.
QString quickCheck(const QSqlDatabase& db, bool* busy)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check(%1)").arg(kCheckLines))) {
        *busy = inUse(q.lastError());
        return QStringLiteral("quick_check fails: %1").arg(q.lastError().text());
    }
    QStringList found;
    while (q.next()) {
        const QString line = q.value(0).toString().simplified();
        if (line != QLatin1String("ok"))
            found << line;
    }
    if (q.lastError().isValid()) {
        *busy = inUse(q.lastError());
        found << q.lastError().text();
    }
    return found.isEmpty() ? QString() : QStringLiteral("quick_check: %1").arg(found.join(QStringLiteral("; ")));
}

} // namespace

Check check(const QString& file, const QString& table)
{
    if (!QFileInfo(file).isFile())
        return Check::Unusable;
    static int serial = 0;
    const QString name = QStringLiteral("startup-check-%1").arg(++serial);
    Check found = Check::Unusable;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(kOptions);
        // Read-write, so that a transaction a crash left behind is rolled back
        // rather than taken for damage; the file is never created.
        db.setDatabaseName(SqliteFile::existingUri(file));
        if (db.open()) {
            bool busy = false;
            const QString damage = quickCheck(db, &busy);
            if (busy) {
                found = Check::InUse;
                qCritical().noquote() << QStringLiteral("%1 is held by another process and cannot be checked: %2")
                                             .arg(file, damage);
            } else if (!damage.isEmpty()) {
                qCritical().noquote() << QStringLiteral("%1 is damaged: %2").arg(file, damage);
            } else if (db.tables().contains(table)) {
                found = Check::Usable;
            } else {
                qCritical().noquote() << QStringLiteral("%1 holds no table %2").arg(file, table);
            }
            db.close();
        } else {
            qCritical().noquote() << QStringLiteral("%1 cannot be opened: %2").arg(file, db.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}

bool isUsable(const QString& file, const QString& table)
{
    return check(file, table) == Check::Usable;
}

bool restore(const DatabaseFile& db)
{
    const QString file = QLatin1String(db.file);
    const QString source = QLatin1String(db.defaultCopy);
    QFile defaults(source);
    if (!defaults.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("%1 cannot be restored: its default copy %2 cannot be read (%3)")
                                     .arg(file, source, defaults.errorString());
        return false;
    }
    const QByteArray content = defaults.readAll();
    QString error;
    if (QFileInfo::exists(file)) {
        // The damaged file goes aside with its journal or write-ahead log,
        // which must never be applied to the fresh copy.
        const QString kept = RecordFiles::freeName(file + QStringLiteral(".damaged"), QString());
        if (!QFile::rename(file, kept)) {
            qCritical().noquote() << QStringLiteral("%1 cannot be restored: the damaged file cannot be moved to %2")
                                         .arg(file, kept);
            return false;
        }
        if (!SqliteFile::moveCompanions(file, kept, &error)) {
            if (!QFile::rename(kept, file))
                qCritical().noquote() << QStringLiteral("%1 cannot be moved back to %2").arg(kept, file);
            qCritical().noquote() << QStringLiteral("%1 cannot be restored: %2").arg(file, error);
            return false;
        }
        qWarning().noquote() << QStringLiteral("the damaged %1 is kept as %2").arg(file, kept);
    }
    // Companions without their database (it was moved aside by a restore cut
    // short, or removed) belong to no file: they go before the copy has its name.
    if (!SqliteFile::clearForNew(file, &error)) {
        qCritical().noquote() << QStringLiteral("%1 cannot be restored: %2").arg(file, error);
        return false;
    }
    if (!SmallFile::write(file, content))
        return false;
    qWarning().noquote() << QStringLiteral("%1 restored from %2").arg(file, source);
    return true;
}

QSqlDatabase open(const QString& connection, const QString& file)
{
    QSqlDatabase db = QSqlDatabase::contains(connection)
                          ? QSqlDatabase::database(connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (db.isOpen())
        db.close();
    db.setConnectOptions(kOptions);
    db.setDatabaseName(SqliteFile::existingUri(file));
    if (!db.open())
        qCritical().noquote() << QStringLiteral("%1 cannot be opened: %2").arg(file, db.lastError().text());
    return db;
}

bool rebootAlreadyTried()
{
    return QFileInfo::exists(QLatin1String(kRebootMarker));
}

bool markReboot(const QStringList& restored, const QStringList& notRestored)
{
    // The marker tells what was put back and what could not be.
    QString line = Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    line += restored.isEmpty() ? QStringLiteral(" nothing restored")
                               : QStringLiteral(" restored %1").arg(restored.join(QLatin1Char(' ')));
    if (!notRestored.isEmpty())
        line += QStringLiteral("; not restored %1").arg(notRestored.join(QLatin1Char(' ')));
    line += QLatin1Char('\n');
    return SmallFile::write(QLatin1String(kRebootMarker), line.toUtf8());
}

void clearRebootMarker()
{
    if (rebootAlreadyTried() && !QFile::remove(QLatin1String(kRebootMarker)))
        qWarning() << "the restore reboot marker cannot be removed";
}

} // namespace StartupDatabases
