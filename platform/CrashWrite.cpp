#include "platform/CrashWrite.h"

#include "sentinel/SentinelPage.h"
#include "sentinel/WriteAll.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The bytes and their number in one word: bytes 0-6, the number in byte 7.
std::atomic<uint64_t> gPrepared{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the crash path reads the bytes lock-free");
static_assert(CrashWrite::kMaxBytes == sentinel::kMaxFrameBytes, "the crash's bytes are the sentinel's frame");
static_assert(std::atomic<int>::is_always_lock_free, "the crash path reads the descriptor lock-free");

std::atomic<int> gDescriptor{-1};

// The device taken by a crash, step by step.
enum Phase : int {
    kRunning = 0, // the owner uses the device
    kTaking = 1,  // the first crash marked it taken and waits for the owner's use under way
    kOwed = 2,    // that use did not end in time: whoever ends it writes the bytes
    kWriting = 3, // the slot is the crash's: the cut-off, the bytes
    kWritten = 4, // the bytes are out (or there was nothing to write them to)
};
std::atomic<int> gPhase{kRunning};
static_assert(std::atomic<int>::is_always_lock_free, "the crash path reads the phase lock-free");

// The thread (its kernel id) that uses the device for its owner, 0 for
// none; once a crash has taken the slot for good, the negated id of the
// thread that took it (the crashing thread, or the owner's thread that ends
// its use when the bytes are owed).
std::atomic<pid_t> gUser{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the crash path takes the slot lock-free");

pid_t takenBy(pid_t thread)
{
    return -thread;
}

// The thread of the first crash (its kernel id), 0 before it.
std::atomic<pid_t> gCrasher{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the crash path reads the crashing thread lock-free");

// The crash's own duplicate of the owner's descriptor, once it has one (-1
// before): a fault of the crashing thread while it writes finds it here.
std::atomic<int> gOwnDescriptor{-1};

std::atomic<int> gHoldMs{0};

// What the handler hands each signal on to: the action installed before it.
struct sigaction gPreviousActions[NSIG];

std::terminate_handler gPreviousTerminate = nullptr;

std::atomic<int> gReportBoundSeconds{CrashWrite::kReportBoundSeconds};
static_assert(std::atomic<int>::is_always_lock_free, "the crash path reads the bound lock-free");

// The report behind the handler gets a bound: when it does not end, the
// alarm's default action ends the process.
void boundTheReport()
{
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGALRM, &byDefault, nullptr);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    ::alarm(unsigned(gReportBoundSeconds.load()));
}

// How long one write may wait for a full line to take the bytes, and how
// often.
constexpr int kWaitMs = 50;
constexpr int kWaits = 4;

pid_t threadId()
{
    return pid_t(::syscall(SYS_gettid));
}

int64_t monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t monotonicMs()
{
    return monotonicNs() / 1000000;
}

// A short sleep of a waiting crash: the threads it waits for get the
// processor, whatever their priority.
void nap()
{
    timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
}

void sleepMs(int ms)
{
    const int64_t until = monotonicNs() + int64_t(ms) * 1000000;
    while (monotonicNs() < until)
        nap();
}

// When the first crash began to wait for the owner's use under way (ms,
// CLOCK_MONOTONIC): its wait ends kUseWaitMs after, whatever faults come
// within the crash meanwhile.
std::atomic<int64_t> gTakingSinceMs{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the crash path reads the time lock-free");

// The slot for good, once the owner's use under way has ended (a use of
// this thread's own goes no further); false when it did not end by
// kUseWaitMs after the first crash began to wait.
bool takeTheSlot(pid_t self)
{
    // (A fault within the crash before the first call noted the time waits
    // from now.)
    const int64_t since = gTakingSinceMs.load();
    const int64_t until = (since != 0 ? since : monotonicMs()) + CrashWrite::kUseWaitMs;
    for (;;) {
        pid_t user = gUser.load();
        // Taken already by a fault of this thread within its crash, which
        // has returned to the call beneath it.
        if (user == takenBy(self))
            return true;
        if ((user == 0 || user == self) && gUser.compare_exchange_strong(user, takenBy(self)))
            return true;
        if (monotonicMs() >= until)
            return false;
        nap();
    }
}

// With the slot held: /dev/null in the place of the owner's descriptor, and
// the bytes through a duplicate of it (the one made already, when a fault of
// the crashing thread came while it wrote).
void cutOffAndWrite()
{
    uint8_t bytes[CrashWrite::kMaxBytes];
    const int size = CrashWrite::prepared(bytes);
    int own = gOwnDescriptor.load();
    const int fd = gDescriptor.load();
    if (own < 0 && fd >= 0) {
        own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own >= 0) {
            gOwnDescriptor.store(own);
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null >= 0) {
                ::dup2(null, fd);
                ::close(null);
            }
        } else {
            // No descriptor left for a duplicate: the owner's own, which no
            // use of the owner touches any more.
            own = fd;
            gOwnDescriptor.store(own);
        }
    }
    if (own >= 0) {
        if (gHoldMs.load() > 0)
            sleepMs(gHoldMs.load());
        if (size > 0)
            sentinel::writeAll(own, bytes, size_t(size), kWaitMs, kWaits);
    }
    gPhase.store(kWritten);
}

// The bytes owed by a first crash whose wait ended, written by whoever
// finds the slot free once they are owed (the crash itself, or the owner's
// use as it ends).
void writeWhenOwed(pid_t self)
{
    if (gPhase.load() != kOwed)
        return;
    pid_t none = 0;
    if (!gUser.compare_exchange_strong(none, takenBy(self)))
        return;
    // Only the holder of the slot moves the phase on from kOwed.
    gPhase.store(kWriting);
    cutOffAndWrite();
}

void waitUntilWritten(int waitMs)
{
    const int64_t until = monotonicMs() + waitMs;
    while (gPhase.load() != kWritten && monotonicMs() < until)
        nap();
}

// The device taken by the first crash, on its thread: the use under way
// ends first (at most kUseWaitMs), then the bytes; else they are owed.
void takeAndWrite(pid_t self)
{
    if (takeTheSlot(self)) {
        gPhase.store(kWriting);
        cutOffAndWrite();
    } else {
        gPhase.store(kOwed);
        // The use may have ended since the last look.
        writeWhenOwed(self);
    }
}

// A fault of the crashing thread inside its own crash: the first call lies
// under this one and goes on no more, so this one does its work and never
// waits for it. With the slot this thread's, the bytes go out (once more,
// if the first call was writing them); else as at the first call, or they
// are owed to another thread's use, which ends by itself.
void writeWithinTheCrash(pid_t self)
{
    const int phase = gPhase.load();
    if (phase == kWritten)
        return;
    if (gUser.load() == takenBy(self)) {
        gPhase.store(kWriting);
        cutOffAndWrite();
        return;
    }
    if (phase == kOwed) {
        writeWhenOwed(self);
        waitUntilWritten(CrashWrite::kOtherCrashWaitMs + gHoldMs.load());
        return;
    }
    takeAndWrite(self);
}


extern "C" void onCrashSignal(int signal, siginfo_t* info, void* context)
{
    CrashWrite::writeNow();
    if (signal > 0 && signal < NSIG) {
        const struct sigaction& previous = gPreviousActions[signal];
        if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction) {
            boundTheReport();
            previous.sa_sigaction(signal, info, context);
            return;
        }
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            boundTheReport();
            previous.sa_handler(signal);
            return;
        }
    }
    // The default action: the signal is blocked while this runs, so it is
    // taken as soon as the handler returns (a fault comes back at once).
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
}

void onTerminate()
{
    CrashWrite::writeNow();
    if (gPreviousTerminate)
        gPreviousTerminate();
    std::abort();
}

} // namespace

void CrashWrite::prepare(const uint8_t* bytes, int size)
{
    gPrepared.store(sentinel::packFrame(bytes, size));
}

int CrashWrite::prepared(uint8_t* bytes)
{
    return sentinel::unpackFrame(gPrepared.load(), bytes);
}

std::atomic<int>& CrashWrite::descriptor()
{
    return gDescriptor;
}

std::vector<int> CrashWrite::takenSignals()
{
    std::vector<int> all = {SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGQUIT, SIGTRAP,   SIGSYS,
                            SIGXCPU, SIGXFSZ, SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,
                            SIGSTKFLT, SIGIO};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        all.push_back(signal);
    return all;
}

void CrashWrite::install()
{
    for (int signal : takenSignals()) {
        struct sigaction current = {};
        ::sigaction(signal, nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == &onCrashSignal)
            continue;
        // Whatever took the signal since (a handler installed again) goes
        // behind this one.
        gPreviousActions[signal] = current;
        struct sigaction action = {};
        action.sa_sigaction = &onCrashSignal;
        // On the thread's alternate signal stack (SignalStack): a stack
        // overflow leaves no room on its own.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
    if (std::get_terminate() != &onTerminate)
        gPreviousTerminate = std::set_terminate(&onTerminate);
    // The tests' hold between taking the device and writing the bytes.
    const char* dryRun = std::getenv("MOULDMON_DRY_RUN");
    const char* hold = std::getenv("MOULDMON_CRASH_HOLD_MS");
    int holdMs = 0;
    if (dryRun && std::strcmp(dryRun, "1") == 0 && hold)
        holdMs = std::atoi(hold);
    gHoldMs.store(holdMs < 0 ? 0 : holdMs > kLongestHoldMs ? kLongestHoldMs : holdMs);
}

void CrashWrite::setReportBound(int seconds)
{
    gReportBoundSeconds.store(seconds > 0 ? seconds : kReportBoundSeconds);
}

void CrashWrite::writeNow()
{
    const int saved = errno;
    const pid_t self = threadId();
    pid_t first = 0;
    if (gCrasher.compare_exchange_strong(first, self)) {
        // The first crash: no use of the owner starts from now on; the one
        // under way ends first.
        gTakingSinceMs.store(monotonicMs());
        gPhase.store(kTaking);
        takeAndWrite(self);
    } else if (first == self) {
        writeWithinTheCrash(self);
    } else {
        // Taken by another thread's crash: a use of this thread's own goes
        // no further, and the process does not end before the bytes are
        // out.
        pid_t mine = self;
        if (gUser.compare_exchange_strong(mine, 0))
            writeWhenOwed(self);
        waitUntilWritten(kOtherCrashWaitMs + gHoldMs.load());
    }
    errno = saved;
}

CrashWrite::DeviceUse::DeviceUse()
{
    const pid_t self = threadId();
    for (;;) {
        if (gPhase.load() != kRunning)
            return;
        pid_t none = 0;
        if (gUser.compare_exchange_strong(none, self))
            break;
        if (none == self) {
            // Within a use of this thread's own: part of it.
            granted_ = gPhase.load() == kRunning;
            return;
        }
        ::sched_yield();
    }
    named_ = true;
    // A crash that marked the device taken before this thread named itself
    // is seen here; one that marks it afterwards sees the name and waits.
    granted_ = gPhase.load() == kRunning;
}

CrashWrite::DeviceUse::~DeviceUse()
{
    if (!named_)
        return;
    const pid_t self = threadId();
    pid_t mine = self;
    gUser.compare_exchange_strong(mine, 0);
    writeWhenOwed(self);
}
