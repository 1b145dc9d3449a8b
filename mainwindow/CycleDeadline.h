#pragma once
// A point in time on the monotonic clock at which one of the cycle's delays
// ends. The cycle's timers keep ticking (countdowns every 100 ms for the
// display, the others at most 100 ms apart), but whether a delay is over is
// decided here, so ticks that come late (a busy GUI thread) never add up to a
// longer delay, and a test's manual clock decides when it ends.

#include <QtGlobal>

class QTimer;

class CycleDeadline {
public:
    // Longest pause between two looks at the clock.
    static constexpr int kTickMs = 100;

    // The delay ends durationMs from now.
    void arm(qint64 durationMs);
    void clear() { armed_ = false; }
    bool armed() const { return armed_; }
    // Milliseconds left (negative once passed); 0 when not armed.
    qint64 remainingMs() const;
    bool passed() const { return armed_ && remainingMs() <= 0; }

    // Starts `timer` so that its next tick comes at the deadline, or within
    // kTickMs when that is later.
    void aim(QTimer* timer) const;

private:
    bool armed_ = false;
    qint64 endMs_ = 0;
};
