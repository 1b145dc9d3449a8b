#include "mainwindow/StartupDatabases.h"

#include "platform/Clock.h"
#include "platform/SmallFile.h"
#include "platform/SqliteFile.h"
#include "platform/StagedFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace StartupDatabases {

const DatabaseFile kParam{"dbIn", "PARAM.db", "sysparam", "./paraGroup/default/PARAM.db", 160, true};
const DatabaseFile kRecord{"dbRecord", "RECORD.db", "RECORD", "RECORDNULL.db", 135, true};
const DatabaseFile kSerial{"dbT", "SN.db", "sysparam", "./paraGroup/default/SN.db", 160, false};

const char* const kRebootMarker = "restore_reboot.txt";

namespace {

const QString kOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_URI");

// The first lines SQLite's quick check finds wrong with a database.
constexpr int kCheckLines = 5;

// What one statement of the check answered: its rows (first column), or
// that another connection holds the file, or another failure.
struct Answer {
    enum Kind { Rows, Held, Failed } kind = Rows;
    QStringList rows;
    QString error;
};

// SQLite's busy or locked answer (SQLITE_BUSY, SQLITE_LOCKED, and their
// extended codes): another connection holds the file; it is not damaged.
bool heldBy(const QSqlError& error)
{
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number);
    return number && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

// Every statement of the check runs here, and only here: whatever SQLite
// answers at its preparation, its execution or any of its steps is
// classified, so that a busy or locked answer is never read as an empty
// result (a missing table) or as damage.
Answer ask(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    Answer answer;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const auto failed = [&answer](const QSqlError& error) {
        answer.kind = heldBy(error) ? Answer::Held : Answer::Failed;
        answer.error = error.text();
        answer.rows.clear();
        return answer;
    };
    if (!q.prepare(sql))
        return failed(q.lastError());
    for (const QVariant& value : values)
        q.addBindValue(value);
    if (!q.exec())
        return failed(q.lastError());
    while (q.next())
        answer.rows << q.value(0).toString().simplified();
    if (q.lastError().isValid())
        return failed(q.lastError());
    q.finish();
    return answer;
}

// A statement of the check, and what its rows must be: judge() gives why
// they show the store unusable, "" when they do not.
struct Statement {
    const char* what;   // its name in the log
    const char* passed; // logged when it passes
    QString sql;
    QVariantList values;
    std::function<QString(const QStringList& rows)> judge;
};

// Why `file` is no store to open: missing, a link (never followed), or no
// regular file; "" for a regular file.
QString notAStore(const QString& file)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0) {
        return errno == ENOENT ? QStringLiteral("%1 is missing").arg(file)
                               : QStringLiteral("%1 cannot be looked at: %2")
                                     .arg(file, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(st.st_mode)) {
        return QStringLiteral("%1 is a symbolic link (to %2); a store is never opened through a link")
            .arg(file, QFileInfo(file).symLinkTarget());
    }
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is no regular file").arg(file);
    return QString();
}

// Runs the statements of the check on `db` in order; the first that does
// not pass decides. `file` names the store in the log.
Check runCheck(const QSqlDatabase& db, const QString& file, const std::vector<Statement>& statements)
{
    for (const Statement& statement : statements) {
        const Answer answer = ask(db, statement.sql, statement.values);
        if (answer.kind == Answer::Held) {
            qCritical().noquote() << QStringLiteral("%1 is held by another process and cannot be checked: %2 at %3")
                                         .arg(file, answer.error, QLatin1String(statement.what));
            return Check::InUse;
        }
        const QString unusable = answer.kind == Answer::Failed
                                     ? QStringLiteral("%1 is damaged: %2 fails: %3")
                                           .arg(file, QLatin1String(statement.what), answer.error)
                                     : statement.judge(answer.rows);
        if (!unusable.isEmpty()) {
            qCritical().noquote() << unusable;
            return Check::Unusable;
        }
        qInfo().noquote() << QStringLiteral("%1: %2").arg(file, QLatin1String(statement.passed));
    }
    return Check::Usable;
}

// Opens the database at `uri` (never creating it) and runs the check on it:
// SQLite's quick check, then the lookup of `table`. `file` names it in the
// log.
Check judge(const QString& uri, const QString& file, const QString& table)
{
    // Every page of every table and index read, their structure and records
    // checked (the first lines it finds wrong); then the table looked up.
    const std::vector<Statement> statements{
        {"quick_check", "quick check passed", QStringLiteral("PRAGMA quick_check(%1)").arg(kCheckLines), {},
         [&file](const QStringList& rows) {
             return rows == QStringList{QStringLiteral("ok")}
                        ? QString()
                        : QStringLiteral("%1 is damaged: quick_check: %2").arg(file, rows.join(QStringLiteral("; ")));
         }},
        {"the table lookup", "table found", QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {table},
         [&file, &table](const QStringList& rows) {
             return rows.value(0).toInt() > 0 ? QString() : QStringLiteral("%1 holds no table %2").arg(file, table);
         }},
    };
    static int serial = 0;
    const QString name = QStringLiteral("startup-check-%1").arg(++serial);
    Check found = Check::Unusable;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(kOptions);
        db.setDatabaseName(uri);
        if (db.open()) {
            found = runCheck(db, file, statements);
            db.close();
        } else if (heldBy(db.lastError())) {
            found = Check::InUse;
            qCritical().noquote() << QStringLiteral("%1 is held by another process and cannot be checked: %2")
                                         .arg(file, db.lastError().text());
        } else {
            qCritical().noquote() << QStringLiteral("%1 cannot be opened: %2").arg(file, db.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}

} // namespace

Check check(const QString& file, const QString& table)
{
    const QString notStore = notAStore(file);
    if (!notStore.isEmpty()) {
        qCritical().noquote() << notStore;
        return Check::Unusable;
    }
    // Read-write, so that a transaction a crash left behind is rolled back
    // rather than taken for damage; the file is never created.
    return judge(SqliteFile::existingUri(file), file, table);
}

Check checkCopy(const QString& copy, const QString& label, const QString& table)
{
    // The copy is the start's own, whole and flushed, that no one else
    // knows: read as it is (immutable: no lock taken, no journal or log
    // looked for or made beside it).
    return judge(SqliteFile::readOnlyUri(copy), label, table);
}

bool isUsable(const QString& file, const QString& table)
{
    return check(file, table) == Check::Usable;
}

Restore restore(const DatabaseFile& db)
{
    const QString table = QLatin1String(db.table);
    const QString label = QStringLiteral("the default copy %1").arg(QLatin1String(db.defaultCopy));
    const auto usable = [&table, &label](const QString& staged) {
        return checkCopy(staged, label, table) == Check::Usable;
    };
    return StoreRestore::restore(QLatin1String(db.file), QLatin1String(db.defaultCopy), usable).outcome;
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
    // SQLite would open a link's target, wherever it lies.
    if (QFileInfo(file).isSymLink())
        qCritical().noquote() << QStringLiteral("%1 is a symbolic link; it is not opened").arg(file);
    else if (!db.open())
        qCritical().noquote() << QStringLiteral("%1 cannot be opened: %2").arg(file, db.lastError().text());
    return db;
}

bool rebootAlreadyTried()
{
    const QFileInfo marker(QString::fromLatin1(kRebootMarker));
    return marker.exists() || marker.isSymLink();
}

bool markReboot(const QStringList& restored, const QStringList& notRestored, QString* error)
{
    // The marker tells what was put back and what could not be.
    QString line = Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    line += restored.isEmpty() ? QStringLiteral(" nothing restored")
                               : QStringLiteral(" restored %1").arg(restored.join(QLatin1Char(' ')));
    if (!notRestored.isEmpty())
        line += QStringLiteral("; not restored %1").arg(notRestored.join(QLatin1Char(' ')));
    line += QLatin1Char('\n');
    StagedFile marker(QLatin1String(kRebootMarker), line.toUtf8());
    if (marker.commit())
        return true;
    QString why = marker.error();
    if (marker.renamed()) {
        // At its name, but not known to be on the disk (its folder's flush
        // failed): it goes again, so that this start, its log and the next
        // start agree that no reboot was asked for.
        if (::unlink(kRebootMarker) != 0) {
            why += QStringLiteral("; it stays at its name, as it cannot be removed (%1): the next start takes the "
                                  "reboot as made")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        } else if (!SmallFile::syncFolder(QStringLiteral("."))) {
            why += QStringLiteral("; it is removed again, but that cannot be flushed either (%1): after a power loss "
                                  "the next start may find it and take the reboot as made")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            why += QStringLiteral("; it is removed again");
        }
    }
    if (error)
        *error = why;
    return false;
}

void clearRebootMarker()
{
    if (!rebootAlreadyTried())
        return;
    if (::unlink(kRebootMarker) != 0)
        qWarning().noquote() << "the restore reboot marker cannot be removed:" << std::strerror(errno);
    else
        SmallFile::syncFolder(QStringLiteral("."));
}

} // namespace StartupDatabases
