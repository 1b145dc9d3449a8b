// The monitor's entry point: the start from the installation folder and the
// event loop of the main window.

#include "app/MonitorProcess.h"
#include "app/MonitorStart.h"
#include "platform/EndSignals.h"

int main(int argc, char** argv)
{
    // The first things: the main thread's alternate signal stack and the
    // ignored signals; then SIGTERM, SIGINT and SIGHUP end the program in
    // order from here on, however early they come.
    MonitorProcess::prepare();
    EndSignals::catchNow();
    return runMonitor(argc, argv);
}
