// The remote-monitor link against the fake helper over loopback: the
// configuration switches, the send gate, the link's liveness, the heartbeat
// ticks, the answer dispatch, the helper's start and end by process id and
// the spacing of its restarts, and every fake mode over ten minutes of
// heartbeat ticks on the manual clock.

#include "tests/records/RemoteLinkTestSupport.h"

#include "NetCore/RateLimitedLog.h"
#include "NetCore/TcpCliReactor.h"
#include "platform/PlatformPaths.h"
#include "records/RemoteLinkState.h"
#include "startup/Globals.h"
#include "tests/support/ScopedValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Mode = FakeRemoteHelper::Mode;

// "Threads:" or "VmRSS:" (kB) of this process.
qint64 procStatus(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The lines logged while it exists (from any thread) that contain a text.
class CapturedLines {
public:
    CapturedLines()
    {
        QMutexLocker lock(&mutex());
        current() = this;
        previous_ = qInstallMessageHandler(&CapturedLines::handle);
    }
    ~CapturedLines()
    {
        qInstallMessageHandler(previous_);
        QMutexLocker lock(&mutex());
        current() = nullptr;
    }
    QStringList containing(const QString& part) const
    {
        QMutexLocker lock(&mutex());
        return lines_.filter(part);
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static CapturedLines*& current()
    {
        static CapturedLines* c = nullptr;
        return c;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&mutex());
            if (current()) {
                current()->lines_ << message;
                previous = current()->previous_;
            }
        }
        if (previous)
            previous(type, context, message);
    }
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace

// Only JSON booleans switch the link; anything else leaves it off.
TEST_F(RemoteLinkTest, ConfigurationSwitchesAreBooleansOnly)
{
    struct Case {
        const char* file;
        bool netFunc;
        bool video;
    };
    const Case cases[] = {
        {R"({"device_worknetfunc": true, "device_workvideo": true})", true, true},
        {R"({"device_worknetfunc": "true", "device_workvideo": "true"})", false, false},
        {R"({"device_worknetfunc": 1, "device_workvideo": false})", false, false},
        {R"({"device_worknetfunc": true})", true, false},
        {R"({"device_worknetfunc": tru)", false, false},
        {R"({"device_worknetfunc": true, "device_worknetfunc": true})", false, false},
        {nullptr, false, false},
    };
    for (const Case& c : cases) {
        QFile::remove(dir.file(QStringLiteral("cnt_net/config.json")));
        if (c.file)
            ASSERT_TRUE(dir.write(QStringLiteral("cnt_net/config.json"), c.file));
        ZAF_NETMN link;
        EXPECT_EQ(bool(link.__WorkNetFunc), c.netFunc) << (c.file ? c.file : "no file");
        EXPECT_EQ(bool(link.__WorkVideo), c.video) << (c.file ? c.file : "no file");
        EXPECT_EQ(link.isAllowSnd() == -1, !c.netFunc);
    }
    ASSERT_TRUE(dir.write(QStringLiteral("cnt_net/config.json"), R"({"serverport": 10432, "devicename": "m1"})"));
    EXPECT_NE(ZAF_NETMN::getConfigField(QStringLiteral("serverport")).userType(), int(QMetaType::QString));
    EXPECT_EQ(ZAF_NETMN::getConfigField(QStringLiteral("devicename")), QVariant(QStringLiteral("m1")));
    EXPECT_FALSE(ZAF_NETMN::getConfigField(QStringLiteral("serveraddr")).isValid());
}

// Network function on: -2 until connected, -3 until the first answer, then 1.
TEST_F(RemoteLinkTest, GateOpensWithTheFirstHeartbeatAnswer)
{
    makeLink(Mode::Silent);
    EXPECT_EQ(link->isAllowSnd(), -1);
    link->setWorkTask(true, false);
    EXPECT_EQ(link->isAllowSnd(), -2);
    link->InitStart();
    link->__TimersndHB->stop();
    EXPECT_EQ(link->isAllowSnd(), -3) << "connected, no answer yet";
    link->sndHeartBeat();
    ASSERT_EQ(countWhen(QStringLiteral("heartbeat"), 1), 1);
    EXPECT_EQ(link->isAllowSnd(), -3) << "a silent helper opens nothing";
    helper().setMode(Mode::Healthy);
    EXPECT_TRUE(bringUp());
    EXPECT_EQ(remoteLinkStateTextId(link->isAllowSnd()), 607);
}

// The four flags take only JSON booleans of "result"; anything else
// clears them all.
TEST_F(RemoteLinkTest, HeartbeatAnswerSetsTheFourFlags)
{
    startLink();
    ASSERT_TRUE(bringUp());
    struct Case {
        const char* body;
        int gate;
        bool okImages;
        bool video;
    };
    const Case cases[] = {
        {R"({"result": {"cntserver": true, "register": true, "needokimg": true, "needvideo": true}})", 1, true, true},
        {R"({"result": {"cntserver": true, "register": 1}})", -4, false, false},
        {R"({"result": {"cntserver": "true", "register": true}})", -3, false, false},
        {R"({"result": {"cntserver": true, "register": true, "needokimg": 1}})", 1, false, false},
        {R"({"code": 0})", -3, false, false},
        {R"({"result": [true, true]})", -3, false, false},
        {"not json at all", -3, false, false},
        {R"({"result": {"cntserver": false, "register": true, "needvideo": true}})", -3, false, true},
    };
    for (const Case& c : cases) {
        link->handle_HeartBeat(QString::fromUtf8(c.body));
        EXPECT_EQ(link->isAllowSnd(), c.gate) << c.body;
        EXPECT_EQ(bool(link->needOkImage), c.okImages) << c.body;
        EXPECT_EQ(bool(link->needVideo), c.video) << c.body;
        EXPECT_EQ(remoteLinkStateTextId(link->isAllowSnd()),
                  c.gate == 1 ? 607 : c.gate == -3 ? 604 : 606) << c.body;
    }
    // The same through the helper: wrong types answered.
    helper().setMode(Mode::WrongTypes);
    link->sndHeartBeat();
    EXPECT_TRUE(waitGate(-3));
}

// The link counts as up while its last message is at most 8000 ms old.
TEST_F(RemoteLinkTest, LinkIsUpFor8000msAfterTheLastMessage)
{
    startLink();
    ASSERT_TRUE(bringUp());
    auto* reactor = qobject_cast<ZAFC::TcpCliReactor*>(link->_netcore.data());
    ASSERT_NE(reactor, nullptr);
    helper().setMode(Mode::Silent);
    const qint64 last = reactor->getActFinallyMono();
    clock->advanceMs(last + 8000 - clock->monotonicMs());
    EXPECT_TRUE(link->getSoftCnted());
    EXPECT_EQ(link->isAllowSnd(), 1);
    clock->advanceMs(1);
    EXPECT_FALSE(link->getSoftCnted());
    EXPECT_EQ(link->isAllowSnd(), -2);
    EXPECT_EQ(remoteLinkStateTextId(-2), 603);
    EXPECT_EQ(remoteLinkStateTextId(-1), 605);
}

// Heartbeats on ticks 3, 6, 9, ...; every 1200th tick restarts the link,
// helper included, even while everything is healthy.
TEST_F(RemoteLinkTest, HeartbeatEveryThirdTickAndRestartEvery1200)
{
    startLink();
    ASSERT_TRUE(bringUp());
    helper().clearMessages();
    for (int n = 1; n <= 9; ++n) {
        tick();
        EXPECT_EQ(countWhen(QStringLiteral("heartbeat"), n / 3), n / 3) << "tick " << n;
    }
    ASSERT_EQ(port->starts(), 1);
    const QStringList kill = {QStringLiteral("kill: 4001")};
    for (int n = 10; n < 1200; ++n) {
        if (n % 3 == 0)
            ASSERT_TRUE(tickAnswered()) << "tick " << n;
        else
            tick(0);
    }
    EXPECT_EQ(port->starts(), 1) << "no restart before tick 1200";
    EXPECT_EQ(link->isAllowSnd(), 1);
    tick();
    EXPECT_EQ(port->starts(), 2) << "tick 1200 restarts the helper";
    EXPECT_EQ(port->calls().filter(QStringLiteral("kill:")), kill) << "the first helper ended by its id";
    EXPECT_EQ(port->liveProcesses(), 1);
    EXPECT_EQ(link->helperPid(), 4002);
}

// Answers are dispatched by the path of their task: only the heartbeat's
// are used; unknown tasks and other paths change nothing.
TEST_F(RemoteLinkTest, OnlyHeartbeatAnswersAreUsed)
{
    startLink();
    ASSERT_TRUE(bringUp());
    const QJsonObject allFalse{{QStringLiteral("result"),
                                QJsonObject{{QStringLiteral("cntserver"), false}, {QStringLiteral("register"), false}}}};
    CTask_FormData record;
    record.url = QStringLiteral("/inline/bymain/recordoperate");
    record.sessionid = -2;  // registered, never sent
    link->_netcore->post_async(record);
    CTask_FormData reply;
    reply.taskid = record.taskid;
    reply.jsonparts.insert(QStringLiteral("body"), allFalse);
    link->SlotRecvResponse_async(reply);
    EXPECT_EQ(link->isAllowSnd(), 1) << "an answer to another message";
    reply.taskid = QStringLiteral("vivadozo#unknown");
    link->SlotRecvResponse_async(reply);
    EXPECT_EQ(link->isAllowSnd(), 1) << "an answer of an unknown task";

    CTask_FormData beat;
    beat.url = QStringLiteral("/inline/bymain/heartbeat");
    beat.sessionid = -2;
    link->_netcore->post_async(beat);
    reply.taskid = beat.taskid;
    link->SlotRecvResponse_async(reply);
    EXPECT_EQ(link->isAllowSnd(), -3) << "the heartbeat's answer is used";
}

// The helper program of the installation, started with an argument vector
// and ended by the id it was started with; no program is ended by name.
TEST_F(RemoteLinkTest, HelperStartsByPathAndEndsByItsId)
{
    startLink();
    const QDir root = QDir::current();
    EXPECT_EQ(port->program(), root.absoluteFilePath(QStringLiteral("cnt_net/pynet_monitor_dir/pynet_monitor")));
    EXPECT_EQ(port->args(), QStringList{root.absoluteFilePath(QStringLiteral("cnt_net/config.json"))});
    EXPECT_EQ(link->helperPid(), 4001);
    link->InitStart();
    EXPECT_EQ(link->helperPid(), 4002);
    link->setWorkTask(false, false);
    link->InitStart();
    EXPECT_EQ(link->helperPid(), 0);
    EXPECT_EQ(port->liveProcesses(), 0);
    EXPECT_EQ(port->unknownKills(), 0);
    EXPECT_FALSE(link->__TimersndHB->isActive());
    EXPECT_EQ(link->isAllowSnd(), -1);
    EXPECT_EQ(port->calls(), (QStringList{
                                 QStringLiteral("start: %1 %2").arg(port->program(), port->args().value(0)),
                                 QStringLiteral("kill: 4001"),
                                 QStringLiteral("start: %1 %2").arg(port->program(), port->args().value(0)),
                                 QStringLiteral("kill: 4002"),
                             }));
    // Another installation folder names another program.
    PlatformPaths::instance().set(QStringLiteral("helperProgram"), QStringLiteral("bin/helper"));
    port->allow(QStringLiteral("re:^start: .*/bin/helper .*$"));
    link->setWorkTask(true, false);
    link->InitStart();
    EXPECT_EQ(port->program(), root.absoluteFilePath(QStringLiteral("bin/helper")));
}

// A helper that refuses connections is started again 1, 2, 4, ... s after
// the previous start, at most every 60 s; once a helper answers, the next
// loss is retried after 1 s again.
TEST_F(RemoteLinkTest, RestartsOfAnUnreachableHelperBackOffTo60s)
{
    startLink(Mode::Refuse);
    for (int n = 0; n < 600; ++n)
        tick(0);
    const QVector<qint64> starts = port->startTimes();
    ASSERT_EQ(starts.size(), 15);
    qint64 want = 1000;
    for (int i = 1; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i] - starts[i - 1], want) << "start " << i;
        want = std::min<qint64>(want * 2, 60000);
    }
    EXPECT_EQ(link->restartDelayMs(), 60000);
    EXPECT_EQ(port->liveProcesses(), 1);
    EXPECT_EQ(port->unknownKills(), 0);
    EXPECT_EQ(link->isAllowSnd(), -2);

    // The helper works again: it answers, and the back-off starts over.
    helper().setMode(Mode::Healthy);
    for (int n = 0; n < 61 && link->isAllowSnd() != 1; ++n) {
        tick(3);
        QTest::qWaitFor([&] { return link->isAllowSnd() == 1 || helper().count(QStringLiteral("heartbeat")) == 0; },
                        100);
    }
    EXPECT_TRUE(waitGate(1));
    EXPECT_EQ(link->restartDelayMs(), 1000);
}

// Every fake mode over ten minutes of heartbeat ticks: no crash, no growth of
// threads or memory, the state the gate shows, restarts only of a helper that
// cannot be reached, and those spaced out.
TEST_F(RemoteLinkTest, EveryHelperModeOverTenMinutes)
{
    struct Case {
        Mode mode;
        QVector<int> gates;  // the gates it may end in
        bool restarts;
        bool answers;        // answers every heartbeat (readable or not): one connection throughout
    };
    const Case cases[] = {
        {Mode::Healthy, {1}, false, true},
        {Mode::Silent, {-2, -3}, false, false},
        // Its answers come after the liveness time: the link reconnects
        // before any of them falls due (HelperAnsweringLaterThanTheLiveness...).
        {Mode::Slow, {-3}, false, false},
        {Mode::WrongTypes, {-3}, false, true},
        {Mode::GarbageBody, {-3}, false, true},
        {Mode::RepeatedKeys, {-3}, false, true},
        {Mode::CrashAfterAccept, {-2}, true, false},
        {Mode::Refuse, {-2}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FakeRemoteHelper::modeName(c.mode).toStdString());
        startLink(c.mode);
        qint64 threads = 0, rss = 0;
        const bool answers = c.answers;
        for (int n = 1; n <= 600; ++n) {
            if (answers && n % 3 == 0)
                EXPECT_TRUE(tickAnswered()) << "tick " << n;
            else
                tick(n % 3 == 0 ? 3 : 0);
            if (n == 100) {
                threads = procStatus("Threads:");
                rss = procStatus("VmRSS:");
            }
        }
        QTest::qWait(20);
        EXPECT_LE(procStatus("Threads:"), threads + 1);
        EXPECT_LT(procStatus("VmRSS:") - rss, 8 * 1024) << "kB";
        const int gate = link->isAllowSnd();
        EXPECT_TRUE(c.gates.contains(gate)) << "gate " << gate;
        EXPECT_EQ(remoteLinkStateTextId(gate), gate == 1 ? 607 : gate == -2 ? 603 : 604);
        EXPECT_LE(port->liveProcesses(), 1);
        EXPECT_EQ(port->unknownKills(), 0);
        EXPECT_TRUE(port->calls().filter(QStringLiteral("shell:")).isEmpty());
        if (answers)
            EXPECT_EQ(helper().connectionsAccepted(), 1) << "no reconnection";
        const QVector<qint64> starts = port->startTimes();
        if (!c.restarts) {
            EXPECT_EQ(starts.size(), 1);
            continue;
        }
        EXPECT_GE(starts.size(), 8);
        EXPECT_LE(starts.size(), 15);
        // The k-th restart comes at least 2^(k-1) s (at most 60 s) after the one before.
        for (int i = 1; i < starts.size(); ++i)
            EXPECT_GE(starts[i] - starts[i - 1], std::min<qint64>(qint64(1000) << std::min(i - 1, 10), 60000))
                << "start " << i;
        EXPECT_LE(starts.last() - starts[starts.size() - 2], 61000);
    }
}

// A helper that answers every message later than the liveness time never
// keeps the link: whenever a connection has carried nothing for more than
// 8 s (every 9 s on the ticks) the link counts as down and connects again,
// before any answer on that connection falls due. The helper still listens,
// so it is never restarted; the gate stays "server not connected" and, once
// the first heartbeat has gone unanswered for the liveness time, the state
// says that the helper does not answer. Each tick waits until every answer
// due by then has been written, so that one reaching the link would show.
TEST_F(RemoteLinkTest, HelperAnsweringLaterThanTheLivenessTimeNeverOpensTheGate)
{
    static_assert(FakeRemoteHelper::kSlowAnswerMs > ZAF_NETMN::kLivenessMs + 1000
                      && FakeRemoteHelper::kSlowAnswerMs % 1000 != 0,
                  "the answers fall due after the tick that finds the link silent, between two ticks");
    startLink(Mode::Slow);
    for (int n = 1; n <= 60; ++n) {
        tick(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return helper().answersDue() == 0; }, 30000)) << "tick " << n;
        QTest::qWait(n % 3 == 0 ? 3 : 0);
        const int connections = 1 + n / 9;
        ASSERT_TRUE(QTest::qWaitFor([&] { return helper().connectionsAccepted() == connections; }, 30000))
            << "tick " << n << ": " << helper().connectionsAccepted() << " connections";
        ASSERT_EQ(link->isAllowSnd(), -3) << "tick " << n;
        ASSERT_EQ(link->helperSilent(), n >= 12) << "tick " << n;
    }
    EXPECT_GE(countWhen(QStringLiteral("heartbeat"), 10), 10) << "heartbeats went out, their answers fell due";
    EXPECT_EQ(link->stateTextId(), kTextHelperSilent);
    EXPECT_EQ(port->starts(), 1) << "a helper that listens is not restarted";
    EXPECT_EQ(port->unknownKills(), 0);

    // The same helper answering at once opens the gate.
    helper().setMode(Mode::Healthy);
    for (int n = 1; n <= 3; ++n)
        tick(n % 3 == 0 ? 3 : 0);
    EXPECT_TRUE(waitGate(1));
}

// The pid file is read only when it is a regular file: a FIFO left in its
// place does not hold up the start of the link, which starts its helper and
// keeps that helper's id in a regular file again. Should the start wait on
// the FIFO, a writer opened once the start is overdue releases it and the
// test fails instead of hanging.
TEST_F(RemoteLinkTest, PidFileThatIsAFifoDoesNotHoldUpTheStart)
{
    makeLink(Mode::Healthy);
    const QByteArray pidFile = QFile::encodeName(ZAF_NETMN::helperPidFile());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ZAF_NETMN::helperPidFile()).absolutePath()));
    ASSERT_EQ(::mkfifo(pidFile.constData(), 0600), 0) << std::strerror(errno);

    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    bool released = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (done.wait_for(lock, std::chrono::seconds(10), [&] { return started; }))
            return;
        // Overdue: a writer lets a reader waiting in open() go on (it then reads nothing).
        while (!started) {
            const int fd = ::open(pidFile.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released = true;
                ::close(fd);
            }
            done.wait_for(lock, std::chrono::milliseconds(100), [&] { return started; });
        }
    });
    link->setWorkTask(true, false);
    link->InitStart();
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
    }
    done.notify_all();
    watchdog.join();
    link->__TimersndHB->stop();

    EXPECT_FALSE(released) << "the start waited on the FIFO";
    EXPECT_EQ(port->starts(), 1);
    EXPECT_EQ(port->unknownKills(), 0);
    EXPECT_TRUE(QFileInfo(ZAF_NETMN::helperPidFile()).isFile());
    EXPECT_EQ(dir.read(QStringLiteral("cnt_net/helper.pid")), QByteArray("4001\n"));
    EXPECT_TRUE(bringUp());
}

// Answers that cannot be read (no JSON, repeated keys) keep the link
// connected with sending blocked: no reconnection, no restart, the gate at
// "server not connected" until a readable answer opens it again.
TEST_F(RemoteLinkTest, UnreadableAnswersKeepTheLinkWithSendingBlocked)
{
    for (const Mode mode : {Mode::GarbageBody, Mode::RepeatedKeys}) {
        SCOPED_TRACE(FakeRemoteHelper::modeName(mode).toStdString());
        startLink();
        ASSERT_TRUE(bringUp());
        helper().setMode(mode);
        for (int n = 1; n <= 300; ++n) {
            if (n % 3 == 0)
                ASSERT_TRUE(tickAnswered()) << "an unreadable answer counts as the helper's activity, tick " << n;
            else
                tick(0);
            if (n == 3)
                ASSERT_TRUE(waitGate(-3)) << "sending is blocked";
            if (n >= 3)
                ASSERT_EQ(link->isAllowSnd(), -3) << "tick " << n;
        }
        EXPECT_EQ(helper().connectionsAccepted(), 1) << "no reconnection";
        EXPECT_EQ(port->starts(), 1) << "no restart";
        EXPECT_FALSE(link->helperSilent());
        EXPECT_EQ(link->stateTextId(), 604);
        helper().setMode(Mode::Healthy);
        EXPECT_TRUE(bringUp()) << "a readable answer opens the gate";
    }
}

// A helper flooding unreadable answers costs one log line a second, which
// tells how many were held back.
TEST_F(RemoteLinkTest, UnreadableAnswersAreLoggedOnceASecond)
{
    startLink(Mode::GarbageBody);
    CapturedLines log;
    const QString line = QStringLiteral("dropped a message that cannot be read");
    // Sends `answers` heartbeats at once and waits until `held` more lines
    // were held back, that is until every answer has come in.
    auto flood = [&](int answers, int held) {
        const qint64 before = link->_netcore->peerLog().heldBack();
        for (int i = 0; i < answers; ++i)
            link->sndHeartBeat();
        return QTest::qWaitFor([&] { return link->_netcore->peerLog().heldBack() == before + held; }, 30000);
    };
    ASSERT_TRUE(flood(20, 19));
    EXPECT_EQ(log.containing(line).size(), 1);
    clock->advanceMs(999);
    ASSERT_TRUE(flood(1, 1)) << "not within the second";
    EXPECT_EQ(log.containing(line).size(), 1);
    clock->advanceMs(1);
    ASSERT_TRUE(flood(5, 4));
    const QStringList lines = log.containing(line);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().contains(QStringLiteral("(20 more like this since the last line)")))
        << lines.last().toStdString();
    EXPECT_EQ(link->isAllowSnd(), -3);
    EXPECT_EQ(helper().connectionsAccepted(), 1);
}

// A helper that an earlier run left running (its id in the installation's
// pid file) is ended by that id at the start, but only while its proc entry
// names the configured helper program; otherwise nothing is ended, and a
// helper that then takes the link but never answers shows in the state
// text. The id of the helper this run starts is kept in the file.
TEST_F(RemoteLinkTest, LeftOverHelperIsEndedOnlyWhenItRunsTheHelperProgram)
{
    const QString program =
        QDir::current().absoluteFilePath(QStringLiteral("cnt_net/pynet_monitor_dir/pynet_monitor"));
    struct Case {
        const char* what;
        QString exe;  // the left-over process's program; empty: no such process
        bool ended;
    };
    const Case cases[] = {
        {"the helper program", program, true},
        {"the helper program, replaced on disk since", program + QStringLiteral(" (deleted)"), true},
        {"another program that got the id", QStringLiteral("/usr/bin/sleep"), false},
        {"no such process", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeLink(Mode::Silent);  // the left-over helper: takes the link, never answers
        port->startsAs(Mode::Healthy);
        const qint64 leftOver = 3999;
        QDir(HelperProcessPort::procEntry(leftOver)).removeRecursively();
        if (!c.exe.isEmpty())
            port->runs(leftOver, c.exe);
        if (c.exe.isEmpty())
            helper().processKilled();  // gone: the port is free
        ASSERT_TRUE(dir.write(QStringLiteral("cnt_net/helper.pid"), "3999\n"));

        link->setWorkTask(true, false);
        link->InitStart();
        link->__TimersndHB->stop();
        EXPECT_EQ(port->calls().contains(QStringLiteral("kill: 3999")), c.ended);
        EXPECT_EQ(port->unknownKills(), 0);
        EXPECT_EQ(dir.read(QStringLiteral("cnt_net/helper.pid")), QByteArray("4001\n")) << "this run's helper";
        const bool answers = c.ended || c.exe.isEmpty();
        if (answers) {
            EXPECT_TRUE(bringUp());
            EXPECT_EQ(link->stateTextId(), 607);
            continue;
        }
        // The left-over helper still holds the link and never answers.
        for (int n = 1; n <= 12; ++n)
            tick(n % 3 == 0 ? 3 : 0);
        EXPECT_LT(link->isAllowSnd(), 0);
        EXPECT_TRUE(link->helperSilent());
        EXPECT_EQ(link->stateTextId(), kTextHelperSilent);
        ScopedValue<int> english(gLan, 1);
        EXPECT_EQ(remoteLinkStateText(link->isAllowSnd(), true), QStringLiteral("Networking program does not answer"));
        EXPECT_FALSE(port->calls().contains(QStringLiteral("kill: 3999")));
    }
}

// A pid path that is no regular file (a folder, a FIFO, a socket, a link)
// holds no id: it is reported, removed where it can be, and the helper left
// running is found by its command line, whose program must be the helper's
// path exactly; a process that only names it later in its command line, or
// runs a program of a longer name, is left alone.
TEST_F(RemoteLinkTest, PidPathThatIsNoRegularFileFindsTheHelperByItsCommandLine)
{
    const QString program =
        QDir::current().absoluteFilePath(QStringLiteral("cnt_net/pynet_monitor_dir/pynet_monitor"));
    const QString pidPath = ZAF_NETMN::helperPidFile();
    const QByteArray pidName = QFile::encodeName(pidPath);
    struct Case {
        const char* what;
        std::function<bool()> make;
        bool recorded; // this run's id is recorded in its place
    };
    const Case cases[] = {
        {"an empty folder", [&] { return QDir().mkpath(pidPath); }, true},
        {"a folder holding a file", [&] { return dir.write(QStringLiteral("cnt_net/helper.pid/x"), "3999\n"); }, false},
        {"a FIFO", [&] { return ::mkfifo(pidName.constData(), 0600) == 0; }, true},
        {"a socket", [&] {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, pidName.constData(), sizeof(address.sun_path) - 1);
             const bool bound = fd >= 0 && pidName.size() < int(sizeof(address.sun_path)) &&
                                ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
             if (fd >= 0)
                 ::close(fd);
             return bound;
         }, true},
        {"a link to a file holding another id",
         [&] { return dir.write(QStringLiteral("elsewhere"), "3998\n") && QFile::link(dir.file(QStringLiteral("elsewhere")), pidPath); },
         true},
    };
    const auto commandLine = [](qint64 pid, const QByteArray& args) {
        QFile f(HelperProcessPort::procEntry(pid) + QStringLiteral("/cmdline"));
        return f.open(QIODevice::WriteOnly) && f.write(args) == args.size();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeLink(Mode::Silent); // the left-over helper: takes the link, never answers
        port->startsAs(Mode::Healthy);
        for (const qint64 pid : {3997, 3998, 3999})
            QDir(HelperProcessPort::procEntry(pid)).removeRecursively();
        QDir(pidPath).removeRecursively();
        QFile::remove(pidPath);
        port->runs(3999, program);
        ASSERT_TRUE(commandLine(3999, QFile::encodeName(program) + '\0' + "cnt_net/config.json" + '\0'));
        ASSERT_TRUE(QDir().mkpath(HelperProcessPort::procEntry(3998)));
        ASSERT_TRUE(commandLine(3998, "/usr/bin/python3\0" + QFile::encodeName(program) + '\0'));
        ASSERT_TRUE(QDir().mkpath(HelperProcessPort::procEntry(3997)));
        ASSERT_TRUE(commandLine(3997, QFile::encodeName(program) + "-old\0"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(pidPath).absolutePath()));
        ASSERT_TRUE(c.make());

        CapturedLines log;
        link->setWorkTask(true, false);
        link->InitStart();
        link->__TimersndHB->stop();
        EXPECT_TRUE(port->calls().contains(QStringLiteral("kill: 3999"))) << port->calls().join('|').toStdString();
        EXPECT_FALSE(port->calls().contains(QStringLiteral("kill: 3998")));
        EXPECT_FALSE(port->calls().contains(QStringLiteral("kill: 3997")));
        EXPECT_EQ(port->unknownKills(), 0);
        EXPECT_FALSE(log.containing(QStringLiteral("not a regular file")).isEmpty()) << "the pid path is reported";
        if (c.recorded)
            EXPECT_EQ(dir.read(QStringLiteral("cnt_net/helper.pid")), QByteArray("4001\n")) << "this run's helper";
        EXPECT_TRUE(bringUp());
        QDir(pidPath).removeRecursively();
    }
}

// The helper this run started is remembered in the pid file until it is
// ended; a recorded id whose process no longer runs the helper program is
// never ended.
TEST_F(RemoteLinkTest, HelperIdIsKeptInThePidFileUntilItIsEnded)
{
    startLink();
    EXPECT_EQ(dir.read(QStringLiteral("cnt_net/helper.pid")), QByteArray("4001\n"));
    // The helper died and its id went to another program.
    QDir(HelperProcessPort::procEntry(4001)).removeRecursively();
    port->runs(4001, QStringLiteral("/usr/bin/sleep"));
    link->setWorkTask(false, false);
    link->InitStart();
    EXPECT_FALSE(port->calls().contains(QStringLiteral("kill: 4001")));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("cnt_net/helper.pid"))));
    EXPECT_EQ(link->helperPid(), 0);
}
