/*
 * Decides once, in the constructor, between a priority-inheriting mutex and a plain one; locking,
 * unlocking and destroying then work the same on either.
 */
#include "platform/PriorityMutex.h"

#include <QDebug>

#include <cerrno>
#include <cstring>

PriorityMutex::PriorityMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // pthread calls return their error number, so the first refusal is kept here for the log and
    // the fallback.
    int refused = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    if (refused == 0)
        refused = pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
    inherits_ = refused == 0;
    if (inherits_)
        return;
    pthread_mutex_init(&mutex_, nullptr);
    qCritical().noquote() << QStringLiteral("a mutex that lends its holder the waiter's priority cannot be made (%1): "
                                            "a plain one stands in, and a busy machine may hold up the IO board's "
                                            "polling while a thread of lower priority holds it")
                                 .arg(QString::fromLocal8Bit(std::strerror(refused)));
}

PriorityMutex::~PriorityMutex() { pthread_mutex_destroy(&mutex_); }

void PriorityMutex::lock() { pthread_mutex_lock(&mutex_); }

void PriorityMutex::unlock() { pthread_mutex_unlock(&mutex_); }

// False also when the calling thread already holds it, as the mutex is not recursive.
bool PriorityMutex::try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
