#include "platform/CrashWrite.h"

#include "sentinel/SentinelPage.h"
#include "sentinel/WriteAll.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// The bytes and their number in one word: bytes 0-6, the number in byte 7.
std::atomic<uint64_t> gPrepared{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the crash path reads the bytes lock-free");
static_assert(CrashWrite::kMaxBytes == sentinel::kMaxFrameBytes, "the crash's bytes are the sentinel's frame");
static_assert(std::atomic<int>::is_always_lock_free, "the crash path reads the descriptor lock-free");

std::atomic<int> gDescriptor{-1};
// The owner's descriptor was put out of use by an earlier crash write.
std::atomic<bool> gCutOff{false};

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


extern "C" void onCrashSignal(int signal, siginfo_t* info, void* context)
{
    const int saved = errno;
    CrashWrite::writeNow();
    errno = saved;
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
}

void CrashWrite::setReportBound(int seconds)
{
    gReportBoundSeconds.store(seconds > 0 ? seconds : kReportBoundSeconds);
}

void CrashWrite::writeNow()
{
    const int fd = gDescriptor.load();
    uint8_t bytes[kMaxBytes];
    const int size = prepared(bytes);
    if (fd < 0 || size <= 0)
        return;
    // First of all: the bytes.
    sentinel::writeAll(fd, bytes, size_t(size), kWaitMs, kWaits);
    if (gCutOff.exchange(true))
        return;
    // The owner's descriptor writes into /dev/null from now on; this one
    // keeps the device.
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (kept >= 0 && null >= 0 && ::dup2(null, fd) >= 0) {
        gDescriptor.store(kept);
        // A word another thread had under way when the first bytes went out
        // is followed by them once more.
        sentinel::writeAll(kept, bytes, size_t(size), kWaitMs, kWaits);
    }
    if (null >= 0)
        ::close(null);
}
