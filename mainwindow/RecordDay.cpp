/*
 * Closes a day in a fixed order: the record is rotated, then the temperature data is moved, and
 * the new date is written last. While time.txt holds the old date, the day still counts as open.
 */
#include "mainwindow/RecordDay.h"

#include "mainwindow/DatabaseArchive.h"
#include "platform/SmallFile.h"
#include "records/TemperatureChartData.h"

#include <QDebug>

namespace RecordDay {

const char* const kRecordFile = "RECORD.db";
const char* const kRecordTemplate = "RECORDNULL.db";
const char* const kDateFile = "time.txt";

bool close(const QString& recordFolder, const QString& day, const QString& today)
{
    const DatabaseArchive::Result r = DatabaseArchive::rotate(QLatin1String(kRecordFile),
                                                              QLatin1String(kRecordTemplate), recordFolder, day);
    // Returning here leaves the temperature data and time.txt on the old day too.
    if (!r.ok) {
        qCritical().noquote() << "operation record of" << day << "not archived, RECORD.db kept under that date:"
                              << r.error;
        return false;
    }
    qInfo().noquote() << "operation record of" << day << "archived as" << r.archivedAs;
    TemperatureChartData::get()->moveDataBase(day);
    SmallFile::write(QLatin1String(kDateFile), today.toLatin1());
    return true;
}

} // namespace RecordDay
