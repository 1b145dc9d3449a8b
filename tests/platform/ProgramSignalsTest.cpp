// The programs the monitor starts through its machine seam (the real port's
// shell lines and programs, waited for, and the detached remote-monitor
// helper) start with the default handling of the signals the monitor
// ignores and with nothing blocked, whatever the monitor has: here the test
// process ignores them as the monitor does and blocks SIGUSR1, and each
// program reports the ignored and blocked signals it started with. The
// detached one runs in a session of its own under the id it was reported
// with; one that does not exist is reported with the reason.

#include "platform/DefaultSignalProcess.h"
#include "platform/DetachedProgram.h"
#include "platform/ProgramSignals.h"
#include "tests/support/ScopedInstallDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace {

// The test process's handling of the signals the monitor ignores, and its
// mask, as the monitor has them while the object lives.
class MonitorSignals {
public:
    MonitorSignals()
    {
        for (int i = 0; i < 4; ++i)
            ::sigaction(kSignals[i], nullptr, &previous_[i]);
        ProgramSignals::ignore();
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &mask_);
    }
    ~MonitorSignals()
    {
        for (int i = 0; i < 4; ++i)
            ::sigaction(kSignals[i], &previous_[i], nullptr);
        ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }

    static constexpr int kSignals[4] = {SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};

private:
    struct sigaction previous_[4];
    sigset_t mask_;
};

// A signal set of /proc/<pid>/status ("SigIgn:", "SigBlk:") as its bits.
quint64 signalSet(const QByteArray& status, const char* name)
{
    const QRegularExpression line(QStringLiteral("^%1:\\s*([0-9a-f]+)$").arg(QLatin1String(name)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromLatin1(status));
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : ~quint64(0);
}

// The process runs (it exists and has not ended: no zombie).
bool runs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int afterName = line.lastIndexOf(')');
    return afterName > 0 && line.mid(afterName + 2, 1) != "Z";
}

void expectDefaultSignals(const QByteArray& status)
{
    const quint64 ignored = signalSet(status, "SigIgn");
    for (int signal : MonitorSignals::kSignals)
        EXPECT_EQ(ignored & (quint64(1) << (signal - 1)), 0u) << strsignal(signal) << " ignored\n" << status.toStdString();
    EXPECT_EQ(signalSet(status, "SigBlk"), 0u) << "signals blocked\n" << status.toStdString();
}

} // namespace

TEST(ProgramsTheMonitorStarts, AWaitedProgramStartsWithTheDefaultSignalHandling)
{
    MonitorSignals monitor;
    DefaultSignalProcess program;
    // The shell's own mask changes while it waits for a command it started:
    // the program it was (exec) reports.
    program.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec grep ^Sig /proc/self/status")});
    ASSERT_TRUE(program.waitForFinished(30000));
    ASSERT_EQ(program.exitCode(), 0);
    expectDefaultSignals(program.readAllStandardOutput());
}

TEST(ProgramsTheMonitorStarts, ADetachedProgramStartsWithTheDefaultSignalHandlingInASessionOfItsOwn)
{
    ScopedInstallDir dir;
    MonitorSignals monitor;
    const QString out = dir.file(QStringLiteral("status"));
    // The program (the shell, under the id reported) says who it is, then
    // becomes the program that reports its signals (exec): the shell's own
    // mask changes while it waits for a command it started.
    const QString script = QStringLiteral("{ echo pid $$; echo session $(cut -d' ' -f6 /proc/$$/stat); } > '%1' && "
                                          "exec grep ^Sig /proc/self/status >> '%1'")
                               .arg(out);
    qint64 pid = 0;
    QString why;
    ASSERT_TRUE(DetachedProgram::start(QStringLiteral("sh"), {QStringLiteral("-c"), script}, &pid, &why))
        << why.toStdString();
    // Done once it has ended (not a child of this process: whoever reaps it).
    QElapsedTimer waited;
    waited.start();
    while (runs(pid) && waited.elapsed() < 30000)
        QThread::msleep(10);
    const QByteArray status = dir.read(QStringLiteral("status"));
    ASSERT_FALSE(status.isEmpty()) << "the program never reported";
    EXPECT_TRUE(status.contains("pid " + QByteArray::number(pid) + "\n")) << status.toStdString();
    // Not the monitor's session: the middle process made a new one.
    EXPECT_TRUE(status.contains("session ")) << status.toStdString();
    EXPECT_FALSE(status.contains("session " + QByteArray::number(qint64(::getsid(0))) + "\n")) << status.toStdString();
    expectDefaultSignals(status);
}

TEST(ProgramsTheMonitorStarts, ADetachedProgramThatCannotRunIsReportedWithTheReason)
{
    qint64 pid = 0;
    QString why;
    EXPECT_FALSE(DetachedProgram::start(QStringLiteral("/nonexistent/helper"), {}, &pid, &why));
    EXPECT_EQ(pid, 0);
    EXPECT_FALSE(why.isEmpty());
}
