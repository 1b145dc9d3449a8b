// Setting the clock from the monitoring server: one request to the fake time
// service over loopback, and the clock set through the machine seam only for
// a plausible answer, with a line in the operation record.

#include "records/ServerClockSync.h"
#include "records/ZAF_NETMN.h"
#include "startup/ViZiDorivoBase.h"
#include "tests/support/EndlessHttpPeer.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedInstallDir.h"
#include "tools/helper/FakeTimeServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RecordWindow : public ViZiDorivoBase {
public:
    void InsertRecord(const QString& remark) override { lines << remark; }
    QStringList lines;
};

class ClockSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        RecordingSystemPort::current().allow(QStringLiteral("re:^exec: date -s .*$"));
        RecordingSystemPort::current().allow(QStringLiteral("exec: hwclock --systohc"));
    }
    QString portText() const { return QString::number(server.port()); }
    // Runs one exchange; true when the clock was set.
    bool exchange(const QByteArray& body, int delayMs = 0)
    {
        server.setBody(body);
        server.setDelayMs(delayMs);
        ServerClockSync* sync = ServerClockSync::start(QStringLiteral("127.0.0.1"), portText());
        if (!sync)
            return false;
        QSignalSpy done(sync, &ServerClockSync::finished);
        if (!done.wait(5000))
            return false;
        return done.first().first().toBool();
    }
    QStringList clockCalls() const { return RecordingSystemPort::current().calls(); }
    static QString localText(qint64 ms)
    {
        return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
    }

    ScopedInstallDir dir;
    FakeTimeServer server;
    RecordWindow window;
};

} // namespace

// What the server may say, and whether the clock follows.
TEST_F(ClockSync, OnlyAPlausibleTimeSetsTheClock)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 later = now + 3600 * 1000;
    struct Case {
        QByteArray body;
        bool set;
    };
    const Case cases[] = {
        {FakeTimeServer::timeBody(double(later)), true},
        {FakeTimeServer::timeBody(double(later) + 0.9), true},
        {R"({"result": {"time": ")" + QByteArray::number(later) + R"("}})", false},
        {R"({"result": {"stamp": 1}})", false},
        {R"({"time": )" + QByteArray::number(later) + "}", false},
        {"not json", false},
        {FakeTimeServer::timeBody(0), false},
        {FakeTimeServer::timeBody(-1000), false},
        {FakeTimeServer::timeBody(double(QDateTime(QDate(2150, 1, 1), QTime(0, 0)).toMSecsSinceEpoch())), false},
        {FakeTimeServer::timeBody(1e300), false},
        {FakeTimeServer::timeBody(double(now + 500)), false},
    };
    for (const Case& c : cases) {
        RecordingSystemPort::current().calls();
        const int before = clockCalls().size();
        const int lines = window.lines.size();
        EXPECT_EQ(exchange(c.body), c.set) << c.body.constData();
        EXPECT_EQ(clockCalls().size() - before, c.set ? 2 : 0) << c.body.constData();
        EXPECT_EQ(window.lines.size() - lines, c.set ? 1 : 0) << c.body.constData();
    }
    // Whole seconds of the local time, then the hardware clock.
    EXPECT_EQ(clockCalls().mid(0, 2), (QStringList{QStringLiteral("exec: date -s %1").arg(localText(later)),
                                                   QStringLiteral("exec: hwclock --systohc")}));
    EXPECT_TRUE(window.lines.first().endsWith(localText(later)));
    EXPECT_EQ(server.requests().first(), QStringLiteral("GET /monitor17/api/time HTTP/1.1"));
}

// An answer later than 1000 ms is not waited for; the caller never blocks.
TEST_F(ClockSync, ALateAnswerIsAbandoned)
{
    QElapsedTimer t;
    t.start();
    server.setBody(FakeTimeServer::timeBody(double(QDateTime::currentMSecsSinceEpoch() + 3600000)));
    server.setDelayMs(1500);
    ServerClockSync* sync = ServerClockSync::start(QStringLiteral("127.0.0.1"), portText());
    ASSERT_NE(sync, nullptr);
    EXPECT_LT(t.elapsed(), 900) << "the request does not block its caller (it gives up after 1000 ms)";
    QSignalSpy done(sync, &ServerClockSync::finished);
    ASSERT_TRUE(done.wait(3000));
    EXPECT_FALSE(done.first().first().toBool());
    EXPECT_GE(t.elapsed(), 950);
    EXPECT_LT(t.elapsed(), 1400);
    QTest::qWait(700);
    EXPECT_TRUE(clockCalls().isEmpty());
}

// A server that answers with an endless body: the answer is given up once it
// is longer than any time answer may be, long before the wait is over, and
// what was taken in stays bounded.
TEST_F(ClockSync, AnEndlessAnswerIsCutOff)
{
    EndlessHttpPeer peer("{\"result\": {\"time\": 1");
    ASSERT_NE(peer.port(), 0);
    QElapsedTimer t;
    t.start();
    ServerClockSync* sync = ServerClockSync::start(QStringLiteral("127.0.0.1"), QString::number(peer.port()));
    ASSERT_NE(sync, nullptr);
    QSignalSpy done(sync, &ServerClockSync::finished);
    const bool ended = done.wait(3000);
    const qint64 took = t.elapsed();
    const long long sent = peer.finish();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(done.first().first().toBool());
    EXPECT_LT(took, ServerClockSync::kAnswerWaitMs / 2) << "the answer was read until the wait ran out";
    // The answer limit, and what the socket buffers held when it was cut.
    EXPECT_LT(sent, 64LL << 20);
    EXPECT_TRUE(clockCalls().isEmpty());
}

// The link asks once, at its construction, with the network function on and
// the server's address and port as texts.
TEST_F(ClockSync, TheLinkAsksOnceWhenSwitchedOn)
{
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 7200 * 1000;
    server.setBody(FakeTimeServer::timeBody(double(later)));
    struct Case {
        QByteArray config;
        bool asks;
    };
    const QByteArray port = portText().toLatin1();
    const Case cases[] = {
        {R"({"device_worknetfunc": true, "serveraddr": "127.0.0.1", "serverport": ")" + port + R"("})", true},
        {R"({"device_worknetfunc": true, "serveraddr": "127.0.0.1", "serverport": )" + port + "}", false},
        {R"({"device_worknetfunc": false, "serveraddr": "127.0.0.1", "serverport": ")" + port + R"("})", false},
        {R"({"device_worknetfunc": true, "serverport": ")" + port + R"("})", false},
    };
    int asked = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(dir.write(QStringLiteral("cnt_net/config.json"), c.config));
        ZAF_NETMN link;
        asked += c.asks ? 1 : 0;
        (void)QTest::qWaitFor([&] { return server.requests().size() == asked && window.lines.size() == asked; }, 3000);
        QTest::qWait(100);
        EXPECT_EQ(server.requests().size(), asked) << c.config.constData();
        // Switching the function on later does not ask again.
        link.setWorkTask(true, false);
    }
    EXPECT_EQ(clockCalls(), (QStringList{QStringLiteral("exec: date -s %1").arg(localText(later)),
                                         QStringLiteral("exec: hwclock --systohc")}));
}
