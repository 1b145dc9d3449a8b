#pragma once
// The temperature chart of one camera: one series (a detection and a region)
// against the time of day. While the current day is shown the time axis
// follows the clock, its right end 10 s ahead; an archived day stands still
// over the span of its readings.

#include <QDateTime>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QtCharts/QChart>

namespace QtCharts {
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
} // namespace QtCharts

class Chart : public QtCharts::QChart {
    Q_OBJECT
public:
    explicit Chart(int camera, QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = {});

    // Shows the series `key` ("D<detection>_T<region>") of the day the store has selected.
    void changeSeries(QString key);
    // Appends a new reading when `key` is the series shown; otherwise nothing.
    void insertSeriesData(QString key, QPointF point);

    // One step of the scroll timer: the time axis's right end moves to 10 s
    // after now, keeping its span.
    void scrollStep();

    // The temperature range of a camera: parameter 48 + camera equal to 1
    // gives -50 to 180 degrees, every other value -20 to 580.
    static std::pair<int, int> temperatureRange(int camera);

    int camera() const { return camera_; }
    QString shownKey() const { return seriesByKey_.isEmpty() ? QString() : seriesByKey_.firstKey(); }
    QtCharts::QLineSeries* shownSeries() const { return seriesByKey_.isEmpty() ? nullptr : seriesByKey_.first(); }
    QtCharts::QDateTimeAxis* timeAxis() const { return timeAxis_; }
    QtCharts::QValueAxis* temperatureAxis() const { return temperatureAxis_; }
    bool scrolling() const { return scrollTimer_.isActive(); }

    static constexpr qint64 kLeadMs = 10000; // the axis runs this far ahead of the clock

private:
    QTimer scrollTimer_;
    QMap<QString, QtCharts::QLineSeries*> seriesByKey_;
    QtCharts::QDateTimeAxis* timeAxis_ = nullptr;
    QtCharts::QValueAxis* temperatureAxis_ = nullptr;
    int camera_ = 0;
};
