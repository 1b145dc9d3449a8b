/*
 * Runs a modal box whose buttons and layout are fixed at construction by its type and the screen
 * width. The buttons are wired to accept and reject, so a normal run of exec() gives 1 for the
 * first button and 0 for the second. The text is drawn at paint time and is also handed to the
 * responder when one is installed.
 */
#include "settings/v_SelectBox.h"

#include "startup/Globals.h"
#include "widgets/BoxPainting.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"

#include <QPainter>

namespace {
constexpr int kSmallScreenWidth = 1025;
constexpr int kSmallPixelSize = 20;
} // namespace

bool v_SelectBox::smallScreen() { return gShowW < kSmallScreenWidth; }

QSize v_SelectBox::boxSize() { return smallScreen() ? QSize(420, 180) : QSize(750, 370); }

v_SelectBox::v_SelectBox(int x, int y, QWidget* parent, int type) : QDialog(parent), x_(x), y_(y), type_(type)
{
    // This replaces the flags QDialog set, its window type included, so with a parent the box is a
    // child widget and x, y count from the parent's corner.
    setWindowFlags(Qt::CustomizeWindowHint);
    applyGeometry();
    const QSize size = boxSize();
    const bool small = smallScreen();
    if (type == 1) {
        first_ = new ColorButton(tr_id(121), this, 3);
        if (small)
            first_->setGeometry(140, 105, 140, 60);
        else
            first_->setGeometry(size.width() / 2 - 110, size.height() - 150, 220, 100);
    } else if (type == 2) {
        first_ = new ColorButton(tr_id(122), this, 3);
        no_ = new ColorButton(tr_id(123), this, 3);
        if (small) {
            first_->setGeometry(30, 105, 140, 60);
            no_->setGeometry(240, 105, 140, 60);
        } else {
            first_->setGeometry(100, size.height() - 150, 220, 100);
            no_->setGeometry(size.width() - 320, size.height() - 150, 220, 100);
        }
        connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    }
    // Type 0 creates no button, so first_ is still null here.
    if (first_)
        connect(first_, &QPushButton::clicked, this, &QDialog::accept);
}

void v_SelectBox::applyGeometry()
{
    const QSize size = boxSize();
    setGeometry(x_, y_, size.width(), size.height());
}

int v_SelectBox::exec()
{
    if (BoxResponder::installed())
        return BoxResponder::run(this, QStringLiteral("v_SelectBox"), text_);
    return QDialog::exec();
}

void v_SelectBox::showEvent(QShowEvent* event)
{
    applyGeometry();
    QDialog::showEvent(event);
}

void v_SelectBox::hideEvent(QHideEvent* event) { QDialog::hideEvent(event); }

void v_SelectBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BoxPainting::begin(painter, this, Qt::red);
    if (smallScreen()) {
        QFont font = painter.font();
        font.setPixelSize(kSmallPixelSize);
        painter.setFont(font);
    }
    // With buttons the text keeps to the upper half: 185 of 370 px, with the buttons starting at
    // 220, or 90 of 180 px, with them starting at 105.
    const QRect area = type_ == 0 ? rect() : QRect(0, 0, width(), height() / 2);
    BoxPainting::drawText(painter, area, Qt::AlignCenter, text_, BoxPainting::textRoom(area.size()));
    BoxPainting::frame(painter, this);
}

TextSlots v_SelectBox::textSlots()
{
    return {ColorButton::textSlot(QStringLiteral("update download box: buttons"), QSize(220, 100), 3, {121, 122, 123})};
}
