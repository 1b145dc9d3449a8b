/*
 * Supplies the program's time through one replaceable, process-wide clock. The first instance()
 * call creates a SteadyClock unless install() has put another in place. ManualClock instead keeps
 * its own monotonic and wall time, which sleepMs() and advanceMs() move together.
 */
#include "platform/Clock.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <chrono>

namespace {
std::unique_ptr<Clock>& slot()
{
    static std::unique_ptr<Clock> clock;
    return clock;
}
} // namespace

Clock::~Clock() = default;

Clock& Clock::instance()
{
    auto& c = slot();
    if (!c)
        c = std::make_unique<SteadyClock>();
    return *c;
}

// The caller receives the previous clock, null if there was none, and references to it last only
// as long as the caller keeps it. Installing null makes the next instance() create a SteadyClock.
std::unique_ptr<Clock> Clock::install(std::unique_ptr<Clock> clock)
{
    auto& c = slot();
    auto previous = std::move(c);
    c = std::move(clock);
    return previous;
}

qint64 SteadyClock::monotonicMs() const
{
    using namespace std::chrono;
    // The epoch of steady_clock is unspecified, so only differences between these values mean
    // anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QDateTime SteadyClock::now() const { return QDateTime::currentDateTime(); }

void SteadyClock::sleepMs(int ms)
{
    // A negative ms would become a huge unsigned value.
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

struct ManualClock::State {
    mutable QMutex mutex;
    // Read without the lock: the IO board's polling thread reads it at every
    // turn at real-time priority, and waits for no thread that advances it.
    std::atomic<qint64> mono{1000000};
    QDateTime wall;
    int sleeps = 0;
    qint64 slept = 0;
};

ManualClock::ManualClock(const QDateTime& start) : d(std::make_shared<State>())
{
    d->wall = start;
}

qint64 ManualClock::monotonicMs() const
{
    return d->mono.load();
}

QDateTime ManualClock::now() const
{
    QMutexLocker l(&d->mutex);
    return d->wall;
}

void ManualClock::sleepMs(int ms)
{
    QMutexLocker l(&d->mutex);
    d->sleeps++;
    d->slept += ms;
    // The atomic moves before the wall time, so a lock-free reader may see the new monotonic time
    // first.
    d->mono += ms;
    d->wall = d->wall.addMSecs(ms);
}

void ManualClock::advanceMs(qint64 ms)
{
    QMutexLocker l(&d->mutex);
    d->mono += ms;
    d->wall = d->wall.addMSecs(ms);
}

void ManualClock::setWallTime(const QDateTime& t)
{
    QMutexLocker l(&d->mutex);
    d->wall = t;
}

int ManualClock::sleepCount() const
{
    QMutexLocker l(&d->mutex);
    return d->sleeps;
}

qint64 ManualClock::sleptMs() const
{
    QMutexLocker l(&d->mutex);
    return d->slept;
}
