/*
 * Generates the column names and, from them, the SQL for an empty history file with the same
 * columns in each camera table.
 */
#include "records/TemperatureDataFile.h"

#include "startup/DefaultDatabases.h"

namespace TemperatureDataFile {

QString tableName(int camera)
{
    return QStringLiteral("camera%1").arg(camera + 1);
}

// The order has to agree with temperatureColumn: D1T3 comes after insertTime, the eleven columns
// of detection 0, D1Time and three regions, which is position 16 = 2 + 11 * 1 + 3.
QStringList columnNames()
{
    QStringList names{QStringLiteral("insertTime")};
    for (int d = 0; d < kDetections; ++d) {
        names << QStringLiteral("D%1Time").arg(d);
        for (int n = 0; n < kRegions; ++n)
            names << QStringLiteral("D%1T%2").arg(d).arg(n);
    }
    return names;
}

bool writeEmpty(const QString& path, QString* error)
{
    // Times as integers, temperatures as reals.
    QStringList columns;
    for (const QString& name : columnNames())
        columns << name + (name.endsWith(QLatin1String("Time")) ? QStringLiteral(" INTEGER") : QStringLiteral(" REAL"));
    QString sql;
    for (int c = 0; c < kCameras; ++c)
        sql += QStringLiteral("CREATE TABLE %1(%2);\n").arg(tableName(c), columns.join(QLatin1Char(',')));
    return DefaultDatabases::writeFromSql(path, sql, error);
}

} // namespace TemperatureDataFile
