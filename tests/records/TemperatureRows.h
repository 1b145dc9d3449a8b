#pragma once
// Reads the rows of one camera's table of a temperature history file, for
// assertions: each row as its 45 cells (null cells as invalid variants);
// through the store's own connection while it holds the file.

#include "records/TemperatureDataFile.h"
#include "tests/support/HoldingConnection.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

inline QVector<QVector<QVariant>> temperatureRows(const QString& file, int camera)
{
    QVector<QVector<QVariant>> rows;
    const auto read = [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(TemperatureDataFile::tableName(camera)));
        while (q.next()) {
            QVector<QVariant> row;
            for (int i = 0; i < TemperatureDataFile::kColumns; ++i)
                row.append(q.value(i).isNull() ? QVariant() : q.value(i));
            rows.append(row);
        }
    };
    // The store's own connection while it holds the file.
    QSqlDatabase held = holdingConnection(file);
    if (held.isValid()) {
        read(held);
        return rows;
    }
    const QString connection = QStringLiteral("temperature-rows");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(file);
        if (db.open())
            read(db);
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}
