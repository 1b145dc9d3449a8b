#pragma once
// The factory databases of an installation folder: PARAM.db, SN.db and
// RECORDNULL.db (with RECORD.db copied from it) in the folder, and PARAM.db
// and SN.db of the parameter group "default". Databases already present are
// kept: they hold the installation's own settings.

#include <QString>
#include <QStringList>

namespace DemoDatabases {
// Writes whatever is missing; `written` receives the relative paths written.
bool writeMissing(const QString& dir, QStringList* written, QString* error);
}
