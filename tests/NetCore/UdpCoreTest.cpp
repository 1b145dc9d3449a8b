// The UDP node base on loopback: listening, analysis hand-over, send_core's
// waits and repeats, listener shutdown.

#include "NetCore/UDP_Core.h"
#include "platform/NetPolicy.h"
#include "tests/NetCore/UdpTestEnv.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Records what the base hands to the analysis.
class RecordingNode : public UDP_Core {
public:
    explicit RecordingNode(bool direct)
    {
        directAnalysis = direct;
    }
    ~RecordingNode() override
    {
        stopListen();
    }
    QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf) override
    {
        QMutexLocker l(&mutex);
        buffers << recvbuf;
        threads << QThread::currentThread();
        UDP_Core::AnalysisRecvMessage(saclient, recvbuf);
        return QStringLiteral("analysed");
    }
    void PrintRecvMsg(QString a, QString b) override
    {
        QMutexLocker l(&mutex);
        printed << qMakePair(a, b);
    }
    int received() const
    {
        QMutexLocker l(&mutex);
        return buffers.size();
    }
    // The receive line is printed after the analysis returns.
    int printedCount() const
    {
        QMutexLocker l(&mutex);
        return printed.size();
    }
    mutable QMutex mutex;
    QList<QByteArray> buffers;
    QList<QThread*> threads;
    QList<QPair<QString, QString>> printed;
};

Udpsend_Cond condTo(quint16 port, int waitMs, int resendMs)
{
    Udpsend_Cond c;
    c.dstIP = los("127.0.0.1");
    c.dstPort = port;
    c.srcIP = los("127.0.0.2");
    c.waitMs = waitMs;
    c.resendMs = resendMs;
    return c;
}
} // namespace

class UdpCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.useCard(QStringLiteral("tst0"), QStringLiteral("127.0.0.2"));
    }
    UdpTestEnv env;
};

TEST_F(UdpCoreTest, ConstructionReadsCardsAndIdentity)
{
    env.useSerial(QStringLiteral("node-7"));
    RecordingNode node(true);
    ASSERT_EQ(node.netbaseMap.size(), 1);
    const NetBase card = node.netbaseMap.first();
    EXPECT_EQ(card.name, QStringLiteral("tst0"));
    EXPECT_EQ(card.ip, lo(QStringLiteral("127.0.0.2")));
    EXPECT_EQ(card.mask, QStringLiteral("255.255.255.0"));
    EXPECT_EQ(card.gateway, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(card.mac.startsWith(QStringLiteral("02:00:7f:")) && card.mac.endsWith(QStringLiteral(":00:02")))
        << card.mac.toStdString();   // derived from the address
    EXPECT_EQ(node.systemID, QStringLiteral("7"));
}

TEST_F(UdpCoreTest, SendCoreWaitsAndRepeatsAsAsked)
{
    DatagramProbe probe(QStringLiteral("127.0.0.1"), 0);
    const quint16 port = probe.port();
    ASSERT_TRUE(probe.isBound());
    RecordingNode node(true);
    std::string reply = "unchanged";

    // Negative waits: nothing is sent (the single send after them comes first).
    EXPECT_EQ(node.send_core(condTo(port, -1, 0), "x", reply), 32);
    EXPECT_EQ(node.send_core(condTo(port, 100, -1), "x", reply), 32);
    EXPECT_EQ(node.send_core(condTo(port, 0, 0), "marker", reply), 16);
    ASSERT_TRUE(probe.waitForText(QStringLiteral("marker")));
    EXPECT_EQ(probe.textsBefore(QStringLiteral("marker")), QStringList());

    // No answer: one datagram, time-out after the wait. A timer never ends
    // the wait early, however busy the machine.
    probe.clear();
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(node.send_core(condTo(port, 100, 0), "<S;3>", reply), 16);
    EXPECT_GE(t.elapsed(), 90);
    ASSERT_TRUE(probe.waitFor(1));
    EXPECT_EQ(probe.texts().first(), QStringLiteral("<S;3>"));
    EXPECT_EQ(probe.datagrams().first().from, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(reply, "unchanged");

    // A resend interval longer than the wait sends nothing.
    probe.clear();
    EXPECT_EQ(node.send_core(condTo(port, 200, 300), "late", reply), 16);
    EXPECT_EQ(node.send_core(condTo(port, 0, 0), "marker", reply), 16);
    ASSERT_TRUE(probe.waitForText(QStringLiteral("marker")));
    EXPECT_EQ(probe.textsBefore(QStringLiteral("marker")), QStringList());

    // A wait of 5000 ms is cut to 1000 ms; every 50 ms a repeat. The wait is
    // judged against a wait of 1000 ms asked for under the same load: cut,
    // both take as long; not cut, the long one takes five times as long.
    probe.clear();
    t.restart();
    EXPECT_EQ(node.send_core(condTo(port, 1000, 50), "again", reply), 16);
    const qint64 baseline = t.elapsed();
    ASSERT_TRUE(probe.waitFor(2)) << "repeated";
    probe.clear();
    t.restart();
    EXPECT_EQ(node.send_core(condTo(port, 5000, 50), "again", reply), 16);
    const qint64 waited = t.elapsed();
    EXPECT_GE(waited, 990);
    EXPECT_LT(waited, 3 * baseline) << "cut to 1000 ms: " << waited << " ms against " << baseline << " ms";
    ASSERT_TRUE(probe.waitFor(2)) << "repeated";
    // A busy machine delays the timers: the repeats are bounded by the time
    // that really passed, not counted exactly.
    EXPECT_LE(probe.count(), int(waited / 50) + 1) << "no more often than every 50 ms";
}

TEST_F(UdpCoreTest, SingleSendWithoutWaitIsNeverLost)
{
    DatagramProbe probe(QStringLiteral("127.0.0.1"), 0);
    const quint16 port = probe.port();
    RecordingNode node(true);
    std::string reply;
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(node.send_core(condTo(port, 0, 0), "one", reply), 16);
    EXPECT_EQ(node.send_core(condTo(port, 0, 0), "marker", reply), 16);
    ASSERT_TRUE(probe.waitForText(QStringLiteral("marker")));
    QStringList sent;
    for (int i = 0; i < 25; ++i)
        sent << QStringLiteral("one");
    EXPECT_EQ(probe.textsBefore(QStringLiteral("marker")), sent);
}

TEST_F(UdpCoreTest, FirstReportedTextEndsTheWait)
{
    RecordingNode node(true);
    const quint16 listenPort = listenOnFreePort(node, los("127.0.0.2"));
    ASSERT_NE(listenPort, 0);
    // The peer answers each request with "pong" to the node's listening port.
    DatagramProbe peer(QStringLiteral("127.0.0.1"), 0);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (peer.count() > 0) {
            peer.clear();
            peer.sendTo("pong", QStringLiteral("127.0.0.2"), listenPort);
        }
    });
    answer.start(2);
    std::string reply;
    // 0, not the time-out's code: the answer ended the wait.
    EXPECT_EQ(node.send_core(condTo(peer.port(), 1000, 0), "ping", reply), 0);
    EXPECT_EQ(reply, "pong");
}

namespace {
// A peer so fast that its answer is reported while the request is still
// being logged, before the caller starts to wait.
class InstantAnswerNode : public UDP_Core {
public:
    void PrintRecvMsg(QString a, QString b) override
    {
        Q_UNUSED(b);
        if (a.startsWith(QLatin1String("[UDP_SND]")))
            emit sig_sync_send_core(QStringLiteral("instant"));
    }
};
} // namespace

TEST_F(UdpCoreTest, AnswerReportedRightAfterTheSendIsNotMissed)
{
    DatagramProbe probe(QStringLiteral("127.0.0.1"), 0);
    const quint16 port = probe.port();
    InstantAnswerNode node;
    std::string reply;
    // 0, not the time-out's code: the answer ended the wait.
    EXPECT_EQ(node.send_core(condTo(port, 500, 0), "ping", reply), 0);
    EXPECT_EQ(reply, "instant");
    EXPECT_TRUE(probe.waitFor(1));
}

TEST_F(UdpCoreTest, AnalysisGetsTheWholeZeroFilledBufferAndTextsStayInBounds)
{
    RecordingNode node(true);
    const quint16 port = listenOnFreePort(node, los("127.0.0.2"));
    ASSERT_NE(port, 0);
    // The listener's thread emits under the node's lock, straight into the spy.
    QSignalSpy texts(&node, &UDP_Core::sig_sync_send_core);
    const auto textCount = [&] {
        QMutexLocker l(&node.mutex);
        return texts.size();
    };
    DatagramProbe sender(QStringLiteral("127.0.0.1"), 0);

    struct Case {
        QByteArray datagram;
        int textLength;
    };
    const Case cases[] = {
        {QByteArray("0123456789"), 10},
        {QByteArray(2048, 'a'), 2048},   // no zero byte anywhere in the buffer
        {QByteArray(3000, 'b'), 2048},   // cut to the buffer
        {QByteArray("ab\0cd", 5), 2},
    };
    for (const Case& c : cases) {
        const int before = node.received();
        ASSERT_TRUE(sender.sendTo(c.datagram, QStringLiteral("127.0.0.2"), port));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return node.received() == before + 1 && textCount() == before + 1 && node.printedCount() == before + 1;
        }, UdpTestEnv::kHangMs));
        QMutexLocker l(&node.mutex);
        const QByteArray buf = node.buffers.last();
        ASSERT_EQ(buf.size(), 2048);
        const int stored = qMin(c.datagram.size(), 2048);
        EXPECT_EQ(buf.left(stored), c.datagram.left(stored));
        EXPECT_EQ(buf.mid(stored), QByteArray(2048 - stored, '\0'));
        EXPECT_EQ(texts.last().first().toString().size(), c.textLength);
        EXPECT_EQ(node.printed.last().first, QStringLiteral("analysed"));
        EXPECT_TRUE(node.printed.last().second.startsWith(
            lo(QStringLiteral("[UDP_RCV] 127.0.0.2/%1 <- 127.0.0.1/%2 (%3): ")).arg(port).arg(sender.port()).arg(c.textLength)));
    }
}

TEST_F(UdpCoreTest, QueuedAnalysisRunsOnTheNodesThread)
{
    RecordingNode node(false);
    const quint16 port = listenOnFreePort(node, los("127.0.0.2"));
    ASSERT_NE(port, 0);
    DatagramProbe sender(QStringLiteral("127.0.0.1"), 0);
    sender.sendTo("hello", QStringLiteral("127.0.0.2"), port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return node.received() == 1 && node.printedCount() == 1; }, UdpTestEnv::kHangMs));
    QMutexLocker l(&node.mutex);
    EXPECT_EQ(node.threads.first(), QThread::currentThread());
    EXPECT_EQ(node.printed.first().first, QStringLiteral("success"));
}

TEST_F(UdpCoreTest, SecondBindOnTheSameAddressFails)
{
    RecordingNode node(true);
    const quint16 port = listenOnFreePort(node, los("127.0.0.2"));
    ASSERT_NE(port, 0);
    EXPECT_EQ(node.addListen(los("127.0.0.2"), port), KREL_INTER_BIND_ERROR);
    EXPECT_EQ(node.listenSockets.size(), 1);
}

TEST_F(UdpCoreTest, CardLookups)
{
    env.useCards({{"tst0", "127.0.0.2", "255.255.255.0", "02:00:00:00:00:0b"},
                  {"tst1", "127.0.0.3", "255.255.255.0", "02:00:00:00:00:0a"},
                  {"tst2", "127.0.1.3", "255.255.255.0", "02:00:00:00:00:0c"}});
    RecordingNode node(true);
    EXPECT_EQ(canonical(node.getSameUseNet(lo("127.0.0.77"))), QStringLiteral("127.0.0.2"));  // MAC sorts last
    EXPECT_EQ(canonical(node.getSameUseNet(lo("127.0.1.9"))), QStringLiteral("127.0.1.3"));
    EXPECT_EQ(node.getSameUseNet(QStringLiteral("10.0.0.1")), QString());
    EXPECT_EQ(node.getSameUseNet(QString()), QString());
    EXPECT_EQ(node.foundNetBaseByIP(lo("127.0.0.3")).name, QStringLiteral("tst1"));
    const NetBase none = node.foundNetBaseByIP(lo("127.0.0.9"));
    EXPECT_TRUE(none.name.isEmpty() && none.ip.isEmpty() && none.mask.isEmpty() && none.gateway.isEmpty()
                && none.mac.isEmpty());
}

// A stop wakes the listener out of its 200 ms poll, as a datagram does. How
// long either takes depends on how busy the machine is, so a stop is judged
// against a datagram's delivery under the same load: stops that each waited
// for the poll would take 200 ms more per round.
TEST_F(UdpCoreTest, StoppedListenerStopsAtOnceAndRestartsForANewSocket)
{
    RecordingNode node(true);
    DatagramProbe sender(QStringLiteral("127.0.0.1"), 0);
    constexpr int kRounds = 20;
    qint64 stopping = 0;     // ms spent in the stops
    qint64 delivering = 0;   // ms from a send until the listener took the datagram
    for (int round = 0; round < kRounds; ++round) {
        const quint16 port = listenOnFreePort(node, los("127.0.0.2"));
        ASSERT_NE(port, 0);
        const int before = node.received();
        QElapsedTimer t;
        t.start();
        sender.sendTo("x", QStringLiteral("127.0.0.2"), port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return node.received() == before + 1; }, 30000)) << "round " << round;
        delivering += t.elapsed();
        t.restart();
        node.stopListen();
        stopping += t.elapsed();
        EXPECT_FALSE(node.listening);
    }
    EXPECT_LT(stopping, delivering + kRounds * 100)
        << "stops that waited for the poll instead of being woken (stops " << stopping << " ms, deliveries "
        << delivering << " ms)";
}

TEST_F(UdpCoreTest, NodeDestroyedWhileDatagramsArriveShutsDownCleanly)
{
    // The port the nodes listen on, chosen free by the first; another
    // program may take it between two nodes, then the next chooses anew.
    std::atomic<quint16> port{0};
    std::atomic<bool> stop{false};
    QThread* flood = QThread::create([&] {
        QUdpSocket s;
        while (!stop) {
            if (const quint16 to = port.load())
                s.writeDatagram("flood", QHostAddress(lo(QStringLiteral("127.0.0.2"))), to);
            else
                QThread::yieldCurrentThread();
        }
    });
    flood->start();
    for (int i = 0; i < 10; ++i) {
        auto node = std::make_unique<RecordingNode>(i % 2 == 0);
        if (port.load() == 0 || node->addListen(los("127.0.0.2"), port.load()) != KREL_INTER_SUCCESS)
            port = listenOnFreePort(*node, los("127.0.0.2"));
        ASSERT_NE(port.load(), 0);
        QTest::qWait(5);
        node.reset();
    }
    stop = true;
    flood->wait();
    delete flood;
}

TEST_F(UdpCoreTest, ListensOnDescriptorsAboveTheSelectLimit)
{
    // A long-running process with camera drivers can hand out descriptors
    // past 1023; the listener must serve them without touching fd_set.
    rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    if (limit.rlim_cur < 1200) {
        if (limit.rlim_max < 1200)
            GTEST_SKIP() << "the descriptor limit is below 1200";
        limit.rlim_cur = 1200;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    std::vector<int> fillers;
    const int base = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(base, 0);
    fillers.push_back(base);
    while (fillers.back() < 1030) {
        const int fd = ::dup(base);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
    }
    {
        RecordingNode node(true);
        const quint16 port = listenOnFreePort(node, los("127.0.0.2"));
        ASSERT_NE(port, 0);
        EXPECT_GE(node.listenSockets.first(), 1024);
        DatagramProbe sender(QStringLiteral("127.0.0.1"), 0);
        sender.sendTo("high", QStringLiteral("127.0.0.2"), port);
        EXPECT_TRUE(QTest::qWaitFor([&] { return node.received() == 1; }, UdpTestEnv::kHangMs));
    }
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}
