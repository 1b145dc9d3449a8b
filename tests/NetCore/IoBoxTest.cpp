// The KREL IO box: frames, permits, link timing, configuration file.

#include "NetCore/UDP_IO_P6l.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"
#include "tests/NetCore/KrelNodeTestSupport.h"
#include "tests/NetCore/UdpTestEnv.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

// Runs one UDP_IO_P6l at a time on loopback and checks its answers, link states, output signals
// and saved configuration. Frames go straight into AnalysisRecvMessage and the timer methods are
// called by hand, so each test fixes the order of events itself. What the box sends is caught by
// DatagramProbe sockets bound to the app's and camera's addresses. The card, configuration file
// and manual clock must be in place before a box is constructed, which is why SetUp prepares them
// and the test bodies create the box.
class IoBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.useCard(QStringLiteral("tst0"), QStringLiteral("127.0.0.2"));
        // Names the box but no camera, so a box built on this file starts as IO1 with link state
        // 0.
        env.dir.write(QStringLiteral("iocfg.json"), R"({"pi_io_uuid": "IO1"})");
        clock = new ManualClock;
        // The installed unique_ptr owns the clock; the raw pointer is kept just to move time and
        // must not be deleted.
        Clock::install(std::unique_ptr<Clock>(clock));
    }

    // Parses in the calling thread, without a socket. The sender gets port 40000 by default, yet
    // answers arrive at the probes' fixed ports: the box replies to the sender's address, not to
    // its source port.
    QByteArray frameFrom(UDP_IO_P6l& box, const char* ip, const QByteArray& frame)
    {
        return box.AnalysisRecvMessage(krelSender(ip), krelBuffer(frame)).toLatin1();
    }

    UdpTestEnv env;
    ManualClock* clock = nullptr;
    const quint16 appPort = NetPolicy::instance().krelAppPort;
    const quint16 camPort = NetPolicy::instance().krelCamPort;
};

TEST_F(IoBoxTest, BitStringHelpers)
{
    // Bit 0 is the leftmost character: 5 = 1 + 4 sets positions 0 and 2.
    EXPECT_EQ(UDP_IO_P6l::ChgIO_Int2ASCII(5), QStringLiteral("10100000"));
    EXPECT_EQ(UDP_IO_P6l::ChgIO_ASCII2Int(QStringLiteral("10100000")), 5);
    // A digit counts with its value times the weight of its position, so "2" at position 0 gives 2
    // * 1.
    EXPECT_EQ(UDP_IO_P6l::ChgIO_ASCII2Int(QStringLiteral("2")), 2);
}

TEST_F(IoBoxTest, AnswersTheAppAndTheCamera)
{
    UDP_IO_P6l box;
    // Periodic heartbeats and repairs would otherwise mix with the answers counted below.
    stopPeriodicTimers(box);
    EXPECT_EQ(box.systemID, QStringLiteral("IO1"));
    EXPECT_EQ(box.linkState(), 0);
    DatagramProbe app(QStringLiteral("127.0.0.4"), appPort);
    DatagramProbe camera(QStringLiteral("127.0.0.3"), camPort);

    // Discovery, also with a trailing carriage return and blanks.
    EXPECT_EQ(frameFrom(box, "127.0.0.4", "<A;1>"), "unknow error");
    EXPECT_EQ(frameFrom(box, "127.0.0.4", "<A;1>\r"), "unknow error");
    EXPECT_EQ(frameFrom(box, "127.0.0.4", " < A ; 1 ; IO1 > "), "unknow error");
    ASSERT_TRUE(app.waitFor(3));
    // After the box's id come the link state and the bound camera's id and address, both still
    // empty here.
    EXPECT_EQ(app.texts(), (QStringList{"<S;1;IO1;0;;>", "<S;1;IO1;0;;>", "<S;1;IO1;0;;>"}));
    app.clear();

    // Binding: exactly five fields.
    EXPECT_EQ(frameFrom(box, "127.0.0.4", "<A;2;;CAM1;127.0.0.3;x>"), "format_error");
    EXPECT_TRUE(box.binding().param1.isEmpty());
    // The third field, the box's id, may be empty; the five fields are A, 2, nothing, CAM1 and the
    // address.
    EXPECT_EQ(frameFrom(box, "127.0.0.4", "<A;2;;CAM1;127.0.0.3>"), "unknow error");
    EXPECT_EQ(box.binding().param1, QStringLiteral("CAM1"));
    EXPECT_EQ(canonical(box.binding().param2), QStringLiteral("127.0.0.3"));
    const QJsonObject saved = QJsonDocument::fromJson(env.dir.read(QStringLiteral("iocfg.json"))).object();
    EXPECT_EQ(saved.value("pi_maincam_uuid").toString(), QStringLiteral("CAM1"));
    // Saving the camera must not lose the box's own id, or it would change at the next start.
    EXPECT_EQ(saved.value("pi_io_uuid").toString(), QStringLiteral("IO1"));
    ASSERT_TRUE(app.waitFor(1));
    EXPECT_EQ(app.texts().first(), QStringLiteral("<S;2;IO1;OK>"));

    // A camera that is not the bound one is refused.
    EXPECT_EQ(frameFrom(box, "127.0.0.9", "<C;3;CAM9>"), "discard");
    // This request names IO9 while the box is IO1.
    EXPECT_EQ(frameFrom(box, "127.0.0.9", "<A;7;IO9>"), "discard");

    // An output word from the bound camera: answer first, the word 1 ms later.
    QSignalSpy outputs(&box, &UDP_IO_P6l::sigOutputChged);
    EXPECT_EQ(frameFrom(box, "127.0.0.3", "<C;6;CAM1;11000000>"), "unknow error");
    ASSERT_TRUE(camera.waitFor(1));
    EXPECT_EQ(camera.texts().first(), QStringLiteral("<S;6;IO1;OK>"));
    ASSERT_TRUE(outputs.wait(UdpTestEnv::kHangMs));
    // "11000000" sets bits 0 and 1: 1 + 2 = 3.
    EXPECT_EQ(outputs.last().first().toInt(), 3);

    // Without a bit string: answered, the word stays.
    outputs.clear();
    EXPECT_EQ(frameFrom(box, "127.0.0.3", "<C;6;CAM1>"), "unknow error");
    // Waits for the delayed single-shot timers too, so a count of 0 means no signal, not one still
    // on its way.
    ASSERT_TRUE(drainNode(box));
    EXPECT_EQ(outputs.size(), 0);
    EXPECT_EQ(box.outputWord(), 3);

    app.clear();
    box.chgInput(2, true);
    EXPECT_EQ(frameFrom(box, "127.0.0.4", "<A;7>"), "unknow error");
    ASSERT_TRUE(app.waitFor(1));
    // Inputs come before outputs: 00100000 is input bit 2, 11000000 the output word 3 set above.
    EXPECT_EQ(app.texts().first(), QStringLiteral("<S;7;IO1;00100000;11000000>"));

    // Frames of the wrong role or number do nothing.
    EXPECT_EQ(frameFrom(box, "127.0.0.4", "<S;1>"), "unknow error");
    EXPECT_EQ(frameFrom(box, "127.0.0.4", "<A;3>"), "unknow error");
    EXPECT_EQ(frameFrom(box, "127.0.0.4", "<AB>"), "format_error");
}

// The steps build on each other. State 0 means unbound, 1 bound but silent, 2 bound and heard; the
// heartbeat tick raises the state to 2 and the repair tick lowers it to 1.
TEST_F(IoBoxTest, LinkTimelineHeartbeatRepairAndOutputsOff)
{
    UDP_IO_P6l box;
    stopPeriodicTimers(box);
    DatagramProbe camera(QStringLiteral("127.0.0.3"), camPort);
    DatagramProbe subnet(QStringLiteral("127.0.0.255"), camPort);
    // On an unbound probe, the later checks that nothing was sent would pass without proving
    // anything.
    ASSERT_TRUE(subnet.isBound());

    // Unbound: state 0, nothing sent.
    box.TimerHeartbeat();
    box.TimerRepair();
    EXPECT_EQ(box.linkState(), 0);
    ASSERT_TRUE(drainNode(box));
    EXPECT_EQ(camera.textsBeforeMarker(), QStringList());
    EXPECT_EQ(subnet.textsBeforeMarker(), QStringList());

    frameFrom(box, "127.0.0.4", "<A;2;;CAM1;127.0.0.3>");
    // Sets all of the low four outputs, so that switching them off can be seen. This frame does
    // not count as a sign of life: the heartbeat tick below still sends nothing.
    frameFrom(box, "127.0.0.3", "<C;6;CAM1;11110000>");
    QSignalSpy outputs(&box, &UDP_IO_P6l::sigOutputChged);
    ASSERT_TRUE(outputs.wait(UdpTestEnv::kHangMs));
    box.chgInput(0, true);
    box.chgInput(1, true);   // inputs 3, outputs 15
    ASSERT_TRUE(drainNode(box));
    (void)camera.textsBeforeMarker();   // the answer and the input reports
    camera.clear();
    outputs.clear();

    // Bound but never heard: repair, and every output off (not the inputs).
    box.TimerHeartbeat();
    ASSERT_TRUE(drainNode(box));
    EXPECT_EQ(camera.textsBeforeMarker(), QStringList());
    box.TimerRepair();
    EXPECT_EQ(box.linkState(), 1);
    ASSERT_TRUE(subnet.waitFor(1));
    EXPECT_EQ(subnet.texts().first(), QStringLiteral("<S;4;IO1;127.0.0.2>"));
    // One signal carries the whole new word, rather than one signal per output.
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_EQ(outputs.first().first().toInt(), 0);
    EXPECT_EQ(box.outputWord(), 0);
    EXPECT_EQ(box.inputWord(), 3);

    // The camera answers: heard, heartbeats every tick.
    frameFrom(box, "127.0.0.3", "<C;4;CAM1;127.0.0.3>");
    // The camera's frame alone is not checked for a state change; the tick that follows must show
    // state 2 and send inputs 3 and outputs 0.
    box.TimerHeartbeat();
    EXPECT_EQ(box.linkState(), 2);
    ASSERT_TRUE(camera.waitFor(1));
    EXPECT_EQ(camera.texts().first(), QStringLiteral("<S;3;IO1;11000000;00000000>"));
    subnet.clear();
    box.TimerRepair();
    EXPECT_EQ(box.linkState(), 2);
    ASSERT_TRUE(drainNode(box));
    EXPECT_EQ(subnet.textsBeforeMarker(), QStringList());

    // 899 ms later still heard; at 900 ms silent.
    camera.clear();
    // The last sign of life was the camera's message 4, and the clock has stood still since.
    clock->advanceMs(899);
    box.TimerHeartbeat();
    EXPECT_TRUE(camera.waitFor(1));
    camera.clear();
    // Makes 899 + 1 = 900 ms. The box's own heartbeat in between did not renew the time, and the
    // limit itself already counts as silence.
    clock->advanceMs(1);
    box.TimerHeartbeat();
    ASSERT_TRUE(drainNode(box));
    EXPECT_EQ(camera.textsBeforeMarker(), QStringList());
    EXPECT_EQ(box.linkState(), 2);   // the heartbeat tick leaves it
    box.TimerRepair();
    EXPECT_EQ(box.linkState(), 1);

    // A wall-clock jump (the clock being set) does not touch the link timing.
    frameFrom(box, "127.0.0.3", "<C;3;CAM1>");
    clock->setWallTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    box.TimerHeartbeat();
    EXPECT_EQ(box.linkState(), 2);
}

TEST_F(IoBoxTest, InputChangesAreReportedOnlyForRealBits)
{
    UDP_IO_P6l box;
    stopPeriodicTimers(box);
    DatagramProbe camera(QStringLiteral("127.0.0.3"), camPort);
    // Inputs are numbered 0 to 7; numbers on either side are ignored without touching the word.
    box.chgInput(8, true);
    box.chgInput(-1, true);
    ASSERT_TRUE(drainNode(box));
    EXPECT_EQ(camera.textsBeforeMarker(), QStringList());
    EXPECT_EQ(box.inputWord(), 0);

    // Unbound: the change is kept but nothing is sent.
    box.chgInput(0, true);
    ASSERT_TRUE(drainNode(box));
    EXPECT_EQ(camera.textsBeforeMarker(), QStringList());
    EXPECT_EQ(box.inputWord(), 1);

    frameFrom(box, "127.0.0.4", "<A;2;;CAM1;127.0.0.3>");
    box.chgInput(2, true);
    ASSERT_TRUE(camera.waitFor(1));
    // The report carries the whole word, so input 0, set before the binding, appears with input 2:
    // 1 + 4 = 5.
    EXPECT_EQ(camera.texts().first(), QStringLiteral("<S;5;IO1;10100000>"));
    box.chgInput(0, false);
    ASSERT_TRUE(camera.waitFor(2));
    EXPECT_EQ(camera.texts().last(), QStringLiteral("<S;5;IO1;00100000>"));
}

TEST_F(IoBoxTest, ConfigurationFile)
{
    // Without "pi_io_uuid": the derived identity stays and the file is not rewritten.
    const QByteArray partial = R"({"pi_maincam_uuid": "CAM1", "pi_maincam_ip": "127.0.0.3"})";
    env.dir.write(QStringLiteral("iocfg.json"), partial);
    env.useSerial(QStringLiteral("box-77"));
    {
        // The block destroys the box before the file is compared, so a write during destruction
        // would be noticed too.
        UDP_IO_P6l box;
        // The derived id is what follows the dash in the serial number "box-77".
        EXPECT_EQ(box.systemID, QStringLiteral("77"));
        EXPECT_EQ(box.binding().param1, QStringLiteral("CAM1"));
        // A camera taken from the file counts as bound at once, without any frame from the app.
        EXPECT_EQ(box.linkState(), 1);
    }
    EXPECT_EQ(env.dir.read(QStringLiteral("iocfg.json")), partial);

    // No file: written with the current values.
    QFile::remove(env.dir.file(QStringLiteral("iocfg.json")));
    {
        UDP_IO_P6l box;
        EXPECT_EQ(box.linkState(), 0);
    }
    const QJsonObject o = QJsonDocument::fromJson(env.dir.read(QStringLiteral("iocfg.json"))).object();
    EXPECT_EQ(o.value("pi_io_uuid").toString(), QStringLiteral("77"));
    EXPECT_EQ(o.value("pi_maincam_uuid").toString(), QString());
    // An absent key would also read as an empty string, so its presence is checked separately.
    EXPECT_TRUE(o.contains("pi_maincam_ip"));

    // Not JSON, or a key named twice: nothing changes.
    for (const QByteArray& bad : {QByteArray("not json"),
                                  QByteArray(R"({"pi_maincam_uuid": "CAM1", "pi_maincam_uuid": "CAM1"})")}) {
        env.dir.write(QStringLiteral("iocfg.json"), bad);
        UDP_IO_P6l box;
        EXPECT_EQ(box.systemID, QStringLiteral("77")) << bad.constData();
        // State 0 shows that CAM1 was not taken from the doubled key, although both entries agree.
        EXPECT_EQ(box.linkState(), 0) << bad.constData();
    }
}

// AnalysisRecvMessage writes the binding on one thread while the ticks and binding() read it on
// another; no read may yield a half-written id.
TEST_F(IoBoxTest, BindingChangesWhileTicksReadIt)
{
    UDP_IO_P6l box;
    stopPeriodicTimers(box);
    DatagramProbe camera(QStringLiteral("127.0.0.3"), camPort);
    std::atomic<bool> stop{false};
    // The listener side rebinds over and over while the node's thread ticks.
    QThread* writer = QThread::create([&] {
        int i = 0;
        while (!stop) {
            const QByteArray f = QStringLiteral("<A;2;;CAM%1;127.0.0.3>").arg(i++ % 7).toLatin1();
            box.AnalysisRecvMessage(krelSender("127.0.0.4"), krelBuffer(f));
            box.AnalysisRecvMessage(krelSender("127.0.0.3"), krelBuffer(QStringLiteral("<C;3;CAM%1>").arg(i % 7).toLatin1()));
        }
    });
    writer->start();
    for (int i = 0; i < 8; ++i) {
        box.TimerHeartbeat();
        box.TimerRepair();
        // Empty is allowed because the first ticks may run before the writer's first frame.
        EXPECT_TRUE(box.binding().param1.startsWith(QStringLiteral("CAM")) || box.binding().param1.isEmpty());
    }
    stop = true;
    // The lambda holds box and stop by reference, so the thread must have ended before they go out
    // of scope. Setting stop first is what lets wait() return.
    writer->wait();
    delete writer;
}
