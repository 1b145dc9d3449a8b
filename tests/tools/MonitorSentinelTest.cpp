// The real monitor and its sentinel process, in a demo installation whose IO
// board is the emulator on a pseudo-terminal, at rest after the start's
// mould check released the clamp interlock:
//  - the sentinel's process is named clamp-sentinel (ps, top, /proc);
//  - SIGKILL (no handler of the monitor runs): the board's clamp interlock
//    on after the process died, the last word the safe word, no torn frame;
//  - SIGSTOP, then the mould opens and closes again while the monitor stands
//    still: the board's clamp interlock on while it is still stopped; after
//    SIGCONT one trip line, one stop, the alarm (log and record line), the
//    clamp on until the safety door's re-check on the empty mould passes;
//  - the sentinel killed or stopped (its pid from the monitor's log, a child
//    of the monitor): a new one is started and logged, and it does its work
//    when the monitor is killed afterwards; its program gone or ending at
//    once: the outage logged once, the keeper's pace kept;
//  - ordinary running (machine cycles, then the orderly end): no trip, no
//    sentinel taken for one that stands still, the bound in force logged;
//    without the privilege of a priority, the longer bound and limit;
//  - the monitor's standard error a full pipe nobody reads: the sentinel
//    killed is replaced all the same, a stop while the mould opens puts the
//    clamp on and the IO thread polls on after it, and the sentinel that
//    tripped goes on watching.
// The board's own record of what it took in is the judge.

#include "mainwindow/CycleTexts.h"
#include "mainwindow/IOThread.h"
#include "platform/SentinelLink.h"
#include "startup/Globals.h"
#include "tests/tools/MonitorOnBoard.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kAlarm = 0x004; // output 2, not inverted in the demo

// A process's state letter and parent as /proc shows them ('?' when gone).
char processState(pid_t pid, pid_t* parent = nullptr)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QString text = QString::fromLatin1(stat.readAll());
    // "pid (comm) S ppid ...": the name may hold spaces, the last ')' ends it.
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    if (fields.size() < 2)
        return '?';
    if (parent)
        *parent = pid_t(fields[1].toInt());
    return fields[0].isEmpty() ? '?' : fields[0][0].toLatin1();
}

// A file of /proc/PID as text ("" when gone).
QString procText(pid_t pid, const QString& name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// What a descriptor's link in /proc names ("pipe:[inode]" for a pipe).
std::string openFile(const QString& link)
{
    char target[256];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof(target));
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

bool waitState(pid_t pid, char state, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (processState(pid) == state)
            return true;
        QThread::msleep(5);
    }
    return false;
}

// The monitor's process, with a standard error of the test's choosing.
class MonitorChild : public QProcess {
public:
    int stderrFd = -1; // -1: merged into its output
protected:
    void setupChildProcess() override
    {
        if (stderrFd >= 0)
            ::dup2(stderrFd, STDERR_FILENO);
    }
};

class MonitorSentinel : public ::testing::Test, protected MonitorOnBoard {
protected:
    void SetUp() override
    {
        prepare(QString());
        // The start's check passes.
        train();
        forbidCoreFiles();
    }
    void TearDown() override
    {
        if (child.state() != QProcess::NotRunning) {
            ::kill(pid_t(child.processId()), SIGCONT);
            child.kill();
            child.waitForFinished(kEndWaitMs);
        }
        allowCoreFiles();
        board.stop();
    }

    // The monitor at rest: its IO thread polls, the start's check released
    // the clamp interlock.
    bool startAtRest(const QString& program = QStringLiteral(MONITOR_PROGRAM), const QStringList& arguments = {})
    {
        startChild(child, program, arguments);
        if (!child.waitForStarted(kEndWaitMs))
            return false;
        const int requests = board.commandCount(3);
        return waitForLog(QStringLiteral("start-up: ready"), child, kStartWaitMs)
            && board.waitCommandCount(3, requests + 1, kStartWaitMs) && board.waitOutputs(kClamp, 0, kStartWaitMs) >= 0;
    }
    pid_t monitorPid() { return pid_t(child.processId()); }
    // The pids of the sentinels the monitor logged, in order.
    QVector<pid_t> sentinelPids() const
    {
        QVector<pid_t> pids;
        QRegularExpressionMatchIterator it =
            QRegularExpression(QStringLiteral("sentinel: pid (\\d+) watches the monitor")).globalMatch(logText());
        while (it.hasNext()) {
            const pid_t pid = pid_t(it.next().captured(1).toInt());
            if (!pids.contains(pid))
                pids << pid;
        }
        return pids;
    }
    // Output words with the clamp interlock off the board took in after `sinceNs`.
    int releasesSince(int64_t sinceNs) const
    {
        int n = 0;
        for (const BoardEmulator::Command1& c : board.command1History())
            n += c.atNs > sinceNs && (c.value & kClamp) == 0 ? 1 : 0;
        return n;
    }
    QStringList recordRemarks() const
    {
        QStringList remarks;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sentinel-test-record"));
            db.setDatabaseName(dir.file(QStringLiteral("RECORD.db")));
            if (db.open()) {
                QSqlQuery query(db);
                query.exec(QStringLiteral("SELECT remarks FROM RECORD"));
                while (query.next())
                    remarks << query.value(0).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sentinel-test-record"));
        return remarks;
    }
    // Input `index` at `level`, seen by the IO thread (its polls go on).
    void setInputSeen(int index, bool level)
    {
        board.setInput(index, level);
        const int polls = board.commandCount(2);
        board.waitCommandCount(2, polls + 3, kStartWaitMs);
    }
    // The monitor ended, whatever the case did: its status.
    void endMonitor(int signal)
    {
        ::kill(monitorPid(), signal);
        if (!child.waitForFinished(kEndWaitMs)) {
            child.kill();
            child.waitForFinished(kEndWaitMs);
        }
        output += QString::fromLocal8Bit(child.readAll());
    }
    // The process is gone: the board has the safe word, whole.
    void expectClampOnAfterDeath(int badBytesBefore)
    {
        EXPECT_GE(board.waitOutputs(kClamp, kClamp, kEndWaitMs), 0)
            << "clamp interlock off at the board after the monitor died: 0x" << std::hex << board.outputs();
        const std::vector<BoardEmulator::Command1> words = board.command1History();
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words.back().value & kClamp, kClamp) << "last word 0x" << std::hex << words.back().value;
        EXPECT_EQ(board.badHostBytes(), badBytesBefore) << "a torn frame";
    }

    MonitorChild child;
};

TEST_F(MonitorSentinel, KilledMonitorLeavesTheClampOn)
{
    ASSERT_TRUE(startAtRest()) << "never at rest with the clamp released: board 0x" << std::hex << board.outputs()
                               << "\n" << logText().right(3000).toStdString();
    ASSERT_EQ(sentinelPids().size(), 1) << logText().right(3000).toStdString();
    // Its name in ps, top and pgrep (the process's and each thread's), and
    // its command line's program, though it runs from a descriptor.
    const pid_t sentinel = sentinelPids()[0];
    EXPECT_EQ(procText(sentinel, QStringLiteral("comm")).toStdString(), "clamp-sentinel\n");
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(sentinel));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_EQ(procText(sentinel, QStringLiteral("task/%1/comm").arg(task)).toStdString(), "clamp-sentinel\n")
            << "thread " << task.toStdString();
    EXPECT_TRUE(procText(sentinel, QStringLiteral("cmdline")).section(QLatin1Char('\0'), 0, 0).endsWith(QLatin1String("/clamp-sentinel")))
        << procText(sentinel, QStringLiteral("cmdline")).toStdString();
    const int badBytes = board.badHostBytes();
    endMonitor(SIGKILL);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    expectClampOnAfterDeath(badBytes);
}

TEST_F(MonitorSentinel, StoppedMonitorClampOnThenTheAlarmUntilACheckPasses)
{
    sentinelTripsExpected = true;
    ASSERT_TRUE(startAtRest()) << "never at rest with the clamp released: board 0x" << std::hex << board.outputs()
                               << "\n" << logText().right(3000).toStdString();
    const int64_t stoppedNs = BoardEmulator::nowNs();
    ::kill(monitorPid(), SIGSTOP);
    ASSERT_TRUE(waitState(monitorPid(), 'T', kEndWaitMs)) << "the monitor did not stop";

    // The mould opens while the monitor stands still: the sentinel's bound
    // passes, and the clamp goes on while the monitor is still stopped.
    board.setInput(0, true);
    const int ms = board.waitOutputs(kClamp, kClamp, kEndWaitMs);
    EXPECT_EQ(processState(monitorPid()), 'T') << "the monitor ran meanwhile";
    ASSERT_GE(ms, 0) << "clamp interlock off at the board with the monitor stopped: 0x" << std::hex << board.outputs();
    std::printf("clamp on at the board %d ms after the mould opened (the monitor stopped)\n", ms);
    EXPECT_TRUE(waitForOutput(QStringLiteral("sentinel trip: no heartbeat of the monitor's IO thread"), child, kEndWaitMs))
        << output.right(3000).toStdString();
    // The mould closes again before the monitor runs.
    board.setInput(0, false);
    ::kill(monitorPid(), SIGCONT);

    // The stop is taken as a lost mould edge: the alarm, its record line.
    ASSERT_TRUE(waitForLog(QStringLiteral("sentinel trip taken: the monitor stood still for"), child, kStartWaitMs))
        << logText().right(3000).toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("alarm:"), child, kStartWaitMs)) << logText().right(3000).toStdString();
    EXPECT_TRUE(logText().contains(QLatin1String("monitor stopped: the IO thread stood still for")));
    EXPECT_GE(board.waitOutputs(kClamp | kAlarm, kClamp | kAlarm, kEndWaitMs), 0) << "0x" << std::hex << board.outputs();
    installCycleTexts();
    const QString prefix = gaLanStr[kTextMonitorStopped][1].section(QStringLiteral("%1"), 0, 0).simplified();
    bool recorded = false;
    const QStringList remarks = recordRemarks();
    for (const QString& remark : remarks) {
        for (int language = 0; language < 4; ++language)
            recorded = recorded || remark.startsWith(gaLanStr[kTextMonitorStopped][language].section(QStringLiteral("%1"), 0, 0).simplified());
    }
    EXPECT_TRUE(recorded) << prefix.toStdString() << " not in the record: " << remarks.join(QStringLiteral(" / ")).toStdString();

    // The clamp stays on: the machine goes on at rest for a while.
    const int polls = board.commandCount(2);
    board.waitCommandCount(2, polls + 50, kStartWaitMs);
    EXPECT_EQ(board.outputs() & kClamp, kClamp);
    const int64_t doorNs = BoardEmulator::nowNs();
    EXPECT_EQ(releasesSince(stoppedNs), 0) << "the clamp went off after the stop";

    // The safety door opened and closed on the empty mould: the re-check
    // passes and releases the clamp.
    setInputSeen(1, true);
    setInputSeen(1, false);
    setInputSeen(1, true);
    EXPECT_GE(board.waitOutputs(kClamp, 0, kStartWaitMs), 0)
        << "the passed re-check did not release the clamp: 0x" << std::hex << board.outputs() << "\n"
        << logText().right(3000).toStdString();
    EXPECT_GT(releasesSince(doorNs), 0);
    endMonitor(SIGTERM);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    // One stop: one trip line of the monitor, one stop counted.
    const QString log = logText();
    EXPECT_EQ(log.count(QLatin1String("sentinel trip taken")), 1) << log.right(3000).toStdString();
    EXPECT_EQ(log.count(QLatin1String("monitor stopped: the IO thread stood still for")), 1);
    EXPECT_TRUE(log.contains(QLatin1String("(1 stop(s) the sentinel saw)"))) << log.right(3000).toStdString();
}

// A sentinel that ends, and one that stands still (stopped: it watches
// nothing), is replaced within a second; the new one writes the safe word
// when the monitor dies.
struct LostSentinel {
    const char* name;
    int signal;
    const char* logged; // the keeper's line, "%1" the old sentinel's pid
};

void PrintTo(const LostSentinel& way, std::ostream* out) { *out << way.name; }

class SentinelLost : public MonitorSentinel, public ::testing::WithParamInterface<LostSentinel> {
};

TEST_P(SentinelLost, IsReplacedAndTheNewOneWatches)
{
    sentinelTripsExpected = GetParam().signal == SIGSTOP;
    ASSERT_TRUE(startAtRest()) << "never at rest with the clamp released: board 0x" << std::hex << board.outputs()
                               << "\n" << logText().right(3000).toStdString();
    const QVector<pid_t> first = sentinelPids();
    ASSERT_EQ(first.size(), 1) << logText().right(3000).toStdString();
    pid_t parent = 0;
    ASSERT_NE(processState(first[0], &parent), '?');
    ASSERT_EQ(parent, monitorPid()) << "the sentinel is no child of the monitor";
    ::kill(first[0], GetParam().signal);

    ASSERT_TRUE(waitForLog(QString::fromLatin1(GetParam().logged).arg(first[0]), child, kStartWaitMs))
        << logText().right(3000).toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("watches the monitor again, after"), child, kStartWaitMs))
        << logText().right(3000).toStdString();
    EXPECT_EQ(processState(first[0]), '?') << "the old sentinel is still there";
    const QVector<pid_t> pids = sentinelPids();
    ASSERT_EQ(pids.size(), 2);
    ASSERT_NE(processState(pids[1], &parent), '?') << "the new sentinel does not run";
    EXPECT_EQ(parent, monitorPid());
    const QRegularExpressionMatch outage =
        QRegularExpression(QStringLiteral("watches the monitor again, after (\\d+) ms without one")).match(logText());
    std::printf("a new sentinel %d ms after the old one was lost\n", outage.captured(1).toInt());

    // The new one writes the safe word when the monitor dies.
    const int badBytes = board.badHostBytes();
    EXPECT_EQ(board.outputs() & kClamp, 0) << "the clamp interlock on before the monitor was killed\n"
                                           << logText().right(3000).toStdString();
    endMonitor(SIGKILL);
    expectClampOnAfterDeath(badBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SentinelLost,
    ::testing::Values(LostSentinel{"Killed", SIGKILL, "sentinel: pid %1 ended (signal 9) while the monitor runs"},
                      LostSentinel{"Stopped", SIGSTOP, "sentinel: pid %1 stood still for"}),
    [](const ::testing::TestParamInfo<LostSentinel>& info) { return std::string(info.param.name); });

// Ordinary running, also on a machine whose every core is busy: machine
// cycles on the empty mould, each released by its mould check, then the
// orderly end. The sentinel never trips; the monitor logs the longest gap
// between its IO thread's beats (tools/stress_tests.sh gathers it).
TEST_F(MonitorSentinel, OrdinaryRunningNeverTrips)
{
    ASSERT_TRUE(startAtRest()) << "never at rest with the clamp released: board 0x" << std::hex << board.outputs()
                               << "\n" << logText().right(3000).toStdString();
    constexpr int kCycles = 10;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const int released = int(board.command1History().size());
        board.pulse(0, 300);
        ASSERT_GE(board.waitOutputs(kClamp, kClamp, kStartWaitMs), 0)
            << "cycle " << cycle << ": the clamp never went on\n" << logText().right(3000).toStdString();
        // Released again by the cycle's mould check.
        ASSERT_TRUE(board.waitCommandCount(1, released + 2, kStartWaitMs))
            << "cycle " << cycle << ": no word after the clamp's (0x" << std::hex << board.outputs() << std::dec
            << " at the board)\n" << logText().right(3000).toStdString();
        ASSERT_GE(board.waitOutputs(kClamp, 0, kStartWaitMs), 0)
            << "cycle " << cycle << ": not released\n" << logText().right(3000).toStdString();
    }
    endMonitor(SIGTERM);
    EXPECT_EQ(child.exitCode(), 0);
    const QString log = logText();
    EXPECT_FALSE(log.contains(QLatin1String("sentinel trip"))) << log.right(3000).toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("sentinel trip"))) << output.right(3000).toStdString();
    // One sentinel all along: never taken for one that stands still.
    EXPECT_FALSE(log.contains(QLatin1String("stood still"))) << log.right(3000).toStdString();
    EXPECT_EQ(sentinelPids().size(), 1);
    // Which bound is in force, and why: the priority the IO thread got.
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("priority.*the sentinel's bound in force is \\d+ ms"))))
        << log.right(3000).toStdString();
    const QRegularExpressionMatch gap =
        QRegularExpression(QStringLiteral("longest gap between the IO thread's beats (\\d+) ms \\(bound (\\d+) ms\\), "
                                          "between a sentinel's beats (\\d+) ms \\(stand-still limit (\\d+) ms\\)"))
            .match(log);
    ASSERT_TRUE(gap.hasMatch()) << log.right(3000).toStdString();
    const bool realTime = log.contains(QLatin1String("IO board: polling thread runs at real-time priority"));
    EXPECT_EQ(gap.captured(2).toInt(), SentinelLink::boundFor(realTime));
    std::printf("longest gap between the IO thread's beats: %d ms (bound %d ms), between the sentinel's beats: %d ms "
                "(stand-still limit %d ms)\n",
                gap.captured(1).toInt(), gap.captured(2).toInt(), gap.captured(3).toInt(), gap.captured(4).toInt());
}

// Without the privilege of a priority (a monitor installed without
// CAP_SYS_NICE, its limits for real-time priority and nice values at 0), the
// IO thread and the sentinel run at normal priority: the longer bound and
// stand-still limit are in force, and the monitor says so at its start and
// at its end.
TEST_F(MonitorSentinel, AtNormalPriorityTheLongerBoundIsInForce)
{
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (prlimit.isEmpty() || setpriv.isEmpty())
        GTEST_SKIP() << "prlimit or setpriv missing: the monitor cannot be started without the privilege of a priority";
    ASSERT_TRUE(startAtRest(prlimit, {QStringLiteral("--rtprio=0"), QStringLiteral("--nice=0"), setpriv,
                                      QStringLiteral("--bounding-set"), QStringLiteral("-sys_nice"), QStringLiteral("--"),
                                      QStringLiteral(MONITOR_PROGRAM)}))
        << logText().right(3000).toStdString();
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("it runs at normal priority, so the sentinel's bound in force is %1 ms")
                                 .arg(SentinelLink::kNormalBoundMs)))
        << log.right(3000).toStdString();
    // The sentinel says so once it watches: a loaded machine may start it
    // after the monitor's own line.
    EXPECT_TRUE(waitForLog(QStringLiteral("watches the monitor (pid %1) at normal priority").arg(monitorPid()), child,
                           kStartWaitMs))
        << logText().right(3000).toStdString();
    endMonitor(SIGTERM);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("(bound %1 ms), between a sentinel's beats").arg(SentinelLink::kNormalBoundMs)))
        << logText().right(3000).toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("(stand-still limit %1 ms)").arg(SentinelLink::kNormalStillMs)))
        << logText().right(3000).toStdString();
}

// The sentinel's program is run from the descriptor the monitor opened at
// its start: its file removed afterwards (an update that moves the
// installation, a damaged disk) changes nothing. A program in its place
// from the start that cannot watch, or answers and ends at once: the keeper
// says so in the log once and tries on at its pace. The monitor runs from a
// folder of its own here.
class SentinelStartFails : public MonitorSentinel {
protected:
    QString binFolder()
    {
        const QString bin = dir.file(QStringLiteral("bin"));
        QDir().mkpath(bin);
        return bin;
    }
    bool placeProgram(const QString& from, const QString& name)
    {
        const QString to = binFolder() + QLatin1Char('/') + name;
        QFile::remove(to);
        return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString sentinelPath() { return binFolder() + QStringLiteral("/clamp-sentinel"); }
    QString monitorPath() { return binFolder() + QStringLiteral("/mouldmon"); }
    bool placeBoth()
    {
        return placeProgram(QStringLiteral(MONITOR_PROGRAM), QStringLiteral("mouldmon"))
            && placeProgram(QFileInfo(QStringLiteral(MONITOR_PROGRAM)).dir().filePath(QStringLiteral("clamp-sentinel")),
                            QStringLiteral("clamp-sentinel"));
    }
};

TEST_F(SentinelStartFails, ProgramFileRemovedStillGivesNewSentinels)
{
    ASSERT_TRUE(placeBoth());
    ASSERT_TRUE(startAtRest(monitorPath())) << logText().right(3000).toStdString();
    const QVector<pid_t> first = sentinelPids();
    ASSERT_EQ(first.size(), 1) << logText().right(3000).toStdString();
    ASSERT_TRUE(QFile::remove(sentinelPath()));
    ::kill(first[0], SIGKILL);
    ASSERT_TRUE(waitForLog(QStringLiteral("watches the monitor again, after"), child, kStartWaitMs))
        << "no new sentinel once its file is gone\n" << logText().right(3000).toStdString();
    EXPECT_FALSE(logText().contains(QLatin1String("sentinel: none watches the monitor")));
    const int badBytes = board.badHostBytes();
    EXPECT_EQ(board.outputs() & kClamp, 0) << "the clamp interlock on before the monitor was killed\n"
                                           << logText().right(3000).toStdString();
    endMonitor(SIGKILL);
    expectClampOnAfterDeath(badBytes);
}

// A program in the sentinel's place, and the keeper's one line about it.
struct StandIn {
    const char* name;
    const char* script; // "%1": the file it notes each start in
    const char* line;   // logged once for the whole outage
};

class SentinelStandIn : public SentinelStartFails, public ::testing::WithParamInterface<StandIn> {
};

void PrintTo(const StandIn& standIn, std::ostream* out) { *out << standIn.name; }

TEST_P(SentinelStandIn, IsStartedAtTheKeepersPaceAndLoggedOnce)
{
    ASSERT_TRUE(placeProgram(QStringLiteral(MONITOR_PROGRAM), QStringLiteral("mouldmon")));
    const QString starts = dir.file(QStringLiteral("starts"));
    QFile standIn(sentinelPath());
    ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
    standIn.write(QString::fromLatin1(GetParam().script).arg(starts).toUtf8());
    standIn.close();
    ASSERT_TRUE(QFile::setPermissions(sentinelPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    startChild(child, monitorPath(), QStringList());
    ASSERT_TRUE(child.waitForStarted(kEndWaitMs));
    ASSERT_TRUE(waitForLog(QStringLiteral("start-up: ready"), child, kStartWaitMs)) << logText().right(3000).toStdString();
    const auto startsSoFar = [&] {
        QFile f(starts);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    };
    QElapsedTimer watched;
    watched.start();
    const int before = startsSoFar();
    while (startsSoFar() < before + 8 && watched.elapsed() < kStartWaitMs)
        QThread::msleep(20);
    const qint64 ms = watched.elapsed();
    const int made = startsSoFar() - before;
    ASSERT_GE(made, 8) << "the keeper stopped trying\n" << logText().right(3000).toStdString();
    // At most one start per pause of the keeper.
    EXPECT_LE(made, int(ms / SentinelLink::kRetryMs) + 2) << made << " starts in " << ms << " ms";
    // The first lines come before the log files are set up: on standard
    // error only; from then on errors go to both.
    child.waitForReadyRead(100);
    output += QString::fromLocal8Bit(child.readAll());
    const QString log = logText();
    const auto lines = [&](const QString& part) { return std::max(log.count(part), output.count(part)); };
    EXPECT_EQ(lines(QLatin1String(GetParam().line)), 1) << log.right(3000).toStdString() << output.right(3000).toStdString();
    EXPECT_LE(lines(QStringLiteral("sentinel: ")), 2) << "a line for every start\n" << log.right(3000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SentinelStandIn,
    ::testing::Values(
        // Ends before it says that it watches.
        StandIn{"CannotWatch", "#!/bin/sh\necho x >> '%1'\nexit 1\n", "ended before it watched (exit status 1)); tried again every"},
        // Answers the handshake on its socket (descriptor 3) and ends.
        StandIn{"EndsAtOnce", "#!/bin/sh\nprintf U >&3\necho x >> '%1'\nexit 0\n", "while the monitor runs; a new one is started"}),
    [](const ::testing::TestParamInfo<StandIn>& info) { return std::string(info.param.name); });

// The monitor's standard error is a pipe that nobody reads (a paused pager,
// a stalled journal), filled up once the monitor is at rest: no thread of
// the monitor, nor its sentinel, may wait on it. What the monitor logged is
// read from its log file.
class MonitorBlockedStderr : public MonitorSentinel {
protected:
    // Far beyond what each step needs (a new sentinel comes within a
    // second): a monitor held up on its standard error never gets there.
    static constexpr int kHeldUpMs = kEndWaitMs;

    void SetUp() override
    {
        MonitorSentinel::SetUp();
        ASSERT_EQ(::pipe2(stderr_, O_CLOEXEC), 0);
        child.stderrFd = stderr_[1];
    }
    void TearDown() override
    {
        MonitorSentinel::TearDown();
        ::close(stderr_[0]);
        ::close(stderr_[1]);
    }
    void blockStderr()
    {
        const int flags = ::fcntl(stderr_[1], F_GETFL);
        ::fcntl(stderr_[1], F_SETFL, flags | O_NONBLOCK);
        const char filler[] = "filler\n";
        while (::write(stderr_[1], filler, sizeof(filler) - 1) > 0) {
        }
        ::fcntl(stderr_[1], F_SETFL, flags);
    }
    // Words the board took in after `sinceNs` with the clamp interlock on.
    int clampWordsSince(int64_t sinceNs) const
    {
        int n = 0;
        for (const BoardEmulator::Command1& c : board.command1History())
            n += c.atNs > sinceNs && (c.value & kClamp) != 0 ? 1 : 0;
        return n;
    }

    int stderr_[2] = {-1, -1};
};

// A standard error full before the monitor starts: the start's first lines
// wait for nobody.
TEST_F(MonitorBlockedStderr, AStartWithAFullStandardErrorGoesOn)
{
    blockStderr();
    ASSERT_TRUE(startAtRest()) << "the start stands still on its standard error\n" << logText().right(3000).toStdString();
    EXPECT_EQ(sentinelPids().size(), 1) << logText().right(3000).toStdString();
}

TEST_F(MonitorBlockedStderr, KilledSentinelIsReplacedThenTheNewOneWatches)
{
    ASSERT_TRUE(startAtRest()) << logText().right(3000).toStdString();
    const QVector<pid_t> first = sentinelPids();
    ASSERT_EQ(first.size(), 1) << logText().right(3000).toStdString();
    blockStderr();
    ::kill(first[0], SIGKILL);
    ASSERT_TRUE(waitForLog(QStringLiteral("watches the monitor again, after"), child, kHeldUpMs))
        << "no new sentinel with standard error blocked\n" << logText().right(3000).toStdString();
    const QRegularExpressionMatch outage =
        QRegularExpression(QStringLiteral("watches the monitor again, after (\\d+) ms without one")).match(logText());
    std::printf("standard error blocked: a new sentinel %d ms after the old one was killed\n", outage.captured(1).toInt());
    const QVector<pid_t> pids = sentinelPids();
    ASSERT_EQ(pids.size(), 2);
    // The new one's standard error is the monitor's original one, not the
    // monitor's pipe to it (nobody reads that once the monitor is gone).
    EXPECT_EQ(openFile(QStringLiteral("/proc/%1/fd/2").arg(pids[1])),
              openFile(QStringLiteral("/proc/self/fd/%1").arg(stderr_[1])));

    const int badBytes = board.badHostBytes();
    EXPECT_EQ(board.outputs() & kClamp, 0) << "the clamp interlock on before the monitor was killed\n"
                                           << logText().right(3000).toStdString();
    endMonitor(SIGKILL);
    expectClampOnAfterDeath(badBytes);
}

// A stop past the sentinel's bound while the mould opens: the sentinel's
// trip puts the clamp on, the IO thread polls on once the monitor runs
// again, and the sentinel that tripped (and logged it) still watches: it is
// not taken for one that stands still, and it writes the safe word when the
// monitor is killed.
TEST_F(MonitorBlockedStderr, StopWhileTheMouldOpensThenPollsGoOnAndTheSentinelWatches)
{
    sentinelTripsExpected = true;
    ASSERT_TRUE(startAtRest()) << logText().right(3000).toStdString();
    ASSERT_EQ(sentinelPids().size(), 1) << logText().right(3000).toStdString();
    blockStderr();
    ::kill(monitorPid(), SIGSTOP);
    ASSERT_TRUE(waitState(monitorPid(), 'T', kEndWaitMs)) << "the monitor did not stop";
    board.setInput(0, true);
    const int ms = board.waitOutputs(kClamp, kClamp, kHeldUpMs);
    ASSERT_GE(ms, 0) << "clamp interlock off with the monitor stopped: 0x" << std::hex << board.outputs();
    ::kill(monitorPid(), SIGCONT);
    std::printf("standard error blocked: clamp on %d ms after the mould opened (the monitor stopped)\n", ms);

    ASSERT_TRUE(waitForLog(QStringLiteral("sentinel trip taken"), child, kHeldUpMs)) << logText().right(3000).toStdString();
    const int polls = board.commandCount(2);
    EXPECT_TRUE(board.waitCommandCount(2, polls + 50, kHeldUpMs))
        << "the IO thread stands still after the stop: " << board.commandCount(2) - polls << " polls";
    EXPECT_EQ(board.outputs() & kClamp, kClamp);

    // The sentinel that tripped watches yet, well past the keeper's limit
    // for one that stands still (counted in the IO thread's polls, which
    // come at most once a poll interval).
    const pid_t watcher = sentinelPids().value(0);
    board.waitCommandCount(2, board.commandCount(2) + 2 * SentinelLink::kNormalStillMs / IOThread::kPollIntervalMs, kHeldUpMs);
    EXPECT_FALSE(logText().contains(QStringLiteral("sentinel: pid %1 stood still").arg(watcher)))
        << logText().right(3000).toStdString();
    EXPECT_EQ(sentinelPids().size(), 1);
    EXPECT_NE(processState(watcher), '?');
    const int64_t killedNs = BoardEmulator::nowNs();
    endMonitor(SIGKILL);
    ASSERT_TRUE(waitState(watcher, '?', kHeldUpMs)) << "the sentinel did not end after the monitor";
    EXPECT_GT(clampWordsSince(killedNs), 0) << "no safe word after the monitor was killed";
    board.setInput(0, false);
}

} // namespace

