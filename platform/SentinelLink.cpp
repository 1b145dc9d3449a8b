#include "platform/SentinelLink.h"

#include "platform/StderrPump.h"
#include "sentinel/SentinelMessages.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Descriptors handed to the child are moved above the ones it gets, so that
// placing them is always a real dup2 (which clears close-on-exec).
constexpr int kAboveChildFds = 10;

struct Link {
    std::mutex mutex;               // the socket, the child and the port's descriptor
    std::atomic<sentinel::Page*> page{nullptr};
    sentinel::Page* ownPage = nullptr; // the mapping made by start()
    int pageFd = -1;
    int socket = -1;                // the monitor's end to the current sentinel
    pid_t child = 0;
    int childPidFd = -1;
    int portFd = -1;
    std::string program;
    // The program as it was at the start, open: every sentinel is started
    // from it, whatever became of its file since (removed, replaced).
    int programFd = -1;
    std::thread keeper;
    int stopFd = -1;
    bool started = false;           // set once, before any other thread
    bool ended = false;             // under the mutex
    int64_t installedNs = 0;        // when the current sentinel took over (the keeper's)
    int stillMs = SentinelLink::kRealTimeStillMs; // the current sentinel's stand-still limit (the keeper's)
    // No steady watch since (0: a sentinel has watched for kSteadyMs); the
    // outage is logged once, with the first failed start in it, and its end
    // once a new sentinel has watched for kSteadyMs (the keeper's).
    int64_t outageSinceNs = 0;
    bool startFailureLogged = false;
    int earlyEnds = 0;              // sentinels that ended within kSteadyMs meanwhile
};

Link& link()
{
    static Link* const instance = new Link; // used until the process ends
    return *instance;
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

std::string programPath()
{
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return std::string("./") + SentinelLink::kProgramName;
    std::string path(exe, size_t(n));
    const size_t slash = path.rfind('/');
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + SentinelLink::kProgramName;
}

int pidfdOf(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0u));
}

// Waits up to `ms` for the child to end, then ends it (it is ours, by its
// pid) and reaps it; its status.
int reap(pid_t child, int pidfd, int ms)
{
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
        }
        if ((p.revents & POLLIN) == 0)
            ::kill(child, SIGKILL);
    } else {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

QString statusText(int status)
{
    if (WIFEXITED(status))
        return QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("status %1").arg(status);
}

struct Spawned {
    pid_t pid = 0;
    int socket = -1;
    int pidfd = -1;
};

// Starts one sentinel and waits for its handshake; false (with the reason)
// when none watches.
bool spawnSentinel(Link& l, Spawned* out, QString* why)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        *why = QStringLiteral("no socket pair: %1").arg(errorText(errno));
        return false;
    }
    const int childEnd = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kAboveChildFds);
    const int pageFd = ::fcntl(l.pageFd, F_DUPFD_CLOEXEC, kAboveChildFds);
    ::close(pair[1]);
    const auto closeAll = [&] {
        ::close(pair[0]);
        if (childEnd >= 0)
            ::close(childEnd);
        if (pageFd >= 0)
            ::close(pageFd);
    };
    if (childEnd < 0 || pageFd < 0) {
        *why = QStringLiteral("no descriptor for the sentinel: %1").arg(errorText(errno));
        closeAll();
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The standard error the monitor was started with, never the monitor's
    // pipe to it (nobody reads that once the monitor is gone).
    const int originalStderr = StderrPump::originalFd();
    if (originalStderr >= 0)
        posix_spawn_file_actions_adddup2(&actions, originalStderr, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childEnd, sentinel::kSocketFd);
    posix_spawn_file_actions_adddup2(&actions, pageFd, sentinel::kPageFd);
    // Run from the descriptor held since the start (a script too: its
    // interpreter finds it open at that number).
    std::string path = l.program;
    if (l.programFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, l.programFd, sentinel::kProgramFd);
        path = "/proc/self/fd/" + std::to_string(sentinel::kProgramFd);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A process group of its own: a stop or a kill of the monitor's group
    // (a shell's job control, a signal to the whole group) leaves it
    // watching.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    const std::string monitor = std::to_string(::getpid());
    char* argv[] = {const_cast<char*>(l.program.c_str()), const_cast<char*>("--monitor"),
                    const_cast<char*>(monitor.c_str()), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(childEnd);
    ::close(pageFd);
    if (error != 0) {
        *why = QStringLiteral("%1 cannot be started: %2").arg(QString::fromStdString(l.program), errorText(error));
        ::close(pair[0]);
        return false;
    }
    const int pidfd = pidfdOf(pid);
    // The handshake: the sentinel watches once it says so.
    pollfd p{pair[0], POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, SentinelLink::kHandshakeMs)) < 0 && errno == EINTR) {
    }
    char kind = 0;
    int fd = -1;
    const bool up = ready > 0 && sentinel::receiveMessage(pair[0], &kind, &fd) == sentinel::Received::Message
                    && kind == sentinel::kUp;
    if (fd >= 0)
        ::close(fd);
    if (!up) {
        ::close(pair[0]);
        const int status = reap(pid, pidfd, 0);
        if (pidfd >= 0)
            ::close(pidfd);
        *why = ready > 0 ? QStringLiteral("sentinel pid %1 ended before it watched (%2)").arg(pid).arg(statusText(status))
                         : QStringLiteral("sentinel pid %1 did not answer within %2 ms").arg(pid).arg(SentinelLink::kHandshakeMs);
        return false;
    }
    out->pid = pid;
    out->socket = pair[0];
    out->pidfd = pidfd;
    return true;
}

// A sentinel's stand-still limit: the one of its priority, which it took
// before it said that it watches.
int stillLimitMs(pid_t pid)
{
    return ::sched_getscheduler(pid) == SCHED_FIFO ? SentinelLink::kRealTimeStillMs : SentinelLink::kNormalStillMs;
}

QString priorityText(int stillMs)
{
    return stillMs == SentinelLink::kRealTimeStillMs ? QStringLiteral("real-time priority")
                                                     : QStringLiteral("normal priority");
}

// The new sentinel takes over: it gets the port open at this moment.
void install(Link& l, const Spawned& s)
{
    l.installedNs = sentinel::monotonicNs();
    l.stillMs = stillLimitMs(s.pid);
    std::lock_guard<std::mutex> lock(l.mutex);
    l.socket = s.socket;
    l.child = s.pid;
    l.childPidFd = s.pidfd;
    // A sentinel already gone (a broken pipe) is the keeper's to tell.
    if (l.portFd >= 0 && !sentinel::sendMessage(l.socket, sentinel::kPort, l.portFd) && errno != EPIPE
        && errno != ECONNRESET)
        qWarning().noquote() << QStringLiteral("sentinel: the serial port could not be handed to pid %1: %2")
                                    .arg(s.pid)
                                    .arg(errorText(errno));
}

// Tries once to start a sentinel; the first failure of an outage is logged.
bool startOne(Link& l)
{
    Spawned s;
    QString why;
    if (!spawnSentinel(l, &s, &why)) {
        if (l.outageSinceNs == 0)
            l.outageSinceNs = sentinel::monotonicNs();
        if (!l.startFailureLogged) {
            l.startFailureLogged = true;
            qCritical().noquote() << QStringLiteral("sentinel: none watches the monitor (%1); tried again every %2 ms")
                                         .arg(why)
                                         .arg(SentinelLink::kRetryMs);
        }
        return false;
    }
    install(l, s);
    if (l.outageSinceNs == 0)
        qInfo().noquote() << QStringLiteral("sentinel: pid %1 watches the monitor (pid %2) at %3; it is replaced when it "
                                            "stands still for %4 ms")
                                 .arg(s.pid)
                                 .arg(::getpid())
                                 .arg(priorityText(l.stillMs))
                                 .arg(l.stillMs);
    return true;
}

// The outage ends once the current sentinel has watched for kSteadyMs.
void endOutageOnceSteady(Link& l)
{
    if (l.outageSinceNs == 0 || sentinel::monotonicNs() - l.installedNs < int64_t(SentinelLink::kSteadyMs) * 1000000)
        return;
    const pid_t current = SentinelLink::pid();
    if (current == 0)
        return;
    const QString early = l.earlyEnds == 0 ? QString()
                                           : QStringLiteral(" (%1 sentinel(s) ended within %2 ms of their start meanwhile)")
                                                 .arg(l.earlyEnds)
                                                 .arg(SentinelLink::kSteadyMs);
    qWarning().noquote() << QStringLiteral("sentinel: pid %1 watches the monitor again, after %2 ms without one%3")
                                .arg(current)
                                .arg((l.installedNs - l.outageSinceNs) / 1000000)
                                .arg(early);
    l.outageSinceNs = 0;
    l.startFailureLogged = false;
    l.earlyEnds = 0;
}

// The current sentinel ended: it is reaped and forgotten.
// The current sentinel, taken out of the link (none: pid 0).
Spawned takeCurrent(Link& l)
{
    std::lock_guard<std::mutex> lock(l.mutex);
    const Spawned current{l.child, l.socket, l.childPidFd};
    l.socket = -1;
    l.child = 0;
    l.childPidFd = -1;
    return current;
}

// Closes the link's end to `s` and reaps it (ended at once, or within `ms`
// after it was told to end); its status.
int release(const Spawned& s, int ms)
{
    if (s.socket >= 0)
        ::close(s.socket);
    const int status = reap(s.pid, s.pidfd, ms);
    if (s.pidfd >= 0)
        ::close(s.pidfd);
    return status;
}

// A lost sentinel opens an outage, logged once; one that ended within
// kSteadyMs of its start is counted, and the next start waits kRetryMs.
// True when it was such an early end.
bool noteLoss(Link& l, const QString& line)
{
    const bool early = sentinel::monotonicNs() - l.installedNs < int64_t(SentinelLink::kSteadyMs) * 1000000;
    if (l.outageSinceNs == 0) {
        l.outageSinceNs = sentinel::monotonicNs();
        qCritical().noquote() << line;
    } else {
        ++l.earlyEnds;
    }
    return early;
}

bool lose(Link& l)
{
    const Spawned lost = takeCurrent(l);
    const int status = release(lost, 1000);
    return noteLoss(l, QStringLiteral("sentinel: pid %1 ended (%2) while the monitor runs; a new one is started")
                           .arg(lost.pid)
                           .arg(statusText(status)));
}

// How long the current sentinel's loop has stood still (its beat on the
// page; since it took over, at the most). The time is read before the
// beat: a keeper held up between the two (it runs at normal priority, on
// a busy machine) sees a beat newer than its time, never a stand-still of
// the sentinel that was its own.
int64_t stillNs(const Link& l)
{
    const int64_t now = sentinel::monotonicNs();
    const int64_t beat = l.ownPage ? std::max(l.ownPage->sentinelBeatNs.load(), l.installedNs) : now;
    return now - beat;
}

// A sentinel that stands still (stopped, frozen, blocked) watches nothing:
// it is ended by its pid, and a new one started.
bool endStill(Link& l, int64_t still)
{
    const Spawned lost = takeCurrent(l);
    const int status = release(lost, 0);
    return noteLoss(l, QStringLiteral("sentinel: pid %1 stood still for %2 ms (stopped, frozen or blocked); it is "
                                      "ended (%3) and a new one started")
                           .arg(lost.pid)
                           .arg(still / 1000000)
                           .arg(statusText(status)));
}

// The keeper's pause before the next start (false: it is to end).
bool pause(const Link& l, int ms)
{
    pollfd stop{l.stopFd, POLLIN, 0};
    return ::poll(&stop, 1, ms) <= 0;
}

void keep(Link& l)
{
    ::pthread_setname_np(::pthread_self(), "SentinelKeeper");
    for (;;) {
        int socket;
        int pidfd;
        {
            std::lock_guard<std::mutex> lock(l.mutex);
            socket = l.socket;
            pidfd = l.childPidFd;
        }
        if (socket < 0) {
            if (!startOne(l) && !pause(l, SentinelLink::kRetryMs))
                return;
            continue;
        }
        pollfd watched[3] = {{l.stopFd, POLLIN, 0}, {socket, POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int ready = ::poll(watched, pidfd >= 0 ? 3 : 2, SentinelLink::kStillCheckMs);
        if (ready < 0 && errno != EINTR)
            ::usleep(10000);
        if (ready > 0 && watched[0].revents != 0)
            return;
        bool gone = ready > 0 && pidfd >= 0 && watched[2].revents != 0;
        if (ready > 0 && watched[1].revents != 0) {
            // The sentinel says nothing after its handshake: whatever comes
            // is read away; the hang-up is its end.
            for (;;) {
                char kind = 0;
                int fd = -1;
                const sentinel::Received got = sentinel::receiveMessage(socket, &kind, &fd);
                if (fd >= 0)
                    ::close(fd);
                if (got == sentinel::Received::HangUp)
                    gone = true;
                if (got != sentinel::Received::Message)
                    break;
            }
        }
        bool early = false;
        if (gone) {
            early = lose(l);
        } else {
            const int64_t still = stillNs(l);
            if (still > int64_t(l.stillMs) * 1000000)
                early = endStill(l, still);
            else
                endOutageOnceSteady(l);
        }
        if (early && !pause(l, SentinelLink::kRetryMs))
            return;
    }
}

} // namespace

bool SentinelLink::start()
{
    Link& l = link();
    if (l.started)
        return l.socket >= 0;
    l.started = true;
    l.program = programPath();
    const int opened = ::open(l.program.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened >= 0) {
        l.programFd = ::fcntl(opened, F_DUPFD_CLOEXEC, kAboveChildFds);
        ::close(opened);
    }
    l.pageFd = int(::syscall(SYS_memfd_create, "clamp-sentinel", unsigned(MFD_CLOEXEC)));
    void* mapped = MAP_FAILED;
    if (l.pageFd >= 0 && ::ftruncate(l.pageFd, off_t(sentinel::kPageBytes)) == 0)
        mapped = ::mmap(nullptr, sentinel::kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, l.pageFd, 0);
    l.stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (mapped == MAP_FAILED || l.stopFd < 0) {
        qCritical().noquote() << QStringLiteral("sentinel: none watches the monitor: no shared page (%1)").arg(errorText(errno));
        return false;
    }
    l.ownPage = static_cast<sentinel::Page*>(mapped);
    // The stricter bound until the IO thread says which is in force (no
    // heartbeat is armed before).
    sentinel::initPage(l.ownPage, kRealTimeBoundMs);
    l.page.store(l.ownPage);
    const bool up = startOne(l);
    l.keeper = std::thread([&l] { keep(l); });
    return up;
}

void SentinelLink::end()
{
    Link& l = link();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        if (!l.started || l.ended)
            return;
        l.ended = true;
    }
    // The keeper first: no new sentinel after this point.
    if (l.keeper.joinable()) {
        const uint64_t one = 1;
        if (::write(l.stopFd, &one, sizeof(one)) != ssize_t(sizeof(one)))
            qWarning() << "sentinel: the keeper cannot be told to end";
        l.keeper.join();
    }
    const Spawned current = takeCurrent(l);
    const sentinel::Page* page = l.ownPage;
    const QString figures = page ? QStringLiteral("longest gap between the IO thread's beats %1 ms (bound %2 ms), "
                                                  "between a sentinel's beats %3 ms (stand-still limit %4 ms), %5 trip(s)")
                                       .arg(page->longestGapNs.load() / 1000000)
                                       .arg(page->boundMs.load())
                                       .arg(page->sentinelLongestGapNs.load() / 1000000)
                                       .arg(l.stillMs)
                                       .arg(page->trips.load())
                                 : QString();
    if (current.socket < 0) {
        qWarning().noquote() << "sentinel: the orderly end with no sentinel watching;" << figures;
        return;
    }
    const bool told = sentinel::sendMessage(current.socket, sentinel::kEnd);
    const int status = release(current, 1000);
    qInfo().noquote() << QStringLiteral("sentinel: pid %1 %2 (%3); %4")
                             .arg(current.pid)
                             .arg(told ? QStringLiteral("told of the orderly end and ended") : QStringLiteral("could not be told of the orderly end"))
                             .arg(statusText(status), figures);
}

sentinel::Page* SentinelLink::page()
{
    return link().page.load();
}

void SentinelLink::attachPage(sentinel::Page* page)
{
    Link& l = link();
    l.page.store(page ? page : l.ownPage);
}

void SentinelLink::setBound(int ms)
{
    if (sentinel::Page* p = page())
        p->boundMs.store(ms);
}

void SentinelLink::prepareFrame(const uint8_t* bytes, int size)
{
    if (sentinel::Page* p = page())
        p->frame.store(sentinel::packFrame(bytes, size));
}

void SentinelLink::portChanged(int fd)
{
    Link& l = link();
    if (!l.started)
        return;
    std::lock_guard<std::mutex> lock(l.mutex);
    l.portFd = fd;
    if (l.socket < 0 || l.ended)
        return;
    const bool sent = fd >= 0 ? sentinel::sendMessage(l.socket, sentinel::kPort, fd)
                              : sentinel::sendMessage(l.socket, sentinel::kClosed);
    if (!sent)
        qWarning().noquote() << QStringLiteral("sentinel: pid %1 could not be told that the serial port %2: %3")
                                    .arg(l.child)
                                    .arg(fd >= 0 ? QStringLiteral("opened") : QStringLiteral("closes"))
                                    .arg(errorText(errno));
}

pid_t SentinelLink::pid()
{
    Link& l = link();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.child;
}

QString SentinelLink::state()
{
    Link& l = link();
    if (!l.started)
        return QStringLiteral("sentinel: not started");
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.child == 0)
        return QStringLiteral("sentinel: none watches the monitor (pid %1)").arg(::getpid());
    return QStringLiteral("sentinel: pid %1 watches the monitor (pid %2) at %3")
        .arg(l.child)
        .arg(::getpid())
        .arg(priorityText(stillLimitMs(l.child)));
}
