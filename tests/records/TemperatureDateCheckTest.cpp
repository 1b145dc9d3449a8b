// The main window's date check closes the temperature history's day: the
// day's file goes into "./TemperatureData" under the date that ended, next
// to the operation record's archive, and the new day starts empty.

#include "records/TemperatureChartData.h"
#include "records/TemperatureChartWidget.h"
#include "records/TemperatureFeed.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "tests/records/TemperatureRows.h"

#include <QDir>

TEST_F(MainWindowTest, DateCheckArchivesTheTemperatureHistory)
{
    ViZiDorivo* w = start();
    const qint64 t = clock().wallMs();
    TemperatureFeed::reading(0, QStringLiteral("D0_T0"), QPointF(double(t), 30));
    TemperatureFeed::row(0, 0, {0}, {long(t)}, {30});
    TemperatureChartData* store = TemperatureChartData::instance;
    ASSERT_NE(store, nullptr);

    clock().setWallTime(QDateTime(QDate(2026, 3, 15), QTime(0, 0, 30)));
    w->SlotCheckDate();

    EXPECT_EQ(QDir(dir->file(QStringLiteral("TemperatureData"))).entryList(QDir::Files),
              QStringList{"2026-03-14.db"});
    EXPECT_EQ(temperatureRows(dir->file(QStringLiteral("TemperatureData/2026-03-14.db")), 0).size(), 1);
    EXPECT_TRUE(temperatureRows(dir->file(QStringLiteral("TemperatureData.db")), 0).isEmpty());
    EXPECT_EQ(store->startDate, QStringLiteral("2026-03-15"));
    EXPECT_TRUE(store->todaySeries.value(0).isEmpty());

    // A second check on the same day archives nothing more.
    TemperatureFeed::row(0, 0, {0}, {long(clock().wallMs())}, {31});
    w->SlotCheckDate();
    EXPECT_EQ(QDir(dir->file(QStringLiteral("TemperatureData"))).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(temperatureRows(dir->file(QStringLiteral("TemperatureData.db")), 0).size(), 1);

    delete TemperatureChartWidget::instance;
    TemperatureChartWidget::instance = nullptr;
    delete TemperatureChartData::instance;
}
