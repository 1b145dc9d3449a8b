#pragma once
// A closed polygon region of up to 8096 vertices, kept in drawing order; the
// outline closes from the last vertex to the first. Fixed capacity: room for
// every vertex is there as soon as a vertex is written, and not before, so
// the many unused polygons of a region store take no memory. Copies are deep.

#include <QPoint>
#include <QRect>

#include <opencv2/core.hpp>

#include <memory>

class QPainter;

// The vertices of one polygon: an array of `capacity` points, taken from the
// heap at the first write access; until then reads see zeros.
template <int capacity>
class PolygonPoints {
public:
    PolygonPoints() = default;
    PolygonPoints(const PolygonPoints& other) { *this = other; }
    PolygonPoints& operator=(const PolygonPoints& other)
    {
        if (this == &other)
            return *this;
        if (!other.points_) {
            points_.reset();
        } else {
            std::copy(other.points_.get(), other.points_.get() + capacity, data());
        }
        return *this;
    }
    PolygonPoints(PolygonPoints&&) noexcept = default;
    PolygonPoints& operator=(PolygonPoints&&) noexcept = default;

    QPoint* data()
    {
        if (!points_)
            points_.reset(new QPoint[capacity]);
        return points_.get();
    }
    const QPoint* data() const { return points_ ? points_.get() : zeros(); }
    bool allocated() const { return bool(points_); }

    template <typename Index>
    QPoint& operator[](Index i) { return data()[i]; }
    template <typename Index>
    const QPoint& operator[](Index i) const { return data()[i]; }
    operator QPoint*() { return data(); }
    operator const QPoint*() const { return data(); }

private:
    static const QPoint* zeros()
    {
        static const QPoint none[capacity];
        return none;
    }
    std::unique_ptr<QPoint[]> points_;
};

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
    PolygonPoints<kMaxPoints> points;
    PolygonPoints<kMaxPoints> imagePoints;
    QRect rect;
    QRect imageRect;
    bool selected = false;
    float scaleX = 1.0f;
    float scaleY = 1.0f;

private:
    int used() const; // count kept within 0..kMaxPoints
};
