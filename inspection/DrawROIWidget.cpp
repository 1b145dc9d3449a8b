#include "inspection/DrawROIWidget.h"

#include "inspection/CammerWidget.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "widgets/ColorButton.h"

DrawROIWidget::DrawROIWidget(ViZiDorivoBase* window) : QWidget(window), window_(window) {}

TextSlots DrawROIWidget::textSlots()
{
    // Disp Switching, End Set, View Template / Change Area, Draw Rectangle,
    // Draw Circle, Draw Polygon / End Polygon, Draw Gesture, Copy Current,
    // Del This ROI, Del All ROI, Don't Detect, Re-detected, Help, Live<->Temp,
    // Previous Picture / Template, Next Picture / Template, Delete Temp,
    // Add As Temp.
    return {ColorButton::textSlot(QStringLiteral("region editor column buttons"), controlSize(), kButtonStyle,
                                  {41, 42, 52, 50, 49, 51, 53, 33, 104, 9, 55, 57, 47, 61, 111, 212, 59, 559, 62, 560,
                                   63, 48})};
}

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
