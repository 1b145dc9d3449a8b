// The device functions: handles, forwarding, enumeration into the device
// list and its bounds.

#include "tests/ZuvoCameraCore/ZuvoTestEnv.h"

#include "tests/NetCore/UdpTestEnv.h"

#include "NetCore/UDP_ACam_Client.h"
#include "ZuvoCameraCore/HandleManager.h"
#include "ZuvoCameraCore/ZuvoCameraSdk.h"

#include <cstring>

namespace {
class DeviceApiTest : public ZuvoTest {};

QString addressOf(const tZuvoCameraDevInfo& d)
{
    return QString::fromLatin1(d.addressText);
}
// The length is capped, so an identity with no zero among its first 32 bytes is read as those 32
// bytes and not beyond.
QString identityOf(const tZuvoCameraDevInfo& d)
{
    return QString::fromLatin1(d.deviceIdentity, int(qstrnlen(d.deviceIdentity, 32)));
}
} // namespace

TEST_F(DeviceApiTest, HandlesAreIssuedInOrderAndNeverReused)
{
    FakeZuvoCamera* a = addCamera("ZV-A1", 50);
    tZuvoCameraDevInfo d = deviceOf(*a);
    int h1 = 0, h2 = 0, h3 = 0;
    // Opening the same device twice gives two handles, each with its own entry in the manager.
    // Numbering starts at 1, which leaves 0 free as a handle that is never valid.
    ASSERT_EQ(ZuvoCameraInit(&d, -1, -1, h1), 0);
    ASSERT_EQ(ZuvoCameraInit(&d, -1, -1, h2), 0);
    EXPECT_EQ(h1, 1);
    EXPECT_EQ(h2, 2);
    EXPECT_EQ(ZuvoCameraUnInit(h1), 0);
    ASSERT_EQ(ZuvoCameraInit(&d, -1, -1, h3), 0);
    // Handle 1 is free again by now, yet the next one is 3. A caller still holding a released
    // handle therefore gets -6 and cannot reach a camera opened later.
    EXPECT_EQ(h3, 3);
    EXPECT_EQ(ZuvoCameraUnInit(77), 0) << "unknown handle: nothing";
    // Three cameras were opened and one released, so two remain; releasing the unknown handle 77
    // changed nothing.
    EXPECT_EQ(HandleManager::instance->_cameras.size(), 2);
    EXPECT_EQ(ZuvoCameraPlay(h1), -6) << "released";

    // No fake camera was added at this address. The failed opening must leave the caller's handle
    // at 55 and no entry in the manager.
    tZuvoCameraDevInfo nobody = deviceOf("ZV-NONE", lo("127.0.0.97"));
    int h = 55;
    EXPECT_EQ(ZuvoCameraInit(&nobody, -1, -1, h), -5);
    EXPECT_EQ(h, 55);
    EXPECT_EQ(HandleManager::instance->_cameras.size(), 2);
}

TEST_F(DeviceApiTest, HandleZeroIsUnknownToEveryFunction)
{
    cv::Mat image;
    QJsonObject head;
    QVariantMap out;
    QVariant one;
    // The calls are wrapped as closures so that one loop can check them all for -6 and name the
    // one that fails. Releasing handle 0 is checked apart, because it returns 0 like any release
    // of an unknown handle.
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"Play", [] { return ZuvoCameraPlay(0); }},
        {"Stop", [] { return ZuvoCameraStop(0); }},
        {"GetImageBuffer", [&] { return ZuvoCameraGetImageBuffer(0, image, head, 100); }},
        {"CommonCall", [] { return ZuvoCameraCommonCall(0, "x", nullptr, 1); }},
        {"SetHDR", [] { return ZuvoCameraSetHDR(0, 1); }},
        {"RegisterImageCallBack", [] { return ZuvoCameraRegisterImageCallBack(0, nullptr, nullptr); }},
        {"RegisterConnectionStatusCallback", [] { return ZuvoCameraRegisterConnectionStatusCallback(0, nullptr, nullptr); }},
        {"RebootProcess", [] { return ZuvoCameraRebootProcess(0); }},
        {"GetParams", [&] { return ZuvoCameraGetParams(0, {"width"}, out, false); }},
        {"SetParams", [] { return ZuvoCameraSetParams(0, {{"gain", 1.0}}); }},
        {"GetParam", [&] { return ZuvoCameraGetParam(0, "width", one, false); }},
        {"SetExposureTime", [] { return ZuvoCameraSetExposureTime(0, 1.0); }},
        {"SetAnalogGain", [] { return ZuvoCameraSetAnalogGain(0, 1.0); }},
        {"SetSharpness", [] { return ZuvoCameraSetSharpness(0, 1); }},
        {"SetGamma", [] { return ZuvoCameraSetGamma(0, 1); }},
        {"SetContrast", [] { return ZuvoCameraSetContrast(0, 1); }},
        {"SetIspOutFormat", [] { return ZuvoCameraSetIspOutFormat(0, 1); }},
    };
    for (const auto& c : calls)
        EXPECT_EQ(c.second(), -6) << c.first;
    EXPECT_EQ(ZuvoCameraUnInit(0), 0);
}

TEST_F(DeviceApiTest, SettersForwardAndPassTheCamerasStatusOn)
{
    FakeZuvoCamera* a = addCamera("ZV-A2", 50);
    tZuvoCameraDevInfo d = deviceOf(*a);
    int h = 0;
    ASSERT_EQ(ZuvoCameraInit(&d, -1, -1, h), 0);
    // Drops whatever the opening sent, so that the single request counted below is the setter's
    // own.
    a->clearRequests();

    EXPECT_EQ(ZuvoCameraSetAnalogGain(h, 2.5), 0);
    ASSERT_EQ(a->requests().size(), 1);
    EXPECT_EQ(a->requests().last().path, QStringLiteral("/qesk2/camera/setparams"));
    EXPECT_EQ(a->requests().last().body, (QJsonObject{{"gain", 2.5}}));
    EXPECT_EQ(ZuvoCameraSetSharpness(h, 7), 0);
    EXPECT_EQ(a->requests().last().body, (QJsonObject{{"sharp", 7}}));
    a->removeParam("gamma");
    EXPECT_EQ(ZuvoCameraSetGamma(h, 90), -1) << "the camera's status for a parameter it lacks";
    a->setFault(FakeZuvoCamera::Fault::NoResult);
    EXPECT_EQ(ZuvoCameraSetContrast(h, 90), 0) << "no status in the reply";
    a->setFault(FakeZuvoCamera::Fault::None);

    EXPECT_EQ(ZuvoCameraSetIspOutFormat(h, kZuvoFormatNV21), 0);
    // The fake's colour state shows that the format took effect in the camera and was not just
    // sent.
    EXPECT_TRUE(a->colour());
    EXPECT_EQ(ZuvoCameraSetHDR(h, 1), 0);
    // The int argument 1 goes out as the JSON value true, not as a number.
    EXPECT_EQ(a->requests().last().body, (QJsonObject{{"aiqWorkingMode", true}}));
    EXPECT_EQ(ZuvoCameraCommonCall(h, "reset", nullptr, 3), 0);
    EXPECT_EQ(a->requests().last().body, (QJsonObject{{"reset", 3}}));

    QVariant kept(QStringLiteral("kept"));
    // An unknown name also returns 0 and leaves the variant as it was. The status alone does not
    // tell a caller whether a value was read.
    EXPECT_EQ(ZuvoCameraGetParam(h, "nosuch", kept, false), 0);
    EXPECT_EQ(kept, QVariant(QStringLiteral("kept")));
    QVariant width;
    EXPECT_EQ(ZuvoCameraGetParam(h, "width", width, false), 0);
    EXPECT_EQ(width.toInt(), 640);
    QVariantMap full;
    EXPECT_EQ(ZuvoCameraGetParams(h, {"width", "height"}, full, true), 0);
    EXPECT_EQ(full.value("height").toMap().value("max").toInt(), 4096);
}

TEST_F(DeviceApiTest, EnumerationListsCamerasByIdentity)
{
    // The cameras are added in reverse, so the order checked below cannot come from the order of
    // adding.
    addCamera("ZV-B", 52);
    addCamera("ZV-A", 51);
    ASSERT_EQ(ZuvoCameraSdkInit(0), 0);
    UDP_ACam_Client* client = ACam_Client;
    ASSERT_EQ(ZuvoCameraSdkInit(0), 0);
    EXPECT_EQ(ACam_Client, client) << "one discovery client for the process";

    // A previous, longer address text leaves nothing behind.
    std::memset(gZuvoCList[0].addressText, '9', 31);
    int count = -1;
    ASSERT_EQ(ZuvoCameraEnumerateDevice(gZuvoCList, count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(identityOf(gZuvoCList[0]), QStringLiteral("ZV-A"));
    EXPECT_EQ(identityOf(gZuvoCList[1]), QStringLiteral("ZV-B"));
    EXPECT_EQ(canonical(addressOf(gZuvoCList[0])), QStringLiteral("127.0.0.51"));
    EXPECT_EQ(canonical(addressOf(gZuvoCList[1])), QStringLiteral("127.0.0.52"));
}

TEST_F(DeviceApiTest, DiscoveryBeforeInitAndMoreCamerasThanTheListHolds)
{
    int count = 5;
    // On failure the count is set to 0 and does not keep the 5 it came in with, so a loop over the
    // list finds nothing.
    EXPECT_LT(ZuvoCameraEnumerateDevice(gZuvoCList, count), 0) << "no discovery client yet";
    EXPECT_EQ(count, 0);

    FakeZuvoCamera* first = addCamera("ZV-00", 60);
    // The number is padded to two digits so that text order equals numeric order: ZV-02 sorts
    // before ZV-10. With ZV-00 this makes 14 cameras.
    for (int i = 1; i < 14; ++i)
        addCamera(QStringLiteral("ZV-%1").arg(i, 2, 10, QLatin1Char('0')), 60 + i);
    tZuvoCameraDevInfo d = deviceOf(*first);
    int h = 0;
    ASSERT_EQ(ZuvoCameraInit(&d, -1, -1, h), 0);
    // The camera was opened without discovery, but a reboot request needs the discovery client.
    // The same call succeeds at the end of the test, after ZuvoCameraSdkInit.
    EXPECT_LT(ZuvoCameraRebootProcess(h), 0) << "no discovery client yet";

    struct {
        tZuvoCameraDevInfo list[kZuvoDeviceListSize];
        tZuvoCameraDevInfo canary;
    } room;
    // The canary lies right behind the list and is filled with a known byte, so a write past the
    // last entry shows up as a changed byte.
    std::memset(&room, 0x5a, sizeof(room));
    LogCapture log;
    ZuvoCameraSdkInit(0);
    ASSERT_EQ(ZuvoCameraEnumerateDevice(room.list, count), 0);
    EXPECT_EQ(count, kZuvoDeviceListSize);
    // The 14 cameras fill entries 0 to 11, and ZV-12 and ZV-13 are left out with one log line
    // each.
    EXPECT_EQ(log.count("no room in the device list"), 2);
    const unsigned char* c = reinterpret_cast<const unsigned char*>(&room.canary);
    EXPECT_TRUE(std::all_of(c, c + sizeof(room.canary), [](unsigned char b) { return b == 0x5a; }));
    EXPECT_EQ(identityOf(room.list[11]), QStringLiteral("ZV-11"));

    const int before = net->rebootRequests();
    EXPECT_EQ(ZuvoCameraRebootProcess(h), 0);
    ASSERT_TRUE(waitFor([&] { return net->rebootRequests() == before + 1; }));
}
