#pragma once
// The layout of TemperatureData.db, the temperature history of one day: one
// table per camera ("camera1" for camera 0 up to "camera8"), each row the
// readings of one detection of one inspection. Columns by position: 0
// insertTime (ms since the epoch), then per detection d a block of eleven
// columns at 1 + 11 d: DdTime (ms), DdT0 ... DdT9 (degrees). Other
// detections' cells of a row stay NULL.

#include <QString>
#include <QStringList>

namespace TemperatureDataFile {

constexpr int kCameras = 8;
constexpr int kDetections = 4;
constexpr int kRegions = 10;
constexpr int kColumns = 1 + kDetections * (1 + kRegions); // 45

inline QString liveFile() { return QStringLiteral("TemperatureData.db"); }
inline QString templateFile() { return QStringLiteral("TemperatureDataNULL.db"); }
inline QString archiveFolder() { return QStringLiteral("./TemperatureData"); }

// "camera%1" with the camera counted from 1.
QString tableName(int camera);
// Position of the temperature of region `region` of detection `detection`.
constexpr int temperatureColumn(int detection, int region) { return 2 + 11 * detection + region; }
// The 45 column names in their order.
QStringList columnNames();

// Writes an empty history file (the eight tables, no rows) to `path`,
// replacing what is there. False when it cannot be written: logged, or the
// reason in `error` when given.
bool writeEmpty(const QString& path, QString* error = nullptr);

} // namespace TemperatureDataFile
