/*
 * Edits a rectangle on the screen and derives its camera-pixel box and mask. PtInCtrl turns a
 * touch into a handle number, and Resize uses that number to move the matching edges of rect.
 * Neither changes imageRect, so setImageRect and then UpdateMask must follow an edit before the
 * mask fits again.
 */
#include "inspection/ClustomRect.h"

#include "Static/ScreenGeometry.h"
#include "inspection/ShapeSupport.h"

#include <QPainter>

using namespace shape_support;

void ClustomRect::Draw(QPainter& painter)
{
    setOutlinePen(painter, selected);
    painter.drawRects(&rect, 1);
}

bool ClustomRect::PtInCtrl(QPoint p, int* handle)
{
    int found = -1;
    if (selected) {
        const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
        // The reach of a side grows with the box: a 200 x 80 box passes 50 for its left and right
        // sides and 20 for top and bottom.
        const int sideX = (x2 - x1 + 1) / 4;
        const int sideY = (y2 - y1 + 1) / 4;
        // Corners are tested before sides, since a point near a corner can match both.
        if (PointAround(QPoint(x1, y1), p, kHandleTolerance))
            found = 0;
        else if (PointAround(QPoint(x2, y1), p, kHandleTolerance))
            found = 2;
        else if (PointAround(QPoint(x1, y2), p, kHandleTolerance))
            found = 5;
        else if (PointAround(QPoint(x2, y2), p, kHandleTolerance))
            found = 7;
        else if (LineAround(x1, p.x(), p.y(), y1, y2, sideX))
            found = 3;
        else if (LineAround(x2, p.x(), p.y(), y1, y2, sideX))
            found = 4;
        else if (LineAround(y1, p.y(), p.x(), x1, x2, sideY))
            found = 1;
        else if (LineAround(y2, p.y(), p.x(), x1, x2, sideY))
            found = 6;
    }
    if (handle)
        *handle = found;
    return found >= 0;
}

bool ClustomRect::Contains(QPoint p)
{
    return nearBox(rect, p);
}

void ClustomRect::setShowA(float sx, float sy)
{
    takeScale(sx, sy, scaleX, scaleY, "rectangle");
}

void ClustomRect::setImageRect()
{
    const int x1 = rounded(rect.left() / scaleX);
    const int y1 = rounded(rect.top() / scaleY);
    // right and bottom are inclusive: left 10 and right 109 span 100 px, which at scale 0.5 become
    // w = 200 from x1 = 20, so the right edge is 219.
    const int w = rounded((rect.right() - rect.left() + 1) / scaleX);
    const int h = rounded((rect.bottom() - rect.top() + 1) / scaleY);
    imageRect.setCoords(x1, y1, x1 + w - 1, y1 + h - 1);
}

cv::Mat ClustomRect::UpdateMask()
{
    // A box that Resize has turned inside out has a width or height of 0 or less and ends here.
    if (imageRect.width() <= 0 || imageRect.height() <= 0)
        return cv::Mat(0, 0, CV_8UC1);
    return cv::Mat(imageRect.height(), imageRect.width(), CV_8UC1, cv::Scalar(255));
}

void ClustomRect::Resize(int handle, QPoint from, QPoint to)
{
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    // Setting one edge of a QRect leaves the opposite edge in place, so the box changes size
    // instead of moving.
    switch (handle) {
    case 0: rect.setLeft(rect.left() + dx); rect.setTop(rect.top() + dy); break;
    case 1: rect.setTop(rect.top() + dy); break;
    case 2: rect.setRight(rect.right() + dx); rect.setTop(rect.top() + dy); break;
    case 3: rect.setLeft(rect.left() + dx); break;
    case 4: rect.setRight(rect.right() + dx); break;
    case 5: rect.setLeft(rect.left() + dx); rect.setBottom(rect.bottom() + dy); break;
    case 6: rect.setBottom(rect.bottom() + dy); break;
    case 7: rect.setRight(rect.right() + dx); rect.setBottom(rect.bottom() + dy); break;
    default: break;
    }
}
