// A day of temperature readings on the manual clock: eight cameras with two
// temperature regions each, read every 5 s, through the inspection's feed,
// with the main window's once-a-minute date check. Memory holds one day at
// most, midnight archives one file, and the chart shows the new day only.

#include "records/Chart.h"
#include "records/TemperatureChartWidget.h"
#include "records/TemperatureFeed.h"
#include "startup/DeviceHelpers.h"
#include "tests/records/TemperatureRows.h"
#include "tests/records/TemperatureTestSupport.h"

#include <QDir>
#include <QListWidget>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>

#include <cmath>

namespace {

// Runs from noon to noon so that midnight falls mid-run, then compares memory, archive, live file
// and chart by exact counts. Each step advances the clock, does the date check on whole minutes,
// feeds readings and a row per camera, and samples the points in memory. The helper here sums the
// points of every series of every camera for those samples and the final count.
qint64 pointsInMemory(const TemperatureChartData& store)
{
    qint64 n = 0;
    for (const TemperatureChartData::SeriesMap& map : store.todaySeries)
        for (const TemperatureChartData::Series& s : map)
            n += s.size();
    return n;
}

} // namespace

TEST_F(TemperatureTest, ADayOfEightCamerasKeepsOneDayAndArchivesOneFile)
{
    constexpr int kCameras = 8;
    constexpr int kRegions = 2;
    constexpr qint64 kStepMs = 5000;
    // 8 cameras x 2 regions x 17280 steps = 276480 points, the ceiling for memory.
    constexpr qint64 kReadingsPerDay = kCameras * kRegions * (86400000 / kStepMs);
    ScopedValue<int> cameras(numCamera, kCameras);
    clock().setWallTime(QDateTime(kDay, QTime(12, 0)));
    const qint64 midnight = QDateTime(kDay.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();

    // The screen was looked at (camera 0, the first region of detection 0)
    // and closed; its charts go on taking readings.
    TemperatureFeed::reading(0, funcNumberToQString(0, 0), QPointF(double(nowMs()), 20));
    // Both instances are dereferenced unchecked, so they must exist once the first reading is in.
    TemperatureChartWidget& screen = *TemperatureChartWidget::instance;
    screen.resize(1920, 1080);
    screen.show();
    screen.hide();
    Chart& chart = *screen.charts[0];
    TemperatureChartData& store = *TemperatureChartData::instance;

    // A copy of its own, because the store's startDate moves on with the archive while
    // moveDataBase needs the date that ended.
    QString recordDate = store.startDate;
    qint64 rowsBeforeMidnight = 0;
    qint64 mostInMemory = 0;
    const qint64 end = nowMs() + 86400000;
    int archives = 0;
    while (nowMs() < end) {
        clock().advanceMs(kStepMs);
        const qint64 now = nowMs();
        // The main window's date check, once a minute.
        if (now % 60000 == 0) {
            // The check comes before this step's readings, so at 00:00:00 the old day is archived
            // first and the midnight reading belongs to the new day. Checked after them, the
            // midnight rows would land in the old day's archive.
            const QString today = clock().now().date().toString(QStringLiteral("yyyy-MM-dd"));
            if (today != recordDate) {
                store.moveDataBase(recordDate);
                recordDate = today;
                ++archives;
            }
        }
        for (int c = 0; c < kCameras; ++c) {
            QVector<int> regions;
            QVector<long> times;
            QVector<double> temperatures;
            for (int r = 0; r < kRegions; ++r) {
                const double t = 40 + 10 * std::sin(double(now) / 3.6e6 + c) + r;
                TemperatureFeed::reading(c, funcNumberToQString(0, r), QPointF(double(now), t));
                regions << r;
                times << long(now);
                temperatures << t;
            }
            TemperatureFeed::row(c, 0, regions, times, temperatures);
            // Ends at 23:59:55: 8639 steps x 8 cameras = 69112 rows.
            if (archives == 0)
                ++rowsBeforeMidnight;
        }
        // The last step is a whole minute too, so the chart scrolls once more at the end time,
        // which the axis check below relies on.
        if (now % 60000 == 0)
            chart.scrollStep();
        mostInMemory = qMax(mostInMemory, pointsInMemory(store));
    }

    EXPECT_EQ(archives, 1);
    EXPECT_LE(mostInMemory, kReadingsPerDay) << "memory holds one day at most";
    // The + 1 counts midnight as well as the end: 43200000 / 5000 + 1 = 8641 steps, x 16 = 138256
    // points.
    const qint64 sinceMidnight = kCameras * kRegions * ((end - midnight) / kStepMs + 1);
    EXPECT_EQ(pointsInMemory(store), sinceMidnight);

    const QStringList files = QDir(QStringLiteral("TemperatureData")).entryList(QDir::Files);
    ASSERT_EQ(files, QStringList{"2026-03-14.db"});
    qint64 archivedRows = 0;
    for (int c = 0; c < kCameras; ++c)
        archivedRows += temperatureRows(QStringLiteral("TemperatureData/2026-03-14.db"), c).size();
    // The opening reading at noon was fed without a row, so it is in neither count.
    EXPECT_EQ(archivedRows, rowsBeforeMidnight);
    EXPECT_EQ(temperatureRows(QStringLiteral("TemperatureData.db"), 7).size(), (end - midnight) / kStepMs + 1);

    ASSERT_NE(chart.shownSeries(), nullptr);
    const QVector<QPointF> shown = chart.shownSeries()->pointsVector();
    EXPECT_EQ(shown.size(), (end - midnight) / kStepMs + 1);
    for (const QPointF& p : shown)
        ASSERT_GE(p.x(), double(midnight)) << "a point of the day that ended";
    EXPECT_EQ(chart.timeAxis()->max().toMSecsSinceEpoch(), end + Chart::kLeadMs);
    EXPECT_TRUE(chart.scrolling());
    EXPECT_EQ(screen.dayList->item(0)->text(), QStringLiteral("2026-03-15"));
}
