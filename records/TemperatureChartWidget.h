#pragma once
// The temperature chart screen: one chart per camera. A chart shows one
// series (detection and region) and takes new readings of that series.

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVector>
#include <QWidget>

class Chart : public QObject {
    Q_OBJECT
public:
    explicit Chart(int camera, QObject* parent = nullptr);

    // Appends the reading when `key` is the series shown; otherwise nothing.
    void insertSeriesData(QString key, QPointF point);
    void showSeries(const QString& key); // selects the series shown

    int camera() const { return camera_; }
    const QString& shownKey() const { return shownKey_; }
    const QVector<QPointF>& shownPoints() const { return shownPoints_; }

private:
    int camera_;
    QString shownKey_;
    QVector<QPointF> shownPoints_;
};

class TemperatureChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit TemperatureChartWidget(QWidget* parent);

    static TemperatureChartWidget* instance; // created on first use, no parent

    QList<Chart*> charts; // index = camera number
};
