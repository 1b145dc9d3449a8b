#pragma once
// Where the inspection's temperature readings go: each reading into the
// current day of the temperature history and onto its camera's chart, each
// inspected detection's readings as one row of the day's file. The history
// and the chart screen are created by the first reading.

#include <QPointF>
#include <QString>
#include <QVector>

namespace TemperatureFeed {

void reading(int camera, const QString& key, QPointF point);
void row(int camera, int detection, const QVector<int>& regions, const QVector<long>& times,
         const QVector<double>& temperatures);

} // namespace TemperatureFeed
