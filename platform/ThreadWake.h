#pragma once
// A wake-up from one thread to another through the kernel (an eventfd): the
// waker adds to the descriptor's counter, the waiter sleeps in ppoll on it
// until then or until its deadline. No lock is shared between the two, so
// a waker that is kept from the processor (a thread of lower priority on a
// busy machine) holds up no waiter, and a wake-up that comes while nobody
// waits is kept for the next wait. Any number of wakers; one waiter at a
// time, in waitUntil() or by watching fd() (a QSocketNotifier) and calling
// take(). A process with no descriptor left makes a ThreadWake without one:
// a waiter then wakes at its deadlines only, and a watcher has nothing to
// watch (it looks at its own pace instead).

#include <cstdint>

class ThreadWake {
public:
    ThreadWake();
    ~ThreadWake();
    ThreadWake(const ThreadWake&) = delete;
    ThreadWake& operator=(const ThreadWake&) = delete;

    // Any thread; async-signal-safe.
    void wake();
    // Sleeps until a wake-up comes or CLOCK_MONOTONIC reaches `deadlineNs`,
    // and takes the wake-ups that came; true when there was one.
    bool waitUntil(int64_t deadlineNs);
    // Takes the wake-ups that came without sleeping; true when there was one.
    bool take();
    // Readable while a wake-up waits; -1 when no descriptor could be made
    // (logged): waitUntil() then sleeps to its deadline.
    int fd() const { return fd_; }

    static int64_t monotonicNs();

    // While set, every ThreadWake made is made without a descriptor, as in
    // a process that has none left (the tests of what does without one).
    static void refuseDescriptors(bool refuse);

private:
    int fd_ = -1;
};
