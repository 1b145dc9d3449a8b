#include "platform/StderrPump.h"

#include "sentinel/WriteAll.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Above the descriptors a started program gets at fixed numbers (the
// sentinel's 3 and 4), so that placing them never overwrites this one.
constexpr int kLowestOriginalFd = 10;
constexpr int kSmallestPipeBytes = 64 * 1024;
constexpr int kDrainPollMs = 2;

std::atomic<int> original{-1};
// The pipe's read end, the pump's.
int readEnd = -1;
bool pumping = false; // the pump runs (main thread only)
// True while the pump waits for the pipe with nothing of it in hand.
std::atomic<bool> pumpWaiting{false};

void pump(int from, int to)
{
    ::pthread_setname_np(::pthread_self(), "StderrPump");
    static char buffer[64 * 1024];
    for (;;) {
        pumpWaiting.store(true);
        pollfd p{from, POLLIN, 0};
        const int ready = ::poll(&p, 1, -1);
        pumpWaiting.store(false);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(from, buffer, sizeof(buffer));
        if (n > 0)
            // Only this thread waits on the original standard error.
            sentinel::writeAll(to, buffer, size_t(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return;
    }
}

void drainAtExit()
{
    StderrPump::drain(StderrPump::kDrainMs);
}

// As large as the system lets a pipe be, up to kPipeBytes.
void enlarge(int fd)
{
    for (int bytes = StderrPump::kPipeBytes; bytes >= kSmallestPipeBytes; bytes /= 2) {
        if (::fcntl(fd, F_SETPIPE_SZ, bytes) >= 0)
            return;
    }
}

} // namespace

bool StderrPump::install()
{
    if (original.load() >= 0)
        return true;
    const int kept = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, kLowestOriginalFd);
    if (kept < 0)
        return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ::close(kept);
        return false;
    }
    enlarge(ends[1]);
    // The write end, shared by descriptor 2, never waits; the read end
    // waits in the pump's poll only.
    const int flags = ::fcntl(ends[1], F_GETFL);
    const int readFlags = ::fcntl(ends[0], F_GETFL);
    if (flags < 0 || ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK) != 0 || readFlags < 0
        || ::fcntl(ends[0], F_SETFL, readFlags | O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        ::close(kept);
        return false;
    }
    // Known before descriptor 2 changes: a program started meanwhile (the
    // keeper starts sentinels) gets the original, not the pipe.
    original.store(kept);
    if (::dup2(ends[1], STDERR_FILENO) < 0) {
        original.store(-1);
        ::close(ends[0]);
        ::close(ends[1]);
        ::close(kept);
        return false;
    }
    ::close(ends[1]);
    // What is written before the pump runs waits in the pipe.
    readEnd = ends[0];
    return true;
}

bool StderrPump::startPumping()
{
    const int kept = original.load();
    if (kept < 0 || readEnd < 0 || pumping)
        return pumping;
    try {
        std::thread(pump, readEnd, kept).detach();
    } catch (const std::system_error&) {
        // No pump: standard error is the original again.
        ::dup2(kept, STDERR_FILENO);
        original.store(-1);
        ::close(readEnd);
        readEnd = -1;
        ::close(kept);
        return false;
    }
    pumping = true;
    std::atexit(&drainAtExit);
    return true;
}

int StderrPump::originalFd()
{
    return original.load(std::memory_order_relaxed);
}

bool StderrPump::drain(int ms)
{
    if (original.load() < 0 || readEnd < 0 || !pumping)
        return true;
    for (int waited = 0;; waited += kDrainPollMs) {
        int waiting = 0;
        // The pump reads only after it stopped waiting: an empty pipe while
        // it waits means all of it is out.
        if (pumpWaiting.load() && ::ioctl(readEnd, FIONREAD, &waiting) == 0 && waiting == 0)
            return true;
        if (waited >= ms)
            return false;
        ::usleep(kDrainPollMs * 1000);
    }
}
