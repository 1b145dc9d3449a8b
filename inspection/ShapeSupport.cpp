#include "inspection/ShapeSupport.h"

namespace shape_support {

void setOutlinePen(QPainter& painter, bool selected)
{
    QPen pen = painter.pen();
    pen.setWidth(3);
    if (selected)
        pen.setColor(Qt::magenta);
    painter.setPen(pen);
}

} // namespace shape_support
