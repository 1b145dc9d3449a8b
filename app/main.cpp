// The monitor's entry point: the start from the installation folder and the
// event loop of the main window.

#include "app/MonitorStart.h"

int main(int argc, char** argv)
{
    return runMonitor(argc, argv);
}
