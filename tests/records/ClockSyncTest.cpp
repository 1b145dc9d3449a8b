// Setting the clock from the monitoring server: one request to the fake time
// service over loopback, and the clock set through the machine seam only for
// a plausible answer, with a line in the operation record.

#include "records/ServerClockSync.h"
#include "records/ZAF_NETMN.h"
#include "startup/ViZiDorivoBase.h"
#include "tests/support/EndlessHttpPeer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedClock.h"
#include "tests/support/ScopedInstallDir.h"
#include "tools/helper/FakeTimeServer.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Bounds that only catch a hang.
constexpr int kHangMs = 30000;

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
    int timeRequests() const { return server.requests().filter(QStringLiteral("/api/time")).size(); }
    // One request of another path to the server, answered.
    bool markerRoundTrip()
    {
        QNetworkAccessManager nam;
        QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/marker").arg(portText()))));
        const bool answered = QTest::qWaitFor([&] { return reply->isFinished(); }, kHangMs);
        delete reply;
        return answered;
    }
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

// An answer later than 1000 ms of the program's clock is not waited for;
// the caller never blocks, and what comes afterwards changes nothing.
TEST_F(ClockSync, ALateAnswerIsAbandoned)
{
    ScopedClock clock;
    server.setBody(FakeTimeServer::timeBody(double(QDateTime::currentMSecsSinceEpoch() + 3600000)));
    server.setDelayMs(600000); // later than the test lasts
    QPointer<ServerClockSync> sync = ServerClockSync::start(QStringLiteral("127.0.0.1"), portText());
    ASSERT_NE(sync, nullptr);
    QSignalSpy done(sync.data(), &ServerClockSync::finished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, kHangMs));
    EXPECT_EQ(done.count(), 0) << "the request does not block its caller";

    clock.clock().advanceMs(ServerClockSync::kAnswerWaitMs - 1);
    // The wait looks at the clock every 50 ms: a marker a little later
    // comes after it has looked.
    bool looked = false;
    QTimer::singleShot(200, [&] { looked = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked; }, kHangMs));
    EXPECT_EQ(done.count(), 0) << "still waiting 1 ms before the end of the wait";

    clock.clock().advanceMs(1);
    ASSERT_TRUE(done.wait(kHangMs));
    EXPECT_FALSE(done.first().first().toBool());
    // Gone: no answer can set the clock afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync.isNull(); }, kHangMs));
    EXPECT_TRUE(clockCalls().isEmpty());
}

// A server that answers with an endless body: the answer is given up once it
// is longer than any time answer may be, while the program's clock stands
// still (the wait cannot run out), and what was taken in stays bounded.
TEST_F(ClockSync, AnEndlessAnswerIsCutOff)
{
    ScopedClock clock;
    LogCapture log;
    EndlessHttpPeer peer("{\"result\": {\"time\": 1");
    ASSERT_NE(peer.port(), 0);
    ServerClockSync* sync = ServerClockSync::start(QStringLiteral("127.0.0.1"), QString::number(peer.port()));
    ASSERT_NE(sync, nullptr);
    QSignalSpy done(sync, &ServerClockSync::finished);
    const bool ended = done.wait(kHangMs);
    const long long sent = peer.finish();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(done.first().first().toBool());
    EXPECT_EQ(log.count(QStringLiteral("longer than")), 1) << "refused for its length";
    EXPECT_EQ(log.count(QStringLiteral("did not tell its time")), 0);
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
        (void)QTest::qWaitFor([&] { return timeRequests() == asked && window.lines.size() == asked; }, kHangMs);
        // A request of the link would have come before a later one.
        ASSERT_TRUE(markerRoundTrip());
        EXPECT_EQ(timeRequests(), asked) << c.config.constData();
        // Switching the function on later does not ask again.
        link.setWorkTask(true, false);
    }
    EXPECT_EQ(clockCalls(), (QStringList{QStringLiteral("exec: date -s %1").arg(localText(later)),
                                         QStringLiteral("exec: hwclock --systohc")}));
}
