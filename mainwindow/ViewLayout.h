#pragma once
// Where the camera views go and how the full-screen view zooms: the grid of
// n views on a W x H screen, and the zoom about a screen point. Plain
// arithmetic, no widgets; the main window applies it.

#include <QRect>
#include <QVector>

namespace ViewLayout {

// The cells of the grid of n views (2..8), row by row from the top left.
// One view covers the whole screen. With 5 or 6 views the columns are
// W/3 + 1 wide, so the last one may reach past the screen edge.
QVector<QRect> grid(int n, int width, int height);

// Zoom and pan of the full-screen view: the picture is drawn scaled by
// `scale` and shifted by (x, y).
struct Zoom {
    static constexpr double kStep = 1.2;
    static constexpr double kMax = 32.0;
    static constexpr double kSnap = 1.1; // zooming out below this returns to 1.0

    double x = 0.0;
    double y = 0.0;
    double scale = 1.0;

    // delta > 0 zooms in, < 0 out, 0 back to 1.0; the picture point under
    // (cx, cy) stays there.
    Zoom scaled(int delta, int cx, int cy) const;
    // Pans by (dx, dy) steps of the current scale; nothing at scale 1.0.
    Zoom moved(int dx, int dy) const;
};

} // namespace ViewLayout
