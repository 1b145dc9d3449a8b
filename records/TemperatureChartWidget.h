#pragma once
// The temperature chart screen: one chart per camera in a stack, selectors
// for camera, detection, region and time span, an exit button, and the list
// of days (the current day first, then the archived days, newest first).

#include "widgets/TextSlot.h"

#include <QList>
#include <QWidget>

class Chart;
class ComboBox;
class ColorButton;
class QListWidget;
class QStackedWidget;

class TemperatureChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit TemperatureChartWidget(QWidget* parent);

    static TemperatureChartWidget* instance; // created by its first user, never destroyed

    // The menu bar's temperature button: shows the screen inside the main
    // window, creating it on first use (or taking in the one the inspection
    // created without a parent).
    static void open(QWidget* mainWindow);

    // Refills the day list and selects the current day.
    void updateList();

    // Seconds of the scrolling time axis for a span selector index; any index
    // above 4, and -1 for no selection, give one day.
    static qint64 spanForIndex(int index);
    // The span of the screen, 1800 s while there is no screen.
    static qint64 shownSpanSeconds();

    // The places of the screen's texts.
    static TextSlots textSlots();

    static constexpr int kSelectorWidth = 200;
    static constexpr int kSelectorHeight = 50;
    static constexpr int kPixelSize = 30;

    QList<Chart*> charts; // index = camera number
    QStackedWidget* chartStack = nullptr;
    ComboBox* cameraSelector = nullptr;
    ComboBox* detectionSelector = nullptr;
    ComboBox* areaSelector = nullptr;
    ComboBox* spanSelector = nullptr;
    ColorButton* exitButton = nullptr;
    QListWidget* dayList = nullptr;
    int cameraIndex = 0;
    int detectionIndex = 0;
    int areaIndex = 0;
    qint64 span = 1800;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The selected series on the chart of the page shown.
    void showSeries();
    // After the day changed: the new day in the list, every chart redrawn
    // from the store, so that no chart keeps the day that ended.
    void dayArchived();
    ComboBox* selector(const QStringList& items);
};
