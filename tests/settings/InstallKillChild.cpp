// install_kill_child install <installation folder> <point>: installs the
// update package pending in the folder as `mouldmon --install-update` does
// (PendingInstall) and kills itself (SIGKILL, by its own process id) just
// before or just after one of its calls that change a stored file
// (tests/support/KillAtCall.h); with point 0 it runs to the end, prints
// "steps <n>", the number of points, and ends with the installer's exit
// status.
//
// install_kill_child moves <installation folder> <n>: the same, killed
// right after the installer's n-th move of a file or folder into its place
// (0: never; the run to the end prints "steps <n>" with the moves made).
//
// install_kill_child command <installation folder> <n>: the program's own
// command, `mouldmon --install-update <folder>` (its log files, its outcome
// record, the room it holds for finishing an installation), killed right
// after the installer's n-th move likewise.

#include "app/InstallUpdateCommand.h"
#include "platform/FileSteps.h"
#include "settings/PendingInstall.h"
#include "tests/support/KillAtCall.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

int moves = 0;
int killAtMove = 0;

void countMove(const char* step)
{
    if (std::strcmp(step, "install: file in place") != 0 && std::strcmp(step, "install: folder made") != 0)
        return;
    if (++moves == killAtMove)
        ::kill(::getpid(), SIGKILL);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool command = argc == 4 && std::strcmp(argv[1], "command") == 0;
    const bool byMoves = command || (argc == 4 && std::strcmp(argv[1], "moves") == 0);
    if (argc != 4 || (!byMoves && std::strcmp(argv[1], "install") != 0))
        return 3;
    const QString folder = QString::fromLocal8Bit(argv[2]);
    if (command) {
        killAtMove = std::atoi(argv[3]);
        FileSteps::setHook(countMove);
        char program[] = "mouldmon";
        char option[] = "--install-update";
        char* args[] = {program, option, argv[2], nullptr};
        const int status = installUpdateCommand(3, args);
        FileSteps::setHook(nullptr);
        std::printf("steps %d\n", moves);
        std::fflush(stdout);
        return status;
    }
    if (byMoves) {
        killAtMove = std::atoi(argv[3]);
        FileSteps::setHook(countMove);
    } else {
        killAtCallArm(argv[3]);
    }
    const PendingInstall::Result r = PendingInstall::run(folder);
    killAtCallDisarm();
    FileSteps::setHook(nullptr);
    if (!r.why.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(r.why));
    if (byMoves) {
        std::printf("steps %d\n", moves);
        std::fflush(stdout);
    } else {
        killAtCallPrintSteps();
    }
    return PendingInstall::exitStatus(r.outcome);
}
