// JSON from peers that names a key twice in one object, on every path where
// the monitor reads a peer's JSON: a TCP peer's message body and a JSON part
// of its multipart message, the remote-monitor helper's heartbeat answers and
// the monitoring server's time answer. Each is refused with a log line and
// the monitor goes on. Also run under the sanitizers: Qt's parser loses the
// earlier value of a repeated key without freeing it, so a body that reached
// it would show as a leak when the program ends.

#include "NetCore/TcpServReactor.h"
#include "records/ServerClockSync.h"
#include "records/ZAF_NETMN.h"
#include "tests/NetCore/TcpTestSupport.h"
#include "tests/support/LinkedHelper.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedClock.h"
#include "tests/support/ScopedInstallDir.h"
#include "tools/helper/FakeTimeServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMutex>
#include <QSignalSpy>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));

// An image description part naming its data key twice, and its data part.
QByteArray repeatedKeyImageParts()
{
    return multipart({{"Content-Disposition: form-data; name=\"K-info\"\r\nContent-Type: application/json",
                       R"({"channels":1,"data_type":"data_type","datakey":"K","size_height":1,"size_width":2,)"
                       R"("datakey":{"other":["K"]}})"},
                      {"Content-Disposition: form-data; name=\"K\"\r\nContent-Type: application/octet-stream", "ab"}});
}

} // namespace

// A TCP peer's JSON body and multipart JSON part: the message is dropped with
// a line in the reactor's log that names the key, and the connection goes on.
TEST(PeerJson, TcpPeerMessagesWithRepeatedKeysAreRefused)
{
    struct Case {
        const char* name;
        QByteArray wire;
        const char* logged;
    };
    const Case cases[] = {
        {"JSON body", message("POST /twice HTTP/1.1", "application/json", R"({"a":{"x":[1]},"b":0,"a":{"y":2}})"),
         "names the key \"a\" twice"},
        {"nested, escaped", message("POST /twice HTTP/1.1", "application/json", R"({"r":{"k":[1],"\u006b":[2]}})"),
         "names the key \"k\" twice"},
        {"multipart JSON part",
         message("POST /twice HTTP/1.1", "multipart/form-data;boundary=------------------------tcpservreactor",
                 repeatedKeyImageParts()),
         "JSON part \"K-info\": JSON object names the key \"datakey\" twice"},
    };
    // A reactor for each case: its log holds back repeated lines of one cause.
    for (const Case& c : cases) {
        LogCapture log;
        QMutex mutex;
        QStringList urls;
        ZAFC::TcpServReactor server;
        QObject::connect(&server, &ZAFC::TcpServReactor::sigRequest, &server,
                         [&](const CTask_FormData& req) {
                             QMutexLocker lock(&mutex);
                             urls << req.url;
                         },
                         Qt::DirectConnection);
        ASSERT_TRUE(server.reAction(kLoopback, 0));
        auto seen = [&] {
            QMutexLocker lock(&mutex);
            return urls;
        };
        QTcpSocket peer;
        peer.connectToHost(kLoopback, server.serverPort());
        ASSERT_TRUE(peer.waitForConnected(30000)) << c.name;
        peer.write(c.wire + message("POST /after HTTP/1.1", "application/json", R"({"a":1,"b":{"a":2}})"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen().contains(QStringLiteral("/after")); }, 30000)) << c.name;
        EXPECT_FALSE(seen().contains(QStringLiteral("/twice"))) << c.name;
        EXPECT_EQ(peer.state(), QAbstractSocket::ConnectedState) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("dropped a message that cannot be read"))) << c.name;
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged)))
            << c.name << "\n" << log.lines().join('\n').toStdString();
    }
}

// Heartbeat answers whose objects repeat keys open nothing; the same helper
// answering soundly then opens the gate.
TEST(PeerJson, HelperAnswersWithRepeatedKeysAreRefused)
{
    ScopedInstallDir dir;
    // Each answer read stamps the link with the program's clock: a clock
    // moved before each heartbeat tells which answer has been read.
    ScopedClock clock;
    LogCapture log;
    LinkedHelper linked(FakeRemoteHelper::Mode::RepeatedKeys);
    ASSERT_TRUE(linked.started());
    RecordingSystemPort& port = RecordingSystemPort::current();
    port.allow(QStringLiteral("re:^start: .*pynet_monitor .*cnt_net/config\\.json$"));
    port.allow(QStringLiteral("re:^kill: \\d+$"));
    ZAF_NETMN link;
    link.setWorkTask(true, false);
    link.InitStart();
    link.__TimersndHB->stop();
    const auto answerRead = [&] {
        auto* core = link._netcore.data();
        return core && core->getActFinallyMono() == clock.clock().monotonicMs();
    };
    for (int i = 0; i < 3; ++i) {
        clock.clock().advanceMs(1000);
        link.sndHeartBeat();
        ASSERT_TRUE(QTest::qWaitFor(answerRead, 30000)) << "answer " << i;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("names the key \"result\" twice")); }, 30000))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(link.isAllowSnd(), -3) << "connected, no answer read";
    EXPECT_FALSE(link.needOkImage);

    linked.helper.setMode(FakeRemoteHelper::Mode::Healthy);
    link.sndHeartBeat();
    EXPECT_TRUE(QTest::qWaitFor([&] { return link.isAllowSnd() == 1; }, 30000));
}

// A time answer whose objects repeat keys sets no clock.
TEST(PeerJson, TimeAnswerWithRepeatedKeysIsRefused)
{
    ScopedInstallDir dir;
    LogCapture log;
    FakeTimeServer server;
    ASSERT_TRUE(server.start());
    const QByteArray later = QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000);
    server.setBody(R"({"code":0,"result":{"time":)" + later + R"(,"zone":[8]},"result":{"time":)" + later + "}}");
    ServerClockSync* sync = ServerClockSync::start(QStringLiteral("127.0.0.1"), QString::number(server.port()));
    ASSERT_NE(sync, nullptr);
    QSignalSpy done(sync, &ServerClockSync::finished);
    ASSERT_TRUE(done.wait(30000));
    EXPECT_FALSE(done.first().first().toBool());
    EXPECT_TRUE(RecordingSystemPort::current().calls().isEmpty()) << "no clock set";
    EXPECT_TRUE(log.contains(QStringLiteral("the time answer is refused: JSON object names the key \"result\" twice")))
        << log.lines().join('\n').toStdString();
}
