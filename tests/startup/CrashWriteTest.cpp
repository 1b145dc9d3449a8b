// The bytes prepared for a crash reach their device at every way the
// program can crash, before anything else is written and before the process
// dies by the default action of its signal: a child process sets up the
// logging as the start-up does (glog's crash report and failure function,
// the crash write in front of them), points the crash write at a pipe that
// is its standard error too, and crashes. What came through the pipe shows
// the order: the prepared bytes first, then the crash report.

#include "platform/CrashWrite.h"
#include "startup/LogManager.h"
#include "tests/support/ScopedInstallDir.h"

#include <QByteArray>
#include <QFile>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The IO board's safe word 0x005 as a host frame.
const uint8_t kFrame[] = {0x5F, 0x01, 0x05, 0x00, 0x65, 0xF5};

struct CrashCase {
    const char* name;
    std::function<void()> crash;
    int signal;              // the signal the process dies by
    const char* before;      // what precedes the bytes, ending there (nullptr: nothing)
};

[[noreturn]] void childCrashes(const CrashCase& c, int pipeWrite, const QString& folder)
{
    ::dup2(pipeWrite, STDERR_FILENO);
    if (::chdir(QFile::encodeName(folder).constData()) != 0)
        ::_exit(90);
    // Set up twice: glog's handler installed again goes behind the crash
    // write as well.
    new LogManager(nullptr);
    new LogManager(nullptr);
    CrashWrite::prepare(kFrame, int(sizeof(kFrame)));
    CrashWrite::descriptor() = pipeWrite;
    c.crash();
    ::_exit(91); // not reached
}

void writeThroughNull()
{
    volatile uintptr_t address = 8;
    *reinterpret_cast<volatile int*>(address) = 1;
}

void readPastTheFile()
{
    const int fd = ::open("empty.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED)
        ::_exit(92);
    volatile char c = *static_cast<volatile char*>(page);
    (void)c;
}

void divideByZero()
{
    volatile int dividend = 7;
    volatile int zero = 0;
    volatile int result = dividend / zero;
    (void)result;
}

void throwThroughNoexcept() noexcept
{
    std::terminate();
}

// Everything the child writes until it is gone; a child that hangs is
// killed after kChildHangMs.
constexpr int kChildHangMs = 60000;
QByteArray readAll(int fd, pid_t child)
{
    QByteArray all;
    char chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kChildHangMs);
        if (ready == 0) {
            ADD_FAILURE() << "the child hangs";
            ::kill(child, SIGKILL);
            return all;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n > 0) {
            all.append(chunk, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return all;
    }
}

} // namespace

TEST(CrashWrite, PreparedBytesGoOutFirstAtEveryCrash)
{
    const std::vector<CrashCase> cases = {
        {"SIGSEGV", writeThroughNull, SIGSEGV, nullptr},
        {"SIGBUS", readPastTheFile, SIGBUS, nullptr},
        {"SIGFPE", divideByZero, SIGFPE, nullptr},
        {"SIGILL", [] { __builtin_trap(); }, SIGILL, nullptr},
        {"SIGABRT", [] { std::abort(); }, SIGABRT, nullptr},
        {"std::terminate", throwThroughNoexcept, SIGABRT, nullptr},
        // glog has written the fatal line and the heading of the stack trace
        // by the time its failure function runs; the trace follows the bytes.
        {"glog's failure function", [] { LOG(FATAL) << "crash test: fatal"; }, SIGABRT,
         "crash test: fatal\n*** Check failure stack trace: ***\n"},
    };
    const QByteArray frame(reinterpret_cast<const char*>(kFrame), int(sizeof(kFrame)));
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedInstallDir dir;
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            childCrashes(c, pipeFds[1], dir.path());
        }
        ::close(pipeFds[1]);
        const QByteArray got = readAll(pipeFds[0], pid);
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        ASSERT_TRUE(WIFSIGNALED(status)) << "the process did not die by a signal; status " << status << "\n"
                                         << got.toStdString();
        EXPECT_EQ(WTERMSIG(status), c.signal) << "the default action of the crash's own signal";
        const int at = got.indexOf(frame);
        ASSERT_GE(at, 0) << "the prepared bytes never came\n" << got.toStdString();
        if (c.before) {
            EXPECT_TRUE(got.left(at).endsWith(c.before)) << "written before the bytes:\n" << got.left(at).toStdString();
        } else {
            EXPECT_EQ(at, 0) << "written before the bytes:\n" << got.left(at).toStdString();
        }
        // The crash report follows (glog's handler ran after the bytes).
        EXPECT_TRUE(got.mid(at).contains("***")) << got.toStdString();
    }
}

TEST(CrashWrite, NothingWithoutBytesOrDescriptorAndTheBytesAreReplacedWhole)
{
    uint8_t bytes[CrashWrite::kMaxBytes] = {};
    CrashWrite::prepare(kFrame, int(sizeof(kFrame)));
    ASSERT_EQ(CrashWrite::prepared(bytes), int(sizeof(kFrame)));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes), 6),
              QByteArray(reinterpret_cast<const char*>(kFrame), 6));
    const uint8_t other[] = {1, 2, 3};
    CrashWrite::prepare(other, 3);
    ASSERT_EQ(CrashWrite::prepared(bytes), 3);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[2], 3);
    CrashWrite::prepare(nullptr, 0);
    EXPECT_EQ(CrashWrite::prepared(bytes), 0);
    // No descriptor: nothing is written and nothing breaks.
    const int previous = CrashWrite::descriptor().exchange(-1);
    CrashWrite::prepare(kFrame, int(sizeof(kFrame)));
    CrashWrite::writeNow();
    CrashWrite::descriptor() = previous;
    CrashWrite::prepare(nullptr, 0);
}
