#pragma once
// Installs a manual clock as the program's clock for one scope and puts the
// previous clock back afterwards.

#include "platform/Clock.h"

#include <memory>

class ScopedClock {
public:
    ScopedClock() : clock_(new ManualClock), previous_(Clock::install(std::unique_ptr<Clock>(clock_))) {}
    ~ScopedClock() { Clock::install(std::move(previous_)); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

    ManualClock& clock() { return *clock_; }

private:
    ManualClock* clock_;
    std::unique_ptr<Clock> previous_;
};
