#pragma once
// The statistics export: the shown day's hourly counts as a table of text
// (tab-separated, which spreadsheet programs open as ".xls"), written onto the
// USB drive as "<stamp>.xls": into "<stamp>.xls.part" there, every write, the
// sync and the close checked, then renamed and the drive's folder synced.
// Earlier versions wrote "<stamp>" in the installation first; a start removes
// what a cut left of that.

#include "platform/WriteFailure.h"

#include <QByteArray>
#include <QString>

class ResStatisticsParam;

// Text id of the message shown when the export did not reach the drive.
constexpr int kTextStatisticsExportFailed = 630;

namespace StatisticsExport {

// The view record of `store` for the current cameras and detection steps:
// one line per camera (all cameras first) and step (all steps first) and
// result, with the 24 hourly counts and the shift totals.
QByteArray table(const ResStatisticsParam& store, const QString& dayName);

struct Result {
    bool ok = false;
    QString file;    // the file on the drive
    QString error;
    WriteFailure failure;  // why the file could not be written (none for a missing drive)
};

// Writes `content` whole as "<drive>/<stamp>.xls"; on a failure (a full
// drive, a drive pulled) the part is removed and the drive keeps what it
// held under that name. The part an export cut short left on the drive
// ("<some stamp>.xls.part") is removed first.
Result writeToDrive(const QString& drive, const QString& stamp, const QByteArray& content);

// Fills the export's rows of the text table (rows already filled are left).
void installTexts();

} // namespace StatisticsExport
