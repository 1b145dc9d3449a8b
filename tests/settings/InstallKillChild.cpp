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
//
// install_kill_child commandcall <installation folder> <point>: the same
// command, cut at a call that changes a stored file as `install` is (its log
// files, its outcome record and the room it holds among them).
//
// install_kill_child failafter <installation folder> <step>|<kind>: the same
// command, on a disk that fails (EIO) the first call of <kind> ("unlink",
// "fsync", ... as tests/support/KillAtCall.h names them) after the
// installer first reported the step <step> ("install: file in place").

#include "app/InstallUpdateCommand.h"
#include "platform/FileSteps.h"
#include "settings/PendingInstall.h"
#include "tests/support/KillAtCall.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

int moves = 0;
int killAtMove = 0;
QByteArray failAfterStep;
QByteArray failKind;

void failAfter(const char* step)
{
    if (failAfterStep.isEmpty() || failAfterStep != step)
        return;
    failAfterStep.clear();
    failCallArm(failKind.constData(), 1, EIO, 0);
}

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
    const QByteArray operation = argc == 4 ? QByteArray(argv[1]) : QByteArray();
    const bool failing = operation == "failafter";
    const bool command = operation == "command" || operation == "commandcall" || failing;
    const bool byMoves = operation == "moves" || operation == "command";
    if (!command && !byMoves && operation != "install")
        return 3;
    if (failing) {
        const QByteArray at(argv[3]);
        failAfterStep = at.left(at.indexOf('|'));
        failKind = at.mid(at.indexOf('|') + 1);
        FileSteps::setHook(failAfter);
    } else if (byMoves) {
        killAtMove = std::atoi(argv[3]);
        FileSteps::setHook(countMove);
    } else {
        killAtCallArm(argv[3]);
    }
    int status = 0;
    if (command) {
        char program[] = "mouldmon";
        char option[] = "--install-update";
        char* args[] = {program, option, argv[2], nullptr};
        status = installUpdateCommand(3, args);
    } else {
        const PendingInstall::Result r = PendingInstall::run(QString::fromLocal8Bit(argv[2]));
        if (!r.why.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(r.why));
        status = PendingInstall::exitStatus(r.outcome);
    }
    killAtCallDisarm();
    failCallDisarm();
    FileSteps::setHook(nullptr);
    if (byMoves) {
        std::printf("steps %d\n", moves);
        std::fflush(stdout);
    } else {
        killAtCallPrintSteps();
    }
    return status;
}
