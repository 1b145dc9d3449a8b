#pragma once
// The mask of a polygon: 255 for every pixel strictly inside the closed
// outline (even-odd rule), 0 outside and on the outline itself, exactly as a
// point-in-polygon test of each pixel would decide, but without testing every
// pixel against every edge.

#include <QPoint>
#include <QRect>

#include <opencv2/core.hpp>

// box.height() x box.width(); element (i, j) stands for pixel
// (box.left() + j, box.top() + i). Empty for an empty box.
cv::Mat PolygonMask(const QPoint* pts, int n, const QRect& box);
