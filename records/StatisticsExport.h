#pragma once
// The statistics export: the shown day's hourly counts as a table of text
// (tab-separated, which spreadsheet programs open as ".xls"), written under a
// time stamp and then moved onto the USB drive as "<stamp>.xls". The copy on
// the drive is checked before the local file is removed.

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
};

// Writes `content` to "<stamp>" in the working directory, moves it to
// "<drive>/<stamp>.xls" and checks the copy.
Result writeToDrive(const QString& drive, const QString& stamp, const QByteArray& content);

// Fills the export's rows of the text table (rows already filled are left).
void installTexts();

} // namespace StatisticsExport
