#include "records/StatisticsExport.h"

#include "platform/SmallFile.h"
#include "records/ResStatisticsParam.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/TextTableData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
        const int camera = (i + 8) % 9;
        for (int k = 0; k <= steps; ++k) {
            const int detection = (k + 8) % 9;
            for (bool ok : {true, false}) {
                out += dayName.toUtf8();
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
    if (!SmallFile::write(stamp, content)) {
        r.error = QStringLiteral("%1 cannot be written").arg(stamp);
        return r;
    }
    r.file = QDir(drive).filePath(stamp + QStringLiteral(".xls"));
    QFile::remove(r.file);
    // A drive is another file system: the file is copied, checked, and only
    // then removed here.
    if (!QFile::copy(stamp, r.file) || QFileInfo(r.file).size() != content.size()) {
        r.error = QStringLiteral("%1 cannot be written").arg(r.file);
        QFile::remove(r.file);
        QFile::remove(stamp);
        return r;
    }
    QFile::remove(stamp);
    r.ok = true;
    return r;
}

void installTexts()
{
    static const TextTableRow kRows[] = {{kTextStatisticsExportFailed, "数据导出失败", "Failed to export the data",
                                          "資料匯出失敗", "データのエクスポートに失敗しました"}};
    addTextRows(kRows, 1);
}

} // namespace StatisticsExport
