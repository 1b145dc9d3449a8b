// Hostile peers against a TCP server reactor on loopback: invalid lengths,
// many large announced bodies, thousands of idle connections, slow peers and
// a full descriptor table. Each case is bounded in count and time.

#include "NetCore/RateLimitedLog.h"
#include "NetCore/TcpReceiveBudget.h"
#include "NetCore/TcpServReactor.h"
#include "platform/NetPolicy.h"
#include "tests/NetCore/TcpTestSupport.h"
#include "tests/support/ScopedClock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <vector>

namespace {

// A raw loopback client: a descriptor the test controls byte by byte.
class RawClient {
public:
    explicit RawClient(quint16 port, bool nonBlocking = false)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        connectTo(port, nonBlocking);
    }
    // A socket not yet connected (connectTo() later needs no new descriptor).
    RawClient() { fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

    void connectTo(quint16 port, bool nonBlocking = false)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        if (nonBlocking)
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Bytes written (may be fewer on a full or closed connection).
    qint64 send(const QByteArray& bytes)
    {
        const ssize_t n = ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n < 0 ? -1 : n;
    }
    // True once the server has closed the connection (end of stream or reset).
    bool closedByServer(int waitMs = 0)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return false;
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_ = -1;
};

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

qint64 processCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

// Raises the soft descriptor limit to at least `wanted`; false when the hard
// limit does not allow it.
bool raiseDescriptorLimit(rlim_t wanted)
{
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0)
        return false;
    if (l.rlim_cur >= wanted)
        return true;
    if (l.rlim_max != RLIM_INFINITY && l.rlim_max < wanted)
        return false;
    l.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &l) == 0;
}

QByteArray request(const QByteArray& lengthHeader, const QByteArray& body = QByteArray())
{
    return "POST /p HTTP/1.1\r\nUser-Agent: t\r\nContent-Type: application/json\r\n" + lengthHeader + "\r\n\r\n" + body;
}

QByteArray validRequest(const QByteArray& taskid)
{
    const QByteArray body = "{\"a\":1}";
    return "POST /p HTTP/1.1\r\nUser-Agent: " + taskid + "\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

class HostilePeerTest : public ::testing::Test {
protected:
    void SetUp() override { savedPolicy_ = NetPolicy::instance(); }
    void TearDown() override
    {
        if (server)
            server->deinitialize();
        server.reset();
        NetPolicy& p = NetPolicy::instance();
        p.tcpMaxSessions = savedPolicy_.tcpMaxSessions;
        p.tcpIdleTimeoutMs = savedPolicy_.tcpIdleTimeoutMs;
        p.tcpReceiveBudgetBytes = savedPolicy_.tcpReceiveBudgetBytes;
        p.tcpAcceptPauseMs = savedPolicy_.tcpAcceptPauseMs;
    }

    void startServer()
    {
        server = std::make_unique<ZAFC::TcpServReactor>();
        QObject::connect(server.get(), &ZAFC::TcpReactor::sigRequest, server.get(),
                         [this](const CTask_FormData&) { ++requests; }, Qt::DirectConnection);
        ASSERT_TRUE(server->reAction(QHostAddress::LocalHost, 0));
        port = server->serverPort();
        ASSERT_NE(port, 0);
    }
    int liveSessions() { return server->getAliveSession().size(); }

    struct PolicyCopy {
        int tcpMaxSessions = 0, tcpIdleTimeoutMs = 0;
        qint64 tcpReceiveBudgetBytes = 0;
        int tcpAcceptPauseMs = 0;
        PolicyCopy& operator=(const NetPolicy& p)
        {
            tcpMaxSessions = p.tcpMaxSessions;
            tcpIdleTimeoutMs = p.tcpIdleTimeoutMs;
            tcpReceiveBudgetBytes = p.tcpReceiveBudgetBytes;
            tcpAcceptPauseMs = p.tcpAcceptPauseMs;
            return *this;
        }
    } savedPolicy_;

    // Idle times, the cap's oldest connection and the log's seconds run on
    // the manual clock: the test moves it, a busy machine does not.
    ScopedClock clock;
    std::unique_ptr<ZAFC::TcpServReactor> server;
    quint16 port = 0;
    std::atomic<int> requests{0};
    // Only catches a hang.
    static constexpr int kHangMs = 60000;
};

} // namespace

TEST_F(HostilePeerTest, InvalidContentLengthClosesTheConnection)
{
    startServer();
    LogCapture log;
    const QByteArray cases[] = {
        "Content-Length: -1",   "Content-Length: -2147483648", "Content-Length: abc",
        "Content-Length: 12x",  "Content-Length:",             "Content-Length:    ",
        "Content-Length: 0x10", "Content-Length: 1e3",
    };
    for (const QByteArray& header : cases) {
        RawClient c(port);
        ASSERT_TRUE(c.ok());
        ASSERT_GT(c.send(request(header, "{\"a\":1}") + validRequest("after")), 0);
        EXPECT_TRUE(c.closedByServer(kHangMs)) << header.constData();
    }
    EXPECT_EQ(requests.load(), 0) << "nothing after an invalid length is read as a message";
    EXPECT_TRUE(log.contains(QStringLiteral("is no length")));
    EXPECT_TRUE(log.contains(QStringLiteral("closing the connection")));

    // A sound peer is served as before.
    RawClient good(port);
    ASSERT_TRUE(good.ok());
    ASSERT_GT(good.send(validRequest("one") + validRequest("two")), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.load() == 2; }, kHangMs));
    // Still open after both: a third message on it is served too.
    ASSERT_GT(good.send(validRequest("three")), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.load() == 3; }, kHangMs));
    EXPECT_FALSE(good.closedByServer(0));
}

// Under ThreadSanitizer the resident size also holds the shadow of every byte
// the program touches, several times its size: only the budget's own count
// is checked there.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MM_THREAD_SANITIZER 1
#endif
#endif
#ifndef MM_THREAD_SANITIZER
#define MM_THREAD_SANITIZER 0
#endif

TEST_F(HostilePeerTest, LargeAnnouncedBodiesStayWithinTheReceiveBudget)
{
    constexpr qint64 kBudget = 32 * 1024 * 1024;
    constexpr int kPeers = 200;
    constexpr int kBytesEach = 1024 * 1024;  // each peer sends 1 MiB of a 200 MB body
    NetPolicy::instance().tcpReceiveBudgetBytes = kBudget;
    NetPolicy::instance().tcpMaxSessions = 1000;
    ASSERT_TRUE(raiseDescriptorLimit(2 * kPeers + 200)) << "needs 600 descriptors";
    startServer();
    LogCapture log;

    const qint64 before = residentBytes();
    std::vector<std::unique_ptr<RawClient>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RawClient>(port, true));
        ASSERT_TRUE(peers.back()->ok());
        ASSERT_GT(peers.back()->send(request("Content-Length: 200000000")), 0);
    }
    const QByteArray chunk(64 * 1024, 'x');
    std::vector<qint64> sent(kPeers, 0);
    std::vector<bool> done(kPeers, false);
    qint64 peak = residentBytes();
    qint64 peakCharged = 0;
    // Every peer sends its part unless the server closes it first; the time
    // bound only ends a sender the server neither reads nor closes.
    QElapsedTimer t;
    t.start();
    int finished = 0;
    while (finished < kPeers && t.elapsed() < kHangMs) {
        for (int i = 0; i < kPeers; ++i) {
            if (done[size_t(i)])
                continue;
            const qint64 n = peers[size_t(i)]->send(chunk.left(int(qMin<qint64>(chunk.size(), kBytesEach - sent[size_t(i)]))));
            if (n > 0)
                sent[size_t(i)] += n;
            if (sent[size_t(i)] >= kBytesEach || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                done[size_t(i)] = true;
                ++finished;
            }
        }
        peak = qMax(peak, residentBytes());
        peakCharged = qMax(peakCharged, server->receiveBudget()->used());
        QTest::qWait(5);
    }
    // The server reads what is still in flight and closes the peers past
    // the budget; the sizes are sampled meanwhile.
    const auto closedPeers = [&] {
        int closed = 0;
        for (auto& p : peers)
            closed += p->closedByServer(0) ? 1 : 0;
        return closed;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            peak = qMax(peak, residentBytes());
            peakCharged = qMax(peakCharged, server->receiveBudget()->used());
            return closedPeers() > kPeers / 2;
        },
        kHangMs))
        << "the peers past the budget are closed (" << closedPeers() << " closed)";
    const qint64 growth = peak - before;
    std::cout << "resident growth " << growth / 1024 << " KiB with a budget of " << kBudget / 1024 << " KiB\n";
    EXPECT_LE(peakCharged, kBudget);
#if !MM_THREAD_SANITIZER
    EXPECT_LT(growth, kBudget + 16 * 1024 * 1024) << "resident memory stays near the budget";
#endif
    EXPECT_TRUE(log.contains(QStringLiteral("receive budget")));
    EXPECT_LT(log.count(QStringLiteral("receive budget")), 30) << "one line a second, not one per peer";

    peers.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->receiveBudget()->used() == 0; }, kHangMs))
        << "closed connections give their bytes back";
    RawClient good(port);
    ASSERT_GT(good.send(validRequest("after")), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.load() == 1; }, kHangMs));
}

TEST_F(HostilePeerTest, TwoThousandIdleConnectionsKeepTheCapAndTheOldestGo)
{
    constexpr int kPeers = 2000;
    constexpr int kCap = 100;
    if (!raiseDescriptorLimit(2 * kPeers + 300))
        GTEST_SKIP() << "the descriptor limit allows no 2000 connections";
    NetPolicy::instance().tcpMaxSessions = kCap;
    startServer();
    LogCapture log;

    std::vector<std::unique_ptr<RawClient>> peers;
    int maxLive = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kPeers; ++i) {
        // A millisecond between two connections on the program's clock.
        clock.clock().advanceMs(1);
        peers.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(peers.back()->ok()) << i;
        if (i % 25 == 24) {
            // Let the server accept them before the listen queue (50) is
            // full; a refused SYN would cost the client a second.
            ASSERT_TRUE(QTest::qWaitFor([&] { return server->closedForCap() + liveSessions() >= i + 1; }, kHangMs));
            maxLive = qMax(maxLive, liveSessions());
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->closedForCap() == kPeers - kCap; }, kHangMs))
        << server->closedForCap();
    maxLive = qMax(maxLive, liveSessions());
    EXPECT_LE(maxLive, kCap);
    EXPECT_EQ(liveSessions(), kCap);

    // The oldest idle connections were closed, the newest kept.
    int oldClosed = 0;
    (void)QTest::qWaitFor(
        [&] {
            oldClosed = 0;
            for (int i = 0; i < kPeers - kCap; ++i)
                oldClosed += peers[size_t(i)]->closedByServer(0) ? 1 : 0;
            return oldClosed == kPeers - kCap;
        },
        kHangMs);
    int newOpen = 0;
    for (int i = kPeers - kCap; i < kPeers; ++i)
        newOpen += peers[size_t(i)]->closedByServer(0) ? 0 : 1;
    EXPECT_EQ(oldClosed, kPeers - kCap);
    EXPECT_EQ(newOpen, kCap);
    EXPECT_LT(log.count(QStringLiteral("connections reached")), 40) << "one line a second";
    std::cout << kPeers << " connections in " << t.elapsed() << " ms\n";
}

TEST_F(HostilePeerTest, SlowPeersAreClosedAtTheIdleTimeout)
{
    constexpr int kSlow = 50;  // a scaled 300: one byte at a time, never a whole message
    constexpr int kIdleMs = 1500;
    NetPolicy::instance().tcpIdleTimeoutMs = kIdleMs;
    startServer();
    LogCapture log;
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(slow.back()->ok());
    }
    RawClient busy(port);
    ASSERT_TRUE(busy.ok());
    const QByteArray trickle = validRequest("slow");
    // Steps of 100 ms on the program's clock, each taken once the server has
    // read the busy peer's message of that step: the busy peer completes a
    // message every fourth step, the slow ones a byte a step, never a message.
    int sent = 0;
    for (int step = 0; step * 100 <= kIdleMs + 500; ++step) {
        for (auto& c : slow)
            c->send(trickle.mid(step % trickle.size(), 1));
        if (step % 4 == 0) {
            ASSERT_GT(busy.send(validRequest(QByteArray::number(sent))), 0);
            ++sent;
            ASSERT_TRUE(QTest::qWaitFor([&] { return requests.load() == sent; }, kHangMs)) << "step " << step;
        }
        clock.clock().advanceMs(100);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->closedIdle() >= kSlow; }, kHangMs)) << server->closedIdle();
    int closed = 0;
    (void)QTest::qWaitFor(
        [&] {
            closed = 0;
            for (auto& c : slow)
                closed += c->closedByServer(0) ? 1 : 0;
            return closed == kSlow;
        },
        kHangMs);
    EXPECT_EQ(closed, kSlow) << "a trickle that never completes a message is idle";
    // A peer completing messages stays: its next message is served.
    ASSERT_GT(busy.send(validRequest("last")), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.load() == sent + 1; }, kHangMs)) << "a peer completing messages stays";
    EXPECT_FALSE(busy.closedByServer(0)) << "a peer completing messages stays";
    EXPECT_EQ(server->closedIdle(), kSlow);
    EXPECT_TRUE(log.contains(QStringLiteral("no complete message for")));
    EXPECT_LT(log.count(QStringLiteral("no complete message for")), 10);
}

TEST_F(HostilePeerTest, OutOfDescriptorsPausesAcceptingWithoutSpinning)
{
    NetPolicy::instance().tcpAcceptPauseMs = 300;
    startServer();
    LogCapture log;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);

    // Client sockets are made first; then the descriptor table is filled, so
    // that their connections reach a server that has no descriptor left.
    std::vector<std::unique_ptr<RawClient>> peers;
    for (int i = 0; i < 20; ++i)
        peers.push_back(std::make_unique<RawClient>());
    rlimit low = saved;
    low.rlim_cur = rlim_t(openDescriptors() + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(0)) >= 0;)
        filler.push_back(fd);
    for (auto& p : peers) {
        p->connectTo(port);
        ASSERT_TRUE(p->ok());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->acceptFailures() > 0; }, kHangMs))
        << "the server met the descriptor limit";

    const qint64 cpu0 = processCpuMs();
    QElapsedTimer t;
    t.start();
    QTest::qWait(2000);
    const qint64 cpuMs = processCpuMs() - cpu0;
    const qint64 wallMs = t.elapsed();
    std::cout << "cpu " << cpuMs << " ms in " << wallMs << " ms while refused, " << server->acceptFailures()
              << " failed accepts\n";
    EXPECT_LT(cpuMs * 10, wallMs) << "under 10 % of a core while accepting fails";
    EXPECT_LE(server->acceptFailures(), 2 + int(wallMs / 300) * 2 + 4) << "one attempt per pause";
    EXPECT_LT(log.count(QStringLiteral("cannot accept a connection")), 6);

    // With descriptors free again the server accepts after its pause.
    for (int fd : filler)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    RawClient late(port);
    ASSERT_TRUE(late.ok());
    ASSERT_GT(late.send(validRequest("late")), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.load() == 1; }, kHangMs)) << "accepting resumed";
}
