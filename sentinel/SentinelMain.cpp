// clamp-sentinel: started by the monitor (never by hand) with its end of
// a socket pair on descriptor 3 and the shared page on descriptor 4:
//   clamp-sentinel --monitor PID
// It watches the monitor until the monitor ends (Sentinel.h), with the
// bound in force on the page. Its process is named clamp-sentinel (ps, top,
// /proc/PID/comm), whatever file it was started from (the monitor starts it
// from a descriptor). Exit status:
// 0 after the orderly end, 1 after the monitor ended without it, 2 when it
// could not watch at all.
//
// Its standard error is the one the monitor was started with, which may be
// a pipe nobody reads: every line goes through a queue (LogQueue) whose own
// thread writes it, from the first line on, so that neither the handshake
// nor the watch ever waits on it. The end waits at most kEndDrainMs for the
// lines still queued, then the process ends without running anything more
// (_exit), whatever the queue's thread is waiting for.

#include "sentinel/LogQueue.h"
#include "sentinel/Sentinel.h"
#include "sentinel/SentinelMessages.h"
#include "sentinel/SentinelPage.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kEndDrainMs = 200;

// Made on the first line, before anything else is said; never destroyed:
// its thread may wait on standard error until the process ends.
sentinel::LogQueue& logs()
{
    static sentinel::LogQueue* const queue =
        new sentinel::LogQueue(STDERR_FILENO, "clamp-sentinel[" + std::to_string(::getpid()) + "]: ");
    return *queue;
}

void say(const std::string& line)
{
    logs().post(line);
}

// The lines still queued get kEndDrainMs to go out; then the process ends.
[[noreturn]] void end(int status)
{
    logs().drain(kEndDrainMs);
    ::_exit(status);
}

// Descriptors the monitor's process had open without close-on-exec stay
// out of this one: only the standard ones, the socket and the page remain.
void closeOtherDescriptors()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, unsigned(sentinel::kPageFd + 1), ~0u, 0u) == 0)
        return;
#endif
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    const int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > sentinel::kPageFd && fd != own)
            ::close(fd);
    }
    ::closedir(dir);
}

// The sentinel outlives whatever ends or stops the monitor's terminal or
// process group in order (the monitor then ends in order and tells it so),
// and a closed pipe never ends it.
void ignoreSignals()
{
    for (int signal : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        std::signal(signal, SIG_IGN);
}

// The name ps, top and /proc show, before any thread is started (threads
// take their process's name): the kernel names a process after the file it
// was started from, here a descriptor's number.
void nameProcess()
{
    ::prctl(PR_SET_NAME, "clamp-sentinel", 0, 0, 0);
}

// Real-time priority where the process may have it (the IO thread's), so
// that a busy machine does not delay the frame; where it may not, a lower
// nice value if its limits allow one.
void raisePriority()
{
    sched_param param{};
    param.sched_priority = 10;
    if (::sched_setscheduler(0, SCHED_FIFO, &param) == 0)
        return;
    const std::string why = std::strerror(errno);
    const bool niced = ::setpriority(PRIO_PROCESS, 0, sentinel::kFallbackNice) == 0;
    say("no real-time priority (" + why + "), normal priority"
        + (niced ? ", nice " + std::to_string(sentinel::kFallbackNice) : std::string()));
}

} // namespace

int main(int argc, char** argv)
{
    nameProcess();
    ignoreSignals();
    closeOtherDescriptors();
    logs();
    long monitor = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        char* end = nullptr;
        const long value = std::strtol(argv[i + 1], &end, 10);
        if (!end || *end != '\0')
            continue;
        if (name == "--monitor")
            monitor = value;
    }
    if (monitor <= 0) {
        say("usage: clamp-sentinel --monitor PID (started by the monitor)");
        end(2);
    }
    void* mapped = ::mmap(nullptr, sentinel::kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, sentinel::kPageFd, 0);
    if (mapped == MAP_FAILED) {
        say(std::string("the shared page cannot be mapped: ") + std::strerror(errno));
        end(2);
    }
    auto* page = static_cast<sentinel::Page*>(mapped);
    if (!sentinel::pageValid(page)) {
        say("the shared page is not the monitor's");
        end(2);
    }
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(monitor), 0u));
    if (pidfd < 0 && errno != ESRCH)
        say(std::string("no pidfd of the monitor (") + std::strerror(errno) + "): the socket pair alone tells its end");
    raisePriority();
    if (!sentinel::sendMessage(sentinel::kSocketFd, sentinel::kUp)) {
        say("the monitor is gone before the watch began");
        end(1);
    }
    sentinel::Sentinel::Options options;
    options.socket = sentinel::kSocketFd;
    options.page = page;
    options.monitorPidFd = pidfd;
    sentinel::Sentinel watch(options, &say);
    end(watch.run() == sentinel::Sentinel::OrderlyEnd ? 0 : 1);
}
