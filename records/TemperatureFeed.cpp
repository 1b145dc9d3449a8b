/*
 * Passes readings on to the history store, and single readings also to the camera's chart if there
 * is one.
 */
#include "records/TemperatureFeed.h"

#include "records/Chart.h"
#include "records/TemperatureChartData.h"
#include "records/TemperatureChartWidget.h"

namespace TemperatureFeed {

void reading(int camera, const QString& key, QPointF point)
{
    TemperatureChartData::get()->insertData(camera, key, point);
    // Made without a parent and not shown; TemperatureChartWidget::open later puts it into the
    // main window. Widgets may only be created in the GUI thread, so this belongs there.
    if (!TemperatureChartWidget::instance)
        TemperatureChartWidget::instance = new TemperatureChartWidget(nullptr);
    const QList<Chart*>& charts = TemperatureChartWidget::instance->charts;
    if (camera >= 0 && camera < charts.size())
        charts[camera]->insertSeriesData(key, point);
}

void row(int camera, int detection, const QVector<int>& regions, const QVector<long>& times,
         const QVector<double>& temperatures)
{
    TemperatureChartData::get()->insertDataBase(camera, detection, regions, times, temperatures);
}

} // namespace TemperatureFeed
