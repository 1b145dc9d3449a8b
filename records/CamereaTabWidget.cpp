/*
 * Builds the statistics pages of one camera, the page for all steps first, and refreshes just the
 * one in front. Tab index and detection number differ, so page() takes the former.
 */
#include "records/CamereaTabWidget.h"

#include "records/CameraStatisticsWidget.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <algorithm>

CamereaTabWidget::CamereaTabWidget(int camera, QWidget* parent) : QTabWidget(parent), camera_(camera)
{
    const int machineType = param(170);
    // At most 8 steps, which keeps step numbers within 0 to 7 and leaves 8 for all steps.
    const int steps = std::clamp(gDNum, 0, 8);
    for (int i = 0; i <= steps; ++i) {
        // Tab 0 gets detection 8, tab 1 gets 0, and tab 8 gets 7.
        const int detection = (i + 8) % 9;
        auto* page = new CameraStatisticsWidget(camera_, detection, this);
        addTab(page, i == 0 ? tr_id(584) : tr_id(stepTextId(machineType, detection)));
    }
}

int CamereaTabWidget::stepTextId(int machineType, int step)
{
    switch (machineType) {
    case 0: return 263 + step;
    case 1:
    case 2: return 372 + step;
    default: return 477 + step;
    }
}

void CamereaTabWidget::updateData()
{
    if (CameraStatisticsWidget* p = page(currentIndex()))
        p->updateData();
}

CameraStatisticsWidget* CamereaTabWidget::page(int index) const
{
    return qobject_cast<CameraStatisticsWidget*>(widget(index));
}

TextSlots CamereaTabWidget::textSlots()
{
    TextSlot tabs;
    tabs.where = QStringLiteral("statistics step tabs");
    tabs.room.fill(QSize(kTabWidth - 10, 50));
    tabs.pixelSize.fill(kTabPixelSize);
    tabs.ids = {584, 263, 264, 372, 373, 374, 375, 477, 478, 479, 480};
    return {tabs};
}
