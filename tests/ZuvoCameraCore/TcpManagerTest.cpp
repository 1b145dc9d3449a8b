// The TCP manager: one fresh reactor per start, the virtual receive slots,
// the picture conversion, and the remote-monitor link as one of its clients.

#include "tests/ZuvoCameraCore/ZuvoTestEnv.h"

#include "tests/NetCore/UdpTestEnv.h"

#include "NetCore/TcpCliReactor.h"
#include "NetCore/TcpServReactor.h"
#include "ZuvoCameraCore/TcpManager.h"
#include "platform/NetPolicy.h"
#include "records/ZAF_NETMN.h"

#include <QPointer>

#include <opencv2/core.hpp>

namespace {
// Overrides both receive slots, so a test can tell whether something arrived and also how often.
// The counters are plain ints, so the slots have to run in the thread that reads them.
class CountingManager : public TcpManager {
public:
    explicit CountingManager(ZAFT_TYPE type = ZAFT_CLIENT) : TcpManager(type) {}
    void SlotRecvResponse_async(CTask_FormData) override { ++replies; }
    void SlotRecvRequest(CTask_FormData request) override
    {
        ++requests;
        lastPath = request.url;
    }
    int replies = 0;
    int requests = 0;
    QString lastPath;
};

class TcpManagerTest : public ZuvoTest {};
} // namespace

TEST_F(TcpManagerTest, EveryStartMakesAFreshReactorWhoseRequestsReachTheSubclass)
{
    FakeZuvoCamera* camera = addCamera("ZV-M1");
    CountingManager manager;
    // Called while there is no reactor yet, as the check below shows, so it has to work without
    // one.
    manager.reRecvMethod(Qt::AutoConnection, Qt::AutoConnection);
    EXPECT_TRUE(manager._netcore.isNull()) << "nothing to connect before the first start";

    const QHostAddress address(camera->address());
    ASSERT_TRUE(manager.startReactor(address, NetPolicy::instance().netCameraPort));
    // A QPointer turns null when its object is destroyed, so the old reactor can be asked about
    // after the second start without touching freed memory.
    QPointer<ZAFC::TcpReactor> first = manager._netcore.data();
    ASSERT_TRUE(manager.startReactor(address, NetPolicy::instance().netCameraPort));
    // The test pumps no events between the second start and this check, so the old reactor must be
    // destroyed by the time startReactor returns.
    EXPECT_TRUE(first.isNull()) << "the first reactor is gone";
    ASSERT_FALSE(manager._netcore.isNull());

    // The camera pushes once the new connection is up and the old one gone.
    ASSERT_TRUE(waitFor([&] { return camera->controlConnections() == 1; }));
    camera->pushRequest(QStringLiteral("/qesk2/camera/postpic"));
    // Waits for at least one, not exactly one: a double delivery then fails at the count below
    // instead of running into the time-out.
    ASSERT_TRUE(waitFor([&] { return manager.requests >= 1; }));
    // Gives a second, unwanted delivery time to arrive before the count is checked.
    pump(100);
    EXPECT_EQ(manager.requests, 1) << "one connection, one delivery";
    EXPECT_EQ(manager.lastPath, QStringLiteral("/qesk2/camera/postpic"));
}

TEST_F(TcpManagerTest, ServerModeListensAndHandsOnRequests)
{
    CountingManager server(ZAFT_SERVER);
    const QHostAddress address(lo("127.0.0.60"));
    ASSERT_TRUE(server.startReactor(address, NetPolicy::instance().netCameraPort));
    // The cast gives null for a missing reactor as well as for one of another class, so this
    // checks both.
    ASSERT_NE(qobject_cast<ZAFC::TcpServReactor*>(server._netcore.data()), nullptr);

    CountingManager client;
    ASSERT_TRUE(client.startReactor(address, NetPolicy::instance().netCameraPort));
    CTask_FormData request;
    request.url = QStringLiteral("/qesk2/camera/commands");
    request.jsonparts.insert(QStringLiteral("body"), QJsonObject{{"play", 1}});
    ASSERT_TRUE(client._netcore->post_async(request));
    // Server and client live in this process, so the wait has to process events for both ends.
    ASSERT_TRUE(waitFor([&] { return server.requests == 1; }));
    EXPECT_EQ(server.lastPath, request.url);
}

TEST_F(TcpManagerTest, UnreachablePeerKeepsTheStoppedReactor)
{
    // Set up before the manager, so that the single attempt is captured from its first line.
    LogCapture log;
    CountingManager manager;
    EXPECT_FALSE(manager.startReactor(QHostAddress(lo("127.0.0.99")), NetPolicy::instance().netCameraPort));
    ASSERT_FALSE(manager._netcore.isNull());
    EXPECT_FALSE(manager._netcore->isRunning());
    // One line each: a failed start makes one reactor, reports false once and does not try again.
    EXPECT_EQ(log.count("TcpManager::startReactor reset _netcore: 1"), 1);
    EXPECT_EQ(log.count("TcpManager::startReactor reAction: false"), 1);
}

TEST_F(TcpManagerTest, RemoteMonitorLinkIsAClientManager)
{
    FakeZuvoCamera* camera = addCamera("ZV-M2");
    ZAF_NETMN link;
    EXPECT_EQ(link._type, ZAFT_CLIENT);
    TcpManager& manager = link;
    ASSERT_TRUE(manager.startReactor(QHostAddress(camera->address()), NetPolicy::instance().netCameraPort));
    EXPECT_FALSE(link._netcore.isNull());
    camera->pushRequest(QStringLiteral("/anything"));
    pump(100);  // a request from the peer is ignored
    EXPECT_EQ(link.isAllowSnd(), -1) << "the send gate is as before";
}

TEST(Mat2QImageTest, ConvertsByPictureType)
{
    // Declared outside the block so that it outlives bgr. An image that only pointed into the
    // matrix would be left without its pixels when the block ends.
    QImage colour;
    {
        cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
        colour = Mat2QImage(bgr);
    }
    ASSERT_FALSE(colour.isNull());
    // pixel takes column, then row: (2, 1) is the last pixel of 2 rows by 3 columns. Blue 10,
    // green 20, red 30 in the matrix must read as red 30, green 20, blue 10.
    EXPECT_EQ(colour.pixel(2, 1), qRgb(30, 20, 10)) << "a deep copy with red and blue exchanged";

    cv::Mat rgba(2, 2, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    // The image uses the matrix's own buffer, so rgba has to live as long as wrapped does.
    const QImage wrapped = Mat2QImage(rgba);
    EXPECT_EQ(wrapped.format(), QImage::Format_ARGB32);
    EXPECT_EQ(wrapped.constBits(), rgba.data) << "no copy";
    cv::Mat grey(4, 5, CV_8UC1, cv::Scalar(9));
    EXPECT_EQ(Mat2QImage(grey).format(), QImage::Format_Grayscale8);

    LogCapture log;
    EXPECT_TRUE(Mat2QImage(cv::Mat(2, 2, CV_16UC1)).isNull());
    EXPECT_EQ(log.count("ERROR: Mat could not be converted to QImage."), 1);
}
