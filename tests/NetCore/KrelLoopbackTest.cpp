// An IO box, a smart camera and a configuration app on loopback, each on an
// address of its own: cell configuration, binding, heartbeats, an input
// change that comes back as an output word, and the link going down.

#include "NetCore/KREL_Interaction_Manager.h"
#include "NetCore/UDP_IO_P6l.h"
#include "platform/NetPolicy.h"
#include "tests/NetCore/UdpTestEnv.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(KrelLoopbackTest, IoBoxAndCameraKeepTheirLinkAndExchangeWords)
{
    UdpTestEnv env;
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
    EXPECT_TRUE(camera->IsMainCamera());
    EXPECT_EQ(ask("<A;21>", "127.0.0.3", policy.krelCamPort), QStringLiteral("<C;21;CAM1;") + cell + ">");

    // ... and binds the IO box to the camera, which finds it through need-repair.
    EXPECT_EQ(ask("<A;1>", "127.0.0.2", policy.krelIoPort), QStringLiteral("<S;1;IO1;0;;>"));
    EXPECT_EQ(ask("<A;2;IO1;CAM1;127.0.0.3>", "127.0.0.2", policy.krelIoPort), QStringLiteral("<S;2;IO1;OK>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.linkState() == 2; }, 4000));
    EXPECT_EQ(ask("<A;1>", "127.0.0.2", policy.krelIoPort), QStringLiteral("<S;1;IO1;2;CAM1;127.0.0.3>"));
    // Heartbeats keep it up.
    QTest::qWait(1200);
    EXPECT_EQ(box.linkState(), 2);
    EXPECT_TRUE(camera->IOIsConnected());
    EXPECT_GE(camera->heartbeatCount.load(), 3);

    // An input of the IO box reaches the camera, whose owner answers with an
    // output word that the IO box applies.
    outputs.clear();
    box.chgInput(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outputs.isEmpty() && outputs.last().first().toInt() == 2; }, 3000));
    EXPECT_EQ(camera->inputState.load(), 1);
    EXPECT_EQ(box.outputWord(), 2);
    EXPECT_EQ(ask("<A;7>", "127.0.0.2", policy.krelIoPort), QStringLiteral("<S;7;IO1;10000000;01000000>"));

    // The camera falls silent: the link goes down and every output goes off.
    camera.reset();
    outputs.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.linkState() == 1; }, 4000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outputs.isEmpty(); }, 2000));
    EXPECT_EQ(outputs.last().first().toInt(), 0);
    EXPECT_EQ(box.outputWord(), 0);
    EXPECT_EQ(ask("<A;1>", "127.0.0.2", policy.krelIoPort), QStringLiteral("<S;1;IO1;1;CAM1;127.0.0.3>"));
}
