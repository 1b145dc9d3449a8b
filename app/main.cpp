// The monitor's entry point: the start from the installation folder and the
// event loop of the main window.

#include "app/InstallUpdateCommand.h"
#include "app/MonitorProcess.h"
#include "app/MonitorStart.h"
#include "platform/EndSignals.h"
#include "platform/SentinelLink.h"
#include "platform/StderrPump.h"

int main(int argc, char** argv)
{
    // The first things: the main thread's alternate signal stack and the
    // ignored signals.
    MonitorProcess::prepare();
    // The pending update package is installed before the monitor starts,
    // by a run of its own.
    if (isInstallUpdateCommand(argc, argv))
        return installUpdateCommand(argc, argv);
    // SIGTERM, SIGINT and SIGHUP end the program in order from here on,
    // however early they come.
    EndSignals::catchNow();
    // No line waits on standard error (a pipe nobody reads): a pipe of our
    // own takes it, and a pump copies it once the sentinel runs.
    StderrPump::install();
    // Then the sentinel, before any thread and before the serial port: it
    // writes the safe word when this process can no longer act.
    SentinelLink::start();
    StderrPump::startPumping();
    return runMonitor(argc, argv);
}
