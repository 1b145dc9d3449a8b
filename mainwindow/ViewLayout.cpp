/*
 * Computes view rectangles and zoom transforms without keeping any state. The grid depends only on
 * the view count and screen size. A zoom or pan returns a new Zoom, which the caller has to store
 * for the next step to build on.
 */
#include "mainwindow/ViewLayout.h"

#include <algorithm>

namespace ViewLayout {

QVector<QRect> grid(int n, int width, int height)
{
    QVector<QRect> cells;
    if (n <= 1) {
        cells.append(QRect(0, 0, width, height));
        return cells;
    }
    int columns = 2;
    int cellWidth = width / 2;
    int cellHeight = n == 2 ? height : height / 2;
    if (n == 5 || n == 6) {
        columns = 3;
        cellWidth = width / 3 + 1;
    } else if (n >= 7) {
        columns = 4;
        cellWidth = width / 4;
    }
    for (int c = 0; c < std::min(n, 8); ++c)
        cells.append(QRect((c % columns) * cellWidth, (c / columns) * cellHeight, cellWidth, cellHeight));
    return cells;
}

Zoom Zoom::scaled(int delta, int cx, int cy) const
{
    // The picture point under the centre, in single precision as the views
    // keep their points.
    const float px = float((cx - x) / scale);
    const float py = float((cy - y) / scale);
    double s = 1.0;
    if (delta > 0) {
        s = std::min(scale * kStep, kMax);
    } else if (delta < 0) {
        s = scale / kStep;
        // Stepping out from 1.2 lands near 1.0; the snap makes it exactly 1.0, so the test below
        // returns a default Zoom without pan.
        if (s < kSnap)
            s = 1.0;
    }
    Zoom z;
    if (s == 1.0)
        return z;
    z.scale = s;
    // With x 0, scale 1.0 and cx 100, one step in gives 100 - 100 * 1.2 = -20.
    z.x = cx - double(px) * s;
    z.y = cy - double(py) * s;
    return z;
}

Zoom Zoom::moved(int dx, int dy) const
{
    Zoom z = *this;
    if (scale > 1.0) {
        z.x += dx * scale;
        z.y += dy * scale;
    }
    return z;
}

} // namespace ViewLayout
