#include "records/TemperatureChartWidget.h"

TemperatureChartWidget* TemperatureChartWidget::instance = nullptr;

Chart::Chart(int camera, QObject* parent) : QObject(parent), camera_(camera) {}

void Chart::insertSeriesData(QString key, QPointF point)
{
    if (!shownKey_.isEmpty() && key == shownKey_)
        shownPoints_.append(point);
}

void Chart::showSeries(const QString& key)
{
    shownKey_ = key;
    shownPoints_.clear();
}

TemperatureChartWidget::TemperatureChartWidget(QWidget* parent) : QWidget(parent)
{
    for (int i = 0; i < 8; ++i)
        charts.append(new Chart(i, this));
}
