// The layout of the camera views (the grid of all of them, or one over the
// whole screen), the zoom and pan of the full-screen view with its seven
// buttons, and the end of the region size hint.

#include "mainwindow/ViZiDorivo.h"

#include "inspection/CammerWidget.h"
#include "mainwindow/ViewLayout.h"
#include "startup/Globals.h"
#include "widgets/ColorButton.h"

#include <QTimer>

namespace {
constexpr int kZoomControlsMs = 30000;
}

// shownCamera equal to numCamera selects the grid; a smaller index puts that one view over the
// whole screen. A lone camera has no grid, so shownCamera is forced to 0. Each call drops pan and
// zoom, so the new layout starts unscaled.
void ViZiDorivo::ChangeCammer()
{
    panX = 0.0;
    panY = 0.0;
    zoom = 1.0;
    const int n = numCamera;
    const int w = gShowW;
    const int h = gShowH;
    if (n == 1) {
        shownCamera = 0;
        if (cameraViews[0]) {
            cameraViews[0]->setGeometry(0, 0, w, h);
            cameraViews[0]->show();
        }
        MShowHide(1);
        return;
    }
    QSize cell(w, h);
    if (shownCamera == n) {
        const QVector<QRect> cells = ViewLayout::grid(n, w, h);
        for (int c = 0; c < n && c < cells.size(); ++c) {
            if (!cameraViews[c])
                continue;
            cameraViews[c]->setGeometry(cells[c]);
            cameraViews[c]->show();
        }
        // The grid's cells share one size, so the first stands for the rest in the factors below.
        if (!cells.isEmpty())
            cell = cells[0].size();
        MShowHide(0);
    } else {
        for (int c = 0; c < n; ++c) {
            if (!cameraViews[c])
                continue;
            if (c == shownCamera) {
                cameraViews[c]->setGeometry(0, 0, w, h);
                cameraViews[c]->show();
            } else {
                cameraViews[c]->hide();
            }
        }
        MShowHide(1);
    }
    // The views draw with these factors from the next paint on; a hidden
    // view gets no resize event until it is shown.
    for (int c = 0; c < n; ++c) {
        CammerWidget* view = cameraViews[c];
        // The image sizes are divisors below; a view without them keeps its earlier factors.
        if (!view || w <= 0 || h <= 0 || view->imageWidth <= 0 || view->imageHeight <= 0)
            continue;
        // Four views on a 1920 x 1080 screen have cells of 960 x 540: winScaleX is 0.5, and an
        // image 1280 pixels wide gets showScaleX 0.75.
        view->winScaleX = float(cell.width()) / float(w);
        view->winScaleY = float(cell.height()) / float(h);
        view->showScaleX = float(cell.width()) / float(view->imageWidth);
        view->showScaleY = float(cell.height()) / float(view->imageHeight);
    }
}

// Mode 0 hides the seven buttons, 1 leaves just the first, 2 shows them all. Another value is
// ignored and leaves the state as it was.
void ViZiDorivo::MShowHide(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    zoomPanelState = mode;
    for (int i = 0; i < 7; ++i) {
        if (zoomButtons[i])
            zoomButtons[i]->setVisible(mode == 2 || (mode == 1 && i == 0));
    }
}

void ViZiDorivo::MHideAll()
{
    // Only the opened controls fold up; in the grid (state 0) even the first button has to stay
    // hidden.
    if (zoomPanelState == 2)
        MShowHide(1);
}

void ViZiDorivo::MTimerScale()
{
    // Stopped here, the timer fires once per start even if it is a repeating one.
    zoomTimer->stop();
    MHideAll();
}

void ViZiDorivo::MEnlargeScale()
{
    zoomTimer->start(kZoomControlsMs);
    if (zoomPanelState == 1)
        MShowHide(2); // the first press opens the controls
    else if (zoomPanelState == 2)
        MScale(1);
}

void ViZiDorivo::MRecovery()
{
    zoomTimer->start(kZoomControlsMs);
    MScale(0);
}

void ViZiDorivo::MReductionScale()
{
    zoomTimer->start(kZoomControlsMs);
    MScale(-1);
}

void ViZiDorivo::MScale(int delta)
{
    // The picture point under the last pointer position stays in place; a delta of 0 ignores the
    // pointer and clears the pan too.
    const ViewLayout::Zoom z = ViewLayout::Zoom{panX, panY, zoom}.scaled(delta, lastPointerX, lastPointerY);
    panX = z.x;
    panY = z.y;
    zoom = z.scale;
    repaintShownView();
}

void ViZiDorivo::SlotMove(int dx, int dy)
{
    // At scale 1.0 moved() would change nothing, so the repaint is spared.
    if (zoom <= 1.0)
        return;
    const ViewLayout::Zoom z = ViewLayout::Zoom{panX, panY, zoom}.moved(dx, dy);
    panX = z.x;
    panY = z.y;
    repaintShownView();
}

void ViZiDorivo::SlotMoveT()
{
    zoomTimer->start(kZoomControlsMs);
    // A negative dy lowers panY and shifts the picture up by one step, which is zoom screen units
    // long.
    SlotMove(0, -1);
}

void ViZiDorivo::SlotMoveB()
{
    zoomTimer->start(kZoomControlsMs);
    SlotMove(0, 1);
}

void ViZiDorivo::SlotMoveL()
{
    zoomTimer->start(kZoomControlsMs);
    SlotMove(-1, 0);
}

void ViZiDorivo::SlotMoveR()
{
    zoomTimer->start(kZoomControlsMs);
    SlotMove(1, 0);
}

void ViZiDorivo::SlotDrawHint()
{
    drawHintTimer->stop();
    gDrawHint = 0;
    repaintShownView();
}

void ViZiDorivo::repaintShownView()
{
    update();
    for (int c = 0; c < numCamera; ++c) {
        // Hidden views are passed over.
        if (cameraViews[c] && cameraViews[c]->isVisible())
            cameraViews[c]->update();
    }
}
