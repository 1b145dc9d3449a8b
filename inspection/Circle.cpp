/*
 * Keeps a ring on the screen and derives its camera-pixel geometry and mask. Centre, radii and
 * rect describe one shape, so a change ends in UpdateRect (centre and radius lead) or UpdateAll
 * (rect leads). PtInCtrl finds a handle, but Resize needs only the target point. After an edit,
 * setImageRect and then UpdateMask must run, because the mask is built from the image radii alone.
 */
#include "inspection/Circle.h"

#include "inspection/ShapeSupport.h"

#include <QPainter>

#include <cmath>
#include <cstdlib>

using namespace shape_support;

Circle::Circle()
{
    UpdateAll();
}

void Circle::Draw(QPainter& painter)
{
    setOutlinePen(painter, selected);
    painter.drawEllipse(rect);
    QPen pen = painter.pen();
    pen.setColor(Qt::yellow);
    painter.setPen(pen);
    // The bottom-right corner is inclusive, hence the - 1: inner radius 10 gives a box 20 px wide.
    painter.drawEllipse(QRect(QPoint(centerX - innerRadius, centerY - innerRadius),
                              QPoint(centerX + innerRadius - 1, centerY + innerRadius - 1)));
}

bool Circle::PtInCtrl(QPoint p, int* handle)
{
    int found = -1;
    if (selected) {
        const qint64 dx = p.x() - centerX;
        const qint64 dy = p.y() - centerY;
        // 64-bit squares avoid a root and int overflow. With radius 100 and a tolerance of 20, d2
        // must lie in 6400..14400.
        const qint64 d2 = dx * dx + dy * dy;
        const qint64 lo = qint64(radius) - kHandleTolerance;
        const qint64 hi = qint64(radius) + kHandleTolerance;
        if (lo * lo <= d2 && d2 <= hi * hi) {
            // The strips above and below the centre are tested first. Screen y grows downwards, so
            // dy > 0 is the lower half.
            if (std::llabs(dx) < kHandleTolerance)
                found = p.y() <= centerY ? 6 : 1;
            else if (std::llabs(dy) < kHandleTolerance)
                found = p.x() >= centerX ? 4 : 3;
            else if (dx < 0)
                found = dy > 0 ? 0 : 5;
            else
                found = dy > 0 ? 2 : 7;
        }
    }
    if (handle)
        *handle = found;
    return found >= 0;
}

bool Circle::Contains(QPoint p)
{
    return nearBox(rect, p);
}

void Circle::setShowA(float sx, float sy)
{
    takeScale(sx, sy, scaleX, scaleY, "ring");
}

void Circle::setImageRect()
{
    // The scales may differ, so radii are averaged: 100 at scales 0.5 and 0.4 gives (200 + 250) /
    // 2 = 225.
    imageRadius = rounded((radius / scaleX + radius / scaleY) * 0.5f);
    imageInnerRadius = rounded((innerRadius / scaleX + innerRadius / scaleY) * 0.5f);
    imageCenterX = int(centerX / scaleX);
    imageCenterY = int(centerY / scaleY);
    imageRect.setCoords(imageCenterX - imageRadius, imageCenterY - imageRadius, imageCenterX + imageRadius - 1,
                        imageCenterY + imageRadius - 1);
}

cv::Mat Circle::UpdateMask()
{
    const int r = imageRadius;
    if (r <= 0)
        return cv::Mat(0, 0, CV_8UC1);
    const qint64 outer2 = qint64(r) * r;
    const qint64 inner2 = qint64(imageInnerRadius) * imageInnerRadius;
    cv::Mat mask(2 * r, 2 * r, CV_8UC1);
    for (int i = 0; i < 2 * r; ++i) {
        uchar* row = mask.ptr<uchar>(i);
        const qint64 di2 = qint64(i - r) * (i - r);
        for (int j = 0; j < 2 * r; ++j) {
            const qint64 d2 = qint64(j - r) * (j - r) + di2;
            // With r = 2 and inner radius 1, row 2 becomes 0, 255, 0, 255.
            row[j] = (inner2 <= d2 && d2 < outer2) ? 255 : 0;
        }
    }
    return mask;
}

void Circle::Resize(int, QPoint, QPoint to)
{
    const float dx = float(to.x() - centerX);
    const float dy = float(to.y() - centerY);
    radius = int(std::sqrt(dx * dx + dy * dy));
    UpdateRect();
}

void Circle::UpdateRect()
{
    rect.setCoords(centerX - radius, centerY - radius, centerX + radius - 1, centerY + radius - 1);
    if (innerRadius > radius)
        innerRadius = radius;
    else if (innerRadius < 0)
        innerRadius = 0;
}

void Circle::UpdateAll()
{
    // A 101 x 80 rect gives radius 40; UpdateRect then cuts rect to 80 x 80 at the same top-left
    // corner.
    radius = qMin((rect.right() - rect.left() + 1) / 2, (rect.bottom() - rect.top() + 1) / 2);
    centerX = rect.left() + radius;
    centerY = rect.top() + radius;
    UpdateRect();
}
