#include "widgets/BoxPainting.h"

#include "startup/Globals.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace BoxPainting {

void begin(QPainter& painter, QWidget* box, const QColor& textColour)
{
    if (gpPixmapBG && !gpPixmapBG->isNull())
        painter.drawPixmap(QRect(0, 0, box->width(), box->height()), *gpPixmapBG);
    painter.setPen(textColour);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(40);
    painter.setFont(font);
}

void frame(QPainter& painter, QWidget* box)
{
    painter.setPen(QPen(Qt::white, 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, box->width() - 1, box->height() - 1);
}

void centre(QWidget* box)
{
    box->setGeometry(gShowW / 2 - 375, gShowH / 2 - 185, 750, 370);
}

} // namespace BoxPainting
