// An IO box, a smart camera and a configuration app on loopback, each on an
// address of its own: cell configuration, binding, heartbeats, an input
// change that comes back as an output word, and the link going down; a main
// camera that asks the IO box for its state and finds its sub camera. The
// link's liveness runs on the manual clock: it goes down when the test moves
// the clock past the silence, not when a busy machine is slow.

#include "NetCore/KREL_Interaction_Manager.h"
#include "NetCore/UDP_IO_P6l.h"
#include "platform/NetPolicy.h"
#include "tests/NetCore/UdpTestEnv.h"
#include "tests/support/ScopedClock.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(KrelLoopbackTest, IoBoxAndCameraKeepTheirLinkAndExchangeWords)
{
    UdpTestEnv env;
    ScopedClock clock;
    const NetPolicy& policy = NetPolicy::instance();

    env.useCard(QStringLiteral("tst0"), QStringLiteral("127.0.0.2"));
    env.dir.write(QStringLiteral("iocfg.json"), R"({"pi_io_uuid": "IO1"})");
    UDP_IO_P6l box;
    QSignalSpy outputs(&box, &UDP_IO_P6l::sigOutputChged);

    env.useCard(QStringLiteral("tst1"), QStringLiteral("127.0.0.3"));
    env.useSerial(QStringLiteral("CAM1"));
    auto camera = std::make_unique<KREL_Interaction_Manager>();
    ASSERT_EQ(camera->listenOnCards(), 0);
    // The camera's owner: input bit 0 drives output bit 1.
    QObject::connect(camera.get(), &KREL_Interaction_Manager::sig_chgIO_InputState, camera.get(),
                     [cam = camera.get()](int inputs) { cam->chgIO_OutputState(1, inputs & 1); });

    DatagramProbe app(QStringLiteral("127.0.0.4"), policy.krelAppPort);
    auto ask = [&](const QByteArray& frame, const QString& ip, quint16 port) {
        app.clear();
        EXPECT_TRUE(app.sendTo(frame, ip, port));
        EXPECT_TRUE(app.waitFor(1)) << frame.constData();
        return app.texts().value(0);
    };

    // The app configures the cell on the camera and reads it back.
    const QString cell = QStringLiteral("(M1);(IO1;127.0.0.2);(CAM1;127.0.0.3);()");
    EXPECT_EQ(ask("<A;22;CAM1;" + cell.toLatin1() + ">", "127.0.0.3", policy.krelCamPort), QStringLiteral("<C;22;CAM1;OK>"));
    // The answer goes out once the request passed its check, before the
    // camera's receiving thread stores the cell.
    EXPECT_TRUE(QTest::qWaitFor([&] { return camera->IsMainCamera(); }, UdpTestEnv::kHangMs));
    EXPECT_EQ(ask("<A;21>", "127.0.0.3", policy.krelCamPort), QStringLiteral("<C;21;CAM1;") + cell + ">");

    // ... and binds the IO box to the camera, which finds it through need-repair.
    EXPECT_EQ(ask("<A;1>", "127.0.0.2", policy.krelIoPort), QStringLiteral("<S;1;IO1;0;;>"));
    EXPECT_EQ(ask("<A;2;IO1;CAM1;127.0.0.3>", "127.0.0.2", policy.krelIoPort), QStringLiteral("<S;2;IO1;OK>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.linkState() == 2; }, UdpTestEnv::kHangMs));
    EXPECT_EQ(ask("<A;1>", "127.0.0.2", policy.krelIoPort), QStringLiteral("<S;1;IO1;2;CAM1;127.0.0.3>"));
    // Heartbeats keep it up.
    const int beats = camera->heartbeatCount.load();
    EXPECT_TRUE(QTest::qWaitFor([&] { return camera->heartbeatCount.load() >= beats + 3; }, 30000));
    EXPECT_EQ(box.linkState(), 2);
    EXPECT_TRUE(camera->IOIsConnected());

    // An input of the IO box reaches the camera, whose owner answers with an
    // output word that the IO box applies.
    outputs.clear();
    box.chgInput(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outputs.isEmpty() && outputs.last().first().toInt() == 2; }, UdpTestEnv::kHangMs));
    EXPECT_EQ(camera->inputState.load(), 1);
    EXPECT_EQ(box.outputWord(), 2);
    EXPECT_EQ(ask("<A;7>", "127.0.0.2", policy.krelIoPort), QStringLiteral("<S;7;IO1;10000000;01000000>"));

    // The camera falls silent: the link goes down and every output goes off.
    camera.reset();
    outputs.clear();
    clock.clock().advanceMs(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.linkState() == 1; }, UdpTestEnv::kHangMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outputs.isEmpty(); }, UdpTestEnv::kHangMs));
    EXPECT_EQ(outputs.last().first().toInt(), 0);
    EXPECT_EQ(box.outputWord(), 0);
    EXPECT_EQ(ask("<A;1>", "127.0.0.2", policy.krelIoPort), QStringLiteral("<S;1;IO1;1;CAM1;127.0.0.3>"));
}

TEST(KrelLoopbackTest, MainCameraFindsItsSubCameraAndAsksTheIoBoxForItsState)
{
    UdpTestEnv env;
    const NetPolicy& policy = NetPolicy::instance();

    // A sub camera, not yet configured, listening as its owner would make it.
    env.useCard(QStringLiteral("tst2"), QStringLiteral("127.0.0.5"));
    env.useSerial(QStringLiteral("SUB1"));
    KREL_Interaction_Manager sub;
    ASSERT_EQ(sub.listenOnCards(), 0);

    // The main camera of the cell, made by the IO query on first use.
    env.dir.write(QStringLiteral("camcfg.json"), lo(QByteArray(R"({
        "ps_machineid": "M1",
        "ps_io_uuid": "IO1", "ps_io_address": "127.0.0.2",
        "ps_main_camera_uuid": "CAM1", "ps_main_camera_address": "127.0.0.3",
        "ps_sub_camera": [{"ps_sub_camera_uuid": "SUB1", "ps_sub_camera_address": "127.0.0.5"}]})")));
    env.useCard(QStringLiteral("tst1"), QStringLiteral("127.0.0.3"));
    env.useSerial(QStringLiteral("CAM1"));
    DatagramProbe io(QStringLiteral("127.0.0.2"), policy.krelIoPort);
    ASSERT_EQ(KREL_Interaction_Manager::__instance, nullptr);
    KREL_Interaction_Manager::FlushIO();   // nothing reports the answer: false
    KREL_Interaction_Manager* mainCamera = KREL_Interaction_Manager::__instance;
    ASSERT_NE(mainCamera, nullptr);
    ASSERT_TRUE(io.waitFor(1));
    EXPECT_EQ(io.texts().first(), QStringLiteral("<A;7>"));
    EXPECT_EQ(io.datagrams().first().from, QStringLiteral("127.0.0.3"));
    EXPECT_TRUE(mainCamera->IsMainCamera());

    // The main camera's discovery reaches the sub camera on the subnet, whose
    // answer comes back to the main camera's app port and fills its table.
    ASSERT_EQ(mainCamera->addListen(los("127.0.0.3"), policy.krelAppPort), KREL_INTER_SUCCESS);
    EXPECT_EQ(mainCamera->workCameraTable().value(QStringLiteral("SUB1")).address, QString());
    mainCamera->vivadozoera_send_a2c21_discover();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !mainCamera->workCameraTable().value(QStringLiteral("SUB1")).address.isEmpty(); }, UdpTestEnv::kHangMs));
    const QList<KREL_WorkCamera> subs = mainCamera->getSubCamera_KREL();
    ASSERT_EQ(subs.size(), 1);
    EXPECT_EQ(subs.first().uuid, QStringLiteral("SUB1"));
    EXPECT_EQ(canonical(subs.first().address), QStringLiteral("127.0.0.5"));
    EXPECT_GT(subs.first().lastSeenMs, 0);

    delete mainCamera;
    EXPECT_EQ(KREL_Interaction_Manager::__instance, nullptr);
}
