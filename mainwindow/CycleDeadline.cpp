/*
 * Keeps a delay's end as a monotonic time and starts timers in short steps towards it.
 */
#include "mainwindow/CycleDeadline.h"

#include "platform/Clock.h"

#include <QTimer>

#include <algorithm>

void CycleDeadline::arm(qint64 durationMs)
{
    endMs_ = Clock::instance().monotonicMs() + std::max<qint64>(durationMs, 0);
    armed_ = true;
}

qint64 CycleDeadline::remainingMs() const
{
    if (!armed_)
        return 0;
    return endMs_ - Clock::instance().monotonicMs();
}

void CycleDeadline::aim(QTimer* timer) const
{
    if (!timer)
        return;
    const qint64 left = remainingMs();
    timer->setTimerType(Qt::PreciseTimer);
    // With 250 ms left the timer gets 100; a passed or unarmed deadline gives 1.
    timer->start(int(std::clamp<qint64>(left, 1, kTickMs)));
}
