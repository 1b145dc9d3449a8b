/*
 * Every request to change the machine becomes a SystemAction and passes through one virtual run(),
 * so the real port, the dry run and an installed port work from the same data. The typed helpers
 * fill in the fields their kind uses and hand back the SystemResult or the part of it the caller
 * needs. The process-wide port and the end routine are shared static state with no lock around
 * their use. Where a port here carries out an Exit action, the end routine runs first and
 * std::exit follows.
 */
#include "platform/SystemPort.h"

#include "platform/DefaultSignalProcess.h"
#include "platform/DetachedProgram.h"
#include "platform/PlatformPaths.h"
#include "platform/ZoneLink.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif
#include <net/route.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <cstring>

namespace {
// Created on the first call, so it is ready even for code that runs during static initialisation.
// It holds null until instance() or install() fills it.
std::unique_ptr<SystemPort>& slot()
{
    static std::unique_ptr<SystemPort> port;
    return port;
}

std::function<void()>& endRoutine()
{
    static std::function<void()> routine;
    return routine;
}

// Ends the process with `status` after the program's orderly end.
[[noreturn]] void endProcess(int status)
{
    // std::exit destroys static objects, the port in slot() among them, so the routine has to run
    // before it.
    SystemPort::runEndRoutine();
    std::exit(status);
}

bool routeRequest(unsigned long request, const QString& card, const QString& gateway)
{
    // The socket is only a handle for the ioctl; nothing is sent over it.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    rtentry route;
    std::memset(&route, 0, sizeof(route));
    auto* gw = reinterpret_cast<sockaddr_in*>(&route.rt_gateway);
    gw->sin_family = AF_INET;
    ::inet_pton(AF_INET, gateway.toLatin1().constData(), &gw->sin_addr);
    reinterpret_cast<sockaddr_in*>(&route.rt_dst)->sin_family = AF_INET;
    reinterpret_cast<sockaddr_in*>(&route.rt_genmask)->sin_family = AF_INET;
    route.rt_flags = RTF_UP | RTF_GATEWAY;
    QByteArray dev = card.toLatin1();
    // rt_dev points into the buffer of `dev`, which therefore has to live until the ioctl returns.
    // An empty card gives null, and the kernel then picks the interface from the gateway.
    route.rt_dev = dev.isEmpty() ? nullptr : dev.data();
    bool ok = ::ioctl(fd, request, &route) == 0;
    ::close(fd);
    return ok;
}
} // namespace

QString SystemAction::describe() const
{
    switch (kind) {
    case Shell: return QStringLiteral("shell: %1").arg(text);
    // Arguments are joined by single spaces without quotes, so {"cp", "a b"} and {"cp", "a", "b"}
    // both read "exec: cp a b".
    case Exec: return QStringLiteral("exec: %1").arg((QStringList{program} + args).join(' '));
    case StartDetached: return QStringLiteral("start: %1").arg((QStringList{program} + args).join(' '));
    case KillPid: return QStringLiteral("kill: %1").arg(number);
    case Iopl: return QStringLiteral("iopl: %1").arg(number);
    case OpenDevice: return QStringLiteral("open: %1").arg(program);
    case Ioctl: return QStringLiteral("ioctl: %1 0x%2").arg(number).arg(request, 0, 16);
    // Both values go into one arg() call, which replaces in a single pass: a "%2" inside the path
    // stays as it is. Trimming keeps the line whole when the data ends in a newline.
    case WriteFile: return QStringLiteral("write: %1 %2").arg(program, QString::fromUtf8(data).trimmed());
    case AddRoute: return QStringLiteral("route add: %1 %2").arg(program, text);
    case DeleteRoute: return QStringLiteral("route del: %1 %2").arg(program, text);
    case SetTimeZone: return QStringLiteral("zone: %1 -> %2").arg(program, text);
    case Exit: return QStringLiteral("exit: %1").arg(number);
    }
    return QStringLiteral("unknown");
}

SystemPort::~SystemPort() = default;

SystemResult SystemPort::shell(const QString& line, int timeoutMs)
{
    SystemAction a;
    a.kind = SystemAction::Shell;
    a.text = line;
    a.timeoutMs = timeoutMs;
    return run(a);
}

SystemResult SystemPort::exec(const QString& program, const QStringList& args, int timeoutMs)
{
    SystemAction a;
    a.kind = SystemAction::Exec;
    a.program = program;
    a.args = args;
    a.timeoutMs = timeoutMs;
    return run(a);
}

// Gives the pid, or -1 on failure. The dry run's default result gives 0, which the real port's
// KillPid refuses.
qint64 SystemPort::startDetached(const QString& program, const QStringList& args)
{
    SystemAction a;
    a.kind = SystemAction::StartDetached;
    a.program = program;
    a.args = args;
    SystemResult r = run(a);
    return r.ok() ? r.value : -1;
}

bool SystemPort::killPid(qint64 pid)
{
    SystemAction a;
    a.kind = SystemAction::KillPid;
    a.number = pid;
    return run(a).ok();
}

// The real port stores the return value of ::iopl in exitCode, not in `value`.
int SystemPort::iopl(int level)
{
    SystemAction a;
    a.kind = SystemAction::Iopl;
    a.number = level;
    return run(a).exitCode;
}

// The descriptor passes to the caller, who has to close it; the port keeps no record of it.
int SystemPort::openDevice(const QString& path)
{
    SystemAction a;
    a.kind = SystemAction::OpenDevice;
    a.program = path;
    SystemResult r = run(a);
    return r.ok() ? int(r.value) : -1;
}

// Returns `value` because a successful ioctl may answer with a positive number, while exitCode
// only tells 0 from -1.
int SystemPort::ioctl(int fd, quint64 request)
{
    SystemAction a;
    a.kind = SystemAction::Ioctl;
    a.number = fd;
    a.request = request;
    return int(run(a).value);
}

bool SystemPort::writeSystemFile(const QString& path, const QByteArray& data)
{
    SystemAction a;
    a.kind = SystemAction::WriteFile;
    a.program = path;
    a.data = data;
    return run(a).ok();
}

bool SystemPort::addDefaultRoute(const QString& card, const QString& gateway)
{
    SystemAction a;
    a.kind = SystemAction::AddRoute;
    a.program = card;
    a.text = gateway;
    return run(a).ok();
}

bool SystemPort::deleteDefaultRoute(const QString& card, const QString& gateway)
{
    SystemAction a;
    a.kind = SystemAction::DeleteRoute;
    a.program = card;
    a.text = gateway;
    return run(a).ok();
}

ZoneLink::Result SystemPort::setTimeZone(const QString& zone)
{
    // A name of the zone database: parts of letters, digits and "_+-" joined
    // by "/", so that the link can only name a file inside the database.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_+-]+(/[A-Za-z0-9_+-]+)*$"));
    // "Asia/Shanghai" and "Etc/GMT+8" match. "../x" fails on the dots, "/UTC" on its empty first
    // part, and an empty name fails as well.
    if (!name.match(zone).hasMatch()) {
        qWarning().noquote() << "the time zone is not set:" << zone << "is no zone name";
        return ZoneLink::Result::Unchanged;
    }
    const PlatformPaths& paths = PlatformPaths::instance();
    SystemAction a;
    a.kind = SystemAction::SetTimeZone;
    a.program = paths.localtimeFile();
    // cleanPath removes a doubled slash: a folder set as "/usr/share/zoneinfo/" still gives
    // "/usr/share/zoneinfo/UTC".
    a.text = QDir::cleanPath(paths.zoneinfoDir() + QLatin1Char('/') + zone);
    const SystemResult r = run(a);
    if (r.ok())
        return ZoneLink::Result::Changed;
    // exitCode is non-zero for both remaining outcomes, so `value` tells them apart: 1 means the
    // link is in place but not flushed, 0 that nothing was replaced.
    return r.value == 1 ? ZoneLink::Result::NotFlushed : ZoneLink::Result::Unchanged;
}

// Callers must expect a return: the real port refuses this action, like the others, when a dry run
// was requested.
void SystemPort::exit(int status)
{
    SystemAction a;
    a.kind = SystemAction::Exit;
    a.number = status;
    run(a);
}

void SystemPort::setEndRoutine(std::function<void()> routine)
{
    // Replaces a routine set earlier, which then no longer runs.
    endRoutine() = std::move(routine);
}

void SystemPort::runEndRoutine()
{
    // Taken out first: the routine runs once, even when it ends the process
    // again itself.
    const std::function<void()> routine = std::move(endRoutine());
    // A moved-from std::function is left in an unspecified state; only this assignment makes sure
    // that a second call finds nothing to run.
    endRoutine() = nullptr;
    if (routine)
        routine();
}

bool SystemPort::dryRunRequested()
{
    // Only the exact value "1" counts; "true" or "yes" do not. The environment is read anew on
    // each call.
    return qEnvironmentVariable("MOULDMON_DRY_RUN") == QLatin1String("1");
}

// The choice is made while the slot is empty, so after install(nullptr) the next call chooses
// again. The reference lasts only as long as the port behind it, which install() may hand to
// another owner.
SystemPort& SystemPort::instance()
{
    auto& port = slot();
    if (!port) {
        if (dryRunRequested())
            port = std::make_unique<DryRunSystemPort>();
        else
            port = std::make_unique<RealSystemPort>();
    }
    return *port;
}

std::unique_ptr<SystemPort> SystemPort::install(std::unique_ptr<SystemPort> port)
{
    auto& current = slot();
    // Ownership of the old port goes to the caller, and references to it stay valid only while the
    // caller keeps it. It is null when no port was chosen yet.
    std::unique_ptr<SystemPort> previous = std::move(current);
    current = std::move(port);
    return previous;
}

// Blocks the calling thread for Shell and Exec until the program ends or its limit passes. ok()
// reads exitCode alone, so each case has to set it, and `value` only adds a number.
SystemResult RealSystemPort::run(const SystemAction& a)
{
    SystemResult r;
    // A process that was asked for a dry run never touches the machine, even
    // when someone installed the real port by hand.
    if (dryRunRequested()) {
        qWarning() << "real system port refused under MOULDMON_DRY_RUN=1:" << a.describe();
        // A fresh result counts as success, so a refusal has to set -1 itself.
        r.exitCode = -1;
        return r;
    }
    switch (a.kind) {
    case SystemAction::Shell:
    case SystemAction::Exec: {
        DefaultSignalProcess p;
        // bash parses a Shell line, so pipes and redirections work there; Exec hands its arguments
        // over unparsed.
        if (a.kind == SystemAction::Shell)
            p.start(QStringLiteral("bash"), {QStringLiteral("-c"), a.text});
        else
            p.start(a.program, a.args);
        // The start has its own limit on top of timeoutMs. With timeoutMs 2000 a call may take
        // about 5 + 2 + 1 seconds, the last one being the wait after kill().
        if (!p.waitForStarted(5000)) {
            r.exitCode = -1;
            return r;
        }
        // A program that reads its standard input gets end-of-file instead of waiting for input
        // that never comes.
        p.closeWriteChannel();
        if (!p.waitForFinished(a.timeoutMs < 0 ? -1 : a.timeoutMs)) {
            p.kill();
            // kill() only sends the signal; this wait lets the process end and its last output
            // arrive before the reads below.
            p.waitForFinished(1000);
            qWarning().noquote() << QStringLiteral("%1 did not end within %2 ms and was stopped")
                                        .arg(a.describe())
                                        .arg(a.timeoutMs);
            r.timedOut = true;
            r.exitCode = -1;
            r.output = p.readAllStandardOutput();
            r.errorOutput = p.readAllStandardError();
            return r;
        }
        r.output = p.readAllStandardOutput();
        r.errorOutput = p.readAllStandardError();
        // After a crash exitCode() means nothing, so a program ended by a signal is reported as
        // -1.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return r;
    }
    case SystemAction::StartDetached: {
        qint64 pid = 0;
        QString why;
        const bool ok = DetachedProgram::start(a.program, a.args, &pid, &why);
        if (!ok)
            qWarning().noquote() << QStringLiteral("%1 could not be started: %2").arg(a.describe(), why);
        r.exitCode = ok ? 0 : -1;
        r.value = pid;
        return r;
    }
    case SystemAction::KillPid:
        // Only positive ids reach kill(): 0 would signal this process's own group, and -1 every
        // process it may signal.
        r.exitCode = (a.number > 0 && ::kill(pid_t(a.number), SIGKILL) == 0) ? 0 : -1;
        return r;
    case SystemAction::Iopl:
#if defined(__x86_64__) || defined(__i386__)
        r.exitCode = ::iopl(int(a.number));
#else
        r.exitCode = -1;
#endif
        return r;
    case SystemAction::OpenDevice: {
        int fd = ::open(a.program.toLocal8Bit().constData(), O_RDWR);
        r.exitCode = fd >= 0 ? 0 : -1;
        r.value = fd;
        return r;
    }
    case SystemAction::Ioctl:
        r.value = ::ioctl(int(a.number), static_cast<unsigned long>(a.request));
        r.exitCode = r.value < 0 ? -1 : 0;
        return r;
    case SystemAction::WriteFile: {
        QFile f(a.program);
        bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(a.data) == a.data.size();
        r.exitCode = ok ? 0 : -1;
        return r;
    }
    case SystemAction::AddRoute:
        r.exitCode = routeRequest(SIOCADDRT, a.program, a.text) ? 0 : -1;
        return r;
    case SystemAction::DeleteRoute:
        r.exitCode = routeRequest(SIOCDELRT, a.program, a.text) ? 0 : -1;
        return r;
    case SystemAction::SetTimeZone:
        return replaceZone(a);
    case SystemAction::Exit:
        // Does not return, so control cannot run on past this case.
        endProcess(int(a.number));
    }
    r.exitCode = -1;
    return r;
}

// Packs the three outcomes into two fields that setTimeZone() unpacks: Changed is exitCode 0 and
// value 1, NotFlushed -1 and 1, Unchanged -1 and 0. The dry-run check sits in run(), so a direct
// call does not pass it.
SystemResult RealSystemPort::replaceZone(const SystemAction& a)
{
    SystemResult r;
    QString error;
    const ZoneLink::Result done = ZoneLink::replace(a.program, a.text, &error);
    r.exitCode = done == ZoneLink::Result::Changed ? 0 : -1;
    r.value = done == ZoneLink::Result::Unchanged ? 0 : 1;
    r.errorOutput = error.toUtf8();
    return r;
}

SystemResult DryRunSystemPort::run(const SystemAction& a)
{
    qInfo().noquote() << "[dry-run]" << a.describe();
    SystemResult r;
    if (a.kind == SystemAction::OpenDevice) {
        r.exitCode = -1;
        r.value = -1;
    }
    // Exit is the one action also carried out in a dry run, end routine included.
    if (a.kind == SystemAction::Exit)
        endProcess(int(a.number));
    return r;
}
