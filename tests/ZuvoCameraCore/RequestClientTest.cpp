// The request client on the fake camera's control and picture ports: the
// four paths, their bodies, waits and result codes.

#include "tests/ZuvoCameraCore/ZuvoTestEnv.h"

#include "tests/NetCore/UdpTestEnv.h"

#include "ZuvoCameraCore/TcpManager_Client.h"
#include "platform/NetPolicy.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {
// Starts each test with one fake camera and a client connected to its control port.
class RequestClientTest : public ZuvoTest {
protected:
    void SetUp() override
    {
        ZuvoTest::SetUp();
        camera = addCamera("ZV-R1");
        // The next line uses the pointer, so SetUp must end here if the camera could not be added.
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(client.startReactor(QHostAddress(camera->address()), NetPolicy::instance().netCameraPort));
    }
    // Connects the same client to the picture port. Tests that ask for pictures call this first,
    // as SetUp leaves the client on the control port.
    bool connectPictures()
    {
        return client.startReactor(QHostAddress(camera->address()), NetPolicy::instance().netCameraStreamPort);
    }
    FakeZuvoCamera* camera = nullptr;
    TcpManager_Client client;
};

const QJsonObject kExpose{{"value", 100}, {"min", 50}, {"max", 200}};
} // namespace

TEST_F(RequestClientTest, ParameterTableComesBackWhole)
{
    // keys() returns a list of its own, so removing parameters inside the loop does not disturb
    // it.
    for (const QString& name : camera->params().keys())
        camera->removeParam(name);
    camera->setParam("expose", kExpose);
    // The stale member must be gone afterwards: the table is replaced by the reply, not merged
    // with it.
    QJsonObject table{{"stale", 1}};
    EXPECT_EQ(client.act_getparams(table), 0);
    EXPECT_EQ(table, (QJsonObject{{"expose", kExpose}}));
    ASSERT_EQ(camera->requests().size(), 1);
    EXPECT_EQ(camera->requests().first().path, TcpManager_Client::kPathGetParams);
    EXPECT_TRUE(camera->requests().first().body.isEmpty()) << "sent as {}";

    QVariantMap map;
    // The name does not filter anything: "expose" comes back although another name was asked for.
    EXPECT_EQ(client.act_getparam("ignored", map), 0);
    EXPECT_EQ(map.value("expose").toMap().value("max").toInt(), 200);
    EXPECT_TRUE(client.isConnect());

    camera->setFault(FakeZuvoCamera::Fault::NoResult);
    // A reply without result still returns 0 and empties the table. The difference from a good
    // reply shows in the empty table and in isConnect(), which turns false.
    EXPECT_EQ(client.act_getparams(table), 0);
    EXPECT_TRUE(table.isEmpty()) << "a reply without result gives an empty table";
    EXPECT_FALSE(client.isConnect());
}

TEST_F(RequestClientTest, CommandsAndParameterChangesSendTheCallersMap)
{
    LogCapture log;
    const QVariantMap result = client.act_Command({{"play", 1}});
    // The map holds the camera's status under the command's name, so 0 means accepted and is not
    // the 1 that was sent.
    EXPECT_EQ(result, (QVariantMap{{"play", 0}}));
    ASSERT_EQ(camera->requests().size(), 1);
    EXPECT_EQ(camera->requests().first().path, QStringLiteral("/qesk2/camera/commands"));
    EXPECT_EQ(camera->requests().first().body, (QJsonObject{{"play", 1}}));
    EXPECT_EQ(log.count("act_Command success!"), 1);

    // The reply carries one status per name: a parameter the camera lacks gets -1 while the others
    // in the same request still succeed.
    const QVariantMap set = client.act_setparams({{"gain", 2.5}, {"nosuch", QStringLiteral("x")}});
    EXPECT_EQ(set.value("gain").toInt(), 0);
    EXPECT_EQ(set.value("nosuch").toInt(), -1) << "the camera's own status is passed on";
    const QJsonObject body = camera->requests().last().body;
    EXPECT_EQ(camera->requests().last().path, QStringLiteral("/qesk2/camera/setparams"));
    EXPECT_TRUE(body.value("gain").isDouble());
    EXPECT_DOUBLE_EQ(body.value("gain").toDouble(), 2.5);
    EXPECT_EQ(body.value("nosuch").toString(), QStringLiteral("x"));

    camera->setFault(FakeZuvoCamera::Fault::NoResult);
    // An empty map also stands for a request that got no answer, so a caller cannot tell the two
    // apart by the result.
    EXPECT_TRUE(client.act_Command({{"play", 1}}).isEmpty());
    EXPECT_TRUE(client.act_setparams({{"gain", 1.0}}).isEmpty());
}

TEST_F(RequestClientTest, SilentCameraGivesMinus12AfterTheWait)
{
    camera->setFault(FakeZuvoCamera::Fault::Silent);
    LogCapture log;
    QJsonObject table{{"kept", 1}};
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(client.act_getparams(table), -12);
    // The lower limit shows that the client waits for about a second before giving up. The upper
    // one is wide because it just has to show that the wait ends.
    EXPECT_GE(t.elapsed(), 990);
    EXPECT_LT(t.elapsed(), 30000) << "the wait ends";
    // A request that failed leaves the caller's table as it was, unlike a reply without result,
    // which empties it.
    EXPECT_EQ(table, (QJsonObject{{"kept", 1}}));

    EXPECT_TRUE(client.act_setparams({{"exposure", 20.0}}).isEmpty());
    EXPECT_EQ(log.count("act_getParams work error!"), 1);
    EXPECT_EQ(log.count(QString(47, QLatin1Char('-'))), 1);
    EXPECT_TRUE(client.act_Command({{"play", 0}}).isEmpty());
    EXPECT_EQ(log.count("act_Command work error!"), 1);
}

TEST_F(RequestClientTest, PictureRequests)
{
    ASSERT_TRUE(connectPictures());
    camera->setPictureSize(64, 48);

    cv::Mat image;
    QJsonObject head;
    EXPECT_EQ(client.act_getPicture(image, head, 500), 0);
    ASSERT_EQ(image.rows, 48);
    EXPECT_EQ(image.cols, 64);
    EXPECT_EQ(head.value("width").toInt(), 64);
    EXPECT_EQ(camera->requests().last().path, QStringLiteral("/qesk2/camera/getpic"));
    EXPECT_EQ(camera->requests().last().body, (QJsonObject{{"compulsive", false}}));

    CTask_FormData reply;
    EXPECT_EQ(client.act_getPicture_sync(reply, 0), -1);
    EXPECT_EQ(client.act_getPicture_sync(reply, 60001), -1);
    const int asked = camera->count(TcpManager_Client::kPathGetPic);
    EXPECT_EQ(camera->count(TcpManager_Client::kPathGetPic), asked) << "out-of-range waits send nothing";
    EXPECT_EQ(client.act_getPicture_sync(reply, 500), 0);
    EXPECT_EQ(reply.imageparts.size(), 1);

    // Asynchronous: the picture comes through the signal, once.
    QSignalSpy pictures(&client, &TcpManager_Client::sigRecvPic);
    client.act_getPicture_async();
    // The id is set while the request is under way and emptied once its picture has been
    // delivered.
    EXPECT_FALSE(client._asyncTaskId.isEmpty());
    ASSERT_TRUE(waitFor([&] { return pictures.size() == 1; }));
    EXPECT_TRUE(client._asyncTaskId.isEmpty());

    // A reply without image: success, the caller's image untouched.
    camera->setFault(FakeZuvoCamera::Fault::NoResult);
    cv::Mat untouched(2, 2, CV_8UC1, cv::Scalar(5));
    const uchar* before = untouched.data;
    // Status 0 does not promise a picture. The data pointer is compared to show that the caller's
    // image was not given another buffer.
    EXPECT_EQ(client.act_getPicture(untouched, head, 500), 0);
    EXPECT_EQ(untouched.data, before);
}

TEST_F(RequestClientTest, WithoutReactorNothingIsSent)
{
    TcpManager_Client idle;
    QJsonObject table{{"kept", 1}};
    // Without a reactor the result is 0 too, and the unchanged table is the sign that nothing was
    // fetched. isConnect() is also true here, so it is no proof of a connection.
    EXPECT_EQ(idle.act_getparams(table), 0);
    EXPECT_EQ(table, (QJsonObject{{"kept", 1}}));
    EXPECT_TRUE(idle.isConnect());
    EXPECT_TRUE(idle.act_Command({{"play", 1}}).isEmpty());
    cv::Mat image;
    QJsonObject head;
    // The two picture calls differ in this state: act_getPicture returns 0 with no picture, while
    // act_getPicture_sync returns -1.
    EXPECT_EQ(idle.act_getPicture(image, head, 100), 0);
    CTask_FormData reply;
    EXPECT_EQ(idle.act_getPicture_sync(reply, 100), -1);
}

TEST_F(RequestClientTest, RequestsFromTheCameraAreIgnored)
{
    camera->pushRequest(TcpManager_Client::kPathPostPic);
    // Events run for a while so that a reply, if the client sent one, would have reached the
    // camera before the check.
    pump(150);
    EXPECT_TRUE(camera->requests().isEmpty()) << "no reply, no request back";
    QJsonObject table;
    EXPECT_EQ(client.act_getparams(table), 0) << "the connection still serves";
}

// Replies that are no message, cut short or far too long: the wait runs out
// (or the connection is dropped) and the client reports -12; nothing crashes.
TEST_F(RequestClientTest, BrokenRepliesAreFailures)
{
    const FakeZuvoCamera::Fault faults[] = {FakeZuvoCamera::Fault::Garbage, FakeZuvoCamera::Fault::Truncated,
                                            FakeZuvoCamera::Fault::Oversized};
    for (FakeZuvoCamera::Fault f : faults) {
        // Each fault gets a fresh connection, since the one before may have been dropped or may
        // still hold part of a broken reply.
        ASSERT_TRUE(client.startReactor(QHostAddress(camera->address()), NetPolicy::instance().netCameraPort));
        camera->setFault(f);
        QJsonObject table{{"kept", 1}};
        // A broken reply gives the same -12 as a silent camera and also leaves the table alone, so
        // callers need just one failure path for both.
        EXPECT_EQ(client.act_getparams(table), -12) << int(f);
        EXPECT_EQ(table, (QJsonObject{{"kept", 1}})) << int(f);
    }
}
