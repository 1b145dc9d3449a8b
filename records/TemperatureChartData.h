#pragma once
// The temperature history of the temperature regions: the in-memory series
// of the current day per camera and the rows of each inspected detection.
// TemperatureData.db, its archive and the chart's queries build on this.

#include <QMap>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVector>

class TemperatureChartData : public QObject {
    Q_OBJECT
public:
    TemperatureChartData();

    static TemperatureChartData* instance; // created on first use

    // Appends a reading (ms since the epoch, degrees) to series `key` of a camera.
    void insertData(int camera, QString key, QPointF point);
    // One row of a detection's readings: region, time and degrees per entry.
    void insertDataBase(int camera, int detect, QVector<int> ids, QVector<long> times, QVector<double> temps);

    struct Row {
        int camera = 0;
        int detect = 0;
        QVector<int> ids;
        QVector<long> times;
        QVector<double> temps;
    };

    static constexpr int kCameras = 8;
    QMap<QString, QVector<QPointF>> todaySeries[kCameras];
    QVector<Row> pendingRows; // rows written since start-up
};
