// Real Modbus clients against the real main window: libmodbus (in this
// process) and mbpoll (a child process) read the production registers and
// clear the counters while the window runs OK and NG cycles against the IO
// board emulator. What they read must match the window's state and the
// picture counters at that moment.

#include "inspection/FailImageHandover.h"
#include "mainwindow/MainWindowParts.h"
#include "platform/NetPolicy.h"
#include "records/RegisterFeed.h"
#include "records/TcpServer.h"
#include "tests/mainwindow/CycleTestSupport.h"
#include "tests/records/ModbusClient.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <functional>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O1 = 0x002; // ejector interlock
constexpr int O2 = 0x004; // alarm

std::string show(const std::vector<uint16_t>& v)
{
    std::string s;
    for (uint16_t x : v)
        s += std::to_string(x) + " ";
    return s;
}

class ModbusClients : public CycleTest {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        NetPolicy& policy = NetPolicy::instance();
        savedAddress_ = policy.modbusAddress;
        savedPort_ = policy.modbusPort;
        policy.modbusAddress = QHostAddress(QHostAddress::LocalHost);
        policy.modbusPort = 0;
        MainWindowParts::installed().startRegisterServer = &RegisterFeed::start;
    }
    void TearDown() override
    {
        client.disconnect();
        CycleTest::TearDown();
        NetPolicy::instance().modbusAddress = savedAddress_;
        NetPolicy::instance().modbusPort = savedPort_;
    }

    void startServedWindow()
    {
        startWindow();
        ASSERT_TRUE(window->registerServer);
        ASSERT_TRUE(window->registerServer->isRunning());
        port = window->registerServer->listeningPort();
        ASSERT_TRUE(client.connect(port)) << client.error().toStdString();
    }

    // Registers 0 to 3 as the window's state and the counters give them now.
    std::vector<uint16_t> expected() const
    {
        int all = 0;
        int fail = 0;
        for (int c = 0; c < kFailCameras; ++c) {
            all += gAllNum[c];
            fail += gFailNum[c];
        }
        const uint16_t alarm = window->showState != 2 ? 0 : (window->currentDetect == 0 ? 1 : 2);
        return {uint16_t(window->cyclePhase == 3 ? 0 : 1), alarm, uint16_t(all), uint16_t(fail)};
    }

    // Registers 0 to 3 read with libmodbus (the GUI thread waits meanwhile).
    std::vector<uint16_t> readLibmodbus()
    {
        std::vector<uint16_t> values;
        EXPECT_TRUE(client.read(0, 4, &values)) << client.error().toStdString();
        return values;
    }

    // mbpoll with `args` (after the connection options); its output.
    QString runMbpoll(const QStringList& args)
    {
#ifdef MBPOLL
        QProcess p;
        p.start(QStringLiteral(MBPOLL), QStringList{QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-p"),
                                                     QString::number(port), QStringLiteral("-a"), QStringLiteral("1"),
                                                     QStringLiteral("-0"), QStringLiteral("-1"), QStringLiteral("-t"),
                                                     QStringLiteral("4")}
                                             + args);
        EXPECT_TRUE(p.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
        return out;
#else
        return QString();
#endif
    }

    std::vector<uint16_t> readMbpoll()
    {
        const QString out = runMbpoll({QStringLiteral("-r"), QStringLiteral("0"), QStringLiteral("-c"),
                                       QStringLiteral("4"), QStringLiteral("127.0.0.1")});
        std::vector<uint16_t> values(4, 0xFFFF);
        const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\d+)"), QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            const int r = m.captured(1).toInt();
            if (r >= 0 && r < 4)
                values[size_t(r)] = uint16_t(m.captured(2).toInt());
        }
        return values;
    }

    // What `read` gives once it matches the window's state: the GUI thread
    // publishes its state at the end of each pass of its event loop, so a
    // change made in the last pass may need one more pass.
    std::vector<uint16_t> readMatching(const std::function<std::vector<uint16_t>()>& read, std::vector<uint16_t>* want)
    {
        std::vector<uint16_t> got;
        for (int i = 0; i < 50; ++i) {
            pump(10);
            *want = expected();
            got = read();
            if (got == *want)
                break;
        }
        return got;
    }

    // Both clients read what the window shows now.
    void expectClientsMatch(const char* when)
    {
        SCOPED_TRACE(when);
        std::vector<uint16_t> want;
        const std::vector<uint16_t> got = readMatching([this] { return readLibmodbus(); }, &want);
        EXPECT_EQ(show(got), show(want)) << "libmodbus";
#ifdef MBPOLL
        const std::vector<uint16_t> polled = readMatching([this] { return readMbpoll(); }, &want);
        EXPECT_EQ(show(polled), show(want)) << "mbpoll";
#endif
    }

    // One machine cycle: mould open, product check on `product`, ejector
    // back, mould check on `mould`; the words are the board's after each.
    void machineCycle(MouldScene::Kind product, int productWord, MouldScene::Kind mould, int mouldWord)
    {
        setInput(0, true);
        ASSERT_TRUE(waitBoard(O0 | O1, 1000)) << "cycle start";
        expectClientsMatch("cycle started");
        EXPECT_EQ(expected()[0], 1);
        showScene(product);
        advance(500);
        ASSERT_TRUE(waitBoard(productWord, 1000)) << "product check";
        setInput(0, false);
        showScene(mould);
        setInput(2, true);
        advance(1500);
        ASSERT_TRUE(waitBoard(mouldWord, 1000)) << "mould check";
        setInput(2, false);
    }

    bool waitPictures(int all)
    {
        return waitFor(
            [&] {
                int sum = 0;
                for (int c = 0; c < kFailCameras; ++c)
                    sum += gAllNum[c];
                return sum >= all;
            },
            30000); // the pictures are encoded and written on the writer's thread: seconds on a busy machine
    }

    ModbusClient client;
    quint16 port = 0;

private:
    QHostAddress savedAddress_;
    quint16 savedPort_ = 0;
};

} // namespace

// Good cycles: register 0 follows the cycle, register 2 the OK pictures
// written; the clients clear the counters and the counter file follows.
TEST_F(ModbusClients, ReadTheStateOfGoodCyclesAndClearTheCounters)
{
#ifndef MBPOLL
    GTEST_SKIP() << "mbpoll is not installed (./mouldmon installs it)";
#endif
    startServedWindow();
    expectClientsMatch("after start-up");
    // The start-up's mould check: an OK picture of each camera.
    EXPECT_EQ(expected(), (std::vector<uint16_t>{0, 0, 2, 0}));

    machineCycle(MouldScene::Empty, O0, MouldScene::Empty, 0);
    // Two cameras, two steps: four OK pictures more.
    ASSERT_TRUE(waitPictures(2 + 4));
    expectClientsMatch("after a good cycle");
    EXPECT_EQ(expected()[2], 2 + 4);
    advance(2000);
    ASSERT_TRUE(waitFor([&] { return window->cyclePhase == 3; }, 1000));
    expectClientsMatch("result display over");
    EXPECT_EQ(expected()[0], 0);

    // libmodbus clears the counters; the next read shows zeros at once.
    EXPECT_TRUE(client.write(4, {1})) << client.error().toStdString();
    EXPECT_EQ(readLibmodbus(), (std::vector<uint16_t>{0, 0, 0, 0}));
    ASSERT_TRUE(waitFor([] {
        QFile f(QStringLiteral("count.txt"));
        return f.open(QIODevice::ReadOnly) && f.readAll().simplified() == QByteArray("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    }));

    // Another good cycle, then mbpoll clears them.
    machineCycle(MouldScene::Empty, O0, MouldScene::Empty, 0);
    ASSERT_TRUE(waitPictures(4));
    expectClientsMatch("after the second good cycle");
    // Two values: mbpoll writes a single value with function 6, which is refused.
    runMbpoll({QStringLiteral("-r"), QStringLiteral("4"), QStringLiteral("127.0.0.1"), QStringLiteral("1"),
               QStringLiteral("0")});
    EXPECT_EQ(readLibmodbus()[2], 0);
    EXPECT_EQ(readMbpoll()[2], 0);

    // Writing a single register (function 6) is refused, not falsely acknowledged.
    machineCycle(MouldScene::Empty, O0, MouldScene::Empty, 0);
    ASSERT_TRUE(waitPictures(4));
    EXPECT_FALSE(client.writeSingle(4, 1));
    EXPECT_EQ(readLibmodbus()[2], 4);
}

// An NG mould check: register 1 shows the alarm of a mould check (2) while
// the clamp is held; an NG product check shows 1.
TEST_F(ModbusClients, ReadTheAlarmOfNgCycles)
{
#ifndef MBPOLL
    GTEST_SKIP() << "mbpoll is not installed (./mouldmon installs it)";
#endif
    startServedWindow();
    machineCycle(MouldScene::Empty, O0, MouldScene::Occupied, O0 | O2);
    ASSERT_EQ(window->showState, 2);
    expectClientsMatch("alarm of the mould check");
    EXPECT_EQ(expected()[1], 2);
    EXPECT_EQ(expected()[0], 1) << "the cycle is not over while the alarm holds";
}

TEST_F(ModbusClients, ReadTheAlarmOfAnNgProductCheck)
{
    startServedWindow();
    setInput(0, true);
    ASSERT_TRUE(waitBoard(O0 | O1, 1000));
    showScene(MouldScene::Occupied);
    advance(500);
    ASSERT_TRUE(waitFor([&] { return window->showState == 2; }, 2000));
    expectClientsMatch("alarm of the product check");
    EXPECT_EQ(expected()[1], 1);
}
