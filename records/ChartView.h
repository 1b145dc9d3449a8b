#pragma once
// The view of a temperature chart; it prints time and temperature of the
// point under the pointer above it.

#include <QtCharts/QChartView>

class QGraphicsSimpleTextItem;

class ChartView : public QtCharts::QChartView {
    Q_OBJECT
public:
    ChartView(QtCharts::QChart* chart, QWidget* parent);

    QGraphicsSimpleTextItem* readOut() const { return readOut_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QGraphicsSimpleTextItem* readOut_ = nullptr; // owned by the chart
};
