/*
 * Fills an installation folder with the factory databases it lacks. A table pairs each relative
 * path with its writer, and a loop calls the writer only where no file exists. RECORD.db is
 * handled last because it is copied from RECORDNULL.db. The first failure ends the work with a
 * reason, and files already written stay, so a second run goes on from there.
 */
#include "tools/DemoDatabases.h"

#include <QDir>
#include <QFile>

#include "mainwindow/DatabaseArchive.h"
#include "records/TemperatureDataFile.h"
#include "startup/DefaultDatabases.h"

#include <functional>

bool DemoDatabases::writeMissing(const QString& dir, QStringList* written, QString* error)
{
    const QDir root(dir);
    // Creates the folder itself along with the group's subfolder, so the writers below find both
    // in place.
    if (!root.mkpath(QStringLiteral("paraGroup/default"))) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(root.filePath(QStringLiteral("paraGroup/default")));
        return false;
    }
    using Writer = std::function<bool(const QString&)>;
    const struct {
        const char* rel;
        Writer write;
    } files[] = {
        {"PARAM.db", DefaultDatabases::writeParamDb},
        {"SN.db", DefaultDatabases::writeSnDb},
        {"RECORDNULL.db", DefaultDatabases::writeRecordNullDb},
        {"ResStatisticsNULL.db", DefaultDatabases::writeResStatisticsNullDb},
        {"paraGroup/default/PARAM.db", DefaultDatabases::writeParamDb},
        {"paraGroup/default/SN.db", DefaultDatabases::writeSnDb},
        {"TemperatureDataNULL.db", [](const QString& path) { return TemperatureDataFile::writeEmpty(path); }},
    };
    for (const auto& f : files) {
        const QString path = root.filePath(QLatin1String(f.rel));
        // Existence alone decides: a file that is present is neither opened nor checked, and is
        // not reported in `written`.
        if (QFile::exists(path))
            continue;
        if (!f.write(path)) {
            if (error)
                *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        if (written)
            *written << QLatin1String(f.rel);
    }
    // Has to follow the loop, which makes sure that RECORDNULL.db is there to copy.
    const QString record = root.filePath(QStringLiteral("RECORD.db"));
    if (!QFile::exists(record)) {
        if (!DatabaseArchive::makeLive(record, root.filePath(QStringLiteral("RECORDNULL.db")))) {
            if (error)
                *error = QStringLiteral("cannot copy RECORDNULL.db to %1").arg(record);
            return false;
        }
        if (written)
            *written << QStringLiteral("RECORD.db");
    }
    return true;
}
