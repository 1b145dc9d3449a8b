/*
 * Spawns a program with its standard output on a pipe, reads that pipe line by line and reaps the
 * child. killNow() and wait() both reset pid_ to -1, so whichever runs first does the reaping and
 * a later call, the destructor's included, finds no child.
 */
#include "tests/support/ChildProcess.h"

#include <QElapsedTimer>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

ChildProcess::ChildProcess(const QByteArrayList& argv)
{
    if (argv.isEmpty())
        return;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const QByteArray& a : argv)
        args.push_back(const_cast<char*>(a.constData()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end; while it held one, read() would never report the end of the
    // child's output.
    close(fds[1]);
    out_ = fds[0];
}

ChildProcess::~ChildProcess()
{
    killNow();
    if (out_ >= 0)
        close(out_);
}

std::string ChildProcess::readLine(int timeoutMs)
{
    std::string line;
    QElapsedTimer timer;
    timer.start();
    while (out_ >= 0 && timer.elapsed() < timeoutMs) {
        pollfd p{out_, POLLIN, 0};
        // Waits in slices of 200 ms, so a call can outlast timeoutMs by about one slice.
        if (poll(&p, 1, 200) <= 0)
            continue;
        char c;
        // Reading single bytes leaves whatever follows the newline in the pipe for the next call.
        if (read(out_, &c, 1) != 1 || c == '\n')
            return line;
        line += c;
    }
    return line;
}

void ChildProcess::killNow()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

int ChildProcess::wait()
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    const pid_t reaped = waitpid(pid_, &status, 0);
    pid_ = -1;
    return reaped > 0 ? status : -1;
}
