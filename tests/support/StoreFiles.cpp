#include "tests/support/StoreFiles.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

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

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList column(const QString& file, const QString& sql)
{
    static int serial = 0;
    const QString name = QStringLiteral("store-files-%1").arg(++serial);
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
    return QFile::remove(writer) && ok;
}

} // namespace StoreFiles
