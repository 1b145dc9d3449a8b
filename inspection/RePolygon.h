#pragma once
// A closed polygon region of up to 8096 vertices, kept in drawing order; the
// outline closes from the last vertex to the first. Fixed capacity, so a
// polygon (and a store of them) is copied whole as plain bytes.

#include <QPoint>
#include <QRect>

#include <opencv2/core.hpp>

class QPainter;

class RePolygon {
public:
    static constexpr int kMaxPoints = 8096;

    RePolygon() = default;
    // The first n screen vertices from pts (n <= 0 copies nothing; more than
    // 8096 are cut with a logged warning).
    RePolygon(int n, QPoint* pts);

    void Draw(QPainter& painter);
    bool IsSelected() const { return selected; }
    void SetSelected(bool on) { selected = on; }

    // Index of the first vertex within 20 px of p while selected.
    bool PtInCtrl(QPoint p, int* handle);
    // Polygons spanning less than 60 px across or down: p in rect; larger
    // ones: p strictly inside the outline.
    bool Contains(QPoint& p);

    void setShowA(float sx, float sy);
    void setImageRect();
    // imageRect.height() x imageRect.width(): 255 strictly inside the image
    // outline, 0 outside and on it.
    cv::Mat UpdateMask();

    // Moves one vertex by to - from when it stays 3 px inside the screen, and
    // its image vertex with the given scale. The boxes are not recomputed.
    void Resize(int vertex, QPoint from, QPoint to, float sx, float sy);

    // rect: screen box with 20 px margin left and top; imageRect: image box
    // without the column of the largest x and the row of the largest y.
    void BoundingRect();

    int count = 0;
    QPoint points[kMaxPoints];
    QPoint imagePoints[kMaxPoints];
    QRect rect;
    QRect imageRect;
    bool selected = false;
    float scaleX = 1.0f;
    float scaleY = 1.0f;

private:
    int used() const; // count kept within 0..kMaxPoints
};
