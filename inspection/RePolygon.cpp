/*
 * Keeps an outline as screen vertices and image vertices and serves drawing, hit tests, vertex
 * dragging and the mask from them. setImageRect divides the screen vertices by the scale taken in
 * setShowA to get the image vertices, then BoundingRect derives both boxes. Contains reads the
 * screen box and UpdateMask the image box, so after a Resize, which moves vertices only,
 * BoundingRect has to run before either is asked.
 */
#include "inspection/RePolygon.h"

#include "Static/ScreenGeometry.h"
#include "inspection/PolygonMask.h"
#include "inspection/ShapeSupport.h"
#include "startup/Globals.h"

#include <QPainter>
#include <QtDebug>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

using namespace shape_support;


RePolygon::RePolygon(int n, QPoint* pts)
{
    if (n > kMaxPoints) {
        qWarning("region polygon: %d vertices, only %d kept", n, kMaxPoints);
        n = kMaxPoints;
    }
    // Returning here leaves count at 0 and points unallocated.
    if (n <= 0 || !pts)
        return;
    count = n;
    std::copy(pts, pts + n, points.data());
}

int RePolygon::used() const
{
    // count is a public field, so loops over the fixed arrays take their bound from here.
    return std::clamp(count, 0, kMaxPoints);
}

void RePolygon::Draw(QPainter& painter)
{
    setOutlinePen(painter, selected);
    // The const view picks the read-only data(), which does not allocate the array for an empty
    // polygon.
    painter.drawPolygon(std::as_const(points).data(), used(), Qt::OddEvenFill);
}

bool RePolygon::PtInCtrl(QPoint p, int* handle)
{
    int found = -1;
    if (selected) {
        const int n = used();
        for (int i = 0; i < n; ++i) {
            if (PointAround(points[i], p, kHandleTolerance)) {
                found = i;
                break;
            }
        }
    }
    if (handle)
        *handle = found;
    return found >= 0;
}

bool RePolygon::Contains(QPoint& p)
{
    // rect reaches 20 px past the smallest vertex and stops 1 px short of the largest, so right -
    // left is the span plus 19: a span of 59 gives 78 and takes the box test, 60 gives 79 and
    // takes the outline.
    if (rect.right() - rect.left() < 79 || rect.bottom() - rect.top() < 79)
        return rect.contains(p, false);
    const int n = used();
    std::vector<cv::Point> outline(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        outline[size_t(i)] = cv::Point(points[i].x(), points[i].y());
    return cv::pointPolygonTest(outline, cv::Point2f(float(p.x()), float(p.y())), false) > 0;
}

void RePolygon::setShowA(float sx, float sy)
{
    takeScale(sx, sy, scaleX, scaleY, "polygon");
}

void RePolygon::setImageRect()
{
    const int n = used();
    for (int i = 0; i < n; ++i)
        imagePoints[i] = QPoint(rounded(points[i].x() / scaleX), rounded(points[i].y() / scaleY));
    BoundingRect();
}

void RePolygon::BoundingRect()
{
    // An empty polygon still reads point 0, so minimum and maximum start from a defined value.
    const int n = std::max(1, used());
    auto box = [n](const QPoint* pts, int& minX, int& minY, int& maxX, int& maxY) {
        minX = maxX = pts[0].x();
        minY = maxY = pts[0].y();
        for (int i = 1; i < n; ++i) {
            minX = std::min(minX, pts[i].x());
            maxX = std::max(maxX, pts[i].x());
            minY = std::min(minY, pts[i].y());
            maxY = std::max(maxY, pts[i].y());
        }
    };
    int minX, minY, maxX, maxY;
    box(std::as_const(imagePoints).data(), minX, minY, maxX, maxY);
    imageRect.setCoords(minX, minY, maxX - 1, maxY - 1);
    box(std::as_const(points).data(), minX, minY, maxX, maxY);
    rect.setCoords(minX - 20, minY - 20, maxX - 1, maxY - 1);
}

cv::Mat RePolygon::UpdateMask()
{
    return PolygonMask(std::as_const(imagePoints).data(), used(), imageRect);
}

void RePolygon::Resize(int vertex, QPoint from, QPoint to, float sx, float sy)
{
    if (vertex < 0 || vertex >= used())
        return;
    const int x = points[vertex].x() + to.x() - from.x();
    const int y = points[vertex].y() + to.y() - from.y();
    if (!(2 < x && x < gShowW - 2 && 2 < y && y < gShowH - 2))
        return;
    points[vertex] = QPoint(x, y);
    if (usableScale(sx) && usableScale(sy))
        imagePoints[vertex] = QPoint(rounded(x / sx), rounded(y / sy));
    else
        qWarning("region polygon: display scale %g x %g refused for vertex %d", double(sx), double(sy), vertex);
}
