// The monitor's standard error behind its pump, in a child process of its
// own (the pump takes the process's descriptor 2):
//  - the original standard error full and never read: writes to descriptor
//    2, through stdio and directly, return at once (the lines are lost from
//    standard error), and the process ends;
//  - a line written just before exit() reaches the original standard error;
//  - a program the monitor starts detached gets the original standard
//    error, not the pump's pipe.

#include "platform/DetachedProgram.h"
#include "platform/StderrPump.h"
#include "tests/support/ScopedInstallDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string linkOf(int fd)
{
    char target[256];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target));
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// How long a child may take before it counts as held up: far beyond what
// its writes need when nothing waits.
constexpr int kHeldUpMs = 60000;

// Runs `body` in a child whose standard error is `stderrFd`; its exit
// status, or -1 when it had not ended within kHeldUpMs (it is killed then).
template <typename Body>
int runChild(int stderrFd, Body body)
{
    // Nothing of the test's output is written twice (by the child's exit).
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(stderrFd, STDERR_FILENO);
        body();
        // The program's way out: exit() (the pump's drain runs there).
        std::exit(0);
    }
    for (int waited = 0; waited < kHeldUpMs; waited += 10) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

TEST(StderrPump, WritesNeverWaitOnAFullStandardError)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // Full, and nobody reads it while the child runs.
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const std::string filler(4096, 'x');
    while (::write(ends[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);

    const int status = runChild(ends[1], [] {
        if (!StderrPump::install() || !StderrPump::startPumping() || StderrPump::originalFd() < 0)
            ::_exit(3);
        // Many times what the pump's pipe holds.
        const std::string line(200, 'e');
        for (int i = 0; i < 40000; ++i) {
            std::fprintf(stderr, "E line %d %s\n", i, line.c_str());
            if (::write(STDERR_FILENO, line.data(), line.size()) < 0 && errno != EAGAIN)
                ::_exit(4);
        }
    });
    EXPECT_EQ(status, 0) << "the child's writes to its standard error waited (-1: held up)";
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(StderrPump, LinesJustBeforeTheExitReachTheOriginal)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // The original standard error is read as the child writes.
    std::string text;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(ends[0], buffer, sizeof(buffer))) > 0)
            text.append(buffer, size_t(n));
    });
    const int status = runChild(ends[1], [] {
        if (!StderrPump::install() || !StderrPump::startPumping())
            ::_exit(3);
        // Most of what the pump's pipe holds, the last line at the end.
        const std::string line(1000, 'l');
        for (int i = 0; i < 800; ++i)
            std::fprintf(stderr, "%s\n", line.c_str());
        std::fprintf(stderr, "the last line before the exit\n");
    });
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    ASSERT_EQ(status, 0);
    EXPECT_NE(text.find("the last line before the exit\n"), std::string::npos) << text.size() << " bytes came";
}

TEST(StderrPump, ADetachedProgramGetsTheOriginalStandardError)
{
    ScopedInstallDir dir;
    const QString out = dir.file(QStringLiteral("stderr"));
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string original = linkOf(ends[1]);
    const int status = runChild(ends[1], [&] {
        if (!StderrPump::install() || !StderrPump::startPumping() || linkOf(STDERR_FILENO) == original)
            ::_exit(3);
        qint64 pid = 0;
        const QString script = QStringLiteral("readlink /proc/self/fd/2 > '%1.part' && mv '%1.part' '%1'").arg(out);
        if (!DetachedProgram::start(QStringLiteral("sh"), {QStringLiteral("-c"), script}, &pid))
            ::_exit(4);
    });
    ASSERT_EQ(status, 0);
    for (int waited = 0; waited < kHeldUpMs && !QFile::exists(out); waited += 10)
        ::usleep(10000);
    EXPECT_EQ(dir.read(QStringLiteral("stderr")).trimmed().toStdString(), original);
    ::close(ends[0]);
    ::close(ends[1]);
}

} // namespace

