/*
 * Builds and takes down the loopback bench under the network camera tests. Set-up clears the
 * process-wide device state, starts the UDP bench, swaps the two camera ports in NetPolicy for
 * free ones and then starts the fake network, which has to come after the ports are chosen.
 * Tear-down clears the device state first, while the fake network still exists, and puts the saved
 * ports back. The fixture wraps this and adds device records and event-processing waits.
 */
#include "tests/ZuvoCameraCore/ZuvoTestEnv.h"

#include "NetCore/UDP_ACam_Client.h"
#include "ZuvoCameraCore/HandleManager.h"
#include "ZuvoCameraCore/ZuvoCamera.h"
#include "ZuvoCameraCore/ZuvoCameraSdk.h"
#include "platform/NetPolicy.h"
#include "tests/NetCore/UdpTestEnv.h"

#include <QTcpServer>
#include <QTest>

#include <cstring>

void ResetZuvoDeviceFunctions()
{
    if (HandleManager::instance) {
        // qDeleteAll leaves the deleted pointers in the container, so the clear must follow.
        qDeleteAll(HandleManager::instance->_cameras);
        HandleManager::instance->_cameras.clear();
    }
    HandleManager::handle = 0;
    delete ACam_Client;
    ACam_Client = nullptr;
    std::memset(gZuvoCList, 0, sizeof(gZuvoCList));
}

ZuvoLoopback::ZuvoLoopback() = default;
// Defined here because the unique_ptr needs the complete UdpTestEnv, which the header only
// declares.
ZuvoLoopback::~ZuvoLoopback() = default;

void ZuvoLoopback::setUp()
{
    ResetZuvoDeviceFunctions();
    env = std::make_unique<UdpTestEnv>();
    env->useCard(QStringLiteral("tst0"), QStringLiteral("127.0.0.3"));
    NetPolicy& policy = NetPolicy::instance();
    savedControl_ = policy.netCameraPort;
    savedPicture_ = policy.netCameraStreamPort;
    // Two free ports, found on loopback (the fake cameras listen on their
    // own loopback addresses with them).
    QTcpServer a, b;
    // Port 0 lets the system choose. Both sockets stay open until both numbers are read, so the
    // two ports differ.
    a.listen(QHostAddress::LocalHost, 0);
    b.listen(QHostAddress::LocalHost, 0);
    policy.netCameraPort = a.serverPort();
    policy.netCameraStreamPort = b.serverPort();
    a.close();
    b.close();
    net = std::make_unique<FakeZuvoNetwork>();
    EXPECT_TRUE(net->startDiscovery());
}

void ZuvoLoopback::tearDown()
{
    ResetZuvoDeviceFunctions();
    net.reset();
    NetPolicy& policy = NetPolicy::instance();
    policy.netCameraPort = savedControl_;
    policy.netCameraStreamPort = savedPicture_;
    env.reset();
}

FakeZuvoCamera* ZuvoLoopback::addCamera(const QString& id, int host)
{
    FakeZuvoCamera* camera = net->addCamera(id, lo(QStringLiteral("127.0.0.%1").arg(host)));
    EXPECT_NE(camera, nullptr) << "fake camera " << id.toStdString();
    return camera;
}

void ZuvoTest::SetUp()
{
    loopback.setUp();
    net = loopback.net.get();
}

void ZuvoTest::TearDown()
{
    loopback.tearDown();
    net = nullptr;
}

tZuvoCameraDevInfo ZuvoTest::deviceOf(const QString& id, const QString& address)
{
    tZuvoCameraDevInfo d;
    std::memset(&d, 0, sizeof(d));
    const QByteArray i = id.toLatin1().left(31);
    // The copy brings no terminator; the zeroed record supplies it. A text of 40 characters is cut
    // to 31.
    const QByteArray a = address.toLatin1().left(31);
    std::memcpy(d.deviceIdentity, i.constData(), size_t(i.size()));
    std::memcpy(d.addressText, a.constData(), size_t(a.size()));
    return d;
}

tZuvoCameraDevInfo ZuvoTest::deviceOf(const FakeZuvoCamera& camera)
{
    return deviceOf(camera.deviceId(), camera.address());
}

bool ZuvoTest::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    // Processes events while it waits; a plain sleep would stall sockets living in this thread.
    return QTest::qWaitFor(done, timeoutMs);
}

void ZuvoTest::pump(int ms)
{
    QTest::qWait(ms);
}
