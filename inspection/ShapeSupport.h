#pragma once
// Small pieces shared by the region shapes.

#include <QPainter>

#include <cmath>

namespace shape_support {

constexpr int kHandleTolerance = 20; // px around a corner, vertex or ring edge
constexpr int kSelectMargin = 20;    // px around a rectangle or ring box

// A copy of the painter's pen with width 3, magenta when selected.
void setOutlinePen(QPainter& painter, bool selected);

// A usable display scale: finite and above zero.
inline bool usableScale(float s) { return std::isfinite(s) && s > 0.0f; }

// Takes (sx, sy) as a shape's display scale when both are usable; otherwise
// logs the refusal for `shape` ("ring", "rectangle", ...) and keeps the
// previous scale.
void takeScale(float sx, float sy, float& scaleX, float& scaleY, const char* shape);

// p within box grown by kSelectMargin on every side, edges included.
inline bool nearBox(const QRect& box, QPoint p)
{
    return box.adjusted(-kSelectMargin, -kSelectMargin, kSelectMargin, kSelectMargin).contains(p, false);
}

// Rounded to the nearest integer, ties to even (the current rounding mode).
inline int rounded(float v) { return int(std::lrintf(v)); }

} // namespace shape_support
