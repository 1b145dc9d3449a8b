#include "widgets/C_Slider.h"

#include <QMouseEvent>

#include <cmath>

C_Slider::C_Slider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setStyleSheet(QStringLiteral(
        "QSlider{border-color: #bcbcbc;}QSlider::groove:horizontal {border: 1px solid #999999;height: 10px}"
        "QSlider::handle:horizontal {width: 8px;background: rgb(0, 160, 230); margin: -7px -7px -7px -7px;border-radius: 1px;}"
        "QSlider::sub-page:horizontal{background: qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, stop:0 #439cf3, "
        "stop:0.25 #439cf3, stop:0.5 #439cf3, stop:1 #439cf3);}"
        "QSlider::add-page:horizontal{background: qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, stop:0 #bcbcbc, "
        "stop:0.25 #bcbcbc, stop:0.5 #bcbcbc, stop:1 #bcbcbc);}"));
}

void C_Slider::mouseReleaseEvent(QMouseEvent* event)
{
    const int w = width();
    // A slider without width has no position to jump to.
    if (w > 0) {
        const int m = w / 50;
        const int x = int(std::lround(event->localPos().x()));
        const qint64 p = x > w - m ? w : (x < m ? 0 : x);
        const qint64 v = p * (qint64(maximum()) - minimum()) / w + minimum();
        setValue(int(v));
        emit cChgValue(value());
    }
    QSlider::mouseReleaseEvent(event);
}
