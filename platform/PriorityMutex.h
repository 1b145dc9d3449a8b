#pragma once
// A mutex that lends its holder the priority of the threads waiting for it
// (a POSIX mutex with PTHREAD_PRIO_INHERIT): a thread at real-time priority
// that waits for it is never held up by threads of lower priority that keep
// its holder from the processor. The IO board's polling thread runs at
// real-time priority and shares the IO words with the GUI thread; under a
// plain mutex, a GUI thread preempted while it holds them (a busy machine)
// would stop the polling for as long as it waits for a processor, and the
// sentinel would take that for a monitor standing still.
//
// Not recursive. lock() and unlock() make it a standard lockable
// (std::lock_guard, std::unique_lock); PriorityLocker holds it for a scope
// as QMutexLocker holds a QMutex.

#include <pthread.h>

class PriorityMutex {
public:
    PriorityMutex();
    ~PriorityMutex();
    PriorityMutex(const PriorityMutex&) = delete;
    PriorityMutex& operator=(const PriorityMutex&) = delete;

    void lock();
    void unlock();
    bool try_lock();

    // False where the C library or the kernel refused the protocol: it is
    // then a plain mutex (the reason was logged once).
    bool inheritsPriority() const { return inherits_; }

private:
    pthread_mutex_t mutex_;
    bool inherits_ = false;
};

// Holds a PriorityMutex from its construction to its destruction (or unlock()).
class PriorityLocker {
public:
    explicit PriorityLocker(PriorityMutex* mutex) : mutex_(mutex)
    {
        mutex_->lock();
    }
    ~PriorityLocker()
    {
        if (held_)
            mutex_->unlock();
    }
    PriorityLocker(const PriorityLocker&) = delete;
    PriorityLocker& operator=(const PriorityLocker&) = delete;

    void unlock()
    {
        if (held_) {
            held_ = false;
            mutex_->unlock();
        }
    }

private:
    PriorityMutex* mutex_;
    bool held_ = true;
};
