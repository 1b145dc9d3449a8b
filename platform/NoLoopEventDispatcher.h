#pragma once
// The event dispatcher of a thread that never runs a loop of events (its
// run() is a loop of its own): it makes no descriptor and no thread of
// glib's, so that such a thread starts however few descriptors the process
// has left. Qt makes a dispatcher for every thread it starts, before run();
// its usual ones each need a descriptor (an eventfd or a pipe), and a
// process out of descriptors ends there (glib aborts). Nothing is ever
// dispatched here: a timer, a socket notifier or a queued call that lives
// in such a thread never fires, so none may live there.

#include <QAbstractEventDispatcher>

class NoLoopEventDispatcher : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    explicit NoLoopEventDispatcher(QObject* parent = nullptr) : QAbstractEventDispatcher(parent) {}

    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    bool hasPendingEvents() override { return false; }
    void registerSocketNotifier(QSocketNotifier*) override;
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int timerId, int interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override {}
    void interrupt() override {}
    void flush() override {}
};
