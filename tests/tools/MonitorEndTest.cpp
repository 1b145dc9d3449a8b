// The monitor's end on every way out, start after start, in a demo
// installation with the IO board emulator on a pseudo-terminal: the real
// program ended by SIGTERM and SIGINT at rest (its event loop ends), on
// cameras of the makers' SDKs too (their grab threads), and the monitor's own
// start ended by its event loop, by the settings screen's Exit and by SIGTERM
// inside a nested event loop; and the real program ended by a signal during
// its start, held at a named point (MOULDMON_START_HOLD) until the signal
// comes: right after its first instruction, and between the IO board's port
// opening and the IO thread's start, on a board whose clamp interlock is off
// beforehand. Every end has status 0 (under the sanitizers: without a
// report), its orderly end leaves no thread of the program running, and the
// board's last word is the safe word, the clamp interlock on (a program
// ended before it opened the port sends nothing). MOULDMON_END_ROUNDS sets
// the starts of each case (default 2). And the crash: the real program at
// rest, its clamp interlock released by the start's mould check, killed by
// a signal that ends a process (SIGSEGV, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS,
// SIGXCPU, SIGXFSZ, SIGUSR1, SIGALRM, SIGPWR, SIGVTALRM) or by a stack
// overflow on its main thread, its IO thread or a worker thread, leaves the
// board with the clamp interlock on and no torn frame, and no word with the
// clamp interlock off after the crash's first frame, also with the crash
// held between taking the port and writing its frame while the IO thread
// polls on; an overflow of a thread with a 64 KiB stack, in frames of any
// size up to a megabyte, faults in that thread's own guard; the signals it
// ignores (SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU) leave it running and driving
// the board. And the restart into a stored product alarm keeps the alarm's
// outputs on at the board from the first word on.

#include "app/MonitorShutdown.h"
#include "tests/tools/MonitorOnBoard.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

enum class Program { Monitor, OwnStart };

struct EndCase {
    const char* name;
    Program program;
    const char* how;           // the own start's end (argument 2)
    int signal;                // sent once `ready` is in the log; 0: none
    const char* ready;         // log line that the monitor is where the case ends it
    const char* cameras;       // camera layout ("" the simulated camera)
    const char* hold = nullptr; // the start held at this point until the signal
    bool opensPort = true;      // the program gets as far as the IO board's port
};

std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }

int rounds()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("MOULDMON_END_ROUNDS", &ok);
    return ok && n > 0 ? n : 2;
}

class MonitorEnd : public ::testing::TestWithParam<EndCase>, protected MonitorOnBoard {
protected:
    void SetUp() override { prepare(QString::fromLatin1(GetParam().cameras)); }
    void TearDown() override { board.stop(); }

    // One start and end; failures are reported with the round's number.
    void runOnce(int round)
    {
        const EndCase& c = GetParam();
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round reads only its own log and the board's words from now on.
        QDir(dir.file(QStringLiteral("cnt_net/workspace/log"))).removeRecursively();
        const int64_t startNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();

        QProcess child;
        if (c.program == Program::Monitor)
            startChild(child, QStringLiteral(MONITOR_PROGRAM), QStringList(), c.hold);
        else
            startChild(child, QStringLiteral(MONITOR_START_CHILD), {QStringLiteral("1000"), QLatin1String(c.how)}, c.hold);
        ASSERT_TRUE(child.waitForStarted(kEndWaitMs));

        // Ready; the program at rest is signalled once its IO thread polls
        // the board (its requests for values arrive), a held start where it
        // is held.
        output.clear();
        const int requests = board.commandCount(3);
        bool ready = false;
        if (c.hold)
            ready = waitForOutput(QLatin1String(c.ready), child, kStartWaitMs);
        else
            ready = waitForLog(QLatin1String(c.ready), child, kStartWaitMs)
                    && (c.program != Program::Monitor || board.waitCommandCount(3, requests + 1, kStartWaitMs));
        // The port's first word is the safe word: the clamp interlock is on
        // before the IO thread exists.
        if (ready && c.hold && c.opensPort) {
            EXPECT_GE(board.waitOutputs(kClamp, kClamp, kEndWaitMs), 0)
                << "clamp interlock off at the board once the port is open: 0x" << std::hex << board.outputs();
        }
        if (ready && c.signal != 0)
            ::kill(pid_t(child.processId()), c.signal);
        const bool ended = child.waitForFinished(kEndWaitMs);
        if (!ended) {
            child.kill();
            child.waitForFinished(kEndWaitMs);
        }
        output += QString::fromLocal8Bit(child.readAll());
        const QString log = logText();
        ASSERT_TRUE(ready) << "never reached: " << c.ready << ", board 0x" << std::hex << board.outputs() << std::dec
                           << " (ended: " << ended << ", status "
                           << child.exitStatus() << ", code " << child.exitCode() << ")\n"
                           << output.right(3000).toStdString() << "\n" << log.right(3000).toStdString();
        ASSERT_TRUE(ended) << "did not end\n" << log.right(3000).toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.right(6000).toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.right(6000).toStdString();

        // The orderly end ran and left none of the program's threads.
        const QRegularExpressionMatch left =
            QRegularExpression(QStringLiteral("shutdown: done, \\d+ threads left: ([^\\n]*)")).match(log);
        ASSERT_TRUE(left.hasMatch()) << log.right(3000).toStdString();
        for (const QString& name : left.captured(1).split(QStringLiteral(", ")))
            EXPECT_FALSE(MonitorShutdown::ownThreadNames().contains(name)) << "still running: " << name.toStdString();
        if (c.hold)
            EXPECT_TRUE(log.contains(QLatin1String("end signal during start-up: ending"))) << log.right(3000).toStdString();
        if (!c.opensPort) {
            EXPECT_TRUE(board.command1History().empty()) << "a word before the port was opened";
            return;
        }

        // The board's last word is the safe word: the clamp interlock on, and
        // the one the program logged.
        EXPECT_GE(board.waitOutputs(kClamp, kClamp, kEndWaitMs), 0)
            << "clamp interlock off at the board: 0x" << std::hex << board.outputs();
        const std::vector<BoardEmulator::Command1> words = board.command1History();
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words.back().value & kClamp, kClamp) << "last word 0x" << std::hex << words.back().value;
        const QRegularExpressionMatch safe =
            QRegularExpression(QStringLiteral("safe word 0x([0-9a-f]+) sent as the last word")).match(log);
        ASSERT_TRUE(safe.hasMatch()) << log.right(3000).toStdString();
        const int safeWord = safe.captured(1).toInt(nullptr, 16);
        EXPECT_GE(board.waitCommand1(safeWord, startNs, kEndWaitMs), 0) << "the board never got the safe word";
        EXPECT_EQ(board.command1History().back().value, safeWord);
        EXPECT_EQ(board.outputs(), safeWord);
    }
};

// The real program at rest, once the start's own mould check has released
// the clamp interlock, is sent a signal: one that ends a process (from
// outside), or SIGURG to one of its threads, which a library loaded into it
// (OverflowOnSignal.c) turns into an unbounded recursion on that thread's
// stack. It dies of the signal (of SIGSEGV at the overflow), and the board's
// clamp interlock is on after the process died, the last word had it on and
// no frame was torn. A signal the program ignores leaves it running, and the
// board keeps what the program wants: a mould opening puts the clamp
// interlock on and the passed check releases it again, and SIGTERM then ends
// it in order.
struct CrashCase {
    const char* name;
    int signal;
    const char* thread; // sent to the thread of this name ("" the main thread); nullptr: to the process
    int diesOf;         // 0: the program runs on
    // The library loaded starts a thread with a stack of this many bytes,
    // "overflow-thread" (nullptr: none); the recursion's frames have
    // `frame` bytes (nullptr: a page). Its overflow must fault in the guard
    // right below its stack.
    const char* threadStack = nullptr;
    const char* frame = nullptr;
    // The crash held this long between taking the port and writing its
    // frame (MOULDMON_CRASH_HOLD_MS; 0: not held).
    int holdMs = 0;
    // A second signal to the same thread once the crash holds the port (the
    // owner's descriptor is /dev/null): a fault within the crash (0: none).
    // The crash's frame still comes from the program, before it ends: the
    // board gets it and then the sentinel's.
    int secondSignal = 0;
};

// The overflow of a 64 KiB stack in frames of each size: of a page, of a
// page and a little more (which skips one page as often as not), of several
// pages, and larger than the whole stack.
CrashCase overflowOfA64KiBStack(const char* name, const char* frame)
{
    return CrashCase{name, SIGURG, "overflow-thread", SIGSEGV, "65536", frame};
}

// The guard right below the stack of thread `tid` of `pid` (its lowest and
// its end address), the thread waiting in a system call; false when it is
// not found.
bool guardBelowStack(qint64 pid, pid_t tid, quint64* low, quint64* end)
{
    QFile syscall(QStringLiteral("/proc/%1/task/%2/syscall").arg(pid).arg(tid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    // "number six-arguments stack-pointer program-counter"
    const QStringList fields = QString::fromLatin1(syscall.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 9)
        return false;
    bool ok = false;
    const quint64 sp = fields[7].mid(2).toULongLong(&ok, 16);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!ok || !maps.open(QIODevice::ReadOnly))
        return false;
    QVector<std::pair<quint64, quint64>> areas; // ascending
    QVector<bool> accessible;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 2)
            continue;
        const QList<QByteArray> range = parts[0].split('-');
        areas.push_back({range[0].toULongLong(nullptr, 16), range[1].toULongLong(nullptr, 16)});
        accessible.push_back(parts[1] != "---p");
    }
    for (int i = 1; i < areas.size(); ++i) {
        if (sp >= areas[i].first && sp < areas[i].second) {
            if (accessible[i - 1] || areas[i - 1].second != areas[i].first)
                return false;
            *low = areas[i - 1].first;
            *end = areas[i - 1].second;
            return true;
        }
    }
    return false;
}

std::ostream& operator<<(std::ostream& os, const CrashCase& c) { return os << c.name; }

// What the descriptors of `pid` open, by number.
QMap<int, QString> openFiles(qint64 pid)
{
    QMap<int, QString> files;
    const QString dir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(dir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        files.insert(fd.toInt(), QFile::symLinkTarget(dir + QLatin1Char('/') + fd));
    return files;
}

// The descriptors of `pid` on a pseudo-terminal: its serial port.
QVector<int> portDescriptors(qint64 pid)
{
    QVector<int> port;
    const QMap<int, QString> files = openFiles(pid);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.value().startsWith(QLatin1String("/dev/pts/")))
            port << it.key();
    }
    return port;
}

// Once one of `port` opens /dev/null: the crash has taken the port (it
// stays so until the process ends; false when it ended first).
bool waitPortCutOff(qint64 pid, const QVector<int>& port, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        const QMap<int, QString> files = openFiles(pid);
        if (files.isEmpty())
            return false; // gone
        for (int fd : port) {
            if (files.value(fd) == QLatin1String("/dev/null"))
                return true;
        }
        QThread::usleep(200);
    }
    return false;
}

// The thread of `pid` named `name` ("": the main thread); -1 when none is.
pid_t threadNamed(qint64 pid, const QString& name)
{
    if (name.isEmpty())
        return pid_t(pid);
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(comm.readAll()).trimmed() == name)
            return pid_t(task.toLong());
    }
    return -1;
}

class MonitorCrash : public ::testing::TestWithParam<CrashCase>, protected MonitorOnBoard {
protected:
    void SetUp() override
    {
        prepare(QString());
        // The start's check passes.
        train();
        // glog's crash report behind the safe word logs each piece through
        // the logging's failure writer, which allocates: under
        // ThreadSanitizer that is a report of its own in a process about to
        // die, not what these cases look at.
        tsanOptions = QStringLiteral("report_signal_unsafe=0");
        // No core file of the crash in the installation.
        forbidCoreFiles();
    }
    void TearDown() override
    {
        allowCoreFiles();
        board.stop();
    }

    // The board's clamp interlock at `clamp`, while the program runs.
    bool waitOutputsWhileRunning(int clamp, QProcess& child)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kStartWaitMs && child.state() != QProcess::NotRunning) {
            if (board.waitOutputs(kClamp, clamp, 100) >= 0)
                return true;
            child.waitForFinished(0);
        }
        return false;
    }
};

} // namespace

TEST_P(MonitorEnd, EndsWithStatusZeroNoThreadLeftAndTheSafeWordLast)
{
    for (int round = 1; round <= rounds(); ++round) {
        runOnce(round);
        if (HasFatalFailure() || HasNonfatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MonitorEnd,
    ::testing::Values(
        EndCase{"SigtermAtRest", Program::Monitor, "", SIGTERM, "start-up: ready", ""},
        EndCase{"SigintAtRest", Program::Monitor, "", SIGINT, "start-up: ready", ""},
        EndCase{"SigtermOnSdkCameras", Program::Monitor, "", SIGTERM, "start-up: ready", "mindvision,hikvision"},
        EndCase{"EventLoopEnds", Program::OwnStart, "quit", 0, "ending the monitor: quit", ""},
        EndCase{"SettingsScreenExit", Program::OwnStart, "settings-exit", 0, "ending the monitor: settings-exit", ""},
        EndCase{"SigtermInNestedLoop", Program::OwnStart, "nested", SIGTERM, "a nested loop runs", ""},
        EndCase{"SigtermBetweenPortOpenAndIoThread", Program::Monitor, "", SIGTERM, "start held at port-open", "", "port-open"},
        EndCase{"SighupBetweenPortOpenAndIoThread", Program::Monitor, "", SIGHUP, "start held at port-open", "", "port-open"},
        EndCase{"SigtermAtTheFirstInstruction", Program::Monitor, "", SIGTERM, "start held at main", "", "main", false},
        EndCase{"SigintAtTheFirstInstruction", Program::Monitor, "", SIGINT, "start held at main", "", "main", false},
        EndCase{"SighupAtTheFirstInstruction", Program::Monitor, "", SIGHUP, "start held at main", "", "main", false}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_P(MonitorCrash, ClampInterlockOnAfterTheProcessDiedOrItRunsOn)
{
    const CrashCase& c = GetParam();
    if (c.thread)
        preload = QStringLiteral(OVERFLOW_PRELOAD);
    if (c.threadStack)
        environment.insert(QStringLiteral("MOULDMON_OVERFLOW_THREAD_STACK"), QLatin1String(c.threadStack));
    if (c.frame)
        environment.insert(QStringLiteral("MOULDMON_OVERFLOW_FRAME"), QLatin1String(c.frame));
    if (c.holdMs > 0)
        environment.insert(QStringLiteral("MOULDMON_CRASH_HOLD_MS"), QString::number(c.holdMs));
    QProcess child;
    startChild(child, QStringLiteral(MONITOR_PROGRAM), QStringList());
    ASSERT_TRUE(child.waitForStarted(kEndWaitMs));
    const int requests = board.commandCount(3);
    const bool ready = waitForLog(QStringLiteral("start-up: ready"), child, kStartWaitMs)
        && board.waitCommandCount(3, requests + 1, kStartWaitMs);
    // At rest: the start's mould check passed on the demo's empty mould and
    // released the clamp interlock.
    const bool released = ready && board.waitOutputs(kClamp, 0, kStartWaitMs) >= 0;
    const pid_t pid = pid_t(child.processId());
    const pid_t thread = released && c.thread ? threadNamed(pid, QLatin1String(c.thread)) : -1;
    quint64 guardLow = 0;
    quint64 guardEnd = 0;
    const bool guardFound = c.threadStack && thread > 0 && guardBelowStack(pid, thread, &guardLow, &guardEnd);
    bool sent = false;
    const QVector<int> port = portDescriptors(pid);
    const int64_t signalledNs = BoardEmulator::nowNs();
    if (released)
        sent = (c.thread ? ::syscall(SYS_tgkill, pid, thread, c.signal) : ::kill(pid, c.signal)) == 0;
    bool secondSent = false;
    if (sent && c.secondSignal != 0 && waitPortCutOff(pid, port, kEndWaitMs))
        secondSent = ::syscall(SYS_tgkill, pid, thread, c.secondSignal) == 0;
    bool opened = false;
    bool checked = false;
    if (sent && c.diesOf == 0) {
        // The mould opens and closes again: the program puts the clamp
        // interlock on and its check on the empty mould releases it.
        board.setInput(0, true);
        opened = waitOutputsWhileRunning(kClamp, child);
        board.setInput(0, false);
        checked = opened && waitOutputsWhileRunning(0, child);
        ::kill(pid, SIGTERM);
    }
    const bool ended = child.waitForFinished(kEndWaitMs);
    if (!ended) {
        child.kill();
        child.waitForFinished(kEndWaitMs);
    }
    output += QString::fromLocal8Bit(child.readAll());
    ASSERT_TRUE(released) << "the clamp interlock was never released at rest: board 0x" << std::hex << board.outputs()
                          << std::dec << "\n" << logText().right(3000).toStdString();
    ASSERT_TRUE(sent) << "no thread named " << (c.thread ? c.thread : "") << " to send the signal to";
    if (c.secondSignal != 0)
        ASSERT_TRUE(secondSent) << "the crash never took the port (" << port.size() << " descriptor(s) on it)";
    ASSERT_TRUE(ended) << "did not end";
    if (c.diesOf != 0) {
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << output.right(3000).toStdString();
        EXPECT_EQ(child.exitCode(), c.diesOf) << "died of another signal";
        // The overflow was taken by the program's handlers (not by the
        // kernel, which ends a process whose fault cannot be handled at
        // once): glog's report behind the crash write is in the log.
        const QString log = logText();
        if (c.thread && c.secondSignal == 0)
            EXPECT_TRUE(log.contains(QLatin1String("*** SIGSEGV"))) << log.right(3000).toStdString();
        if (c.threadStack) {
            // It faulted in its own guard, not past it in other memory.
            ASSERT_TRUE(guardFound) << "no guard right below the thread's stack";
            const QRegularExpressionMatch fault =
                QRegularExpression(QStringLiteral("\\*\\*\\* SIGSEGV \\(@0x([0-9a-f]+)\\)")).match(log);
            ASSERT_TRUE(fault.hasMatch()) << log.right(3000).toStdString();
            const quint64 at = fault.captured(1).toULongLong(nullptr, 16);
            EXPECT_TRUE(at >= guardLow && at < guardEnd)
                << std::hex << "the overflow faulted at 0x" << at << ", not in its guard 0x" << guardLow << "-0x" << guardEnd
                << " (" << std::dec << (guardEnd - guardLow) / 1024 << " KiB)";
        }
    } else {
        EXPECT_TRUE(opened) << "the program did not act on the mould's opening";
        EXPECT_TRUE(checked) << "the program's check did not release the clamp interlock";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.right(3000).toStdString();
        EXPECT_EQ(child.exitCode(), 0);
    }

    // The process is gone: what the board has now stays.
    EXPECT_GE(board.waitOutputs(kClamp, kClamp, kEndWaitMs), 0)
        << "clamp interlock off at the board after the process ended: 0x" << std::hex << board.outputs();
    const std::vector<BoardEmulator::Command1> words = board.command1History();
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back().value & kClamp, kClamp) << "last word 0x" << std::hex << words.back().value;
    EXPECT_EQ(board.outputs() & kClamp, kClamp);
    EXPECT_EQ(board.badHostBytes(), 0) << "a torn frame";
    if (c.diesOf == 0)
        return;
    // The crash's frame is the last word: from the first word with the
    // clamp interlock on after the signal, none has it off.
    const auto firstOn = std::find_if(words.begin(), words.end(), [&](const BoardEmulator::Command1& w) {
        return w.atNs > signalledNs && (w.value & kClamp) != 0;
    });
    ASSERT_NE(firstOn, words.end()) << "no word with the clamp interlock on after the signal";
    for (auto w = firstOn; w != words.end(); ++w)
        EXPECT_EQ(w->value & kClamp, kClamp) << "a word with the clamp interlock off after the crash's frame, "
                                             << (w->atNs - firstOn->atNs) / 1000000 << " ms after it: 0x" << std::hex
                                             << w->value;
    // The crash was held where the test holds it.
    if (c.holdMs > 0)
        EXPECT_GE(firstOn->atNs - signalledNs, int64_t(c.holdMs) * 1000000) << "the crash was not held";
    // The fault within the crash did not wait for the crash beneath it: the
    // program wrote the frame before it ended, and the sentinel writes its
    // own after the end (one word alone: the sentinel's).
    if (c.secondSignal != 0) {
        const int64_t firstOnNs = firstOn->atNs;
        const auto framesSinceFirst = [&] {
            const std::vector<BoardEmulator::Command1> all = board.command1History();
            return std::count_if(all.begin(), all.end(), [&](const BoardEmulator::Command1& w) { return w.atNs >= firstOnNs; });
        };
        QElapsedTimer t;
        t.start();
        while (framesSinceFirst() < 2 && t.elapsed() < kEndWaitMs)
            QThread::msleep(10);
        EXPECT_GE(framesSinceFirst(), 2) << "one frame alone, the sentinel's: the program wrote none before it ended";
    }
}

// The real program restarts into a stored product alarm: from the port's
// first word to its last (an end signal once it is at rest) the board keeps
// the alarm's outputs, the clamp interlock, the ejector hold and the alarm,
// whether the alarm was stored with its outputs or by an earlier version
// without them.
class MonitorRestart : public ::testing::TestWithParam<const char*>, protected MonitorOnBoard {
protected:
    void SetUp() override
    {
        prepare(QString());
        train(); // with the demo's parameters: every output plain
    }
    void TearDown() override { board.stop(); }
};

TEST_P(MonitorRestart, StoredProductAlarmKeepsItsOutputsFromTheFirstWord)
{
    // Outputs 0, 1 and 2 on (the demo's outputs are plain).
    constexpr int kAlarmOutputs = 0x007;
    constexpr int kAlarmOn = 0x007;
    ASSERT_TRUE(dir.write(QStringLiteral("alarmstate.json"), QByteArray(GetParam())));
    QProcess child;
    startChild(child, QStringLiteral(MONITOR_PROGRAM), QStringList());
    ASSERT_TRUE(child.waitForStarted(kEndWaitMs));
    const int requests = board.commandCount(3);
    const bool ready = waitForLog(QStringLiteral("start-up: ready"), child, kStartWaitMs)
        && board.waitCommandCount(3, requests + 1, kStartWaitMs);
    if (ready) {
        EXPECT_GE(board.waitOutputs(kAlarmOutputs, kAlarmOn, kEndWaitMs), 0) << "0x" << std::hex << board.outputs();
        ::kill(pid_t(child.processId()), SIGTERM);
    }
    const bool ended = child.waitForFinished(kEndWaitMs);
    if (!ended) {
        child.kill();
        child.waitForFinished(kEndWaitMs);
    }
    const QString log = logText();
    ASSERT_TRUE(ready) << log.right(3000).toStdString();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(log.contains(QLatin1String("the monitor starts in the alarm of detection 1"))) << log.right(3000).toStdString();
    const std::vector<BoardEmulator::Command1> words = board.command1History();
    ASSERT_FALSE(words.empty());
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i].value & kAlarmOutputs, kAlarmOn) << "word " << i << ": 0x" << std::hex << words[i].value;
}

INSTANTIATE_TEST_SUITE_P(
    Stored, MonitorRestart,
    ::testing::Values(R"({"alarm": true, "detect": 0, "cameras": [0], "outputs": [0, 1, 2], "since": "2026-03-14T09:30:00"})",
                      R"({"alarm": true, "detect": 0, "cameras": [0], "since": "2026-03-14T09:30:00"})"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return std::string(info.index == 0 ? "WithItsOutputs" : "ByAnEarlierVersion");
    });

INSTANTIATE_TEST_SUITE_P(
    Signals, MonitorCrash,
    ::testing::Values(CrashCase{"Sigsegv", SIGSEGV, nullptr, SIGSEGV}, CrashCase{"Sigabrt", SIGABRT, nullptr, SIGABRT},
                      CrashCase{"OverflowOnTheMainThread", SIGURG, "", SIGSEGV},
                      CrashCase{"OverflowOnTheIoThread", SIGURG, "IOThread", SIGSEGV},
                      CrashCase{"OverflowOnAWorkerThread", SIGURG, "SaveFialImageTh", SIGSEGV},
                      // The port is the crash's before its frame: held between
                      // the two while the IO thread polls on.
                      CrashCase{"HeldCrashOnTheMainThread", SIGURG, "", SIGSEGV, nullptr, nullptr, 400},
                      CrashCase{"HeldCrashOnAWorkerThread", SIGURG, "SaveFialImageTh", SIGSEGV, nullptr, nullptr, 400},
                      CrashCase{"SecondFaultWithinAHeldCrash", SIGURG, "", SIGUSR2, nullptr, nullptr, 400, SIGUSR2},
                      overflowOfA64KiBStack("OverflowOnA64KiBThread", nullptr),
                      overflowOfA64KiBStack("OverflowOnA64KiBThreadFrames4100", "4100"),
                      overflowOfA64KiBStack("OverflowOnA64KiBThreadFrames4200", "4200"),
                      overflowOfA64KiBStack("OverflowOnA64KiBThreadFrames5000", "5000"),
                      overflowOfA64KiBStack("OverflowOnA64KiBThreadFrames8KiB", "8192"),
                      overflowOfA64KiBStack("OverflowOnA64KiBThreadFrames12000", "12000"),
                      overflowOfA64KiBStack("OverflowOnA64KiBThreadFrames40000", "40000"),
                      overflowOfA64KiBStack("OverflowOnA64KiBThreadFrames64KiB", "65536"),
                      overflowOfA64KiBStack("OverflowOnA64KiBThreadFrames300000", "300000"),
                      overflowOfA64KiBStack("OverflowOnA64KiBThreadFrames1000000", "1000000"),
                      CrashCase{"Sigquit", SIGQUIT, nullptr, SIGQUIT}, CrashCase{"Sigtrap", SIGTRAP, nullptr, SIGTRAP},
                      CrashCase{"Sigsys", SIGSYS, nullptr, SIGSYS}, CrashCase{"Sigxcpu", SIGXCPU, nullptr, SIGXCPU},
                      CrashCase{"Sigxfsz", SIGXFSZ, nullptr, SIGXFSZ}, CrashCase{"Sigusr1", SIGUSR1, nullptr, SIGUSR1},
                      CrashCase{"Sigalrm", SIGALRM, nullptr, SIGALRM}, CrashCase{"Sigpwr", SIGPWR, nullptr, SIGPWR},
                      CrashCase{"Sigvtalrm", SIGVTALRM, nullptr, SIGVTALRM},
                      CrashCase{"SigpipeRunsOn", SIGPIPE, nullptr, 0}, CrashCase{"SigtstpRunsOn", SIGTSTP, nullptr, 0},
                      CrashCase{"SigttinRunsOn", SIGTTIN, nullptr, 0}, CrashCase{"SigttouRunsOn", SIGTTOU, nullptr, 0}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });
