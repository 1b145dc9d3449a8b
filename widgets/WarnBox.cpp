/*
 * Paints a message above a single Confirm button and closes as accepted when that is clicked. The
 * geometry helpers derive both places from the box height, and painting, button placement and the
 * text slots share them, so they stay in step. Each show centres the box, refreshes the button's
 * label and wakes a dark screen.
 */
#include "widgets/WarnBox.h"

#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "widgets/BoxPainting.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"

#include <QPainter>
#include <QTimer>

WarnBox::WarnBox(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    BoxPainting::centre(this);
    // The Confirm label is in the screen's language (taken again at each
    // show: the shared box is made before the parameters set the language).
    confirm_ = new ColorButton(confirmText(), this, 3);
    confirm_->setFixedSize(kButtonWidth, kButtonHeight);
    placeConfirm();
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
}

int WarnBox::exec()
{
    // An installed responder answers in place of the modal loop, so no click is awaited.
    if (BoxResponder::installed())
        return BoxResponder::run(this, QStringLiteral("WarnBox"), text_);
    return QDialog::exec();
}

int WarnBox::confirmTop(int boxHeight)
{
    // Measured up from the foot: a height of 370 gives 370 - 35 - 100 = 235.
    return boxHeight - kButtonBelow - kButtonHeight;
}

QRect WarnBox::textRect(const QSize& box)
{
    // Above the Confirm button, never behind it.
    return QRect(0, kTextTop, box.width(), confirmTop(box.height()) - kTextGap - kTextTop);
}

void WarnBox::placeConfirm()
{
    // In a box 750 wide the button starts at (750 - 220) / 2 = 265.
    confirm_->move((width() - kButtonWidth) / 2, confirmTop(height()));
}

void WarnBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeConfirm();
}

TextSlots WarnBox::textSlots(const QString& where, QVector<int> messageIds)
{
    // Text id, button size and style 3 must match those of the real button, or the slot describes
    // a different label.
    TextSlot confirm = ColorButton::textSlot(where + QStringLiteral(": Confirm button"), QSize(kButtonWidth, kButtonHeight), 3, {121});
    TextSlot message;
    message.where = where + QStringLiteral(": message");
    // The same rectangle as in painting: at 750 x 370 it is 750 wide and 235 - 2 - 5 = 228 high.
    message.room.fill(BoxPainting::textRoom(textRect(QSize(750, 370)).size()));
    message.pixelSize.fill(BoxPainting::kTextPixelSize);
    message.ids = std::move(messageIds);
    return {confirm, message};
}

void WarnBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BoxPainting::begin(painter, this, Qt::red);
    const QRect area = textRect(size());
    BoxPainting::drawText(painter, area, Qt::AlignCenter, text_, BoxPainting::textRoom(area.size()));
    BoxPainting::frame(painter, this);
}

QString WarnBox::confirmText()
{
    // A language outside the table falls back to column 1 instead of reading past the row.
    return gaLanStr[121][gLan >= 0 && gLan < kLanguages ? gLan : 1];
}

void WarnBox::showEvent(QShowEvent* event)
{
    BoxPainting::centre(this);
    confirm_->setText(confirmText());
    // A message wakes a dark screen and keeps it lit for the full delay.
    ViZiDorivoBase* w = ViZiDorivoBase::instance();
    if (w && w->screenDark) {
        LCDOnOff(1);
        const int delay = param(121);
        // Starting a running timer restarts it, so the full delay counts from this show; a delay
        // of 0 or less leaves the timer as it is.
        if (delay > 0 && w->screenOffTimer)
            w->screenOffTimer->start(delay * 1000);
    }
    QDialog::showEvent(event);
}

void WarnBox::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
}
