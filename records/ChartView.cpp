/*
 * Shows the axis values under the mouse pointer as text drawn inside the chart.
 */
#include "records/ChartView.h"

#include "startup/Globals.h"
#include "widgets/TextFit.h"

#include <QDateTime>
#include <QGraphicsSimpleTextItem>
#include <QMouseEvent>

using namespace QtCharts;

ChartView::ChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {}

void ChartView::mouseMoveEvent(QMouseEvent* event)
{
    // Made on the first move and reused afterwards. The chart is its parent item and deletes it.
    if (!readOut_) {
        readOut_ = new QGraphicsSimpleTextItem(chart());
        readOut_->setZValue(5);
        readOut_->setFont(TextFit::kitFont(26));
    }
    readOut_->setVisible(true);

    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    const QPointF value = chart()->mapToValue(QPointF(x, y));
    const QString time = QDateTime::fromMSecsSinceEpoch(qint64(value.x())).toString(QStringLiteral("hh:mm:ss"));
    readOut_->setText(QStringLiteral("%1\uff1a%2\n%3\uff1a%4")
                          .arg(tr_id(596), time, tr_id(597))
                          .arg(value.y(), 0, 'g', -1));

    // Computed after setText, as it depends on the text's width: a view 800 wide with text 200
    // wide gives 550. Further right the text stops there and follows the pointer in height alone.
    const int limit = width() - (50 + int(readOut_->boundingRect().width()));
    if (x >= 0 && x <= limit)
        readOut_->setPos(x, y - 40);
    else if (x > limit)
        readOut_->setPos(limit, y - 40);
    QChartView::mouseMoveEvent(event);
}
