// The temperature chart and its screen: the temperature axis by the camera's
// range setting, new readings drawn only for the series shown, scrolling on
// the current day and standing still on an archived one, the read-out, the
// span table, the day list and the return to the current day.

#include "records/Chart.h"
#include "records/ChartView.h"
#include "records/TemperatureChartWidget.h"
#include "tests/records/TemperatureTestSupport.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsSimpleTextItem>
#include <QListWidget>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>

using namespace QtCharts;

namespace {

// Both axis ends are given in milliseconds since the epoch, so they compare directly with nowMs()
// and with the x values of the points.
qint64 axisMin(const Chart& c) { return c.timeAxis()->min().toMSecsSinceEpoch(); }
qint64 axisMax(const Chart& c) { return c.timeAxis()->max().toMSecsSinceEpoch(); }
// -1 means that no series is shown at all, which keeps that case apart from a shown series without
// points (0).
int shownPoints(const Chart& c) { return c.shownSeries() ? c.shownSeries()->count() : -1; }

// Fixture for the chart tests. The screen is a single shared instance that screen() makes on first
// use, so whatever its constructor is to see must be set up before that call. selectToday() and
// archive() work on the store, from which a chart takes its points when its series is changed.
class ChartTest : public TemperatureTest {
protected:
    // The screen, sized as on the machine's screen.
    TemperatureChartWidget& screen()
    {
        if (!TemperatureChartWidget::instance) {
            TemperatureChartWidget::instance = new TemperatureChartWidget(nullptr);
            TemperatureChartWidget::instance->resize(1920, 1080);
        }
        return *TemperatureChartWidget::instance;
    }
    void selectToday()
    {
        // UpdateRecord() takes a list item, as from the day list; here a temporary one carrying
        // the current day's date stands in, so no screen is needed.
        QListWidgetItem today(TemperatureChartData::get()->startDate);
        TemperatureChartData::get()->UpdateRecord(&today);
    }
    // An archive file of `date` with one reading of camera 0, D0_T0, per entry.
    void archive(const QString& date, const QVector<QPointF>& points)
    {
        TemperatureChartData* store = TemperatureChartData::get();
        for (const QPointF& p : points)
            store->insertDataBase(0, 0, {0}, {long(p.x())}, {p.y()});
        // Moves the rows just written into the archive of `date`. With no points the day is still
        // archived, which the day list test relies on.
        store->moveDataBase(date);
    }
    QListWidgetItem* dayItem(const QString& text)
    {
        const auto found = screen().dayList->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
};

} // namespace

TEST_F(ChartTest, TemperatureAxisFollowsTheCamerasRangeSetting)
{
    struct Case {
        int camera;
        int setting;
        int min, max;
    };
    // Setting 1 gives -50 to 180, while 0 and 2 both give -20 to 580. Cameras 3 and 7 show that
    // the setting is looked up per camera, at 48 + camera, so 51 and 55.
    const Case cases[] = {{0, 0, -20, 580}, {0, 1, -50, 180}, {0, 2, -20, 580}, {3, 1, -50, 180}, {7, 1, -50, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera " << c.camera << " setting " << c.setting);
        params.p(48 + c.camera) = c.setting;
        // The neighbour gets a setting of the other range: 0 beside a 1, and 1 beside a 0 or 2.
        // Reading the wrong entry would therefore fail the check. Camera 7 wraps round to camera
        // 0.
        params.p(48 + (c.camera + 1) % 8) = 1 - (c.setting == 1); // a neighbour's setting does not count
        Chart chart(c.camera);
        EXPECT_EQ(chart.temperatureAxis()->min(), c.min);
        EXPECT_EQ(chart.temperatureAxis()->max(), c.max);
        EXPECT_EQ(chart.timeAxis()->format(), QStringLiteral("hh:mm:ss"));
        EXPECT_EQ(chart.timeAxis()->tickCount(), 5);
        // The default span of 1800 s lies behind the current time and 10 s of free room lie ahead
        // of it, 1810000 ms in all.
        EXPECT_EQ(axisMax(chart) - axisMin(chart), (1800 + 10) * 1000);
        EXPECT_EQ(axisMax(chart), nowMs() + 10000);
        // Both entries go back to 0, so no case leaves a setting to the next one.
        params.p(48 + c.camera) = 0;
        params.p(48 + (c.camera + 1) % 8) = 0;
    }
}

TEST_F(ChartTest, ReadingsAreDrawnOnlyForTheSeriesShown)
{
    TemperatureChartData* store = TemperatureChartData::get();
    selectToday();
    Chart chart(0);
    chart.changeSeries(QStringLiteral("D0_T1"));
    EXPECT_EQ(shownPoints(chart), 0) << "an empty line on a scrolling axis";
    EXPECT_TRUE(chart.scrolling());

    const QPointF a(double(nowMs()), 40), b(double(nowMs() + 5000), 41);
    // The store and the chart are fed separately: insertData() keeps the reading,
    // insertSeriesData() only draws it if its key is the one shown. D0_T0 is not shown yet, so its
    // point can turn up later only by way of the store.
    store->insertData(0, QStringLiteral("D0_T0"), a);
    chart.insertSeriesData(QStringLiteral("D0_T0"), a);
    chart.insertSeriesData(QStringLiteral("D1_T1"), a);
    EXPECT_EQ(shownPoints(chart), 0);
    chart.insertSeriesData(QStringLiteral("D0_T1"), b);
    EXPECT_EQ(shownPoints(chart), 1);
    chart.insertSeriesData(QStringLiteral("D0_T1"), QPointF(b.x(), std::nan("")));
    EXPECT_EQ(shownPoints(chart), 1) << "a reading that is no number is not drawn";

    // Switching shows what the store kept of the other series.
    chart.changeSeries(QStringLiteral("D0_T0"));
    EXPECT_EQ(chart.shownKey(), QStringLiteral("D0_T0"));
    // The new line takes the place of the old one; a second series in the chart would mean the old
    // one was left behind.
    EXPECT_EQ(chart.series().size(), 1);
    ASSERT_EQ(shownPoints(chart), 1);
    EXPECT_EQ(chart.shownSeries()->at(0), a);
}

TEST_F(ChartTest, CurrentDayScrollsWithTheClockAndAnArchivedDayStandsStill)
{
    // Taken before the clock is moved, so all expected axis ends below are offsets from one fixed
    // time.
    const qint64 start = nowMs();
    // The readings are out of order on purpose: the last one written is 1.5 hours old, the newest
    // 1 hour. The axis must run from the earliest to the latest time, not from the first point to
    // the last.
    archive(QStringLiteral("2026-03-13"), {QPointF(double(start - 7200000), 30), QPointF(double(start - 3600000), 35),
                                           QPointF(double(start - 5400000), 20)});
    selectToday();
    Chart chart(0);
    chart.changeSeries(QStringLiteral("D0_T0"));
    EXPECT_EQ(axisMin(chart), start - 1800000);
    clock().advanceMs(3000);
    // The clock alone does not move the axis; the step does. After 3 s the right end is at start +
    // 13 s and the left end at start - 1797 s.
    chart.scrollStep();
    EXPECT_EQ(axisMax(chart), start + 3000 + 10000);
    EXPECT_EQ(axisMin(chart), start + 3000 - 1800000) << "the span is kept";

    QListWidgetItem archived(QStringLiteral("2026-03-13"));
    TemperatureChartData::get()->UpdateRecord(&archived);
    // Selecting another day in the store is followed by changeSeries() here, which makes the chart
    // load that day's points and set its axis.
    chart.changeSeries(QStringLiteral("D0_T0"));
    EXPECT_FALSE(chart.scrolling());
    EXPECT_EQ(axisMin(chart), start - 7200000);
    EXPECT_EQ(axisMax(chart), start - 3600000);
    EXPECT_EQ(shownPoints(chart), 3);

    // A series without points on an archived day keeps the axis where it was.
    chart.changeSeries(QStringLiteral("D1_T0"));
    EXPECT_EQ(axisMin(chart), start - 7200000);
    EXPECT_EQ(axisMax(chart), start - 3600000);
    EXPECT_EQ(shownPoints(chart), 0);
}

TEST_F(ChartTest, ReadOutShowsTimeAndTemperatureAndStaysInsideTheView)
{
    selectToday();
    Chart* chart = new Chart(0);
    ChartView view(chart, nullptr);
    view.resize(1650, 1000);
    view.show();
    chart->changeSeries(QStringLiteral("D0_T0"));
    // Lets the pending show and layout events run first, since the plot area and the mapping from
    // pixels to values depend on the laid-out size.
    QApplication::processEvents();

    const QRectF plot = chart->plotArea();
    const QPoint inside(qRound(plot.center().x()), qRound(plot.center().y()));
    QMouseEvent move(QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Sent to the viewport, which is the widget that receives the mouse in a scroll area, not to
    // the view itself.
    QApplication::sendEvent(view.viewport(), &move);
    ASSERT_NE(view.readOut(), nullptr);
    // Maps the rounded pixel the event carries, not the exact centre of the plot, because a
    // fraction of a pixel can already be another second.
    const QPointF value = chart->mapToValue(QPointF(inside));
    const QString time = QDateTime::fromMSecsSinceEpoch(qint64(value.x())).toString(QStringLiteral("hh:mm:ss"));
    // Only the time and the label before the temperature are compared; the value itself is left
    // open.
    EXPECT_TRUE(view.readOut()->text().startsWith(QStringLiteral("time\uff1a%1\ntemperature\uff1a").arg(time)))
        << view.readOut()->text().toStdString();
    EXPECT_EQ(view.readOut()->pos(), QPointF(inside.x(), inside.y() - 40));
    EXPECT_EQ(view.readOut()->zValue(), 5);

    const QPoint edge(view.width() - 20, inside.y());
    QMouseEvent late(QEvent::MouseMove, edge, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &late);
    // Near the right edge the read-out stops 50 pixels plus its own width before the end. With a
    // text 120 wide in this view of 1650 it would stay at 1480 although the pointer is at 1630.
    // The width is read after the move, as the text may have changed with it.
    const int limit = view.width() - (50 + int(view.readOut()->boundingRect().width()));
    EXPECT_EQ(view.readOut()->pos(), QPointF(limit, inside.y() - 40));
}

TEST(TemperatureSpan, SelectorIndexGivesSeconds)
{
    // Indexes 0 to 4 double from half an hour up to 8 hours and 5 is a whole day. Anything outside
    // falls back to the day too, including -1, which a combo box reports when nothing is selected.
    const std::pair<int, qint64> cases[] = {{0, 1800},  {1, 3600},  {2, 7200}, {3, 14400},
                                            {4, 28800}, {5, 86400}, {6, 86400}, {-1, 86400}};
    for (const auto& c : cases)
        EXPECT_EQ(TemperatureChartWidget::spanForIndex(c.first), c.second) << c.first;
}

TEST_F(ChartTest, SelectorsOfTheScreen)
{
    // Set before screen() makes the widget, because the entries and charts are counted below
    // before it is ever shown.
    numCamera = 3;
    TemperatureChartWidget& s = screen();
    EXPECT_EQ(s.cameraSelector->count(), 3);
    EXPECT_EQ(s.cameraSelector->itemText(2), QStringLiteral("Camera 3"));
    EXPECT_EQ(s.detectionSelector->count(), 2);
    EXPECT_EQ(s.detectionSelector->itemText(1), QStringLiteral("No.2 detect"));
    EXPECT_EQ(s.areaSelector->count(), 10);
    EXPECT_EQ(s.areaSelector->itemText(9), QStringLiteral("No.10 ROI"));
    EXPECT_EQ(s.spanSelector->count(), 6);
    EXPECT_EQ(s.spanSelector->itemText(3), QStringLiteral("4 hour"));
    EXPECT_EQ(s.charts.size(), 3);
    EXPECT_EQ(s.chartStack->count(), 3);

    s.show();
    s.cameraSelector->setCurrentIndex(2);
    s.detectionSelector->setCurrentIndex(1);
    s.areaSelector->setCurrentIndex(7);
    EXPECT_EQ(s.chartStack->currentIndex(), 2);
    // Labels count from 1 but keys from 0: index 1 is "No.2 detect" and index 7 is "No.8 ROI",
    // which together give D1_T7.
    EXPECT_EQ(s.charts[2]->shownKey(), QStringLiteral("D1_T7"));
    s.exitButton->click();
    EXPECT_FALSE(s.isVisible());
}

TEST_F(ChartTest, DayListRunsFromTheCurrentDayToTheOldestArchive)
{
    // Two empty days long before the current one: the list has to name just the days that have an
    // archive, newest first, without filling the gap of two years.
    archive(QStringLiteral("2024-01-02"), {});
    archive(QStringLiteral("2024-01-03"), {});
    TemperatureChartWidget& s = screen();
    s.updateList();
    QStringList days;
    for (int i = 0; i < s.dayList->count(); ++i)
        days << s.dayList->item(i)->text();
    EXPECT_EQ(days, (QStringList{"2026-03-14", "2024-01-03", "2024-01-02"}));
    EXPECT_EQ(s.dayList->currentRow(), 0);
    EXPECT_TRUE(TemperatureChartData::get()->showingToday);
}

TEST_F(ChartTest, SpanAppliesToTheCurrentDayOnlyAndReopeningReturnsToIt)
{
    const qint64 start = nowMs();
    archive(QStringLiteral("2026-03-13"), {QPointF(double(start - 7200000), 30), QPointF(double(start - 3600000), 35)});
    TemperatureChartWidget& s = screen();
    s.show();
    Chart& chart = *s.charts[0];
    EXPECT_TRUE(chart.scrolling());
    EXPECT_EQ(axisMax(chart) - axisMin(chart), (1800 + 10) * 1000);

    // Emitting the signal runs the click's handlers but does not move the list's current row as a
    // real click would, so the row is set by hand afterwards. Row 0 is the current day, row 1 the
    // archive.
    emit s.dayList->itemClicked(s.dayList->item(1));
    s.dayList->setCurrentRow(1);
    EXPECT_FALSE(chart.scrolling());
    // The choice is remembered while the archived day stays as it is; it takes effect at the
    // return to the current day, where the axis covers 28800 + 10 s.
    s.spanSelector->setCurrentIndex(4); // 8 hours
    EXPECT_EQ(s.span, 28800);
    EXPECT_EQ(axisMin(chart), start - 7200000) << "the archived day is not changed";
    EXPECT_EQ(axisMax(chart), start - 3600000);

    s.hide();
    s.show();
    EXPECT_EQ(s.dayList->currentRow(), 0);
    EXPECT_TRUE(TemperatureChartData::get()->showingToday);
    EXPECT_TRUE(chart.scrolling());
    EXPECT_EQ(axisMax(chart) - axisMin(chart), (28800 + 10) * 1000) << "the span is kept";
    EXPECT_EQ(s.spanSelector->currentIndex(), 4);
}

TEST_F(ChartTest, DayChangeShowsTheNewDayAndListsTheOldOne)
{
    TemperatureChartData* store = TemperatureChartData::get();
    TemperatureChartWidget& s = screen();
    s.show();
    const QString key = QStringLiteral("D0_T0");
    const QPointF late(double(nowMs()), 30);
    // One reading goes three ways: into the day's file, into the store's memory and onto the
    // chart. The row in the file is the one that the archive shows at the end of the test.
    store->insertDataBase(0, 0, {0}, {long(late.x())}, {30});
    store->insertData(0, key, late);
    s.charts[0]->insertSeriesData(key, late);
    ASSERT_EQ(shownPoints(*s.charts[0]), 1);

    // The clock must be past midnight before the move, as the new current day is expected to be
    // the 15th while the rows go to the archive of the 14th.
    clock().setWallTime(QDateTime(kDay.addDays(1), QTime(0, 0, 30)));
    store->moveDataBase(QStringLiteral("2026-03-14"));
    EXPECT_EQ(shownPoints(*s.charts[0]), 0);
    EXPECT_TRUE(s.charts[0]->scrolling());
    ASSERT_EQ(s.dayList->count(), 2);
    EXPECT_EQ(s.dayList->item(0)->text(), QStringLiteral("2026-03-15"));
    EXPECT_EQ(s.dayList->item(1)->text(), QStringLiteral("2026-03-14"));

    // The day that ended is read from its archive.
    emit s.dayList->itemClicked(s.dayList->item(1));
    EXPECT_EQ(shownPoints(*s.charts[0]), 1);
}

TEST_F(ChartTest, OpenPutsTheScreenIntoTheMainWindow)
{
    QWidget window;
    window.resize(1920, 1080);
    screen(); // made by the inspection, without a parent
    TemperatureChartWidget::open(&window);
    EXPECT_EQ(TemperatureChartWidget::instance->parentWidget(), &window);
    EXPECT_EQ(TemperatureChartWidget::instance->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_FALSE(TemperatureChartWidget::instance->isHidden());
    // A Qt parent deletes its children, so without this the end of `window` would destroy the
    // screen and leave `instance` pointing at freed memory.
    TemperatureChartWidget::instance->setParent(nullptr); // the window goes first
}
