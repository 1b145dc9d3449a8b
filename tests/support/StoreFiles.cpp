/*
 * Builds and inspects SQLite files in the states a killed writer leaves behind. The makers bring a
 * scratch database beside the target to a half-done change or a commit that is only in the log,
 * and copy its files out while its connection is still open, because a rollback or close would
 * tidy the journal or log away. The readers run the integrity check before the query. Named
 * connections live in an inner block, so that their QSqlDatabase and QSqlQuery objects are gone
 * before removeDatabase.
 */
#include "tests/support/StoreFiles.h"

#include "tests/support/HoldingConnection.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QMap>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <functional>

namespace StoreFiles {

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray picture(const QByteArray& tag)
{
    constexpr int kWidth = 16;
    // Rounds up, with at least one row: 17 bytes give (17 + 15) / 16 = 2 rows, an empty tag gives
    // 1. Byte 16 then lies in row 1, column 0.
    const int rows = std::max(1, (int(tag.size()) + kWidth - 1) / kWidth);
    QImage image(kWidth, rows, QImage::Format_Grayscale8);
    image.fill(0);
    for (int i = 0; i < tag.size(); ++i)
        image.scanLine(i / kWidth)[i % kWidth] = uchar(tag[i]);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QByteArray parameters(const QByteArray& tag)
{
    // Each tag's database is built once and kept for the life of the process, so that later calls
    // return the identical bytes. The map has no lock, so calls must not overlap.
    static QMap<QByteArray, QByteArray> made;
    if (made.contains(tag))
        return made.value(tag);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("PARAM.db"));
    const QString connection = QStringLiteral("store-files-parameters");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
            q.prepare(QStringLiteral("INSERT INTO sysparam VALUES ('mould', ?)"));
            q.addBindValue(QString::fromUtf8(tag));
            q.exec();
            q.exec(QStringLiteral("CREATE TABLE cammer1 (id INTEGER PRIMARY KEY, region TEXT)"));
            // The recursion starts at 1 and adds a row while i is below 40, so the ids run from 1
            // to 40.
            q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                                  "INSERT INTO cammer1 SELECT i, printf('region %d', i) FROM n"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // Read only after the connection has closed, when the file is complete.
    const QByteArray bytes = readFile(file);
    made.insert(tag, bytes);
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList column(const QString& file, const QString& sql)
{
    // A store the program holds is read through its own connection.
    QSqlDatabase held = holdingConnection(file);
    if (held.isValid()) {
        QSqlQuery q(held);
        if (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next() ||
            q.value(0).toString() != QLatin1String("ok") || !q.exec(sql))
            return {QStringLiteral("<unusable>")};
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // A fresh number for each call, because addDatabase replaces a connection that already has the
    // name.
    static int serial = 0;
    const QString name = QStringLiteral("store-files-%1").arg(++serial);
    // Stands as the answer until the query itself has run, so a query without rows gives an empty
    // list and not "<unusable>".
    QStringList out{QStringLiteral("<unusable>")};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFileInfo(file).isFile() && db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next() &&
                q.value(0).toString() == QLatin1String("ok") && q.exec(sql)) {
                out.clear();
                while (q.next())
                    out << q.value(0).toString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

bool beginSpilledChange(QSqlDatabase& db, const QString& table)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) && q.exec(QStringLiteral("PRAGMA synchronous=FULL")) &&
           q.exec(QStringLiteral("PRAGMA cache_size=10")) && db.transaction() &&
           q.exec(QStringLiteral("DELETE FROM %1").arg(table)) &&
           q.exec(QStringLiteral("CREATE TABLE spilled(x)")) &&
           q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                                 "INSERT INTO spilled SELECT randomblob(4000) FROM n")) &&
           QFileInfo(db.databaseName() + QStringLiteral("-journal")).size() > 0;
}

// The 20 rows are committed before the change begins, so they are what a rollback of the copied
// journal brings back. QFile::copy does not overwrite, so neither the target nor its journal may
// exist yet.
bool writeWithHotJournal(const QString& path)
{
    const QString writer = path + QStringLiteral(".writer");
    const QString connection = QStringLiteral("store-files-half-way");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(writer);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("CREATE TABLE t(x)")) &&
                 q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                                       "INSERT INTO t SELECT randomblob(1000) FROM n")) &&
                 beginSpilledChange(db, QStringLiteral("t")) && QFile::copy(writer, path) &&
                 QFile::copy(writer + QStringLiteral("-journal"), path + QStringLiteral("-journal"));
            q.finish();
            db.rollback();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // The removal stands first so that it runs even when an earlier step failed.
    return QFile::remove(writer) && ok;
}

namespace {

// Runs `change` on a copy of the database at `path` and, while the copy's
// connection is still open (as a kill finds it), copies the copy and its
// `companions` over the file and beside it; the copy's own change is then
// dropped with it.
bool changeAside(const QString& path, const QStringList& companions, const std::function<bool(QSqlDatabase&)>& change)
{
    const QString writer = path + QStringLiteral(".writer");
    const QString connection = QStringLiteral("store-files-aside");
    // Only the main file is copied: a journal or log already beside it does not take part in the
    // change.
    bool ok = QFile::copy(path, writer);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(writer);
        if (ok && db.open()) {
            // The target has to be removed before the copy can take its place. Its companions are
            // not removed, so one that already lies beside it makes the copy below fail and the
            // result false.
            ok = change(db) && QFile::remove(path) && QFile::copy(writer, path);
            for (const QString& suffix : companions)
                ok = ok && QFile::copy(writer + suffix, path + suffix);
            // A change still under way is dropped, one committed stays in the copy.
            db.rollback();
        } else {
            ok = false;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // The empty suffix is the scratch database itself. Which of the others are left depends on the
    // journal mode and on how far the change came; removing an absent one does no harm.
    for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(writer + suffix);
    return ok;
}

} // namespace

bool giveHotJournal(const QString& path, const QString& table)
{
    // The change is still open when the files are copied, which is what makes the journal hot.
    return changeAside(path, {QStringLiteral("-journal")},
                       [&](QSqlDatabase& db) { return beginSpilledChange(db, table); });
}

bool giveCommittedLog(const QString& path, const QStringList& statements)
{
    // The index goes along with the log, and the main file is copied too because its header now
    // carries the WAL mode.
    return changeAside(path, {QStringLiteral("-wal"), QStringLiteral("-shm")}, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        bool ok = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next() &&
                  q.value(0).toString() == QLatin1String("wal") && q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        for (const QString& statement : statements)
            ok = ok && q.exec(statement);
        // A log without content counts as a failure, since it would hold no change.
        return ok && QFileInfo(db.databaseName() + QStringLiteral("-wal")).size() > 0;
    });
}

// Works on a scratch copy of the other database and lays only that copy's log beside the target;
// the target itself is neither read nor changed. A log already there makes the copy fail, and with
// it the result.
bool giveForeignLog(const QString& path, const QString& other, const QStringList& statements)
{
    const QString writer = path + QStringLiteral(".other");
    const QString connection = QStringLiteral("store-files-other");
    bool ok = QFile::copy(other, writer);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(writer);
        if (ok && db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next() &&
                 q.value(0).toString() == QLatin1String("wal") && q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
            for (const QString& statement : statements)
                ok = ok && q.exec(statement);
            q.finish();
            // Copied while the writer still has it: its close would take it in.
            ok = ok && QFileInfo(writer + QStringLiteral("-wal")).size() > 0 &&
                 QFile::copy(writer + QStringLiteral("-wal"), path + QStringLiteral("-wal"));
        } else {
            ok = false;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // Closing the last connection normally takes the log in and deletes it, so the two side files
    // are removed here only if they are still there.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(writer + suffix);
    return ok;
}

QString notOneFile(const QString& file)
{
    QStringList wrong;
    // Bytes 18 and 19 of the header: 1 for a rollback journal, 2 for WAL.
    const QByteArray header = readFile(file).left(20);
    // A missing or unreadable file reads as empty and ends here too. The next branch looks at
    // bytes 18 and 19, so it needs all 20.
    if (header.size() < 20)
        wrong << QStringLiteral("no database header");
    else if (header[18] != 1 || header[19] != 1)
        wrong << QStringLiteral("the file is in WAL mode");
    // Checked whatever the header said, so several reasons can be joined, such as WAL mode and a
    // "-wal" beside the file.
    for (const QString& suffix : {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFileInfo::exists(file + suffix))
            wrong << QStringLiteral("%1 lies beside it").arg(suffix);
    return wrong.join(QStringLiteral(", "));
}

QStringList columnAsOpened(const QString& file, const QString& sql)
{
    const QString connection = QStringLiteral("store-files-opened");
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        opened = QFileInfo(file).isFile() && db.open() && QSqlQuery(db).exec(QStringLiteral("PRAGMA schema_version"));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // The recovering connection is closed by now, so column() sees the state it left on the disk.
    return opened ? column(file, sql) : QStringList{QStringLiteral("<unusable>")};
}

} // namespace StoreFiles
