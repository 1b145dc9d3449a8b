#include "platform/DetachedProgram.h"

#include "platform/ProgramSignals.h"
#include "platform/StderrPump.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the middle process and the program report through the pipe.
struct Report {
    char kind;  // 'P' the program's id, 'E' exec failed (errno), 'F' fork failed (errno)
    int value;
};

void reportToStarter(int fd, char kind, int value)
{
    const Report r{kind, value};
    ssize_t n;
    do {
        n = ::write(fd, &r, sizeof(r));
    } while (n < 0 && errno == EINTR);
}

QString startErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool DetachedProgram::start(const QString& program, const QStringList& arguments, qint64* pid, QString* why)
{
    QString path = program;
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (!found.isEmpty())
            path = found;
    }
    // Everything the children use is made here: after the fork only
    // async-signal-safe calls run.
    const QByteArray file = QFile::encodeName(path);
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The program's standard error is the one the monitor was started with,
    // not the monitor's pipe to it (nobody reads that once the monitor is
    // gone).
    const int originalStderr = StderrPump::originalFd();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        if (why)
            *why = startErrorText(errno);
        return false;
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        if (why)
            *why = startErrorText(error);
        return false;
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            ProgramSignals::resetInChild();
            if (originalStderr >= 0)
                ::dup2(originalStderr, STDERR_FILENO);
            ::execv(file.constData(), argv.data());
            reportToStarter(report[1], 'E', errno);
            ::_exit(127);
        }
        if (child < 0)
            reportToStarter(report[1], 'F', errno);
        else
            reportToStarter(report[1], 'P', int(child));
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe ends once the middle process is gone and the program's exec
    // closed it (or it failed and said why).
    pid_t started = -1;
    int error = 0;
    for (;;) {
        Report r{};
        const ssize_t n = ::read(report[0], &r, sizeof(r));
        if (n < 0 && errno == EINTR)
            continue;
        if (n != ssize_t(sizeof(r)))
            break;
        if (r.kind == 'P')
            started = r.value;
        else
            error = r.value;
    }
    ::close(report[0]);
    if (started > 0 && error == 0) {
        if (pid)
            *pid = started;
        return true;
    }
    if (why)
        *why = startErrorText(error != 0 ? error : ECHILD);
    return false;
}
