#include "mainwindow/StartupDatabases.h"

#include "platform/Clock.h"
#include "platform/OddCompanions.h"
#include "platform/SmallFile.h"
#include "platform/SqliteFile.h"
#include "platform/StagedFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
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

// A store that fails to be read or opened is looked at this many times in
// all before it counts as one that cannot be checked; looks are this long
// apart.
constexpr int kLooks = 3;
constexpr int kLookPauseMs = 200;

// What one look at a store found: it is sound; it is damaged (SQLite read its
// bytes and found them malformed or no database, it is missing, a link, no
// regular file, without its table); another connection holds it; or it could
// not be read, opened or looked at (an I/O error, a permission, no memory, a
// disk that refused a step): no verdict. `why` tells what was found.
struct Look {
    enum Kind { Sound, Damaged, Held, Failed } kind = Sound;
    QString why;
};

// How SQLite's answer `code` (a result code, primary or extended) is read:
// busy or locked (another connection holds the file), damage (SQLite read
// the bytes: malformed, no database, an error of SQL, which only a malformed
// schema gives these statements), or a failure to read, write, open,
// allocate or lock that says nothing of the bytes.
Look::Kind kindOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Look::Held;
    case SQLITE_ERROR:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_NOTADB:
        return Look::Damaged;
    default:
        return Look::Failed;
    }
}

// The same for an answer of the driver, which gives SQLite's code in
// nativeErrorCode; an answer without a code is a failure.
Look::Kind kindOf(const QSqlError& error)
{
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number);
    return number ? kindOf(code) : Look::Failed;
}

// A line of the quick check that tells a page SQLite could not get (read),
// not a page it found malformed: "unable to get the page. error code=N" with
// N no code of damage, "failed to get page N" (of a chain of overflow or
// free pages, whose number it checked first), "Failed to read ptrmap key=N"
// (the pointer map of an auto-vacuum file). Once a read failed, the pages
// below it are not reached, and the lines after it may tell them unused:
// the look gives no verdict then.
bool unreadPage(const QString& line)
{
    static const QRegularExpression kUnableToGet(QStringLiteral("unable to get the page\\. error code=(\\d+)"));
    const QRegularExpressionMatch unable = kUnableToGet.match(line);
    if (unable.hasMatch())
        return kindOf(unable.captured(1).toInt()) != Look::Damaged;
    return line.contains(QLatin1String("failed to get page")) || line.contains(QLatin1String("Failed to read ptrmap key"));
}

// What one statement of the check answered: its rows (first column), or
// what kind of answer it failed with.
struct Answer {
    Look::Kind kind = Look::Sound;
    QStringList rows;
    QString error;
};

// Every statement of the check runs here, and only here: whatever SQLite
// answers at its preparation, its execution or any of its steps is
// classified, so that a busy or locked answer or a failed read is never
// read as an empty result (a missing table) or as damage.
Answer ask(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    Answer answer;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const auto failed = [&answer](const QSqlError& error) {
        answer.kind = kindOf(error);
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
// they show the store damaged, "" when they do not.
struct Statement {
    const char* what;   // its name in the log
    const char* passed; // logged when it passes
    QString sql;
    QVariantList values;
    std::function<QString(const QStringList& rows)> judge;
};

// How `file` is found as a name: damaged when it is missing, a link (never
// followed) or no regular file; failed when it cannot be looked at; sound
// for a regular file.
Look lookAtName(const QString& file)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {Look::Damaged, QStringLiteral("%1 is missing").arg(file)};
        return {Look::Failed, QStringLiteral("%1 cannot be looked at: %2")
                                  .arg(file, QString::fromLocal8Bit(std::strerror(errno)))};
    }
    if (S_ISLNK(st.st_mode)) {
        return {Look::Damaged,
                QStringLiteral("%1 is a symbolic link (to %2); a store is never opened through a link")
                    .arg(file, QFileInfo(file).symLinkTarget())};
    }
    if (!S_ISREG(st.st_mode))
        return {Look::Damaged, QStringLiteral("%1 is no regular file").arg(file)};
    return {};
}

// Runs the statements of the check on `db` in order; the first that does
// not pass decides. `file` names the store in the log.
Look runCheck(const QSqlDatabase& db, const QString& file, const std::vector<Statement>& statements)
{
    for (const Statement& statement : statements) {
        const Answer answer = ask(db, statement.sql, statement.values);
        switch (answer.kind) {
        case Look::Held:
            return {Look::Held, QStringLiteral("%1 is held by another process and cannot be checked: %2 at %3")
                                    .arg(file, answer.error, QLatin1String(statement.what))};
        case Look::Failed:
            return {Look::Failed, QStringLiteral("%1 cannot be read: %2 fails: %3")
                                      .arg(file, QLatin1String(statement.what), answer.error)};
        case Look::Damaged:
            return {Look::Damaged, QStringLiteral("%1 is damaged: %2 fails: %3")
                                       .arg(file, QLatin1String(statement.what), answer.error)};
        case Look::Sound:
            break;
        }
        if (std::any_of(answer.rows.cbegin(), answer.rows.cend(), unreadPage)) {
            return {Look::Failed, QStringLiteral("%1 cannot be read: %2 could not read a page: %3")
                                      .arg(file, QLatin1String(statement.what), answer.rows.join(QStringLiteral("; ")))};
        }
        const QString damaged = statement.judge(answer.rows);
        if (!damaged.isEmpty())
            return {Look::Damaged, damaged};
        qInfo().noquote() << QStringLiteral("%1: %2").arg(file, QLatin1String(statement.passed));
    }
    return {};
}

// Opens the database at `uri` (never creating it) and runs the check on it:
// SQLite's quick check, then the lookup of `table`. `file` names it in the
// log.
Look judge(const QString& uri, const QString& file, const QString& table)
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
    Look found;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(kOptions);
        db.setDatabaseName(uri);
        if (db.open()) {
            found = runCheck(db, file, statements);
            db.close();
        } else {
            // Opening reads no more than the header: whatever fails here says
            // nothing of the bytes.
            const QString why = db.lastError().text();
            found = kindOf(db.lastError()) == Look::Held
                        ? Look{Look::Held, QStringLiteral("%1 is held by another process and cannot be checked: %2")
                                               .arg(file, why)}
                        : Look{Look::Failed, QStringLiteral("%1 cannot be opened: %2").arg(file, why)};
        }
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}

// Looks at a store by `look` until a verdict: sound or held at the first
// look that finds it so; damaged once two looks found it damaged (SQLite
// answers a read that failed once with "malformed" at some steps, and the
// next look, on a connection of its own, reads the file again); a look that
// could not read or open it is made again, and where kLooks of them failed
// the store cannot be checked. A pause comes before each look again. `file`
// names it in the log.
Check decide(const QString& file, const std::function<Look()>& look)
{
    int damaged = 0;
    int failed = 0;
    for (int n = 1;; ++n) {
        qInfo().noquote() << QStringLiteral("%1: look %2").arg(file).arg(n);
        const Look found = look();
        switch (found.kind) {
        case Look::Sound:
            return Check::Usable;
        case Look::Held:
            qCritical().noquote() << found.why;
            return Check::InUse;
        case Look::Damaged:
            if (++damaged == 2) {
                qCritical().noquote() << found.why;
                return Check::Unusable;
            }
            qWarning().noquote() << QStringLiteral("%1 - it is looked at once more before it counts as damaged")
                                        .arg(found.why);
            break;
        case Look::Failed:
            if (++failed == kLooks) {
                qCritical().noquote() << QStringLiteral("%1 - %2 looks of %3 could not read it: it cannot be checked, "
                                                        "which is no damage")
                                             .arg(found.why)
                                             .arg(kLooks)
                                             .arg(file);
                return Check::Unreadable;
            }
            qWarning().noquote() << QStringLiteral("%1 - it is looked at again").arg(found.why);
            break;
        }
        Clock::instance().sleepMs(kLookPauseMs);
    }
}

// One look at the store `file`: its name, a foreign log beside it set aside
// before SQLite opens it, then SQLite's check, read-write so that a hot
// journal a crash left behind is rolled back rather than taken for damage;
// the file is never created.
Look lookAtStore(const QString& file, const QString& table)
{
    const Look name = lookAtName(file);
    if (name.kind != Look::Sound)
        return name;
    QString why;
    switch (OddCompanions::setAsideForeignLog(file, &why)) {
    case OddCompanions::Log::Own:
    case OddCompanions::Log::SetAside:
        break;
    case OddCompanions::Log::Unread:
    case OddCompanions::Log::NotMoved:
        return {Look::Failed, QStringLiteral("%1 is not opened: %2").arg(file, why)};
    }
    const Look found = judge(SqliteFile::existingUri(file), file, table);
    // SQLite answers a read the disk fails with "malformed" at some steps,
    // look after look where the disk keeps failing it (a bad sector): only a
    // file the disk reads whole is judged damaged.
    if (found.kind == Look::Damaged && !SqliteFile::readsWhole(file, &why))
        return {Look::Failed, QStringLiteral("%1; SQLite's answer says nothing then (%2)").arg(why, found.why)};
    return found;
}

} // namespace

Check check(const QString& file, const QString& table)
{
    return decide(file, [&file, &table] { return lookAtStore(file, table); });
}

Check checkCopy(const QString& copy, const QString& label, const QString& table)
{
    // The copy is the start's own, whole and flushed, that no one else
    // knows: read as it is (immutable: no lock taken, no journal or log
    // looked for or made beside it).
    return decide(label, [&] { return judge(SqliteFile::readOnlyUri(copy), label, table); });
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

QSqlDatabase openStore(const DatabaseFile& store)
{
    const QString file = QLatin1String(store.file);
    for (int n = 1;; ++n) {
        QSqlDatabase db = open(QLatin1String(store.connection), file);
        // Only a regular file there can be opened at a later try.
        if (db.isOpen() || n == kLooks || lookAtName(file).kind != Look::Sound)
            return db;
        qWarning().noquote() << QStringLiteral("%1 is opened again (try %2 of %3)").arg(file).arg(n + 1).arg(kLooks);
        Clock::instance().sleepMs(kLookPauseMs);
    }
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
