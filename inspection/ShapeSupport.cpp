/*
 * Sets the pen for shape outlines and replaces a display scale only when both factors are usable.
 */
#include "inspection/ShapeSupport.h"

#include <QtDebug>

namespace shape_support {

void setOutlinePen(QPainter& painter, bool selected)
{
    QPen pen = painter.pen();
    pen.setWidth(3);
    if (selected)
        pen.setColor(Qt::magenta);
    painter.setPen(pen);
}

void takeScale(float sx, float sy, float& scaleX, float& scaleY, const char* shape)
{
    // Both are tested before either is stored, so a refusal never mixes old and new.
    if (!usableScale(sx) || !usableScale(sy)) {
        qWarning("region %s: display scale %g x %g refused", shape, double(sx), double(sy));
        return;
    }
    scaleX = sx;
    scaleY = sy;
}

} // namespace shape_support
