#pragma once
// An axis-parallel rectangular region. Screen geometry (rect) is what the
// camera view draws, hit-tests, edits and stores; image geometry (imageRect)
// is in camera pixels. After loading, drawing or editing, users call
// setShowA, setImageRect and UpdateMask, in this order. A plain value.

#include <QPoint>
#include <QRect>

#include <opencv2/core.hpp>

class QPainter;

class ClustomRect {
public:
    ClustomRect() = default;

    void Draw(QPainter& painter);
    bool IsSelected() const { return selected; }
    void SetSelected(bool on) { selected = on; }

    // Handle under p while selected: 0 top-left, 2 top-right, 5 bottom-left,
    // 7 bottom-right, 3 left, 4 right, 1 top, 6 bottom; -1 and false otherwise.
    bool PtInCtrl(QPoint p, int* handle);
    // p within rect grown by 20 px on every side, edges included.
    bool Contains(QPoint p);

    // Display scale: screen = image x scale. A value that is not above zero
    // is refused (logged) and the previous scale kept.
    void setShowA(float sx, float sy);
    void setImageRect();
    // imageRect.height() x imageRect.width(), all 255; empty for an empty box.
    cv::Mat UpdateMask();

    // Moves the edges of handle by to - from (not normalised or clipped).
    void Resize(int handle, QPoint from, QPoint to);
    void GetRectExt(QRect& out) { out = rect; }

    QRect rect;
    QRect imageRect;
    bool selected = false;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};
