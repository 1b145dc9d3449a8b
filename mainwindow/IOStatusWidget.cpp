#include "mainwindow/IOStatusWidget.h"

#include "mainwindow/ControlPort.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/Clock.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace {

QFont stripFont(int pixels)
{
    QFont f(QStringLiteral("wqy-microhei"));
    f.setPixelSize(pixels);
    return f;
}

} // namespace

IOStatusWidget::IOStatusWidget(ViZiDorivo* window) : QWidget(window), window_(window)
{
    setGeometry(0, gShowH - kHeight, gShowW, kHeight);
}

void IOStatusWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int bottom = kHeight - 1;
    const bool ngOutputs = gpWPara && gpWPara->p(134) != 0;

    // Lamps: inputs 0-3, outputs 0-3 (and 4-7 with the NG outputs in use).
    static const int kLampX[12] = {7, 92, 177, 262, 362, 447, 532, 617, 702, 787, 872, 957};
    const int lamps = ngOutputs ? 12 : 8;
    for (int i = 0; i < lamps; ++i) {
        const bool output = i >= 4;
        const int index = output ? i - 4 : i;
        const int state = gpControlIO ? gpControlIO->IOState(output ? 1 : 0, index) : 0;
        const QPixmap* lamp = gpPixmapOUT[state ? 1 : 0];
        if (lamp && !lamp->isNull())
            p.drawPixmap(kLampX[i], bottom - 84, 80, 80, *lamp);
    }

    p.setPen(QColor(0, 255, 255));
    p.setFont(stripFont(16));
    for (int i = 0; i < lamps; ++i) {
        const QString name = i < 8 ? gaName[i] : QStringLiteral(" N %1 ").arg(i - 7);
        p.drawText(QRect(kLampX[i], bottom - 22, 80, 18), Qt::AlignCenter, name);
    }

    // Date, time and the last cycle time.
    const int x = ngOutputs ? 1107 : 767;
    p.setFont(stripFont(35));
    p.setPen(Qt::green);
    const QString now = Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    const QString cycle = QStringLiteral("%1").arg(window_->cycleTime / 10.0, 4, 'f', 1);
    p.drawText(x, 155, tr_id(110).arg(now, cycle));
}
