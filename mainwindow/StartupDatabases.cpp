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

// What SQLite's quick check of the database `db` is open on finds wrong
// (its first lines, or why it could not run), "" when nothing: every page
// of every table and index read, their structure and records checked.
QString quickCheck(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check(%1)").arg(kCheckLines)))
        return QStringLiteral("quick_check fails: %1").arg(q.lastError().text());
    QStringList found;
    while (q.next()) {
        const QString line = q.value(0).toString().simplified();
        if (line != QLatin1String("ok"))
            found << line;
    }
    if (q.lastError().isValid())
        found << q.lastError().text();
    return found.isEmpty() ? QString() : QStringLiteral("quick_check: %1").arg(found.join(QStringLiteral("; ")));
}

} // namespace

bool isUsable(const QString& file, const QString& table)
{
    if (!QFileInfo(file).isFile())
        return false;
    static int serial = 0;
    const QString name = QStringLiteral("startup-check-%1").arg(++serial);
    bool usable = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(kOptions);
        // Read-write, so that a transaction a crash left behind is rolled back
        // rather than taken for damage; the file is never created.
        db.setDatabaseName(SqliteFile::existingUri(file));
        if (db.open()) {
            const QString damage = quickCheck(db);
            if (!damage.isEmpty()) {
                qCritical().noquote() << QStringLiteral("%1 is damaged: %2").arg(file, damage);
            } else {
                usable = db.tables().contains(table);
                if (!usable)
                    qCritical().noquote() << QStringLiteral("%1 holds no table %2").arg(file, table);
            }
            db.close();
        } else {
            qCritical().noquote() << QStringLiteral("%1 cannot be opened: %2").arg(file, db.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return usable;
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
