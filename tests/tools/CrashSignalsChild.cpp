// A program of the crash signals' tests. It sets its process up as the
// monitor does (MonitorProcess: the main thread's alternate signal stack,
// every other thread's through the program's own pthread_create, the ignored
// signals) and its crash path as the start-up does (the logging with glog's
// failure handler, the crash write in front of it), with the crash write on
// descriptor 3 (the test's pipe) and the IO board's safe word prepared as
// the link prepares it. Then, as its argument says:
//   overflow-main, overflow-std-thread, overflow-qthread, overflow-pool
//                 an unbounded recursion on the main thread, a std::thread,
//                 a QThread or a thread of Qt's global pool
//   wait          prints "ready", then answers every byte on its standard
//                 input with "alive" until its input ends (status 0): for
//                 a signal the test sends
//   closed-pipe   as wait, after a write into a pipe whose reading end is
//                 closed (it prints "closed pipe: " and the write's errno)
//   hanging-report
//                 a report behind the crash write that never ends (a
//                 handler of SIGSEGV that waits for ever, taken in front of
//                 glog's), the bound on it shortened to one second, then
//                 a SIGSEGV: the alarm must end the process
//   thread-churn  starts and joins threads one after another and prints
//                 "threads: T, without a stack: N, mappings grown by: M"
//                 (the lines of /proc/self/maps, from the first thread's
//                 end to the last's)

#include "app/MonitorProcess.h"
#include "platform/CrashWrite.h"
#include "platform/SignalStack.h"
#include "startup/LogManager.h"
#include "tests/tools/StackOverflow.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The safe word 0x005 as a host frame.
const uint8_t kFrame[] = {0x5F, 0x01, 0x05, 0x00, 0x65, 0xF5};
constexpr int kCrashDescriptor = 3;

[[noreturn]] void overflow()
{
    overflowTheStack();
    std::fprintf(stderr, "the recursion ended\n");
    std::_Exit(5);
}

[[noreturn]] void answerUntilInputEnds()
{
    std::printf("ready\n");
    std::fflush(stdout);
    char c;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(0);
        std::printf("alive\n");
        std::fflush(stdout);
    }
}

void writeIntoClosedPipe()
{
    int fds[2];
    if (::pipe(fds) != 0)
        std::_Exit(6);
    ::close(fds[0]);
    const ssize_t n = ::write(fds[1], "x", 1);
    std::printf("closed pipe: %s\n", n < 0 && errno == EPIPE ? "EPIPE" : std::strerror(errno));
    ::close(fds[1]);
}

constexpr int kChurnThreads = 200;

int mappings()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll().count('\n') : -1;
}

void churnThreads()
{
    std::atomic<int> without{0};
    auto check = [&without] {
        size_t bytes = 0;
        if (!SignalStack::present(&bytes) || bytes < SignalStack::kBytes)
            ++without;
    };
    std::thread(check).join();
    const int before = mappings();
    for (int i = 1; i < kChurnThreads; ++i)
        std::thread(check).join();
    std::printf("threads: %d, without a stack: %d, mappings grown by: %d\n", kChurnThreads, without.load(),
                mappings() - before);
    std::fflush(stdout);
}

extern "C" void waitForEver(int)
{
    for (;;)
        ::pause();
}

[[noreturn]] void crashWithAHangingReport()
{
    struct sigaction hang = {};
    hang.sa_handler = &waitForEver;
    sigemptyset(&hang.sa_mask);
    ::sigaction(SIGSEGV, &hang, nullptr);
    // The crash write goes in front of it again, as in front of glog's.
    CrashWrite::install();
    CrashWrite::setReportBound(1);
    ::raise(SIGSEGV);
    std::fprintf(stderr, "the crash did not end the process\n");
    std::_Exit(7);
}

} // namespace

int main(int argc, char** argv)
{
    MonitorProcess::prepare();
    // No core file of the signals whose default action writes one.
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);

    QCoreApplication app(argc, argv);
    LogManager::__instance = new LogManager(nullptr);
    CrashWrite::prepare(kFrame, int(sizeof(kFrame)));
    CrashWrite::descriptor() = kCrashDescriptor;

    const QByteArray what = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (what == "overflow-main")
        overflow();
    if (what == "overflow-std-thread") {
        std::thread(overflow).join();
    } else if (what == "overflow-qthread") {
        QThread* thread = QThread::create(overflow);
        thread->start();
        thread->wait();
    } else if (what == "overflow-pool") {
        QThreadPool::globalInstance()->start(overflow);
        QThreadPool::globalInstance()->waitForDone();
    } else if (what == "closed-pipe") {
        writeIntoClosedPipe();
        answerUntilInputEnds();
    } else if (what == "hanging-report") {
        crashWithAHangingReport();
    } else if (what == "thread-churn") {
        churnThreads();
        return 0;
    } else if (what == "wait") {
        answerUntilInputEnds();
    }
    std::fprintf(stderr, "crash signals child: nothing to do for '%s'\n", what.constData());
    return 4;
}
