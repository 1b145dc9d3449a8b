/*
 * Shows the stored temperatures as curves, one chart page per camera, for a day picked from a
 * list. The selectors only set indices; showSeries turns the detection and area index into a key
 * and hands it to the chart of the page shown. The day is not kept here but in the
 * TemperatureChartData store, so UpdateRecord has to run before a chart is redrawn. Each showing
 * of the screen goes through showEvent, which refills the list, returns to the current day and
 * then draws.
 */
#include "records/TemperatureChartWidget.h"

#include "records/Chart.h"
#include "records/ChartView.h"
#include "records/TemperatureChartData.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/TextFit.h"

#include <QBoxLayout>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>

using namespace QtCharts;

TemperatureChartWidget* TemperatureChartWidget::instance = nullptr;

namespace {

constexpr int kExitText = 348;

// Sizes both the camera selector and the chart stack, so a selector index is also a valid page. A
// numCamera of 0 still gives one page, and 12 gives 8.
int cameraCount()
{
    return qBound(1, numCamera, 8);
}

} // namespace

// The table follows the order of the items in spanSelector, so the two must change together: index
// 3 is the item made with arg(4), four hours, and gives 14400 s. The sixth item, index 5, lies
// past the table and gives 86400 s.
qint64 TemperatureChartWidget::spanForIndex(int index)
{
    static const qint64 kSpans[] = {1800, 3600, 7200, 14400, 28800};
    return index >= 0 && index <= 4 ? kSpans[index] : 86400;
}

qint64 TemperatureChartWidget::shownSpanSeconds()
{
    return instance ? instance->span : 1800;
}

TextSlots TemperatureChartWidget::textSlots()
{
    // A selector shows its item beside the drop-down arrow.
    TextSlot selectors;
    selectors.where = QStringLiteral("temperature chart selectors");
    // The arrow takes 30 of the 200 px, which leaves 170 px for the text.
    selectors.room.fill(QSize(kSelectorWidth - 30, kSelectorHeight));
    selectors.pixelSize.fill(kPixelSize);
    selectors.ids = {586, 591, 592, 593, 594, 595};
    TextSlot readOut;
    readOut.where = QStringLiteral("temperature chart read-out");
    readOut.room.fill(QSize(300, 40));
    readOut.pixelSize.fill(26);
    readOut.ids = {596, 597};
    readOut.suffix = QStringLiteral("\uff1a00:00:00");
    return {selectors, readOut,
            ColorButton::textSlot(QStringLiteral("temperature chart exit"), QSize(kSelectorWidth, kSelectorHeight), 3,
                                  {kExitText})};
}

ComboBox* TemperatureChartWidget::selector(const QStringList& items)
{
    auto* box = new ComboBox(this);
    box->setFont(TextFit::kitFont(kPixelSize));
    // The drop-down list is a widget with a font of its own, so it is set along with the box.
    box->listView()->setFont(TextFit::kitFont(kPixelSize));
    box->setFixedSize(kSelectorWidth, kSelectorHeight);
    box->setItemHeight(kSelectorHeight);
    box->addItems(items);
    return box;
}

TemperatureChartWidget::TemperatureChartWidget(QWidget* parent) : QWidget(parent)
{
    // Texts count from 1 while the selector indices count from 0: the first detection reads 1 but
    // is index 0. At least one detection is offered even when gDNum is 0.
    QStringList cameras, detections, areas;
    for (int i = 1; i <= cameraCount(); ++i)
        cameras << tr_id(586).arg(i);
    for (int i = 1; i <= qMax(1, gDNum); ++i)
        detections << tr_id(591).arg(i);
    for (int i = 1; i <= 10; ++i)
        areas << tr_id(592).arg(i);
    const QStringList spans = {tr_id(593), tr_id(594).arg(1), tr_id(594).arg(2), tr_id(594).arg(4),
                               tr_id(594).arg(8), tr_id(595).arg(1)};
    cameraSelector = selector(cameras);
    detectionSelector = selector(detections);
    areaSelector = selector(areas);
    spanSelector = selector(spans);
    exitButton = new ColorButton(tr_id(kExitText), this, 3);
    exitButton->setFixedSize(kSelectorWidth, kSelectorHeight);

    // Connected only after the selectors are filled: the first item added to a combo box changes
    // its index from -1 to 0, and the handler would then use chartStack before it exists.
    connect(cameraSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        cameraIndex = index;
        chartStack->setCurrentIndex(index);
        showSeries();
    });
    connect(detectionSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        detectionIndex = index;
        showSeries();
    });
    connect(areaSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        areaIndex = index;
        showSeries();
    });
    connect(spanSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        span = spanForIndex(index);
        // Row 0 is the current day. With an archived day selected the new span is stored but
        // nothing is redrawn.
        if (dayList->currentRow() == 0)
            showSeries();
    });
    connect(exitButton, &QPushButton::clicked, this, &QWidget::hide);

    chartStack = new QStackedWidget(this);
    chartStack->setFixedSize(1650, 1000);
    // Page i and charts[i] are made in the same pass, which is what lets showSeries use the page
    // index for the charts list.
    for (int i = 0; i < cameraCount(); ++i) {
        auto* chart = new Chart(i);
        chart->setTitle(QStringLiteral("Dynamic spline chart"));
        chart->setAnimationOptions(QChart::AllAnimations);
        chart->legend()->hide();
        auto* view = new ChartView(chart, chartStack);
        view->setRenderHint(QPainter::Antialiasing);
        chartStack->addWidget(view);
        charts.append(chart);
    }

    dayList = new QListWidget(this);
    dayList->setFixedWidth(250);
    dayList->setAlternatingRowColors(true);
    dayList->setFont(TextFit::kitFont(kPixelSize));
    TemperatureChartData* store = TemperatureChartData::get();
    // The store switches to the clicked day first, since the redraw that follows is meant to show
    // that day.
    connect(dayList, &QListWidget::itemClicked, this, [this, store](QListWidgetItem* item) {
        store->UpdateRecord(item);
        showSeries();
    });
    connect(store, &TemperatureChartData::dayArchived, this, &TemperatureChartWidget::dayArchived);

    auto* top = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(cameraSelector), static_cast<QWidget*>(detectionSelector),
                       static_cast<QWidget*>(areaSelector), static_cast<QWidget*>(spanSelector),
                       static_cast<QWidget*>(exitButton)})
        top->addWidget(w);
    top->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(dayList);
    bottom->addWidget(chartStack);
    auto* layout = new QVBoxLayout(this);
    // Room for the list and the 1650 px charts on a 1920 px screen.
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addLayout(bottom);
}

// Reparenting hides a widget in Qt, so show() has to come after setParent. Without a main window
// the screen keeps its geometry.
void TemperatureChartWidget::open(QWidget* mainWindow)
{
    if (!instance)
        instance = new TemperatureChartWidget(mainWindow);
    else if (mainWindow && instance->parentWidget() != mainWindow)
        instance->setParent(mainWindow); // created by the inspection before the screen was opened
    if (mainWindow)
        instance->setGeometry(0, 0, mainWindow->width(), mainWindow->height());
    instance->show();
    instance->raise();
}

// Does nothing when the stack has no current page (index -1) or the page has no chart.
void TemperatureChartWidget::showSeries()
{
    const int page = chartStack->currentIndex();
    if (page < 0 || page >= charts.size())
        return;
    charts[page]->changeSeries(funcNumberToQString(detectionIndex, areaIndex));
}

void TemperatureChartWidget::updateList()
{
    TemperatureChartData* store = TemperatureChartData::get();
    dayList->clear();
    dayList->addItem(store->startDate);
    // Sorted by name, names that start with a yyyy-MM-dd date are in order of time, so walking the
    // list backwards puts the newest archive directly below the current day. chopped(3) takes off
    // ".db".
    const QStringList files = store->archiveDir.entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    for (int i = files.size() - 1; i >= 0; --i)
        dayList->addItem(files[i].chopped(3));
    if (dayList->currentRow() != 0)
        dayList->setCurrentRow(0);
    // Selecting a row from code does not emit itemClicked, so the store has to be told here.
    store->UpdateRecord(dayList->item(0));
}

void TemperatureChartWidget::dayArchived()
{
    TemperatureChartData* store = TemperatureChartData::get();
    if (store->showingToday) {
        updateList();
    } else {
        // An archived day stays selected.
        const QString shown = dayList->currentItem() ? dayList->currentItem()->text() : QString();
        updateList();
        const QList<QListWidgetItem*> same = dayList->findItems(shown, Qt::MatchExactly);
        // updateList has just switched the store to the current day, so the archive is selected
        // again in both the list and the store. When its entry is gone, or the match is row 0, the
        // current day stays selected.
        if (!same.isEmpty() && dayList->row(same.first()) != 0) {
            dayList->setCurrentItem(same.first());
            store->UpdateRecord(same.first());
        }
    }
    // Covers the pages that are not visible too. A chart that has not been given a key yet is
    // skipped.
    for (Chart* chart : charts)
        if (!chart->shownKey().isEmpty())
            chart->changeSeries(chart->shownKey());
}

// The indices are read again from the selectors, with -1 for no selection taken as 0. The list
// comes first, so that showSeries draws after the store is back on the current day.
void TemperatureChartWidget::showEvent(QShowEvent* event)
{
    updateList();
    cameraIndex = qMax(0, cameraSelector->currentIndex());
    detectionIndex = qMax(0, detectionSelector->currentIndex());
    areaIndex = qMax(0, areaSelector->currentIndex());
    chartStack->setCurrentIndex(cameraIndex);
    showSeries();
    QWidget::showEvent(event);
}

void TemperatureChartWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    SharedPictures::paintBackground(p, rect());
}
