#pragma once
// The factory databases, produced from the SQL text checked in under data/:
// PARAM.db (the 21 sysparam rows and the empty region tables cammer0 to
// cammer7), SN.db ("serialNB0".."serialNB7") and the
// empty operation record RECORDNULL.db and the empty hourly statistics
// ResStatisticsNULL.db.

#include <QString>

namespace DefaultDatabases {
// Builds a database from SQL text beside `path`, then moves it into place.
// False when it cannot: logged, or the reason in `error` when given.
bool writeFromSql(const QString& path, const QString& sql, QString* error = nullptr);
bool writeParamDb(const QString& path);
bool writeSnDb(const QString& path);
bool writeRecordNullDb(const QString& path);
bool writeResStatisticsNullDb(const QString& path);
}
