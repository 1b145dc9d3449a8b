/*
 * Tests whether touch points lie near a point or line, and keeps coordinates and rectangles off
 * the screen border. The overloads with extra ints hand over to the shorter ones, which read the
 * screen size from gShowW and gShowH. The rectangle version sorts its edges first, since the
 * margin tests rely on left <= right and top <= bottom.
 */
#include "Static/ScreenGeometry.h"

#include "startup/Globals.h"

#include <cstdlib>
#include <utility>

namespace {

int clampTolerance(int t)
{
    return t < 3 ? 3 : (t > 50 ? 50 : t);
}

// With limit 800 the result lies in 3..797: 798 becomes 797, 797 stays.
int clampToScreen(int v, int limit)
{
    if (v <= 2)
        return 3;
    if (v >= limit - 2)
        return limit - 3;
    return v;
}

} // namespace

bool PointAround(QPoint p, QPoint q, int t)
{
    t = clampTolerance(t);
    return std::abs(p.x() - q.x()) < t && std::abs(p.y() - q.y()) < t;
}

bool LineAround(int a, int b, int t)
{
    return std::abs(a - b) < clampTolerance(t);
}

bool LineAround(int a, int b, int c, int d, int e, int t)
{
    return std::abs(a - b) < clampTolerance(t) && d <= c && c <= e;
}

void CheckInRange(int* v, int horizontal, int, int)
{
    CheckInRange(v, horizontal);
}

void CheckInRange(int* v, int horizontal)
{
    if (!v)
        return;
    *v = clampToScreen(*v, horizontal ? gShowW : gShowH);
}

void CheckInRange(QRect* r, int, int, bool keepSize)
{
    CheckInRange(r, keepSize);
}

void CheckInRange(QRect* r, bool keepSize)
{
    if (!r)
        return;
    int left = r->left();
    int top = r->top();
    int right = r->right();
    int bottom = r->bottom();
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    if (keepSize) {
        if (left <= 2) {
            // The far edge moves by the same amount: left -5, right 95 become 3 and 103. It is
            // computed first because it needs the old left.
            right = right - left + 3;
            left = 3;
        }
        if (top <= 2) {
            bottom = bottom - top + 3;
            top = 3;
        }
        if (right >= gShowW - 2) {
            // With gShowW 800 and right 850 the overshoot is 53, so left 700 becomes 647.
            left = left - (right - gShowW + 3);
            right = gShowW - 3;
        }
        if (bottom >= gShowH - 2) {
            top = top - (bottom - gShowH + 3);
            bottom = gShowH - 3;
        }
    } else {
        left = clampToScreen(left, gShowW);
        right = clampToScreen(right, gShowW);
        top = clampToScreen(top, gShowH);
        bottom = clampToScreen(bottom, gShowH);
    }
    r->setCoords(left, top, right, bottom);
}
