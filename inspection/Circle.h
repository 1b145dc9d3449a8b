#pragma once
// A ring region between an inner and an outer circle (inner radius 0: a
// disc). rect is the outer circle's bounding square on the screen; the camera
// view draws and moves rings by setting rect and calling UpdateAll. A plain
// value.

#include <QPoint>
#include <QRect>

#include <opencv2/core.hpp>

class QPainter;

class Circle {
public:
    Circle();

    void Draw(QPainter& painter);
    bool IsSelected() const { return selected; }
    void SetSelected(bool on) { selected = on; }

    // Handle under p while selected and p lies within 20 px of the outer
    // circle: 6 above / 1 below the centre, 4 right / 3 left of it, 0, 5, 2, 7
    // in the lower-left, upper-left, lower-right, upper-right quarters.
    bool PtInCtrl(QPoint p, int* handle);
    // p within the outer bounding square grown by 20 px, edges included.
    bool Contains(QPoint p);

    void setShowA(float sx, float sy);
    void setImageRect();
    // 2 x imageRadius square: 255 where inner^2 <= d^2 < outer^2 (d from the
    // square's centre); empty for a radius of 0 or less.
    cv::Mat UpdateMask();

    // New outer radius = distance of `to` from the centre; handle and from
    // are not used.
    void Resize(int handle, QPoint from, QPoint to);
    void GetRectExt(QRect& out) { out = rect; }

    // rect from centre and radius; inner radius kept within 0..radius.
    void UpdateRect();
    // Centre and radius from rect (the circle inscribed at its top-left
    // corner), then UpdateRect.
    void UpdateAll();

    QRect rect;
    QRect imageRect;
    int centerX = 0;
    int centerY = 0;
    int radius = 0;
    int innerRadius = 0;
    int imageCenterX = 0;
    int imageCenterY = 0;
    int imageRadius = 0;
    int imageInnerRadius = 0;
    bool selected = false;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};
