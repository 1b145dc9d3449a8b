#include "widgets/ChooseBox.h"

#include "startup/Globals.h"
#include "widgets/BoxPainting.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"

#include <QPainter>

ChooseBox::ChooseBox(QWidget* parent, int width, int height) : QDialog(parent), width_(width), height_(height)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    setGeometry(gShowW / 2 - width / 2, gShowH / 2 - height / 2, width, height);
    yes_ = new ColorButton(tr_id(122), this, 3);
    yes_->setGeometry(width / 2 - 270, height / 2 + 50, 220, 100);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    no_ = new ColorButton(tr_id(123), this, 3);
    no_->setGeometry(width / 2 + 50, height / 2 + 50, 220, 100);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    hide();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
}

int ChooseBox::exec()
{
    if (BoxResponder::installed())
        return BoxResponder::run(this, boxKind(), text_);
    return QDialog::exec();
}

void ChooseBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BoxPainting::begin(painter, this, Qt::red);
    painter.drawText(QRect(0, 0, width_, height_ / 2 - 50), Qt::AlignHCenter | Qt::AlignBottom | Qt::AlignVCenter,
                     text_);
    BoxPainting::frame(painter, this);
}
