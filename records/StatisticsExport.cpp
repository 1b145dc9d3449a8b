/*
 * Turns the statistics store's view record into a tab-separated table and writes such content to a
 * drive as one file. The two steps are separate: the table is built in memory from the store, and
 * the writer takes any bytes with a name stamp and reports success, or an error text with its
 * cause. The view record must be loaded beforehand, since the table shows whatever day it holds
 * and only labels it with the name passed in.
 */
#include "records/StatisticsExport.h"

#include "platform/LeftoverFiles.h"
#include "platform/PartFile.h"
#include "records/ResStatisticsParam.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/TextTableData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace StatisticsExport {

QByteArray table(const ResStatisticsParam& store, const QString& dayName)
{
    QByteArray out = "day\tcamera\tdetection\tresult";
    for (int h = 0; h < kStatHours; ++h)
        out += '\t' + QByteArray::number(h);
    out += "\tday shift\tnight shift\twhole day\n";
    const int cameras = std::clamp(numCamera, 0, kStatSlots);
    const int steps = std::clamp(gDNum, 0, kStatSlots);
    for (int i = 0; i <= cameras; ++i) {
        // Selector 8 means all, and this rotation puts it first: i = 0, 1, 2 gives 8, 0, 1. With 2
        // cameras and 3 steps the table has 3 * 4 * 2 = 24 lines below the heading.
        const int camera = (i + 8) % 9;
        for (int k = 0; k <= steps; ++k) {
            const int detection = (k + 8) % 9;
            for (bool ok : {true, false}) {
                out += dayName.toUtf8();
                // Selectors count from 0 and the table from 1, so camera 0 is printed as 1.
                out += '\t' + (camera == kStatAll ? QByteArray("all") : QByteArray::number(camera + 1));
                out += '\t' + (detection == kStatAll ? QByteArray("all") : QByteArray::number(detection + 1));
                out += ok ? "\tOK" : "\tNG";
                for (int n : store.getRes(WholeDay, ok, camera, detection))
                    out += '\t' + QByteArray::number(n);
                for (ShiftType shift : {DayShift, NightShift, WholeDay})
                    out += '\t' + QByteArray::number(store.getCount(shift, ok, camera, detection));
                out += '\n';
            }
        }
    }
    return out;
}

Result writeToDrive(const QString& drive, const QString& stamp, const QByteArray& content)
{
    Result r;
    if (drive.isEmpty() || !QFileInfo(drive).isDir()) {
        r.error = QStringLiteral("no drive at '%1'").arg(drive);
        return r;
    }
    // Straight onto the drive, whole or not at all: a part that is synced
    // and renamed; nothing is written in the installation. The part of an
    // export cut short before goes first.
    static const QRegularExpression kPart(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}\\.xls\\.part$"));
    // The pattern has to follow the stamp format used by the caller, "yyyy-MM-dd_hh.mm.ss". A part
    // named in another form would stay on the drive.
    LeftoverFiles::remove(drive, kPart, QStringLiteral("statistics export"));
    r.file = QDir(drive).filePath(stamp + QStringLiteral(".xls"));
    int why = 0;
    if (!PartFile::write(r.file, content, &r.error, &why)) {
        r.failure = WriteFailure::fromErrno(why);
        return r;
    }
    r.ok = true;
    return r;
}

void installTexts()
{
    // A row is the text id followed by its wording in four languages. The count passed below must
    // grow with the array.
    static const TextTableRow kRows[] = {{kTextStatisticsExportFailed, "数据导出失败", "Failed to export the data",
                                          "資料匯出失敗", "データのエクスポートに失敗しました"}};
    addTextRows(kRows, 1);
}

} // namespace StatisticsExport
