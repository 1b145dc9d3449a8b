#pragma once
// The look shared by the kit's boxes: the background picture over the whole
// box, texts in the kit font, a white 5 px frame.

#include <QColor>
#include <QSize>

class QPainter;
class QRect;
class QString;
class QWidget;

namespace BoxPainting {
// Background picture scaled over the whole widget, then pen and 40 px font.
void begin(QPainter& painter, QWidget* box, const QColor& textColour);
// The box text in a rectangle, in the font begin() set; a text that would not
// fit into `room` is wrapped or drawn smaller instead of being cut off.
void drawText(QPainter& painter, const QRect& rect, int flags, const QString& text, const QSize& room);
// Room for the text in a rectangle of a box: its width less the frame at
// both sides.
QSize textRoom(const QSize& rect);
// White frame, 5 px, along the box's outer edge.
void frame(QPainter& painter, QWidget* box);
constexpr int kTextPixelSize = 40;
constexpr int kFrameWidth = 5;
// Geometry of a 750 x 370 box centred on the screen (gShowW, gShowH).
void centre(QWidget* box);
} // namespace BoxPainting
