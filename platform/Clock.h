#pragma once
// Time seen by the program. Differences of time (time-outs, watchdogs, link
// liveness, countdowns) use monotonicMs(); wall-clock values are kept where
// they are shown, stored or reported. Tests install a ManualClock.

#include <QDateTime>

#include <memory>

class Clock {
public:
    virtual ~Clock();
    virtual qint64 monotonicMs() const = 0;
    virtual QDateTime now() const = 0;           // local wall-clock time
    virtual void sleepMs(int ms) = 0;            // blocks the calling thread

    qint64 wallMs() const { return now().toMSecsSinceEpoch(); }

    static Clock& instance();
    static std::unique_ptr<Clock> install(std::unique_ptr<Clock> clock);
};

class SteadyClock : public Clock {
public:
    qint64 monotonicMs() const override;
    QDateTime now() const override;
    void sleepMs(int ms) override;
};

// A clock that moves only when told to; sleepMs() advances it at once.
class ManualClock : public Clock {
public:
    explicit ManualClock(const QDateTime& start = QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
    qint64 monotonicMs() const override;
    QDateTime now() const override;
    void sleepMs(int ms) override;

    void advanceMs(qint64 ms);
    void setWallTime(const QDateTime& t);        // moves the wall clock only
    int sleepCount() const;
    qint64 sleptMs() const;

private:
    struct State;
    std::shared_ptr<State> d;
};
