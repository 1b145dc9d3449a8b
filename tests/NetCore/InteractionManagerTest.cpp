// The KREL smart-camera node: permits, message handling, configuration,
// log thinning, IO-link timing.

#include "NetCore/KREL_Interaction_Manager.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"
#include "tests/NetCore/KrelNodeTestSupport.h"
#include "tests/NetCore/UdpTestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {
const char* kCell = "(M1);(IO1;127.0.0.2);(CAM1;127.0.0.3);(SUB1;127.0.0.9)";
}

class InteractionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.useCard(QStringLiteral("tst1"), QStringLiteral("127.0.0.3"));
        env.useSerial(QStringLiteral("CAM1"));
    }

    // Writes a configuration that makes the node CAM1 the main camera of IO1.
    void writeMainCameraConfig()
    {
        QJsonObject o;
        o.insert("ps_machineid", "M1");
        o.insert("ps_io_uuid", "IO1");
        o.insert("ps_io_address", lo("127.0.0.2"));
        o.insert("ps_main_camera_uuid", "CAM1");
        o.insert("ps_main_camera_address", lo("127.0.0.3"));
        QJsonObject sub;
        sub.insert("ps_sub_camera_uuid", "SUB1");
        sub.insert("ps_sub_camera_address", lo("127.0.0.9"));
        o.insert("ps_sub_camera", QJsonArray{sub});
        env.dir.write(QStringLiteral("camcfg.json"), QJsonDocument(o).toJson());
    }

    QString frameFrom(KREL_Interaction_Manager& node, const char* ip, const QByteArray& frame)
    {
        return node.AnalysisRecvMessage(krelSender(ip), krelBuffer(frame));
    }

    UdpTestEnv env;
    const quint16 appPort = NetPolicy::instance().krelAppPort;
    const quint16 ioPort = NetPolicy::instance().krelIoPort;
};

TEST_F(InteractionManagerTest, WithoutConfigurationTheNodeIsNoMainCamera)
{
    KREL_Interaction_Manager node;
    EXPECT_EQ(node.cellConfig().cfgText, QStringLiteral("();();();()"));
    EXPECT_FALSE(node.IsMainCamera());
    EXPECT_TRUE(node.IOIsConnected());   // for the first 5 seconds
    EXPECT_EQ(frameFrom(node, "127.0.0.9", "<C;21;SUB1;();();();()>"), QStringLiteral("discard"));

    DatagramProbe io(QStringLiteral("127.0.0.2"), ioPort);
    node.chgIO_OutputState(0, true);
    ASSERT_TRUE(drainNode(node));
    EXPECT_EQ(io.textsBeforeMarker(), QStringList());   // no message 6 from a camera that is not the main one
    EXPECT_EQ(node.outputState.load(), 1);
    EXPECT_TRUE(node.getSubCamera_KREL().isEmpty());
}

TEST_F(InteractionManagerTest, PermitRules)
{
    writeMainCameraConfig();
    KREL_Interaction_Manager node;
    ASSERT_TRUE(node.IsMainCamera());
    struct Case {
        const char* ip;
        const char* uuid;
        int number;
        bool accepted;
    };
    const Case cases[] = {
        {"127.0.0.3", "", 3, false},        // from one of its own cards
        {"127.0.0.2", "", 3, true},         // no uuid
        {"127.0.0.2", "CAM1", 3, true},     // its own uuid
        {"127.0.0.2", "IO1", 3, true},      // the IO box of a main camera
        {"127.0.0.9", "SUB1", 3, false},    // a sub camera, not for message 3
        {"127.0.0.9", "SUB1", 21, true},    // ... but for message 21
        {"127.0.0.9", "OTHER", 21, false},
    };
    for (const Case& c : cases) {
        KREL_Procotol_Struct p;
        p.ip = lo(c.ip);
        p.uuid = c.uuid;
        p.number = c.number;
        EXPECT_EQ(node.chkThroughPermit(p), c.accepted) << c.ip << " " << c.uuid << " " << c.number;
    }

    // A sub camera of a cell whose main camera is another node: the IO box's
    // uuid only counts for the main camera.
    env.dir.write(QStringLiteral("camcfg.json"),
                  lo(QByteArray(R"({"ps_io_uuid":"IO1","ps_main_camera_uuid":"CAMX","ps_main_camera_address":"127.0.0.8"})")));
    KREL_Interaction_Manager sub;
    KREL_Procotol_Struct p;
    p.ip = lo("127.0.0.2");
    p.uuid = "IO1";
    EXPECT_FALSE(sub.chkThroughPermit(p));
    p.uuid = "CAMX";
    EXPECT_TRUE(sub.chkThroughPermit(p));
}

TEST_F(InteractionManagerTest, HeartbeatsInputsAndOutputs)
{
    writeMainCameraConfig();
    KREL_Interaction_Manager node;
    DatagramProbe io(QStringLiteral("127.0.0.2"), ioPort);
    QSignalSpy inputs(&node, &KREL_Interaction_Manager::sig_chgIO_InputState);

    // A full heartbeat: answered, inputs taken at once; outputs that differ
    // from the commanded word make the camera send its word again.
    node.chgIO_OutputState(1, true);
    ASSERT_TRUE(io.waitFor(1));
    EXPECT_EQ(io.texts().first(), QStringLiteral("<C;6;CAM1;01000000>"));
    io.clear();
    EXPECT_EQ(frameFrom(node, "127.0.0.2", "<S;3;IO1;10100000;00000000>"), QStringLiteral("success"));
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs.first().first().toInt(), 5);
    EXPECT_EQ(node.inputState.load(), 5);
    ASSERT_TRUE(io.waitFor(2));
    EXPECT_EQ(io.texts(), (QStringList{"<C;3;CAM1>", "<C;6;CAM1;01000000>"}));

    // Equal words: only the answer; the second heartbeat is not logged.
    io.clear();
    EXPECT_EQ(frameFrom(node, "127.0.0.2", "<S;3;IO1;10100000;01000000>"), QStringLiteral("ignore"));
    ASSERT_TRUE(drainNode(node));
    EXPECT_EQ(io.textsBeforeMarker(), QStringList{"<C;3;CAM1>"});
    EXPECT_EQ(inputs.size(), 1);

    // Three parts: answered, the link refreshed, no word touched.
    io.clear();
    node.ioLastRecv = 0;
    frameFrom(node, "127.0.0.2", "<S;3;IO1>");
    EXPECT_TRUE(node.IOIsConnected());
    ASSERT_TRUE(drainNode(node));
    EXPECT_EQ(io.textsBeforeMarker(), QStringList{"<C;3;CAM1>"});
    EXPECT_EQ(node.inputState.load(), 5);

    // Input state: exactly eight characters, else only the link refreshes.
    io.clear();
    node.ioLastRecv = 0;
    EXPECT_EQ(frameFrom(node, "127.0.0.2", "<S;5;IO1;1010>"), QStringLiteral("success"));
    EXPECT_TRUE(node.IOIsConnected());
    ASSERT_TRUE(drainNode(node));
    EXPECT_EQ(io.textsBeforeMarker(), QStringList());
    EXPECT_EQ(node.inputState.load(), 5);
    EXPECT_EQ(frameFrom(node, "127.0.0.2", "<S;5;IO1;01000000>"), QStringLiteral("success"));
    ASSERT_TRUE(io.waitFor(1));
    EXPECT_EQ(io.texts().first(), QStringLiteral("<C;5;CAM1;OK>"));
    ASSERT_TRUE(inputs.wait(UdpTestEnv::kHangMs));
    EXPECT_EQ(inputs.last().first().toInt(), 2);

    // An output bit outside 0..7 changes nothing but the word is sent again.
    io.clear();
    node.chgIO_OutputState(8, true);
    node.chgIO_OutputState(-1, true);
    ASSERT_TRUE(drainNode(node));
    // Both requests within a millisecond: one message.
    EXPECT_EQ(io.textsBeforeMarker(), QStringList{"<C;6;CAM1;01000000>"});

    // A refused sender gets nothing.
    io.clear();
    EXPECT_EQ(frameFrom(node, "127.0.0.2", "<S;3;IO9;00000000;00000000>"), QStringLiteral("discard"));
    ASSERT_TRUE(drainNode(node));
    EXPECT_EQ(io.textsBeforeMarker(), QStringList());
}

TEST_F(InteractionManagerTest, NeedRepairRebindsTheIoBoxAddressOnlyWhenItChanged)
{
    writeMainCameraConfig();
    KREL_Interaction_Manager node;
    DatagramProbe io(QStringLiteral("127.0.0.2"), ioPort);
    QSignalSpy repaired(&node, &KREL_Interaction_Manager::sig_do_req_s2c04_needrepair);

    EXPECT_EQ(frameFrom(node, "127.0.0.2", "<S;4;IO1>"), QStringLiteral("format_error"));
    // Known address, own address unchanged: the file is not touched.
    QFile::remove(env.dir.file(QStringLiteral("camcfg.json")));
    EXPECT_EQ(frameFrom(node, "127.0.0.2", "<S;4;IO1;127.0.0.2>"), QStringLiteral("success"));
    EXPECT_FALSE(QFile::exists(env.dir.file(QStringLiteral("camcfg.json"))));
    ASSERT_TRUE(io.waitFor(1));
    EXPECT_EQ(io.texts().first(), QStringLiteral("<C;4;CAM1;127.0.0.3>"));
    EXPECT_EQ(frameFrom(node, "127.0.0.2", "<S;4;IO1;127.0.0.2>"), QStringLiteral("ignore"));

    // The IO box moved: its address and the camera's own address on that
    // subnet are stored and written.
    DatagramProbe moved(QStringLiteral("127.0.0.7"), ioPort);
    EXPECT_EQ(frameFrom(node, "127.0.0.7", "<S;4;IO1;127.0.0.7>"), QStringLiteral("ignore"));
    const KREL_Procotol_Struct cell = node.cellConfig();
    EXPECT_EQ(canonical(cell.io.address), QStringLiteral("127.0.0.7"));
    EXPECT_EQ(canonical(cell.mainCamera.address), QStringLiteral("127.0.0.3"));
    EXPECT_TRUE(canonical(cell.cfgText).contains(QStringLiteral("(IO1;127.0.0.7)")));
    const QJsonObject saved = QJsonDocument::fromJson(env.dir.read(QStringLiteral("camcfg.json"))).object();
    EXPECT_EQ(canonical(saved.value("ps_io_address").toString()), QStringLiteral("127.0.0.7"));
    EXPECT_EQ(saved.value("ps_sub_camera").toArray().size(), 1);
    ASSERT_TRUE(moved.waitFor(1));
    EXPECT_EQ(repaired.size(), 3);
}

TEST_F(InteractionManagerTest, ModifyCellsAnswersFirstAndReplacesTheCell)
{
    writeMainCameraConfig();
    KREL_Interaction_Manager node;
    DatagramProbe app(QStringLiteral("127.0.0.4"), appPort);
    QSignalSpy modified(&node, &KREL_Interaction_Manager::sig_do_req_a2c22_modifycells);
    node.inputState = 5;
    node.outputState = 6;

    // The current text: "OK" and nothing else.
    const QString current = node.cellConfig().cfgText;
    EXPECT_EQ(canonical(current), QString::fromLatin1(kCell));
    const QByteArray file = env.dir.read(QStringLiteral("camcfg.json"));
    EXPECT_EQ(frameFrom(node, "127.0.0.4", "<A;22;CAM1;" + current.toLatin1() + ">"), QStringLiteral("success"));
    ASSERT_TRUE(app.waitFor(1));
    EXPECT_EQ(app.texts().first(), QStringLiteral("<C;22;CAM1;OK>"));
    EXPECT_EQ(env.dir.read(QStringLiteral("camcfg.json")), file);
    EXPECT_EQ(node.inputState.load(), 5);
    EXPECT_EQ(modified.size(), 0);

    // A malformed text is still answered "OK" (the answer comes first).
    app.clear();
    EXPECT_EQ(frameFrom(node, "127.0.0.4", "<A;22;CAM1;(M2);(IO2;1.2.3.4)>"), QStringLiteral("format_error"));
    ASSERT_TRUE(app.waitFor(1));
    EXPECT_EQ(node.cellConfig().machineId, QStringLiteral("M1"));

    // A new text: cell replaced, words 0, file rewritten, sub cameras known.
    const QByteArray next = "(M2);(IO2;127.0.0.5);(CAM1;127.0.0.3);(SUB7;127.0.0.17;SUB8;127.0.0.18)";
    app.clear();
    EXPECT_EQ(frameFrom(node, "127.0.0.4", "<A;22;CAM1;" + next + ">"), QStringLiteral("success"));
    ASSERT_TRUE(app.waitFor(1));
    const KREL_Procotol_Struct cell = node.cellConfig();
    EXPECT_EQ(cell.machineId, QStringLiteral("M2"));
    EXPECT_EQ(canonical(cell.io.address), QStringLiteral("127.0.0.5"));
    EXPECT_EQ(canonical(cell.cfgText), QString::fromLatin1(next));
    EXPECT_EQ(node.inputState.load(), 0);
    EXPECT_EQ(node.outputState.load(), 0);
    EXPECT_EQ(node.workCameraTable().keys(), (QStringList{"SUB7", "SUB8"}));
    const QJsonObject saved = QJsonDocument::fromJson(env.dir.read(QStringLiteral("camcfg.json"))).object();
    EXPECT_EQ(saved.value("ps_machineid").toString(), QStringLiteral("M2"));
    EXPECT_EQ(modified.size(), 1);

    // Discovery answers with the configuration text as it came.
    app.clear();
    EXPECT_EQ(frameFrom(node, "127.0.0.4", "<A;21>"), QStringLiteral("success"));
    ASSERT_TRUE(app.waitFor(1));
    EXPECT_EQ(app.texts().first(), QStringLiteral("<C;21;CAM1;") + QString::fromLatin1(next) + QLatin1Char('>'));
}

TEST_F(InteractionManagerTest, SubCameraAnswersUpdateTheTableOnTheNodesThread)
{
    writeMainCameraConfig();
    KREL_Interaction_Manager node;
    EXPECT_EQ(node.workCameraTable().value("SUB1").address, QString());   // known by uuid only
    EXPECT_EQ(frameFrom(node, "127.0.0.19", "<C;21;SUB1;(M9);();();()>"), QStringLiteral("success"));
    EXPECT_EQ(frameFrom(node, "127.0.0.20", "<C;21;SUB1;nothing>"), QStringLiteral("format_error"));
    EXPECT_EQ(frameFrom(node, "127.0.0.21", "<C;21;UNKNOWN;();();();()>"), QStringLiteral("discard"));
    // Applied by a queued call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !node.workCameraTable().value("SUB1").address.isEmpty(); }, UdpTestEnv::kHangMs));
    EXPECT_EQ(canonical(node.workCameraTable().value("SUB1").address), QStringLiteral("127.0.0.19"));
    EXPECT_EQ(node.workCameraTable().size(), 1);

    // From another thread, as the listener would.
    QThread* t = QThread::create([&] { frameFrom(node, "127.0.0.29", "<C;21;SUB1;();();();()>"); });
    t->start();
    t->wait();
    delete t;
    EXPECT_TRUE(QTest::qWaitFor([&] { return canonical(node.workCameraTable().value("SUB1").address) == "127.0.0.29"; }, UdpTestEnv::kHangMs));

    KREL_WorkCamera c{QStringLiteral("SUB1"), QStringLiteral("127.0.0.30"), 1, QString()};
    EXPECT_TRUE(node.setSubCamera_KREL(c));
    c.uuid = QStringLiteral("NEW");
    EXPECT_FALSE(node.setSubCamera_KREL(c));
    ASSERT_EQ(node.getSubCamera_KREL().size(), 1);
    EXPECT_EQ(node.getSubCamera_KREL().first().address, QStringLiteral("127.0.0.30"));
}

TEST_F(InteractionManagerTest, LogShowsEveryTwoHundredthHeartbeatAndNoHeartbeatAnswers)
{
    writeMainCameraConfig();
    KREL_Interaction_Manager node;
    LogCapture log;
    for (int i = 0; i < 402; ++i) {
        const QString result = frameFrom(node, "127.0.0.2", "<S;3;IO1>");
        node.PrintRecvMsg(result, QStringLiteral("received heartbeat %1.").arg(i + 1));
    }
    EXPECT_EQ(log.count(QStringLiteral("received heartbeat 1.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("received heartbeat 201.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("received heartbeat 401.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("received heartbeat")), 3);
    EXPECT_EQ(log.count(QStringLiteral("[UDP_SND]")), 0);   // the 402 answers "<C;3;..."
    EXPECT_EQ(log.count(QStringLiteral("received heartbeat 201. ---(success, 201 0)")), 1);

    node.PrintRecvMsg(QStringLiteral("[UDP_SND] x <C;21;CAM1;()>"), QStringLiteral("[UDP_SND] x <C;21;CAM1;()>"));
    EXPECT_EQ(log.count(QStringLiteral("[UDP_SND] x <C;21;CAM1;()> ---(success")), 1);
}

TEST_F(InteractionManagerTest, IoLinkTimingSurvivesTheCounterWrap)
{
    auto* clock = new ManualClock;
    Clock::install(std::unique_ptr<Clock>(clock));
    KREL_Interaction_Manager node;
    // Move to 1 s before the 10 ms counter wraps (every 1e10 ms).
    clock->advanceMs(10000000000LL - 1000 - clock->monotonicMs() % 10000000000LL);
    node.Update_IOLastRecvMsg();
    EXPECT_TRUE(node.IOIsConnected());
    clock->advanceMs(3000);   // wrapped; 3 s of silence
    EXPECT_TRUE(node.IOIsConnected());
    clock->advanceMs(2100);   // 5.1 s
    EXPECT_FALSE(node.IOIsConnected());
    clock->advanceMs(10000);  // silent long after the wrap
    EXPECT_FALSE(node.IOIsConnected());
    // A wall-clock jump does not count.
    node.Update_IOLastRecvMsg();
    clock->setWallTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    EXPECT_TRUE(node.IOIsConnected());
}
