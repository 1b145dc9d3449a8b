#pragma once
// The program's own connection that holds a store open, for a test that reads
// or changes the store meanwhile: a day store the program holds (exclusive
// locking, StoreJournal) lets no other connection open it, so the test's
// statements go through that connection, which sees what the file holds.

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QString>
#include <QStringList>
#include <QUrl>

// The open connection of this thread that holds `file` (by its path or its
// "file:" name) with exclusive locking, or an invalid one when none does.
inline QSqlDatabase holdingConnection(const QString& file)
{
    const QString wanted = QFileInfo(file).absoluteFilePath();
    for (const QString& name : QSqlDatabase::connectionNames()) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isOpen())
            continue;
        QString path = db.databaseName();
        if (path.startsWith(QLatin1String("file:")))
            path = QUrl::fromPercentEncoding(path.mid(5).section(QLatin1Char('?'), 0, 0).toUtf8());
        if (QFileInfo(path).absoluteFilePath() != wanted)
            continue;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA locking_mode")) && q.next() &&
            q.value(0).toString() == QLatin1String("exclusive"))
            return db;
    }
    return QSqlDatabase();
}
