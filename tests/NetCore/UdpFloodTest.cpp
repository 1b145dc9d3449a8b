// Hostile datagrams against the UDP nodes: a flood costs a bounded number of
// log lines, and a receive that fails is never taken for a reply.

#include "NetCore/KREL_Interaction_Manager.h"
#include "NetCore/UDP_Core.h"
#include "platform/NetPolicy.h"
#include "tests/NetCore/UdpTestEnv.h"
#include "tests/support/ScopedClock.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {

class UdpFloodTest : public ::testing::Test {
protected:
    void SetUp() override { env.useCard(QStringLiteral("tst0"), QStringLiteral("127.0.0.2")); }
    UdpTestEnv env;
};

// Sends `count` datagrams as fast as the socket takes them; returns how long it took.
qint64 flood(DatagramProbe& sender, quint16 port, int count, const QByteArray& text)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i)
        sender.sendTo(text + QByteArray::number(i), lo(QStringLiteral("127.0.0.2")), port);
    return t.elapsed();
}

} // namespace

// UDP is lossy: the kernel may drop any part of the flood. The property is
// over what arrived: while the program's clock stands still every datagram
// that came in costs the one line, and a second later the next line tells
// how many were held back.
TEST_F(UdpFloodTest, AFloodOfDatagramsCostsAboutOneLogLineASecond)
{
    ScopedClock scoped;
    ManualClock& clock = scoped.clock();
    // Outlives the node, whose listener counts into it.
    std::atomic<int> analysed{0};
    UDP_Core node;
    node.directAnalysis = true;
    QObject::connect(&node, &UDP_Core::sig_sync_send_core, &node, [&](const QString&) { ++analysed; },
                     Qt::DirectConnection);
    const quint16 port = listenOnFreePort(node, los("127.0.0.2"));
    ASSERT_NE(port, 0);
    DatagramProbe sender(QStringLiteral("127.0.0.1"), 0);

    LogCapture log;
    flood(sender, port, 3000, "noise ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysed.load() >= 2; }, UdpTestEnv::kHangMs)) << analysed.load();
    EXPECT_EQ(log.count(QStringLiteral("[UDP_RCV]")), 1)
        << "one receive line, not one per datagram (" << analysed.load() << " analysed)";

    clock.advanceMs(1000);
    // Sent until one arrives: a late part of the flood may take the line.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (log.count(QStringLiteral("[UDP_RCV]")) >= 2)
                return true;
            sender.sendTo("last", lo(QStringLiteral("127.0.0.2")), port);
            return false;
        },
        UdpTestEnv::kHangMs));
    EXPECT_EQ(log.count(QStringLiteral("[UDP_RCV]")), 2) << analysed.load() << " analysed";
    EXPECT_EQ(log.count(QStringLiteral("more like this since the last line")), 1);
    node.stopListen();
}

TEST_F(UdpFloodTest, BadFramesAtTheIoNodeAreLoggedOnceASecond)
{
    KREL_Interaction_Manager node;
    LogCapture log;
    for (int i = 0; i < 2000; ++i)
        node.PrintRecvMsg(QStringLiteral("format_error"), QStringLiteral("[UDP_RCV] x <junk%1>").arg(i));
    EXPECT_EQ(log.count(QStringLiteral("[UDP_RCV] x <junk")), 1);
    // Good frames are still logged as before.
    node.PrintRecvMsg(QStringLiteral("[UDP_SND] x <C;21;CAM1;()>"), QStringLiteral("[UDP_SND] x <C;21;CAM1;()>"));
    EXPECT_EQ(log.count(QStringLiteral("[UDP_SND] x <C;21;CAM1;()> ---(success")), 1);
}

// A descriptor of the listener whose receive fails (here a listening TCP
// socket with a connection waiting: readable, but no datagram to take).
TEST_F(UdpFloodTest, AFailedReceiveIsNoReply)
{
    // The log's second runs on the manual clock: however long the wait takes
    // on a busy machine, the failures of it cost one line.
    ScopedClock scoped;
    // Outlives the node, whose listener counts into it.
    std::atomic<int> reported{0};
    UDP_Core node;
    node.directAnalysis = true;
    QObject::connect(&node, &UDP_Core::sig_sync_send_core, &node, [&](const QString&) { ++reported; },
                     Qt::DirectConnection);
    const quint16 port = listenOnFreePort(node, los("127.0.0.2"));
    ASSERT_NE(port, 0);

    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(tcp, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(tcp, 4), 0);
    socklen_t len = sizeof(a);
    ::getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len);
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);

    LogCapture log;
    {
        QMutexLocker lock(&node.listenMutex);
        node.listenSockets.append(tcp);
    }
    Udpsend_Cond cond;
    cond.dstIP = los("127.0.0.1");
    cond.dstPort = freeUdpPort();  // nobody answers
    cond.srcIP = los("127.0.0.2");
    cond.waitMs = 400;
    std::string reply = "untouched";
    EXPECT_EQ(node.send_core(cond, "ping", reply), KREL_INTER_TIMEOUT);
    EXPECT_EQ(reply, "untouched");
    EXPECT_EQ(reported.load(), 0) << "a failed receive reached the analysis";
    EXPECT_GE(log.count(QStringLiteral("receive failed")), 1);
    EXPECT_LE(log.count(QStringLiteral("receive failed")), 2) << "one line a second";

    node.stopListen();
    {
        QMutexLocker lock(&node.listenMutex);
        node.listenSockets.removeAll(tcp);
    }
    ::close(peer);
    ::close(tcp);
}
