/*
 * Draws the parts that boxes have in common, with a painter the caller supplies. begin() comes
 * first, as it covers the box and sets the pen and font that drawText() uses. frame() changes the
 * pen, so text drawn after it would be white.
 */
#include "widgets/BoxPainting.h"

#include "startup/Globals.h"
#include "widgets/TextFit.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace BoxPainting {

void begin(QPainter& painter, QWidget* box, const QColor& textColour)
{
    if (gpPixmapBG && !gpPixmapBG->isNull())
        painter.drawPixmap(QRect(0, 0, box->width(), box->height()), *gpPixmapBG);
    painter.setPen(textColour);
    painter.setFont(TextFit::kitFont(kTextPixelSize));
}

// The painter's font is restored at the end, so a shrunken text does not affect the next. With
// rect 750 and room 740 wide, wrapped text moves in by 5 per side.
void drawText(QPainter& painter, const QRect& rect, int flags, const QString& text, const QSize& room)
{
    const QFont font = painter.font();
    const TextFit::Layout layout = TextFit::fit(font, text, room);
    painter.setFont(layout.font);
    // A wrapped text keeps clear of the frame.
    const QRect area = layout.flags ? rect.adjusted((rect.width() - room.width()) / 2, 0,
                                                    -(rect.width() - room.width()) / 2, 0)
                                    : rect;
    painter.drawText(area, flags | layout.flags, text);
    painter.setFont(font);
}

QSize textRoom(const QSize& rect)
{
    return QSize(rect.width() - 2 * kFrameWidth, rect.height());
}

void frame(QPainter& painter, QWidget* box)
{
    painter.setPen(QPen(Qt::white, kFrameWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, box->width() - 1, box->height() - 1);
}

void centre(QWidget* box)
{
    // On a 1920 x 1080 screen the corner is at 585, 355.
    box->setGeometry(gShowW / 2 - 375, gShowH / 2 - 185, 750, 370);
}

} // namespace BoxPainting
