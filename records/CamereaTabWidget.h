#pragma once
// The pages of one camera (8: all cameras) on the statistics screen: one tab
// for all detection steps, then one per step, named after the machine type.

#include "widgets/TextSlot.h"

#include <QTabWidget>

class CameraStatisticsWidget;

class CamereaTabWidget : public QTabWidget {
    Q_OBJECT
public:
    CamereaTabWidget(int camera, QWidget* parent);

    // updateData of the page of the current tab.
    void updateData();

    CameraStatisticsWidget* page(int index) const;

    // The text id of the tab of detection step `step` (from 0) for a machine
    // type (parameter 170).
    static int stepTextId(int machineType, int step);
    static TextSlots textSlots();
    // Tab label size: 250 x 50 at 25 px.
    static constexpr int kTabWidth = 250;
    static constexpr int kTabPixelSize = 25;

private:
    int camera_;
};
