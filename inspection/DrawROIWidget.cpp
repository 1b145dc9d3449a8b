#include "inspection/DrawROIWidget.h"

#include "inspection/CammerWidget.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"

DrawROIWidget::DrawROIWidget(ViZiDorivoBase* window) : QWidget(window), window_(window) {}

void DrawROIWidget::SlotDrawPloygn()
{
    const int c = window_->shownCamera;
    if (c < 0 || c >= numCamera || c >= 8 || !window_->cameraViews[c] || gSource != 0)
        return;
    if (window_->drawMode == 2) {
        window_->copyPending = false;
        window_->freeHand = false;
        window_->cameraViews[c]->SavePolygon();
    }
    window_->cameraViews[c]->update();
}
