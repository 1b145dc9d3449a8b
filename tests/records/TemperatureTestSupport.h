#pragma once
// Fixture of the temperature history tests: a temporary installation folder
// with the empty history template, a manual clock, two cameras with two
// detection steps, the parameter record, and no store or chart screen left
// behind.

#include "platform/Clock.h"
#include "records/TemperatureChartData.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

class TemperatureTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ManualClock& clock() { return *clock_; }
    qint64 nowMs() { return clock_->wallMs(); }
    // A store made afresh, as after a restart.
    TemperatureChartData& restartStore();
    // Drops the chart screen and the store.
    static void dropInstances();

    static const QDate kDay;

    std::unique_ptr<ScopedInstallDir> dir;
    WizardPara params;
    ScopedValue<int> cameras_{numCamera, 2};
    ScopedValue<int> detections_{gDNum, 2};
    ScopedValue<int> language_{gLan, 1};
    ScopedValue<WizardPara*> record_{gpWPara, &params};

private:
    ManualClock* clock_ = nullptr;
    std::unique_ptr<Clock> previousClock_;
};
