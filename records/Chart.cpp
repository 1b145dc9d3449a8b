/*
 * Draws one temperature series against a time axis. changeSeries replaces the line and picks the
 * mode: for the current day the axis is set around now and scrollTimer_ calls scrollStep every
 * second; for an archived day the timer stops and the axis spans the readings. insertSeriesData
 * appends to the line found in seriesByKey_, which holds one entry at most.
 */
#include "records/Chart.h"

#include "platform/Clock.h"
#include "records/TemperatureChartData.h"
#include "records/TemperatureChartWidget.h"
#include "startup/WizardPara.h"

#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <limits>

using namespace QtCharts;

namespace {

qint64 nowMs()
{
    return Clock::instance().wallMs();
}

QDateTime atMs(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms);
}

} // namespace

std::pair<int, int> Chart::temperatureRange(int camera)
{
    // Without parameters, or for a camera outside 0 to 7, the wide range applies.
    const bool narrow = gpWPara && camera >= 0 && camera < 8 && gpWPara->p(48 + camera) == 1;
    return narrow ? std::make_pair(-50, 180) : std::make_pair(-20, 580);
}

Chart::Chart(int camera, QGraphicsItem* parent, Qt::WindowFlags flags)
    : QChart(parent, flags), camera_(camera)
{
    timeAxis_ = new QDateTimeAxis(this);
    temperatureAxis_ = new QValueAxis(this);
    addAxis(timeAxis_, Qt::AlignBottom);
    addAxis(temperatureAxis_, Qt::AlignLeft);

    timeAxis_->setTickCount(5);
    timeAxis_->setFormat(QStringLiteral("hh:mm:ss"));
    const qint64 now = nowMs();
    // A starting window of 30 minutes back; the timer stays off until changeSeries shows the
    // current day.
    timeAxis_->setRange(atMs(now - 1800 * 1000), atMs(now + kLeadMs));
    const auto range = temperatureRange(camera);
    temperatureAxis_->setRange(range.first, range.second);

    scrollTimer_.setInterval(1000);
    connect(&scrollTimer_, &QTimer::timeout, this, &Chart::scrollStep);
    setAnimationDuration(0);
}

void Chart::scrollStep()
{
    const qint64 max = timeAxis_->max().toMSecsSinceEpoch();
    const qint64 min = timeAxis_->min().toMSecsSinceEpoch();
    const qint64 end = nowMs() + kLeadMs;
    if (end == max)
        return;
    timeAxis_->setRange(atMs(end - (max - min)), atMs(end));
}

void Chart::changeSeries(QString key)
{
    if (!series().isEmpty())
        removeAllSeries();
    // removeAllSeries deletes the line objects, so the pointers kept here must go as well.
    seriesByKey_.clear();

    auto* line = new QLineSeries;
    addSeries(line);
    TemperatureChartData* store = TemperatureChartData::get();
    const TemperatureChartData::Series points = store->getData(camera_, key);
    if (store->showingToday) {
        const qint64 now = nowMs();
        timeAxis_->setRange(atMs(now - TemperatureChartWidget::shownSpanSeconds() * 1000), atMs(now + kLeadMs));
        scrollTimer_.start();
    } else {
        scrollTimer_.stop();
        // Start values chosen so that without readings min stays above max: neither branch below
        // runs, and the axis keeps its range.
        qint64 min = std::numeric_limits<qint64>::max();
        qint64 max = 0;
        for (const QPointF& p : points) {
            min = qMin(min, qint64(p.x()));
            max = qMax(max, qint64(p.x()));
        }
        if (min < max)
            timeAxis_->setRange(atMs(min), atMs(max));
        else if (min == max) // one reading: a minute around it
            timeAxis_->setRange(atMs(min - 30000), atMs(max + 30000));
    }
    // Axes can be attached only once the line belongs to the chart, hence after addSeries.
    line->attachAxis(timeAxis_);
    line->attachAxis(temperatureAxis_);
    line->replace(points);
    line->setPointsVisible(true);
    seriesByKey_.insert(key, line);
}

void Chart::insertSeriesData(QString key, QPointF point)
{
    QLineSeries* line = seriesByKey_.value(key);
    if (line) // a point that is no number is refused by the series
        line->append(point);
}
