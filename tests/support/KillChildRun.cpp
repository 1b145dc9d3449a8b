/*
 * Spawns the helper with its standard output on a pipe, reads the pipe to its end, then reaps the
 * child and turns its wait status and printed lines into the result.
 */
#include "tests/support/KillChildRun.h"

#include <QFile>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

KillChildRun KillChildRun::run(const char* program, const char* operation, const QString& folder, int step)
{
    KillChildRun run;
    int out[2];
    if (::pipe(out) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray n = QByteArray::number(step);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(operation), const_cast<char*>(dir.constData()),
                    const_cast<char*>(n.constData()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    // The parent's own write end is closed next: while it stays open, the read loop would never
    // see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    QByteArray printed;
    char buf[256];
    for (ssize_t got; spawned == 0 && (got = ::read(out[0], buf, sizeof buf)) > 0;)
        printed.append(buf, int(got));
    ::close(out[0]);
    int status = 0;
    // Waiting comes after the reading: a child blocked on a full pipe would never end.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid)
        return run;
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Without this, "steps 7\n" would split into two lines, the second one empty.
    if (printed.endsWith('\n'))
        printed.chop(1);
    if (!printed.isEmpty())
        run.lines = printed.split('\n');
    for (const QByteArray& line : run.lines) {
        if (line.startsWith("steps "))
            run.steps = line.mid(6).trimmed().toInt();
    }
    return run;
}
