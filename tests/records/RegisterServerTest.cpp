// The register server over raw loopback sockets: the request/response table
// of the production registers, framing of split and pipelined requests, the
// exception replies, the connection cap, the idle close on the program's
// clock and the freeing of closed connections.

#include "inspection/FailImageHandover.h"
#include "platform/Clock.h"
#include "records/ModbusRegisters.h"
#include "records/TcpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// fromHex skips characters that are not hex digits, so the spaces in the frames below are only for
// reading. An empty text gives an empty array, which the request table uses for "no reply".
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

std::string show(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

// A client socket used blocking from the test's thread; the server runs on
// its own thread.
// Only catches a hang.
constexpr int kHangMs = 30000;

class RawClient {
public:
    bool open(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(kHangMs);
    }
    void send(const QByteArray& bytes)
    {
        // No event loop runs for this socket, so the wait is what pushes the bytes out.
        socket.write(bytes);
        socket.waitForBytesWritten(kHangMs);
    }
    // Reads until `size` bytes came, the connection closed or timeoutMs passed.
    QByteArray receive(int size, int timeoutMs = kHangMs)
    {
        QElapsedTimer t;
        t.start();
        // The wait is kept at 1 ms or more: the time may run out between the loop's check and this
        // call, and -1 would make Qt wait without limit.
        while (socket.bytesAvailable() < size && t.elapsed() < timeoutMs
               && socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - t.elapsed())));
        // Gives fewer bytes after a time-out or a close. Bytes beyond size stay buffered, where a
        // following silentFor() finds them.
        return socket.read(size);
    }
    // Nothing arrives for ms.
    bool silentFor(int ms)
    {
        // Bytes already buffered count as noise at once; waiting would only report newer ones. A
        // connection that closes also counts as silent, so a caller that cares must check the
        // socket's state as well.
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(ms);
        return socket.bytesAvailable() == 0;
    }
    // The server closed the connection within timeoutMs.
    bool closedWithin(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (socket.state() != QAbstractSocket::UnconnectedState && t.elapsed() < timeoutMs) {
            // The wait also lets the socket notice the server's close, since no event loop does
            // it. Short slices keep the time limit in force, and whatever arrives meanwhile is
            // thrown away.
            socket.waitForReadyRead(50);
            socket.readAll();
        }
        return socket.state() == QAbstractSocket::UnconnectedState;
    }

    QTcpSocket socket;
};

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Zero means cleared: setCounters() leaves a sum above zero, and the tests put no negative counts
// in.
int counterSum()
{
    int sum = 0;
    for (int c = 0; c < kFailCameras; ++c)
        sum += gAllNum[c] + gFailNum[c];
    return sum;
}

// Gives each test a fresh server on a free loopback port, with known registers and a clock that
// moves only when the test advances it. The counters, the published state and the clock are global
// to the program, so TearDown() has to put them back for the tests that follow.
class RegisterServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto clock = std::make_unique<ManualClock>();
        // The raw pointer is taken before ownership passes to Clock::install(); it may be used
        // only until TearDown() installs the previous clock again.
        clock_ = clock.get();
        previousClock_ = Clock::install(std::move(clock));
        // Registers: 1 (cycle under way), 2 (alarm of a mould check), 0x1234, 5.
        ModbusRegisters::instance().publishState(1, 2, 1);
        setCounters();
        server_ = std::make_unique<TcpServer>();
        // Port 0 lets the system choose a free port, so the real one is asked for afterwards.
        ASSERT_TRUE(server_->reAction(QHostAddress::LocalHost, 0));
        port_ = server_->listeningPort();
        ASSERT_NE(port_, 0);
    }
    void TearDown() override
    {
        // The server goes first, because its idle check depends on the clock that is replaced at
        // the end.
        server_.reset();
        ModbusRegisters::clearCounters();
        ModbusRegisters::instance().publishState(3, 0, 0);
        Clock::install(std::move(previousClock_));
    }
    // Spread over several cameras so that the replies show sums: 0x1000 + 0x0234 gives 0x1234 in
    // register 2, and 3 + 2 gives 5 in register 3.
    static void setCounters()
    {
        ModbusRegisters::clearCounters();
        gAllNum[0] = 0x1000;
        gAllNum[3] = 0x0234;
        gFailNum[1] = 3;
        gFailNum[7] = 2;
    }
    std::unique_ptr<RawClient> connectClient()
    {
        auto client = std::make_unique<RawClient>();
        EXPECT_TRUE(client->open(port_));
        return client;
    }
    // Polls because the server takes and drops connections on its own thread: a client's connect
    // can succeed before the server has counted it.
    bool waitConnections(int n)
    {
        QElapsedTimer t;
        t.start();
        while (server_->connectionCount() != n && t.elapsed() < kHangMs)
            QThread::msleep(5);
        return server_->connectionCount() == n;
    }

    ManualClock* clock_ = nullptr;
    std::unique_ptr<Clock> previousClock_;
    std::unique_ptr<TcpServer> server_;
    quint16 port_ = 0;
};

struct Exchange {
    const char* name;
    const char* request;
    const char* reply; // "" for no reply
    bool clears;       // the counters are zero afterwards
};

// Each frame is transaction id, protocol id, length, unit id, function and data, where the length
// counts the bytes from the unit id on. The first reply has length 0x0b = 11: unit, function and
// byte count, then 8 bytes for four registers. A refusal sets the top bit of the function, so 03
// comes back as 83, followed by one exception code: 01 for the function, 02 for the address range,
// 03 for a malformed or out-of-range value.
const Exchange kExchanges[] = {
    {"read registers 0 to 3", "0001 0000 0006 01 03 0000 0004", "0001 0000 000b 01 03 08 0001 0002 1234 0005", false},
    {"read registers 2 and 3", "0002 0000 0006 01 03 0002 0002", "0002 0000 0007 01 03 04 1234 0005", false},
    {"registers beyond 3 read 0", "0003 0000 0006 01 03 0000 000a",
     "0003 0000 0017 01 03 14 0001 0002 1234 0005 0000 0000 0000 0000 0000 0000", false},
    {"transaction and unit id echoed", "beef 0000 0006 11 03 0001 0001", "beef 0000 0005 11 03 02 0002", false},
    {"read quantity 0", "0004 0000 0006 01 03 0000 0000", "0004 0000 0003 01 83 03", false},
    {"read quantity 126", "0005 0000 0006 01 03 0000 007e", "0005 0000 0003 01 83 03", false},
    {"read quantity 65535", "0006 0000 0006 01 03 0000 ffff", "0006 0000 0003 01 83 03", false},
    {"read past register 65535", "0007 0000 0006 01 03 ffff 0002", "0007 0000 0003 01 83 02", false},
    {"read request with a stray byte", "0008 0000 0007 01 03 0000 0001 00", "0008 0000 0003 01 83 03", false},
    {"write single register (function 6)", "0009 0000 0006 01 06 0004 0001", "0009 0000 0003 01 86 01", false},
    {"read input registers (function 4)", "000a 0000 0006 01 04 0000 0004", "000a 0000 0003 01 84 01", false},
    {"write single coil (function 5)", "000b 0000 0006 01 05 0004 ff00", "000b 0000 0003 01 85 01", false},
    {"write register 4 with 1", "000c 0000 0009 01 10 0004 0001 02 0001", "000c 0000 0006 01 10 0004 0001", true},
    {"write registers 0 to 4 with register 4 = 1", "000d 0000 0011 01 10 0000 0005 0a 0007 0008 0009 000a 0001",
     "000d 0000 0006 01 10 0000 0005", true},
    {"write registers 3 to 5 with register 4 = 1", "000e 0000 000d 01 10 0003 0003 06 0000 0001 0000",
     "000e 0000 0006 01 10 0003 0003", true},
    {"write register 4 with 0", "000f 0000 0009 01 10 0004 0001 02 0000", "000f 0000 0006 01 10 0004 0001", false},
    {"write register 4 with 2", "0010 0000 0009 01 10 0004 0001 02 0002", "0010 0000 0006 01 10 0004 0001", false},
    {"write register 5 with 1", "0011 0000 0009 01 10 0005 0001 02 0001", "0011 0000 0006 01 10 0005 0001", false},
    {"write byte count not twice the quantity", "0012 0000 0009 01 10 0004 0001 04 0001", "0012 0000 0003 01 90 03",
     false},
    {"write with fewer values than its byte count", "0013 0000 0009 01 10 0004 0002 04 0001",
     "0013 0000 0003 01 90 03", false},
    {"write quantity 0", "0014 0000 0007 01 10 0004 0000 00", "0014 0000 0003 01 90 03", false},
    {"write quantity 124", "001c 0000 0009 01 10 0004 007c 02 0001", "001c 0000 0003 01 90 03", false},
    {"write past register 65535", "0015 0000 000b 01 10 ffff 0002 04 0001 0001", "0015 0000 0003 01 90 02", false},
    {"9-byte message, complete by its length", "0016 0000 0003 01 03 00", "0016 0000 0003 01 83 03", false},
    {"11-byte message, complete by its length", "0017 0000 0005 01 03 0000 00", "0017 0000 0003 01 83 03", false},
    {"9-byte message, cut short", "0018 0000 0006 01 03 00", "", false},
    {"11-byte message, cut short", "0019 0000 0006 01 03 0000 00", "", false},
    {"protocol id not 0", "001a 0001 0006 01 03 0000 0004", "", false},
    {"write with protocol id not 0", "001b 0002 0009 01 10 0004 0001 02 0001", "", false},
};

} // namespace

// Every row gets its own connection and freshly set counters, so the rows do not depend on each
// other: a row cut short leaves half a request in its stream, and a clearing row leaves zeros
// behind.
TEST_F(RegisterServerTest, AnswersTheRequestTable)
{
    for (const Exchange& e : kExchanges) {
        SCOPED_TRACE(e.name);
        setCounters();
        auto client = connectClient();
        client->send(hex(e.request));
        const QByteArray want = hex(e.reply);
        if (want.isEmpty()) {
            // Silence alone would also fit a closed connection, so the state is checked too: the
            // server must ignore or wait for the rest, not hang up.
            EXPECT_TRUE(client->silentFor(200)) << show(client->socket.readAll());
            EXPECT_EQ(client->socket.state(), QAbstractSocket::ConnectedState);
        } else {
            EXPECT_EQ(show(client->receive(want.size())), show(want));
            EXPECT_TRUE(client->silentFor(20)) << "nothing after the reply";
        }
        // Checked both ways: a clearing write must leave zeros, and every other request, refused
        // ones included, must leave the counters alone.
        EXPECT_EQ(counterSum() == 0, e.clears);
    }
}

// Quantity 125 is the largest read: byte count 250, length 253.
TEST_F(RegisterServerTest, ReadsUpTo125Registers)
{
    auto client = connectClient();
    client->send(hex("0001 0000 0006 01 03 0000 007d"));
    // 259 bytes are 9 up to and including the byte count, then 125 * 2 = 250 of data.
    const QByteArray reply = client->receive(259);
    ASSERT_EQ(reply.size(), 259);
    EXPECT_EQ(show(reply.left(9)), show(hex("0001 0000 00fd 01 03 fa")));
    EXPECT_EQ(show(reply.mid(9, 8)), show(hex("0001 0002 1234 0005")));
    // The four production registers take 8 of the 250 data bytes; registers 4 to 124 fill the
    // other 242 with zeros.
    EXPECT_EQ(reply.mid(17), QByteArray(242, '\0'));
}

// Counter sums above 65535 are sent as their low 16 bits.
TEST_F(RegisterServerTest, CounterSumsAreMaskedTo16Bits)
{
    // The counters from SetUp() would otherwise add to the sums worked out below.
    ModbusRegisters::clearCounters();
    gAllNum[0] = 70000;
    gAllNum[5] = 65536;
    gFailNum[2] = 65535;
    gFailNum[3] = 2;
    auto client = connectClient();
    client->send(hex("0001 0000 0006 01 03 0002 0002"));
    // 135536 = 0x2_1170, 65537 = 0x1_0001
    EXPECT_EQ(show(client->receive(13)), show(hex("0001 0000 0007 01 03 04 1170 0001")));
}

// A request split over several writes is answered once it is complete.
TEST_F(RegisterServerTest, AnswersASplitRequestWhenComplete)
{
    auto client = connectClient();
    const QByteArray request = hex("0001 0000 0009 01 10 0004 0001 02 0001");
    // The request has 6 + 9 = 15 bytes. The first cut falls inside the protocol id, before the
    // length is known; the second, after 10 bytes, leaves the header whole but the quantity and
    // the value still to come.
    client->send(request.left(3));
    EXPECT_TRUE(client->silentFor(100));
    client->send(request.mid(3, 7));
    EXPECT_TRUE(client->silentFor(100));
    EXPECT_NE(counterSum(), 0) << "nothing is done before the request is complete";
    client->send(request.mid(10));
    EXPECT_EQ(show(client->receive(12)), show(hex("0001 0000 0006 01 10 0004 0001")));
    EXPECT_EQ(counterSum(), 0);
}

// Several requests in one write are answered in order; a foreign frame
// among them is skipped without losing the ones after it.
TEST_F(RegisterServerTest, AnswersPipelinedRequestsInOrder)
{
    auto client = connectClient();
    client->send(hex("0001 0000 0006 01 03 0002 0002"         // counters
                     "0002 0001 0006 01 03 0000 0004"         // protocol 1: skipped
                     "0003 0000 0009 01 10 0004 0001 02 0001" // clear
                     "0004 0000 0006 01 03 0002 0002"         // counters again
                     "0005 0000 0006 01 06 0004 0001"         // function 6
                     "0006 0000 0006 01 03 00"));             // first 9 bytes of a read
    // Transaction 2 has no reply here. The counters read 1234 and 0005 before the clear and zeros
    // after it, which shows that the requests also take effect in order.
    const QByteArray want = hex("0001 0000 0007 01 03 04 1234 0005"
                                "0003 0000 0006 01 10 0004 0001"
                                "0004 0000 0007 01 03 04 0000 0000"
                                "0005 0000 0003 01 86 01");
    EXPECT_EQ(show(client->receive(want.size())), show(want));
    EXPECT_TRUE(client->silentFor(100));
    // These three bytes complete the 12-byte read begun in the first write, so the leftover 9
    // bytes must have been kept: start 0, quantity 1, answered with register 0.
    client->send(hex("00 0001"));
    EXPECT_EQ(show(client->receive(11)), show(hex("0006 0000 0005 01 03 02 0001")));
}

// A length field outside 2..254 leaves no next request to find: the
// connection is closed; other clients go on.
TEST_F(RegisterServerTest, ClosesAConnectionWithAnImpossibleLength)
{
    // Lengths 0, 1, 255 and 65535: just outside the range at both ends, and the extreme. Each
    // frame carries far fewer bytes than the large lengths announce, so the server has to decide
    // from the header and not wait for the rest.
    for (const char* request : {"0001 0000 0000 01", "0001 0000 0001 01", "0001 0000 00ff 01 03",
                                "0001 0000 ffff 01 03 0000 0004"}) {
        SCOPED_TRACE(request);
        auto other = connectClient();
        auto client = connectClient();
        client->send(hex(request));
        EXPECT_TRUE(client->closedWithin(kHangMs));
        other->send(hex("0001 0000 0006 01 03 0000 0001"));
        EXPECT_EQ(show(other->receive(11)), show(hex("0001 0000 0005 01 03 02 0001")));
    }
}

// Eight clients are served at once; a ninth is closed until one leaves.
TEST_F(RegisterServerTest, ServesAtMostEightClients)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < TcpServer::kMaxConnections; ++i)
        clients.push_back(connectClient());
    // All eight must be counted before the ninth comes, or the limit might not be reached yet when
    // it is accepted.
    ASSERT_TRUE(waitConnections(TcpServer::kMaxConnections));
    // The connect itself still succeeds, since the system completes it before the server can turn
    // the client away.
    auto ninth = connectClient();
    EXPECT_TRUE(ninth->closedWithin(kHangMs)) << "the ninth client is closed";
    EXPECT_EQ(server_->connectionCount(), TcpServer::kMaxConnections);
    for (auto& c : clients) {
        c->send(hex("0001 0000 0006 01 03 0000 0001"));
        EXPECT_EQ(show(c->receive(11)), show(hex("0001 0000 0005 01 03 02 0001")));
    }
    clients.front()->socket.disconnectFromHost();
    clients.erase(clients.begin());
    // The place is free only once the server has noticed the close; a client coming sooner could
    // be turned away like the ninth.
    ASSERT_TRUE(waitConnections(TcpServer::kMaxConnections - 1));
    auto next = connectClient();
    next->send(hex("0001 0000 0006 01 03 0000 0001"));
    EXPECT_EQ(show(next->receive(11)), show(hex("0001 0000 0005 01 03 02 0001")));
}

// A client that sends nothing for 60 s on the program's clock is closed; one
// that keeps polling stays.
TEST_F(RegisterServerTest, ClosesAClientIdleFor60Seconds)
{
    const QByteArray request = hex("0001 0000 0006 01 03 0000 0001");
    auto idle = connectClient();
    auto polling = connectClient();
    // Each reply is awaited before the clock moves, so the request is known to have been handled
    // at the old time. The idle client's last request is at 0 s, the polling client's are at 30 s
    // and 59 s.
    idle->send(request);
    EXPECT_EQ(idle->receive(11).size(), 11);
    clock_->advanceMs(30000);
    polling->send(request);
    EXPECT_EQ(polling->receive(11).size(), 11);
    clock_->advanceMs(29000);
    polling->send(request);
    EXPECT_EQ(polling->receive(11).size(), 11);
    // The limit here is real time, long enough for several idle checks to run while the program's
    // clock stands at 59 s.
    EXPECT_FALSE(idle->closedWithin(4 * TcpServer::kIdleCheckMs)) << "59 s without a request";
    clock_->advanceMs(1000);
    EXPECT_TRUE(idle->closedWithin(kHangMs)) << "60 s without a request";
    // At 60 s its last request is only 1 s old.
    EXPECT_EQ(polling->socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(waitConnections(1));
}

// Closed connections free their sockets: no socket object is left and the
// descriptors stay few however often clients come and go.
TEST_F(RegisterServerTest, FreesTheSocketsOfClosedConnections)
{
    // A failed ASSERT in here leaves only the lambda, not the test. The client is destroyed at the
    // end of each round.
    auto cycle = [&] {
        RawClient client;
        ASSERT_TRUE(client.open(port_));
        client.send(hex("0001 0000 0006 01 03 0000 0001"));
        ASSERT_EQ(client.receive(11).size(), 11);
        client.socket.disconnectFromHost();
    };
    // A few rounds first, so that descriptors opened once and then kept are already in the count
    // taken as the baseline.
    for (int i = 0; i < 20; ++i)
        cycle();
    ASSERT_TRUE(waitConnections(0));
    QThread::msleep(50);
    const int before = openDescriptors();
    for (int i = 0; i < 500; ++i)
        cycle();
    ASSERT_TRUE(waitConnections(0));
    QElapsedTimer t;
    t.start();
    // Waited for separately, as a connection can leave the count before its socket object is
    // deleted.
    while (server_->socketCount() > 0 && t.elapsed() < 30000)
        QThread::msleep(5);
    EXPECT_EQ(server_->socketCount(), 0);
    // The margin of 2 allows for unrelated descriptors; one lost per round would add 500.
    EXPECT_LE(openDescriptors(), before + 2);
}

// A client that sends requests but never reads the replies is closed before
// its unsent replies grow without bound; the others are still served.
TEST_F(RegisterServerTest, ClosesAClientThatDoesNotReadItsReplies)
{
    auto other = connectClient();
    RawClient greedy;
    ASSERT_TRUE(greedy.open(port_));
    // With a bounded buffer Qt stops taking bytes from the system, so replies back up to the
    // server. Without it the waits below would keep reading them in, and nothing would pile up
    // there.
    greedy.socket.setReadBufferSize(4096);
    // The loop below runs only while the count is 2, so both clients have to be counted first.
    ASSERT_TRUE(waitConnections(2));
    // 125 registers a request: 259 reply bytes for 12 request bytes.
    QByteArray burst;
    // 12000 bytes of requests ask for 259000 bytes of replies.
    for (int i = 0; i < 1000; ++i)
        burst += hex("0001 0000 0006 01 03 0000 007d");
    QElapsedTimer t;
    t.start();
    while (server_->connectionCount() == 2 && t.elapsed() < kHangMs) {
        greedy.socket.write(burst);
        // A short wait, so that the connection count is looked at again soon even when nothing
        // more can be sent.
        greedy.socket.waitForBytesWritten(50);
    }
    EXPECT_EQ(server_->connectionCount(), 1) << "the client that does not read is closed";
    other->send(hex("0001 0000 0006 01 03 0000 0001"));
    EXPECT_EQ(show(other->receive(11)), show(hex("0001 0000 0005 01 03 02 0001")));
}

// A port that is taken leaves the server stopped; it can be started again
// elsewhere.
TEST_F(RegisterServerTest, StaysStoppedWhenThePortIsTaken)
{
    TcpServer second;
    // The fixture's server still holds port_, which is also why the port chosen on the second
    // start must differ from it.
    EXPECT_FALSE(second.reAction(QHostAddress::LocalHost, port_));
    EXPECT_FALSE(second.isRunning());
    EXPECT_EQ(second.listeningPort(), 0);
    EXPECT_TRUE(second.reAction(QHostAddress::LocalHost, 0));
    EXPECT_NE(second.listeningPort(), port_);
    second.deinitialize();
    EXPECT_FALSE(second.isRunning());
}
