/*
 * Adapts a 750 by 370 ChooseBox by adding an EditDateTime child, relabelling the two inherited
 * buttons and painting the box through BoxPainting with red.
 */
#include "widgets/ModifyTimeWidget.h"

#include "startup/Globals.h"
#include "widgets/BoxPainting.h"
#include "widgets/ColorButton.h"
#include "widgets/EditDateTime.h"

#include <QPainter>

ModifyTimeWidget::ModifyTimeWidget(QWidget* parent) : ChooseBox(parent, 750, 370)
{
    editor_ = new EditDateTime(QString(), this);
    editor_->setGeometry(0, 50, 280, 60);
    yesButton()->setText(tr_id(121));
    noButton()->setText(tr_id(124));
}

void ModifyTimeWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BoxPainting::begin(painter, this, Qt::red);
}
