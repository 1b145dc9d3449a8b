#include "mainwindow/IOStatusWidget.h"

#include "mainwindow/ControlPort.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/Clock.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/TextFit.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace {

QFont stripFont(int pixels)
{
    return TextFit::kitFont(pixels);
}

} // namespace

TextSlots IOStatusWidget::textSlots()
{
    TextSlot names;
    names.where = QStringLiteral("IO strip: point names");
    names.room.fill(nameBox());
    names.pixelSize.fill(kNamePixelSize);
    // The default names of machine modes 0, 1 and 2 (names from name.txt
    // are the operator's own and are made to fit when drawn).
    for (const auto& mode : kIoNameTextIds)
        for (int id : mode)
            if (!names.ids.contains(id))
                names.ids.append(id);
    return {names};
}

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
    const QFont nameFont = stripFont(kNamePixelSize);
    for (int i = 0; i < lamps; ++i) {
        const QString name = i < 8 ? gaName[i] : QStringLiteral(" N %1 ").arg(i - 7);
        const TextFit::Layout layout = TextFit::fit(nameFont, name, nameBox());
        p.setFont(layout.font);
        p.drawText(QRect(QPoint(kLampX[i], bottom - 22), nameBox()), Qt::AlignCenter | layout.flags, name);
    }

    // Date, time and the last cycle time.
    const int x = ngOutputs ? 1107 : 767;
    p.setFont(stripFont(35));
    p.setPen(Qt::green);
    const QString now = Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    const int cycleTime = window_ ? window_->cycleTime : 0;
    const QString cycle = QStringLiteral("%1").arg(cycleTime / 10.0, 4, 'f', 1);
    p.drawText(x, 155, tr_id(110).arg(now, cycle));
}
