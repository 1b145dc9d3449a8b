/*
 * Adds a three-entry list to the yes/no box and paints the question in a strip near the top
 * instead of the base class's text area.
 */
#include "widgets/ChooseCaliNumWidget.h"

#include "widgets/BoxPainting.h"
#include "widgets/ComboBox.h"

#include <QPainter>

ChooseCaliNumWidget::ChooseCaliNumWidget(QWidget* parent) : ChooseBox(parent, 750, 370)
{
    combo_ = new ComboBox(this);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(33);
    combo_->setFont(font);
    // In the 750 by 370 box the list starts at (275, 122) and ends at 172, between the question
    // strip and the buttons at 235.
    combo_->setGeometry((width() - 200) / 2, height() / 4 + 30, 200, 50);
    combo_->insertItem(0, QStringLiteral(" 4 "));
    combo_->insertItem(1, QStringLiteral(" 9 "));
    combo_->insertItem(2, QStringLiteral(" 25 "));
    combo_->setFixedSize(200, 50);
    combo_->setItemHeight(50);
}

void ChooseCaliNumWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BoxPainting::begin(painter, this, Qt::red);
    painter.drawText(QRect(50, 50, width(), 50), Qt::AlignCenter, text());
    BoxPainting::frame(painter, this);
}
