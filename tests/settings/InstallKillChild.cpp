// install_kill_child install <installation folder> <point>: installs the
// update package pending in the folder as `mouldmon --install-update` does
// (PendingInstall) and kills itself (SIGKILL, by its own process id) just
// before or just after one of its calls that change a stored file
// (tests/support/KillAtCall.h); with point 0 it runs to the end, prints
// "steps <n>", the number of points, and ends with the installer's exit
// status.

#include "settings/PendingInstall.h"
#include "tests/support/KillAtCall.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 || std::strcmp(argv[1], "install") != 0)
        return 3;
    const QString folder = QString::fromLocal8Bit(argv[2]);
    killAtCallArm(argv[3]);
    const PendingInstall::Result r = PendingInstall::run(folder);
    killAtCallDisarm();
    if (!r.why.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(r.why));
    killAtCallPrintSteps();
    return PendingInstall::exitStatus(r.outcome);
}
