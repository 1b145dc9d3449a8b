// The bytes prepared for a crash reach their device at every way the
// program can crash, before anything else is written and before the process
// dies by the default action of its signal: a child process sets up the
// logging as the start-up does (glog's crash report and failure function,
// the crash write in front of them), points the crash write at a pipe that
// is its standard error too, and crashes. What came through the pipe shows
// the order: the prepared bytes first, then the crash report.

#include "platform/CrashWrite.h"
#include "platform/SerialPort.h"
#include "startup/LogManager.h"
#include "tests/support/ScopedInstallDir.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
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
    // A crash takes the device for good: in a child of its own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int previous = CrashWrite::descriptor().exchange(-1);
        CrashWrite::prepare(kFrame, int(sizeof(kFrame)));
        CrashWrite::writeNow();
        CrashWrite::descriptor() = previous;
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;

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
}

// The crash takes the serial port from its owner: a child process opens a
// port on a pseudo-terminal as the crash write's device, fills the line, and
// a thread of its writes a word, which waits for room on the line; then the
// child crashes (writeNow). The word under way comes out whole before the
// crash's frame, nothing of the owner after it: a write, a close and a new
// opening of the port after the crash write nothing. The line gets room
// while the crash waits for the word, or only after the crash gave up
// waiting: then the word's own end writes the frame.
namespace {

enum class LineFreed { WhileTheCrashWaits, AfterTheCrashGaveUp };

const QByteArray kWordUnderWay("\x5F\x01\xF0\x00\x50\xF5", 6);
const QByteArray kWordAfter("\x5F\x01\xF2\x00\x52\xF5", 6);
const QByteArray kEndMark("<end>");

// The system call thread `tid` of `pid` waits in; -1 when it waits in none.
long waitingIn(pid_t pid, pid_t tid)
{
    QFile file(QStringLiteral("/proc/%1/task/%2/syscall").arg(pid).arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const long call = QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0).toLong(&ok);
    return ok ? call : -1;
}

struct ChildReport {
    int filled = 0;       // filler bytes the line took before it was full
    bool wroteUnderWay = false;
    bool wroteAfter = false;
    bool reopened = false;
    bool wroteOnReopened = false;
};

[[noreturn]] void childWithAWordUnderWay(const QByteArray& slave, int report, int steps)
{
    uint8_t frame[sizeof(kFrame)];
    std::memcpy(frame, kFrame, sizeof(kFrame));
    CrashWrite::prepare(frame, int(sizeof(frame)));
    Posix_QextSerialPort port(QString::fromLocal8Bit(slave));
    port.makeCrashDevice();
    if (!port.open(QIODevice::ReadWrite))
        ::_exit(80);
    // The word waits for the line as long as the test needs.
    port.setTimeout(kChildHangMs);
    ChildReport r;
    const int filler = ::open(slave.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char bytes[256];
    std::memset(bytes, 'f', sizeof(bytes));
    // Full once no room comes for a while: the terminal moves what it took
    // on to the reading side in steps of its own.
    for (;;) {
        for (ssize_t n; (n = ::write(filler, bytes, sizeof(bytes))) > 0;)
            r.filled += int(n);
        pollfd room{filler, POLLOUT, 0};
        if (::poll(&room, 1, 200) == 0)
            break;
    }
    std::atomic<pid_t> writer{0};
    std::atomic<bool> done{false};
    std::thread word([&] {
        writer = pid_t(::syscall(SYS_gettid));
        r.wroteUnderWay = port.write(kWordUnderWay) == kWordUnderWay.size();
        done = true;
    });
    // The word waits for room (poll) before the crash comes.
    while (writer == 0)
        ::usleep(1000);
    while (waitingIn(::getpid(), writer) != 7) {
        if (done)
            ::_exit(81); // the line took the word at once
        ::usleep(1000);
    }
    if (::write(steps, "W", 1) != 1)
        ::_exit(82);
    CrashWrite::writeNow();
    if (::write(steps, "R", 1) != 1)
        ::_exit(83);
    word.join();
    r.wroteAfter = port.write(kWordAfter) == kWordAfter.size();
    port.close();
    r.reopened = port.open(QIODevice::ReadWrite);
    r.wroteOnReopened = port.isOpen() && port.write(kWordAfter) == kWordAfter.size();
    if (::write(report, &r, sizeof(r)) != ssize_t(sizeof(r)))
        ::_exit(84);
    // Behind all of it in the line, by a descriptor of the test's own.
    pollfd room{filler, POLLOUT, 0};
    if (::poll(&room, 1, kChildHangMs) <= 0 || ::write(filler, kEndMark.constData(), size_t(kEndMark.size())) != kEndMark.size())
        ::_exit(85);
    ::_exit(0);
}

// What comes on the master's side up to the child's end mark (the terminal
// hands the bytes on in steps of its own, in their order).
QByteArray readUpToTheEndMark(int master)
{
    QByteArray all;
    char chunk[4096];
    pollfd p{master, POLLIN, 0};
    while (!all.endsWith(kEndMark)) {
        const int ready = ::poll(&p, 1, kChildHangMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(master, chunk, sizeof(chunk));
        if (n > 0)
            all.append(chunk, int(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return all;
}

} // namespace

class CrashTakesThePort : public ::testing::TestWithParam<LineFreed> {};

TEST_P(CrashTakesThePort, TheWordUnderWayWholeThenTheFrameThenNothing)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QByteArray slave(::ptsname(master));
    // Kept open here: what the child wrote stays readable after it ended.
    const int slaveHere = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slaveHere, 0);
    int report[2], steps[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(steps, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        childWithAWordUnderWay(slave, report[1], steps[1]);
    ::close(report[1]);
    ::close(steps[1]);
    // (A handler of SIGCHLD that an earlier test's QProcess left behind
    // interrupts the waits.)
    const auto step = [&] {
        char c = 0;
        pollfd p{steps[0], POLLIN, 0};
        int ready;
        while ((ready = ::poll(&p, 1, kChildHangMs)) < 0 && errno == EINTR) {
        }
        return ready > 0 && ::read(steps[0], &c, 1) == 1 ? c : 0;
    };
    // Ends the child; its status in `why`.
    std::string why;
    const auto finish = [&] {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        why = "child's wait status " + std::to_string(status);
    };
    if (step() != 'W') {
        finish();
        FAIL() << "the child's word never waited for the line; " << why;
    }
    if (GetParam() == LineFreed::WhileTheCrashWaits) {
        // The crash waits (it sleeps) for the word under way; a test held up
        // for longer than the crash waits finds it returned, and the word's
        // end writes the frame, the same bytes in the same order.
        pollfd returned{steps[0], POLLIN, 0};
        for (int tries = 0; tries < kChildHangMs; ++tries) {
            const long call = waitingIn(pid, pid);
            if (call == 35 || call == 230 || ::poll(&returned, 1, 0) > 0)
                break;
            ::usleep(1000);
        }
    } else if (step() != 'R') {
        finish();
        FAIL() << "the crash did not return; " << why;
    }
    // The child goes on once the line has room.
    const QByteArray got = readUpToTheEndMark(master);
    ChildReport r;
    const bool reported = ::read(report[0], &r, sizeof(r)) == ssize_t(sizeof(r));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    for (int fd : {master, slaveHere, report[0], steps[0]})
        ::close(fd);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    ASSERT_TRUE(reported);

    EXPECT_TRUE(r.wroteUnderWay);
    EXPECT_FALSE(r.wroteAfter) << "a write of the owner after the crash";
    EXPECT_FALSE(r.reopened) << "the port opened again after the crash";
    EXPECT_FALSE(r.wroteOnReopened);
    const QByteArray frame(reinterpret_cast<const char*>(kFrame), int(sizeof(kFrame)));
    const QByteArray expected = QByteArray(r.filled, 'f') + kWordUnderWay + frame + kEndMark;
    EXPECT_TRUE(got == expected) << got.size() << " bytes, not " << expected.size() << "; after the " << r.filled
                                 << " filler bytes: " << got.mid(got.lastIndexOf('f') + 1).toHex(' ').toStdString()
                                 << " (" << got.count('f') << " filler bytes came)";
}

INSTANTIATE_TEST_SUITE_P(Lines, CrashTakesThePort,
                         ::testing::Values(LineFreed::WhileTheCrashWaits, LineFreed::AfterTheCrashGaveUp),
                         [](const ::testing::TestParamInfo<LineFreed>& info) {
                             return std::string(info.param == LineFreed::WhileTheCrashWaits ? "WhileTheCrashWaits"
                                                                                            : "AfterTheCrashGaveUp");
                         });
