#pragma once
// The look shared by the kit's boxes: the background picture over the whole
// box, texts in the kit font, a white 5 px frame.

#include <QColor>

class QPainter;
class QWidget;

namespace BoxPainting {
// Background picture scaled over the whole widget, then pen and 40 px font.
void begin(QPainter& painter, QWidget* box, const QColor& textColour);
// White frame, 5 px, along the box's outer edge.
void frame(QPainter& painter, QWidget* box);
// Geometry of a 750 x 370 box centred on the screen (gShowW, gShowH).
void centre(QWidget* box);
} // namespace BoxPainting
