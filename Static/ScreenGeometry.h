#pragma once
// Touch tolerance tests and the clamps that keep coordinates and rectangles
// inside the screen area (gShowW x gShowH, 3-pixel margin). Tolerances are
// clamped to 3..50 before use; all comparisons are strict.

#include <QPoint>
#include <QRect>

bool PointAround(QPoint p, QPoint q, int t);
bool LineAround(int a, int b, int t);
// A point on the line a = b within the span d .. e (d <= c <= e).
bool LineAround(int a, int b, int c, int d, int e, int t);

// v <= 2 becomes 3, v >= limit - 2 becomes limit - 3, where limit is gShowW
// when horizontal is non-zero, else gShowH. The two trailing ints (the camera
// image size callers pass) are not used.
void CheckInRange(int* v, int horizontal, int, int);
void CheckInRange(int* v, int horizontal);
// Normalises the rectangle, then either moves it inside the screen keeping
// its size (keepSize) or clamps each edge on its own.
void CheckInRange(QRect* r, int, int, bool keepSize);
void CheckInRange(QRect* r, bool keepSize);
