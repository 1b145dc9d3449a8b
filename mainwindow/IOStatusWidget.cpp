#include "mainwindow/IOStatusWidget.h"

#include "mainwindow/ControlPort.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/Clock.h"
#include "startup/Globals.h"
#include "startup/ParaGroupList.h"
#include "startup/WizardPara.h"
#include "widgets/TextFit.h"

#include <algorithm>

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace {

QFont stripFont(int pixels)
{
    return TextFit::kitFont(pixels);
}

// The strip's font for a line in `room` pixels: smaller when the line would
// not fit (run past the edge of the screen), so that it is never cut off.
QFont lineFont(int pixels, const QString& text, int room)
{
    QFont font = stripFont(pixels);
    while (pixels > TextFit::kMinPixelSize && TextFit::textSize(font, text).width() > room)
        font = stripFont(--pixels);
    return font;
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
    // The login state: the cursor moves on by 150 + 20 x language after it.
    TextSlot login;
    login.where = QStringLiteral("IO strip: login state");
    for (int lan = 0; lan < 4; ++lan)
        login.room[size_t(lan)] = QSize(150 + 20 * lan - 8, 45);
    login.pixelSize.fill(35);
    login.ids = {308, 156};
    // The label before the group name (45 px font).
    TextSlot group;
    group.where = QStringLiteral("IO strip: parameter group label");
    group.room.fill(QSize(200, 55));
    group.pixelSize.fill(45);
    group.ids = {557};
    return {names, login, group};
}

QString IOStatusWidget::cycleText(int tenths)
{
    return QStringLiteral("%1").arg(tenths / 10.0, 4, 'f', 1);
}

QString IOStatusWidget::groupName(int index)
{
    // The list every group operation uses; checked at every repaint, so a
    // linked groups folder is logged by the operations, not here.
    const QString name = ParaGroupList::at(index, QStringLiteral("."), false);
    return name == ParaGroupList::kDefaultGroup ? QString() : name;
}

void IOStatusWidget::mousePressEvent(QMouseEvent* event)
{
    if (window_)
        window_->loginLevel = 0;
    update();
    QWidget::mousePressEvent(event);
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

    int x = textStart(ngOutputs);
    const int baseline = 155;
    const bool showLogin = gpWPara && gpWPara->p(114) != 0;
    const int loginAdvance = 150 + 20 * gLan;
    const QString now = Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    const int cycleTime = window_ ? window_->cycleTime : 0;
    const QString line = tr_id(110).arg(now, cycleText(cycleTime));
    // The parameter group in use. A long name leaves the login state and the
    // time line their room: it is drawn smaller instead.
    const QString group = gpWPara ? groupName(gpWPara->p(307)) : QString();
    if (!group.isEmpty()) {
        const QString text = tr_id(557) + group;
        const int reserved = (showLogin ? loginAdvance : 0) + TextFit::textSize(stripFont(35), line).width() + 4;
        const int advance = std::min(int((text.size() + 1) * 45 * 0.55 + 45), std::max(0, gShowW - reserved - x));
        p.setFont(lineFont(45, text, advance - 20));
        p.setPen(Qt::red);
        p.drawText(x, baseline, text);
        x += advance;
    }
    // The login state.
    if (showLogin) {
        const bool logged = window_ && window_->loginLevel != 0;
        p.setFont(stripFont(35));
        p.setPen(logged ? Qt::green : Qt::red);
        p.drawText(x, baseline, tr_id(logged ? 308 : 156));
        x += loginAdvance;
    }
    // Date, time and the last cycle time.
    p.setPen(Qt::green);
    p.setFont(lineFont(35, line, gShowW - x - 4));
    p.drawText(x, baseline, line);
}
