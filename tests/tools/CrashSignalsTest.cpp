// The monitor's process at every signal whose default action ends a process
// and at a stack overflow on any of its threads: a child program
// (crash_signals_child) sets its process up as the monitor does, with its
// crash write on a pipe of the test, and dies; once it is gone the pipe
// holds the IO board's safe word, whole frames and nothing else, and the
// child died of the signal. The overflows run on the main thread, a
// std::thread, a QThread and a thread of Qt's pool: the handler runs on the
// thread's alternate stack, and glog's crash report behind it too. The
// signals the monitor ignores (a write into a closed pipe, SIGPIPE, SIGTSTP,
// SIGTTIN, SIGTTOU sent to it) leave the child running and answering, with
// nothing written. Every child starts with the signals that end a process
// ignored (as a shell's background job starts with SIGINT and SIGQUIT
// ignored: the program's handling is its own) and those it ignores at their
// default. And a thread's stack goes with the thread: threads started and
// ended one after another each have one, and the process's mappings do not
// grow with them. A report behind the crash write that never ends does
// not keep the process alive.

#include "tests/support/ScopedInstallDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// A way the child dies, and a signal that leaves it running.
struct EndingCase {
    std::string name;
    const char* run;  // the child's argument
    int send;         // sent from outside once it is ready; 0: none
    int diesOf;
};
struct IgnoredCase {
    const char* name;
    const char* run;
    int send;
};

std::ostream& operator<<(std::ostream& os, const EndingCase& c) { return os << c.name; }
std::ostream& operator<<(std::ostream& os, const IgnoredCase& c) { return os << c.name; }

namespace {

// The safe word 0x005 as a host frame, as the child prepares it.
const QByteArray kFrame("\x5F\x01\x05\x00\x65\xF5", 6);
constexpr int kChildWaitMs = 30000;

// The signals whose default action ends a process, besides the orderly
// end's (SIGTERM, SIGINT, SIGHUP) and SIGKILL, which no handler takes. The
// test's own list, not the program's (CrashWrite::takenSignals): a signal
// the program leaves out fails its case.
std::vector<int> endingSignals()
{
    std::vector<int> all = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT, SIGQUIT, SIGTRAP,   SIGSYS,
                            SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2,   SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,
                            SIGSTKFLT, SIGIO};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        all.push_back(signal);
    return all;
}
const std::vector<int> kIgnored = {SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};

// The child with its standard input and output and the crash write's pipe
// (its descriptor 3), started in `folder`.
class CrashChild {
public:
    CrashChild(const QString& folder, const char* what)
    {
        int in[2], out[2], crash[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(crash, O_CLOEXEC) != 0)
            return;
        const QByteArray dir = QFile::encodeName(folder);
        const std::vector<int> ending = endingSignals();
        char* const argv[] = {const_cast<char*>(CRASH_SIGNALS_CHILD), const_cast<char*>(what), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            for (int signal : ending)
                ::sigaction(signal, &ignore, nullptr);
            // Those the program ignores start at their default: it ignores
            // them itself.
            struct sigaction byDefault = {};
            byDefault.sa_handler = SIG_DFL;
            for (int signal : kIgnored)
                ::sigaction(signal, &byDefault, nullptr);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(crash[1], 3) < 0
                || ::chdir(dir.constData()) != 0)
                ::_exit(90);
            ::execv(argv[0], argv);
            ::_exit(91);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(crash[1]);
        in_ = in[1];
        out_ = out[0];
        crash_ = crash[0];
    }
    ~CrashChild()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, crash_}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    CrashChild(const CrashChild&) = delete;
    CrashChild& operator=(const CrashChild&) = delete;

    pid_t pid() const { return pid_; }

    // The child's next line, without its end; "" once its output ended or
    // nothing came within kChildWaitMs.
    std::string readLine()
    {
        std::string line;
        char c;
        while (waitReadable(out_) && ::read(out_, &c, 1) == 1) {
            if (c == '\n')
                return line;
            line += c;
        }
        return line;
    }

    // Asks whether it still runs: one byte in, "alive" out.
    bool answers()
    {
        return ::write(in_, "?", 1) == 1 && readLine() == "alive";
    }

    // Ends its input (a running child then ends with status 0).
    void endInput()
    {
        ::close(in_);
        in_ = -1;
    }

    // Its wait status once it ended; -1 (and it is killed) when it did not
    // end within kChildWaitMs.
    int waitStatus()
    {
        for (int waited = 0; waited < kChildWaitMs; waited += 10) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            ::usleep(10000);
        }
        return -1;
    }

    // What came through the crash write's pipe (after the child is gone).
    QByteArray crashBytes()
    {
        QByteArray all;
        char chunk[256];
        while (waitReadable(crash_)) {
            const ssize_t n = ::read(crash_, chunk, sizeof(chunk));
            if (n <= 0)
                break;
            all.append(chunk, int(n));
        }
        return all;
    }

private:
    static bool waitReadable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, kChildWaitMs);
        } while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int crash_ = -1;
};

// Whole frames of the safe word, at least one, and nothing else.
::testing::AssertionResult onlyWholeFrames(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return ::testing::AssertionFailure() << "nothing came through the crash write";
    for (int at = 0; at < bytes.size(); at += kFrame.size()) {
        if (bytes.mid(at, kFrame.size()) != kFrame)
            return ::testing::AssertionFailure() << "not the safe word's frame at byte " << at << ": "
                                                 << bytes.toHex(' ').toStdString();
    }
    return ::testing::AssertionSuccess();
}

QString errorLog(const ScopedInstallDir& dir)
{
    QString all;
    const QDir logs(dir.file(QStringLiteral("cnt_net/workspace/log")));
    for (const QString& name : logs.entryList({QStringLiteral("ERROR_*")}, QDir::Files))
        all += QString::fromUtf8(dir.read(QStringLiteral("cnt_net/workspace/log/") + name));
    return all;
}

std::string signalName(int signal)
{
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return "Sigrtmin" + std::to_string(signal - SIGRTMIN);
    std::string name = sigabbrev_np(signal);
    for (size_t i = 1; i < name.size(); ++i)
        name[i] = char(std::tolower(name[i]));
    return "Sig" + name;
}

std::vector<EndingCase> endingCases()
{
    std::vector<EndingCase> cases = {
        {"OverflowOnTheMainThread", "overflow-main", 0, SIGSEGV},
        {"OverflowOnAStdThread", "overflow-std-thread", 0, SIGSEGV},
        {"OverflowOnAQThread", "overflow-qthread", 0, SIGSEGV},
        {"OverflowOnAPoolThread", "overflow-pool", 0, SIGSEGV},
        // The report behind the crash write never ends: the bound on it
        // ends the process.
        {"HangingReportEndsAtItsBound", "hanging-report", 0, SIGALRM},
    };
    for (int signal : endingSignals())
        cases.push_back({signalName(signal) + "Sent", "wait", signal, signal});
    return cases;
}

} // namespace

class CrashSignals : public ::testing::TestWithParam<EndingCase> {};
class IgnoredSignals : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(CrashSignals, TheSafeWordWholeThenDeathByTheSignal)
{
    const EndingCase& c = GetParam();
    ScopedInstallDir dir;
    CrashChild child(dir.path(), c.run);
    ASSERT_GT(child.pid(), 0);
    if (c.send != 0) {
        ASSERT_EQ(child.readLine(), "ready");
        ASSERT_EQ(::kill(child.pid(), c.send), 0);
    }
    const int status = child.waitStatus();
    ASSERT_NE(status, -1) << "the child did not end";
    const QByteArray bytes = child.crashBytes();
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended with status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.diesOf) << strsignal(WTERMSIG(status));
    EXPECT_TRUE(onlyWholeFrames(bytes));
    if (c.send == 0 && c.diesOf == SIGSEGV) {
        // glog's report behind the bytes ran on the alternate stack too.
        EXPECT_TRUE(errorLog(dir).contains(QLatin1String("*** SIGSEGV"))) << errorLog(dir).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CrashSignals, ::testing::ValuesIn(endingCases()),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST_P(IgnoredSignals, TheChildRunsOnAndWritesNothing)
{
    const IgnoredCase& c = GetParam();
    ScopedInstallDir dir;
    CrashChild child(dir.path(), c.run);
    ASSERT_GT(child.pid(), 0);
    if (QByteArray(c.run) == "closed-pipe") {
        EXPECT_EQ(child.readLine(), "closed pipe: EPIPE");
    }
    ASSERT_EQ(child.readLine(), "ready");
    if (c.send != 0) {
        ASSERT_EQ(::kill(child.pid(), c.send), 0);
    }
    EXPECT_TRUE(child.answers()) << "the child does not answer after the signal";
    child.endInput();
    const int status = child.waitStatus();
    ASSERT_NE(status, -1) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_TRUE(child.crashBytes().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, IgnoredSignals,
                         ::testing::Values(IgnoredCase{"WriteIntoAClosedPipe", "closed-pipe", 0},
                                           IgnoredCase{"SigpipeSent", "wait", SIGPIPE},
                                           IgnoredCase{"SigtstpSent", "wait", SIGTSTP},
                                           IgnoredCase{"SigttinSent", "wait", SIGTTIN},
                                           IgnoredCase{"SigttouSent", "wait", SIGTTOU}),
                         [](const ::testing::TestParamInfo<IgnoredCase>& info) { return std::string(info.param.name); });

TEST(SignalStacks, EveryThreadHasOneAndItGoesWithTheThread)
{
    ScopedInstallDir dir;
    CrashChild child(dir.path(), "thread-churn");
    ASSERT_GT(child.pid(), 0);
    const std::string line = child.readLine();
    const int status = child.waitStatus();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    int threads = 0;
    int without = -1;
    int grown = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "threads: %d, without a stack: %d, mappings grown by: %d", &threads, &without,
                          &grown),
              3)
        << line;
    EXPECT_EQ(without, 0);
    // Each stack left mapped would add two (the guard page and the stack)
    // for every thread; a few are the allocator's (and a sanitizer's).
    EXPECT_LT(grown, threads / 2) << "the stacks of ended threads stay mapped";
}
