/*
 * Wake-ups are kept in the counter of an eventfd until a waiter reads them. wake() adds one,
 * take() empties the counter, and waitUntil() sleeps until it is readable or the deadline passes.
 * Without a descriptor wake() does nothing and waits run to their deadlines.
 */
#include "platform/ThreadWake.h"

#include <QDebug>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace {

std::atomic<bool> gRefused{false};

int makeDescriptor()
{
    if (gRefused.load()) {
        // Gives the constructor's log line a reason, as a failed eventfd() would.
        errno = EMFILE;
        return -1;
    }
    // Non-blocking, so that take() returns at once when the counter is 0.
    return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

} // namespace

void ThreadWake::refuseDescriptors(bool refuse) { gRefused.store(refuse); }

ThreadWake::ThreadWake() : fd_(makeDescriptor())
{
    if (fd_ < 0)
        qCritical().noquote() << QStringLiteral("no wake-up descriptor for a thread (%1): its waits end at their "
                                                "deadlines only")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

ThreadWake::~ThreadWake()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t ThreadWake::monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void ThreadWake::wake()
{
    if (fd_ < 0)
        return;
    const uint64_t one = 1;
    // A full counter (never, in practice) is a wake-up waiting all the same.
    while (::write(fd_, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

bool ThreadWake::take()
{
    if (fd_ < 0)
        return false;
    uint64_t count = 0;
    ssize_t n;
    // One read returns the whole count and resets it: three wake() calls before it give a single
    // true.
    while ((n = ::read(fd_, &count, sizeof(count))) < 0 && errno == EINTR) {
    }
    return n == ssize_t(sizeof(count)) && count > 0;
}

bool ThreadWake::waitUntil(int64_t deadlineNs)
{
    for (;;) {
        // Worked out anew on each pass, so a signal that interrupts the sleep does not lengthen
        // the wait. 1500000000 ns left become 1 s and 500000000 ns.
        const int64_t left = deadlineNs - monotonicNs();
        if (left <= 0)
            return take();
        const timespec wait{time_t(left / 1000000000), long(left % 1000000000)};
        if (fd_ < 0) {
            ::nanosleep(&wait, nullptr);
            continue;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::ppoll(&p, 1, &wait, nullptr);
        if (ready > 0)
            return take();
        if (ready < 0 && errno != EINTR) {
            // Not to be waited on: the deadline all the same.
            ::nanosleep(&wait, nullptr);
            return take();
        }
    }
}
