#pragma once
// The one door through which the program changes the machine or runs another
// program: reboot, clock, mounts, network cards, routes, LEDs, back-ups,
// helper processes. Nothing else in the code base calls system(), QProcess,
// ioctl() or iopl() for such work.
//
// Three implementations: the real one (the target PC), the dry run that only
// logs (selected by MOULDMON_DRY_RUN=1), and a recording fake used by tests.

#include "platform/ZoneLink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct SystemAction {
    enum Kind {
        Shell,          // a shell line, only where the protocol itself is a shell line
        Exec,           // a program with an argument vector, waited for
        StartDetached,  // a program with an argument vector, not waited for
        KillPid,        // end a process this program started, by id
        Iopl,           // raise the I/O privilege level
        OpenDevice,     // open a device node (e.g. the LED driver)
        Ioctl,          // an ioctl without argument on a descriptor from OpenDevice
        WriteFile,      // write a file outside the installation (sysfs, /etc)
        AddRoute,       // add a default route: text = gateway, program = card
        DeleteRoute,    // delete the default route: text = gateway, program = card
        SetTimeZone,    // make program (the local time link) a link to text (a zone file), in one step
        Exit            // end this process
    };
    Kind kind = Shell;
    QString program;      // Exec/StartDetached program, OpenDevice/WriteFile path, route card, local time link
    QStringList args;     // Exec/StartDetached arguments
    QString text;         // Shell line, route gateway, zone file
    QByteArray data;      // WriteFile contents
    qint64 number = 0;    // pid, level, descriptor, exit status
    quint64 request = 0;  // Ioctl request
    int timeoutMs = -1;   // Shell/Exec wait limit, -1 waits without limit

    // One line that names the action, e.g. "shell: reboot",
    // "exec: hwclock --systohc", "ioctl: 3 0x5a0180bf". Tests match on it.
    QString describe() const;
};

struct SystemResult {
    int exitCode = 0;     // program exit code; -1 when it could not run
    QByteArray output;    // standard output of Shell/Exec
    QByteArray errorOutput; // standard error of Shell/Exec (a tool's own message)
    qint64 value = 0;     // pid of StartDetached, descriptor of OpenDevice, ioctl result;
                          // SetTimeZone: 1 when the new link is in place (exitCode 0 once
                          // it is also flushed to the disk)
    bool timedOut = false; // Shell/Exec did not end within its wait limit and was killed
    bool ok() const { return exitCode == 0; }
};

class SystemPort {
public:
    virtual ~SystemPort();
    virtual SystemResult run(const SystemAction& action) = 0;

    // Typed helpers over run().
    SystemResult shell(const QString& line, int timeoutMs = -1);
    SystemResult exec(const QString& program, const QStringList& args, int timeoutMs = -1);
    qint64 startDetached(const QString& program, const QStringList& args);
    bool killPid(qint64 pid);
    int iopl(int level);
    int openDevice(const QString& path);
    int ioctl(int fd, quint64 request);
    bool writeSystemFile(const QString& path, const QByteArray& data);
    bool addDefaultRoute(const QString& card, const QString& gateway);
    bool deleteDefaultRoute(const QString& card, const QString& gateway);
    // Sets the system's time zone to `zone` (a name of the zone database such
    // as "Asia/Shanghai"): the local time file (setting localtimeFile) is
    // replaced in one step by a link to the zone's file in the zone database
    // (setting zoneinfoDir), never written through. Unchanged (logged) for a
    // name that is no zone name and when the replacement failed: the local
    // time file is as it was; NotFlushed when the new link is in place but
    // not sure to last through a power cut.
    ZoneLink::Result setTimeZone(const QString& zone);
    void exit(int status);

    // The program's orderly end (its threads stopped and joined, its devices
    // left safe), run once on the calling thread right before an Exit action
    // of the real port or of the dry run ends the process. Null: none.
    static void setEndRoutine(std::function<void()> routine);
    // Runs the end routine, if one is set and it has not run yet.
    static void runEndRoutine();

    // The process-wide port. Chosen on first use: the dry run when
    // MOULDMON_DRY_RUN=1, the real port otherwise. install() replaces it
    // (tests install the recording fake); the previous port is returned.
    static SystemPort& instance();
    static std::unique_ptr<SystemPort> install(std::unique_ptr<SystemPort> port);
    static bool dryRunRequested();
};

// Carries the action out on this PC; in a process asked for a dry run it
// refuses every action.
class RealSystemPort : public SystemPort {
public:
    SystemResult run(const SystemAction& action) override;
    // A SetTimeZone action as this port carries it out (ZoneLink::replace),
    // with its result; tests run it on a scratch zone layout.
    static SystemResult replaceZone(const SystemAction& action);
};

// Logs "[dry-run] <action>" and reports success without touching the machine.
// Exec and Shell answer with empty output; OpenDevice answers -1 so device
// code takes its "no device" path.
class DryRunSystemPort : public SystemPort {
public:
    SystemResult run(const SystemAction& action) override;
};
