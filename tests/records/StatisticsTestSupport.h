#pragma once
// An installation folder for the hourly statistics: the empty template, the
// archive folder, a manual clock, 2 cameras with 2 detection steps.

#include "platform/Clock.h"
#include "startup/Globals.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class ResStatisticsParam;

class StatisticsFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void setNow(const QDateTime& t) { clock_->setWallTime(t); }
    static QDateTime at(int month, int day, int hour, int minute = 0, int second = 0)
    {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute, second));
    }

    // The two columns of row `name` of a statistics file, as stored.
    static QStringList row(const QString& file, const QString& name);
    // Writes the two columns of row `name`.
    static bool setRow(const QString& file, const QString& name, const QString& value1, const QString& value2);
    // Puts a statistics file into WAL mode, as an earlier version left its
    // files (no log beside it once closed).
    static bool toWalMode(const QString& file);
    // The entries of a stored column.
    static QList<int> numbers(const QString& text);
    // File names in ./ResStatistics.
    QStringList archives() const;

    std::unique_ptr<ScopedInstallDir> dir;
    ManualClock* clock_ = nullptr;
    ScopedValue<int> cameras_{numCamera, 2};
    ScopedValue<int> steps_{gDNum, 2};

private:
    std::unique_ptr<Clock> previousClock_;
};
