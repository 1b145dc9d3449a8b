// The monitor's entry point: the start from the installation folder and the
// event loop of the main window.

#include "app/MonitorStart.h"
#include "platform/EndSignals.h"

int main(int argc, char** argv)
{
    // The first thing: SIGTERM, SIGINT and SIGHUP end the program in order
    // from here on, however early they come.
    EndSignals::catchNow();
    return runMonitor(argc, argv);
}
