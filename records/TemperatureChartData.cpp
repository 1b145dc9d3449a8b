#include "records/TemperatureChartData.h"

#include <QDebug>

TemperatureChartData* TemperatureChartData::instance = nullptr;

TemperatureChartData::TemperatureChartData() = default;

void TemperatureChartData::insertData(int camera, QString key, QPointF point)
{
    if (camera < 0 || camera >= kCameras) {
        qWarning() << "temperature reading of camera" << camera << "dropped: no such camera";
        return;
    }
    todaySeries[camera][key].append(point);
}

void TemperatureChartData::insertDataBase(int camera, int detect, QVector<int> ids, QVector<long> times,
                                          QVector<double> temps)
{
    if (camera < 0 || camera >= kCameras)
        return;
    pendingRows.append(Row{camera, detect, ids, times, temps});
}
