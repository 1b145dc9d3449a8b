/*
 * Gives each test its own folder, clock and singletons: setup clears leftovers before installing,
 * and teardown drops the instances before restoring the earlier clock.
 */
#include "tests/records/TemperatureTestSupport.h"

#include "records/TemperatureChartWidget.h"
#include "records/TemperatureDataFile.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"

const QDate TemperatureTest::kDay(2026, 3, 14);


void TemperatureTest::SetUp()
{
    dropInstances();
    dir = std::make_unique<ScopedInstallDir>();
    auto clock = std::make_unique<ManualClock>(QDateTime(kDay, QTime(10, 0)));
    // Taken before the move empties the local pointer; clock() and nowMs() use it.
    clock_ = clock.get();
    previousClock_ = Clock::install(std::move(clock));
    fillTextTable();
    ASSERT_TRUE(TemperatureDataFile::writeEmpty(dir->file(TemperatureDataFile::templateFile())));
}

void TemperatureTest::TearDown()
{
    dropInstances();
    Clock::install(std::move(previousClock_));
    dir.reset();
}

void TemperatureTest::dropInstances()
{
    // Deleting null is harmless, and resetting the pointers makes repeated calls safe.
    delete TemperatureChartWidget::instance;
    TemperatureChartWidget::instance = nullptr;
    delete TemperatureChartData::instance;
    TemperatureChartData::instance = nullptr;
}

TemperatureChartData& TemperatureTest::restartStore()
{
    // References from an earlier call dangle after this.
    dropInstances();
    return *TemperatureChartData::get();
}
