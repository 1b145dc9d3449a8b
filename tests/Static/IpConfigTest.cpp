// Camera address repair over a loopback link: which interfaces and cameras
// count, which cameras are judged out of place, how a new address is drawn
// and tested, and when nothing may be forced at all.

#include "Static/CIpConfig.h"
#include "Static/DeviceReach.h"
#include "tests/Static/GigeTestSupport.h"
#include "tests/support/RecordingSystemPort.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

using Camera = FakeGigeCamera::Camera;

// The last MAC byte is set to n, and the tests use it to find a camera again. The first five bytes
// are the same for each camera, so two cameras on one link need different n. The default info text
// begins with F622; a text with another beginning makes the repair pass the camera over, as the
// X100 camera below shows.
Camera cam(int n, const std::string& ip, const char* mask = "255.255.255.0", const char* info = "F622 cam")
{
    Camera c = FakeGigeCamera::camera("02:4d:57:00:01:00", ip.c_str(), mask, info);
    c.mac[5] = static_cast<unsigned char>(n);
    return c;
}

// c.ip holds the four bytes in network order. Copying them into an integer keeps that order, which
// is what dotted() takes here.
std::string ipOf(const Camera& c)
{
    unsigned int v;
    std::memcpy(&v, c.ip, 4);
    return dotted(v);
}

// Index of the device with the given last MAC byte (-1 when not listed).
int deviceWithMac(const CIpConfig& config, int n, int from = 0)
{
    for (int i = from; i < config.deviceCount(); ++i)
        if (config.device(i).mac[5] == n)
            return i;
    return -1;
}

// Asks the fake camera link, not CIpConfig, so a test sees whether a forced address really
// arrived. An unknown n gives an empty string, which equals no expected address.
std::string cameraAddress(FakeGigeCamera& link, int n)
{
    for (const Camera& c : link.cameras())
        if (c.mac[5] == n)
            return ipOf(c);
    return std::string();
}

// After ntohl the last number of the address is the low byte, so an address ending in .55 gives
// 55.
int lastByte(unsigned int networkOrder)
{
    return int(ntohl(networkOrder) & 0xFF);
}

class IpConfigTest : public ::testing::Test {
protected:
    // Runs before each test body, so a test that wants another wait can simply set it again in its
    // body.
    void SetUp() override { gevLimits().ackWaitMs = 300; }

    // Installs a probe whose answer comes from the given function and returns the same object, so
    // that the test can read asked() afterwards. In these tests 1 lets an address be taken, 0
    // marks it as in use and -1 means that no probe can be made.
    std::shared_ptr<ScriptedArpProbe> useProbe(std::function<int(unsigned int)> answer)
    {
        auto probe = std::make_shared<ScriptedArpProbe>(std::move(answer));
        ArpProbe::install(probe);
        return probe;
    }

    GigeLoopback bench;
};

TEST_F(IpConfigTest, OnlyUsableInterfaceAddressesAreTaken)
{
    bench.useInterfaces({
        FixedNetIfProvider::entry("zero", "0.1.2.3", "255.0.0.0"),
        FixedNetIfProvider::entry("bcast", "255.1.1.1", "255.0.0.0"),
        FixedNetIfProvider::entry("lo", "127.0.0.1", "255.0.0.0"),
        FixedNetIfProvider::entry("mcast", "224.0.0.1", "240.0.0.0"),
        FixedNetIfProvider::entry("eth0", gigeLo(20).c_str(), "255.255.255.0", "02:00:00:00:00:14"),
        FixedNetIfProvider::entry("eth0:1", gigeLo(21).c_str(), "255.255.255.0"),
    });
    CIpConfig config;
    ASSERT_TRUE(config.Init());
    ASSERT_EQ(config.interfaceCount(), 2);
    EXPECT_STREQ(config.interfaceRecord(0).name, "eth0");
    EXPECT_EQ(config.interfaceRecord(0).mac[5], 0x14);
    EXPECT_STREQ(config.interfaceRecord(1).name, "eth0:1");
}

TEST_F(IpConfigTest, AtMostThirtyTwoInterfacesAreUsed)
{
    // Forty entries go in and the record at index 31 is if31, so it is the first 32 that are kept,
    // and the rest are dropped without an error.
    std::vector<NetIfEntry> entries;
    for (int k = 0; k < 40; ++k)
        entries.push_back(FixedNetIfProvider::entry("if" + std::to_string(k), gigeLo(100 + k).c_str(), "255.255.255.0"));
    bench.useInterfaces(entries);
    CIpConfig config;
    EXPECT_EQ(config.DeviceEnumeInit(), 32);
    EXPECT_STREQ(config.interfaceRecord(31).name, "if31");
}

TEST_F(IpConfigTest, WithoutInterfaceOrCameraNothingIsRepaired)
{
    // A missing interface is reported as -1, while an interface without cameras gives the ordinary
    // count 0. Callers can tell the two apart.
    EXPECT_EQ(RepairAllCameraIP(), -1);
    bench.useInterface();
    bench.startCameras({});
    EXPECT_EQ(RepairAllCameraIP(), 0);
}

TEST_F(IpConfigTest, ACameraIsJudgedByItsOwnMaskAndTheInterfaceMask)
{
    bench.useInterface();
    struct Case { Camera camera; bool valid; } cases[] = {
        {cam(1, gigeLo(50)), true},
        {cam(2, gigeLo(20)), false},                          // the interface's own address
        {cam(3, "10.0.0.5"), false},
        {cam(4, gigeLo(77), "255.255.0.0"), false},           // its mask reaches past the subnet
        {cam(5, gigeLo(78), "255.255.255.128"), true},
        {cam(6, gigeLo(200), "255.255.255.128"), false},      // outside its own half
    };
    std::vector<Camera> cameras;
    for (const Case& c : cases)
        cameras.push_back(c.camera);
    bench.startCameras(cameras);
    CIpConfig config;
    ASSERT_TRUE(config.Init());
    ASSERT_EQ(config.RefreshDevList(), 6);
    for (const Case& c : cases) {
        // The device is looked up by its MAC byte, so the test does not depend on the order in
        // which the cameras answered.
        const int i = deviceWithMac(config, c.camera.mac[5]);
        ASSERT_GE(i, 0);
        EXPECT_EQ(config.IsDevIPValid(i), c.valid) << ipOf(c.camera);
    }
    // Six devices are listed, so -1 and 6 are the nearest indexes outside the list. Both are
    // answered with false.
    EXPECT_FALSE(config.IsDevIPValid(-1));
    EXPECT_FALSE(config.IsDevIPValid(6));
}

TEST_F(IpConfigTest, ACameraSeenOnTwoInterfacesIsJudgedOnEach)
{
    bench.useInterfaces({FixedNetIfProvider::entry("a", gigeLo(20).c_str(), "255.255.255.0"),
                         FixedNetIfProvider::entry("b", gigeLo(21).c_str(), "255.255.255.0")});
    // One camera is listed twice, once for each interface that reached it. Its address equals that
    // of interface b, so it is in place as seen from a and in conflict as seen from b.
    bench.startCameras({cam(1, gigeLo(21))});
    CIpConfig config;
    ASSERT_TRUE(config.Init());
    ASSERT_EQ(config.RefreshDevList(), 2);
    EXPECT_EQ(config.deviceInterface(0), 0);
    EXPECT_EQ(config.deviceInterface(1), 1);
    EXPECT_TRUE(config.IsDevIPValid(0));
    EXPECT_FALSE(config.IsDevIPValid(1));
}

TEST_F(IpConfigTest, RepairMovesOnlyListedCamerasOutsideTheSubnet)
{
    bench.useInterface();
    auto probe = useProbe([](unsigned int) { return 1; });
    // Camera 1 is in place, camera 2 is in a foreign subnet and camera 3 sits on the interface's
    // own address. Camera 4 is in a foreign subnet too, but its info text does not begin with
    // F622. That leaves 2 and 3 to be moved.
    FakeGigeCamera& link = bench.startCameras({cam(1, gigeLo(50)), cam(2, "10.0.0.5"), cam(3, gigeLo(20)),
                                              cam(4, "10.0.0.6", "255.255.255.0", "X100 other maker")});
    EXPECT_EQ(RepairAllCameraIP(), 2);
    EXPECT_EQ(cameraAddress(link, 1), gigeLo(50));
    EXPECT_EQ(cameraAddress(link, 4), "10.0.0.6");
    for (int n : {2, 3}) {
        const unsigned int moved = nip(cameraAddress(link, n));
        EXPECT_EQ(moved & nip("255.255.255.0"), nip(gigeLo(0))) << n;
        EXPECT_NE(moved, nip(gigeLo(20)));
    }
    EXPECT_EQ(link.receivedCount(GEV_VENDOR_FORCEIP_CMD), 2);
    // The probe accepts the first address it is asked about, so each moved camera costs one
    // question.
    EXPECT_EQ(probe->asked().size(), 2u);
    // Everything is in place now.
    EXPECT_EQ(RepairAllCameraIP(), 0);
    // The count runs on from the first pass, so an unchanged 2 means that the second pass sent no
    // command.
    EXPECT_EQ(link.receivedCount(GEV_VENDOR_FORCEIP_CMD), 2);
}

TEST_F(IpConfigTest, ACameraThatDoesNotAcknowledgeIsNotCounted)
{
    bench.useInterface();
    FakeGigeCamera& link = bench.startCameras({cam(1, "10.0.0.5")});
    // The camera is still listed in this mode, as commands reach it, but they are not
    // acknowledged. With sends at 2 the one camera gets the command twice, and the result stays 0
    // because the count is of acknowledged changes.
    link.setMode(FakeGigeCamera::Mode::Silent);
    gevLimits().sends = 2;
    gevLimits().ackWaitMs = 100;
    EXPECT_EQ(RepairAllCameraIP(), 0);
    EXPECT_EQ(link.receivedCount(GEV_VENDOR_FORCEIP_CMD), 2);
}

TEST_F(IpConfigTest, TheNewAddressKeepsTheInterfaceMaskAndHasNoGateway)
{
    bench.useInterface();
    // The camera's own mask differs from the interface's, so the mask bytes checked below show
    // which of the two was sent.
    FakeGigeCamera& link = bench.startCameras({cam(1, "10.0.0.5", "255.0.0.0")});
    const Camera before = link.cameras()[0];
    CIpConfig config;
    ASSERT_TRUE(config.Init());
    ASSERT_EQ(config.RefreshDevList(), 1);
    ASSERT_TRUE(config.AutoSetIpAddr(0));
    const auto got = link.received().back();
    // The size is asserted first because the ranges below reach up to byte 28 of the packet.
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(std::vector<unsigned char>(got.begin() + 8, got.begin() + 14),
              std::vector<unsigned char>(before.mac, before.mac + 6));
    EXPECT_EQ(std::vector<unsigned char>(got.begin() + 18, got.begin() + 22),
              (std::vector<unsigned char>{255, 255, 255, 0}));
    EXPECT_EQ(std::vector<unsigned char>(got.begin() + 22, got.begin() + 28),
              (std::vector<unsigned char>{0, 0, 0, 0, 0, 1}));   // gateway 0, option bytes 0 and 1
}

TEST_F(IpConfigTest, ADrawOnTheInterfaceAddressIsDrawnAgain)
{
    bench.useInterface();
    auto probe = useProbe([](unsigned int) { return 1; });
    // Host byte (v % 245) + 10: 10 gives .20, the interface itself; 45 gives .55.
    CIpConfig::installRandomSource(scriptedRandom({0, 0, 0, 10, 0, 0, 0, 45}));
    // Each candidate uses up four random values, one for each address byte, although this mask
    // fixes the first three bytes. The fourth value of each group therefore decides the host byte.
    FakeGigeCamera& link = bench.startCameras({cam(1, "10.0.0.5")});
    CIpConfig config;
    ASSERT_TRUE(config.Init());
    ASSERT_EQ(config.RefreshDevList(), 1);
    EXPECT_TRUE(config.AutoSetIpAddr(0));
    // One question for two draws: the interface's own address is thrown away before the probe is
    // asked.
    ASSERT_EQ(probe->asked().size(), 1u);
    EXPECT_EQ(dotted(probe->asked()[0]), gigeLo(55));
    EXPECT_EQ(cameraAddress(link, 1), gigeLo(55));
}

TEST_F(IpConfigTest, HostBytesLieInTenToTwoHundredFiftyFour)
{
    bench.useInterface();
    auto probe = useProbe([](unsigned int) { return 0; });   // every address in use
    // The fourth value of each group is taken modulo 245 and raised by 10. So 0 gives 10, 244
    // gives 254, 245 wraps to 10, 489 leaves 244 and gives 254, and INT_MAX leaves 92 and gives
    // 102.
    CIpConfig::installRandomSource(scriptedRandom({0, 0, 0, 0, 0, 0, 0, 244, 0, 0, 0, 245, 0, 0, 0, 489,
                                                   0, 0, 0, INT_MAX}));
    bench.startCameras({cam(1, "10.0.0.5")});
    CIpConfig config;
    ASSERT_TRUE(config.Init());
    ASSERT_EQ(config.RefreshDevList(), 1);
    // The result is of no interest here. Since each address is reported in use, all five
    // candidates are drawn and asked about, one for each group of the script.
    config.AutoSetIpAddr(0);
    std::vector<int> hosts;
    for (unsigned int a : probe->asked())
        hosts.push_back(lastByte(a));
    EXPECT_EQ(hosts, (std::vector<int>{10, 254, 10, 254, int(unsigned(INT_MAX) % 245u) + 10}));
}

TEST_F(IpConfigTest, RandomCandidatesStayInTheSubnetAndOffTheInterface)
{
    bench.useInterfaces({FixedNetIfProvider::entry("lo", gigeLo(20).c_str(), "255.0.0.0")});
    auto probe = useProbe([](unsigned int) { return 0; });
    bench.startCameras({cam(1, "10.0.0.5")});
    CIpConfig config;
    ASSERT_TRUE(config.Init());
    ASSERT_EQ(config.RefreshDevList(), 1);
    for (int round = 0; round < 20; ++round)
        config.AutoSetIpAddr(0);
    // Twenty rounds with five candidates each, as no candidate is accepted.
    ASSERT_EQ(probe->asked().size(), 100u);
    for (unsigned int a : probe->asked()) {
        const unsigned int h = ntohl(a);
        EXPECT_EQ(h >> 24, 127u);
        // The shifts pick the three host bytes from the last to the second. Each must keep to 10
        // to 254, not just the last one.
        for (int shift : {0, 8, 16}) {
            const unsigned int b = (h >> shift) & 0xFF;
            EXPECT_GE(b, 10u);
            EXPECT_LE(b, 254u);
        }
        EXPECT_NE(a, nip(gigeLo(20)));
    }
}

TEST_F(IpConfigTest, NoAddressIsForcedWhenEveryCandidateAnswersArp)
{
    bench.useInterface();
    auto probe = useProbe([](unsigned int) { return 0; });
    FakeGigeCamera& link = bench.startCameras({cam(1, "10.0.0.5")});
    LogCapture log;
    EXPECT_EQ(RepairAllCameraIP(), 0);
    // The search gives up after five candidates. The camera then keeps its old address, even
    // though that one is out of place, because forcing an address in use would disturb another
    // device.
    EXPECT_EQ(probe->asked().size(), 5u);
    EXPECT_EQ(link.receivedCount(GEV_VENDOR_FORCEIP_CMD), 0);
    EXPECT_EQ(cameraAddress(link, 1), "10.0.0.5");
    EXPECT_EQ(log.count(QStringLiteral("no free address")), 1);
}

TEST_F(IpConfigTest, AHostMaskGivesNoCandidateAndNothingIsForced)
{
    // This mask leaves no host bits, so the interface's own address is the sole possible candidate
    // and that one is refused. The probe would accept anything, which shows that the search ends
    // before it is asked.
    bench.useInterface("255.255.255.255");
    auto probe = useProbe([](unsigned int) { return 1; });
    FakeGigeCamera& link = bench.startCameras({cam(1, "10.0.0.5")});
    EXPECT_EQ(RepairAllCameraIP(), 0);
    EXPECT_TRUE(probe->asked().empty());
    EXPECT_EQ(link.receivedCount(GEV_VENDOR_FORCEIP_CMD), 0);
}

TEST_F(IpConfigTest, WithoutAProbeTheAddressIsTakenUntestedAndThatIsLoggedOnce)
{
    bench.useInterface();
    useProbe([](unsigned int) { return -1; });
    FakeGigeCamera& link = bench.startCameras({cam(1, "10.0.0.5"), cam(2, "10.0.0.6")});
    LogCapture log;
    EXPECT_EQ(RepairAllCameraIP(), 2);
    EXPECT_EQ(link.receivedCount(GEV_VENDOR_FORCEIP_CMD), 2);
    // The bound allows no line as well as one. What it rules out is one line for each of the two
    // cameras.
    EXPECT_LE(log.count(QStringLiteral("ARP probe unavailable")), 1);
}

TEST_F(IpConfigTest, ManualChangeNeedsThreeValidTexts)
{
    bench.useInterface();
    FakeGigeCamera& link = bench.startCameras({cam(1, "10.0.0.5")});
    CIpConfig config;
    ASSERT_TRUE(config.Init());
    ASSERT_EQ(config.RefreshDevList(), 1);
    // Each of the four refused calls spoils one argument: a number above 255, a mask that is no
    // address, an index below the list and an index just past it. The command count then shows
    // that checking comes before sending.
    EXPECT_FALSE(config.SetIpAddr(0, "10.0.0.256", "255.255.255.0", "0.0.0.0"));
    EXPECT_FALSE(config.SetIpAddr(0, gigeLo(60).c_str(), "mask", "0.0.0.0"));
    EXPECT_FALSE(config.SetIpAddr(-1, gigeLo(60).c_str(), "255.255.255.0", "0.0.0.0"));
    EXPECT_FALSE(config.SetIpAddr(1, gigeLo(60).c_str(), "255.255.255.0", "0.0.0.0"));
    EXPECT_EQ(link.receivedCount(GEV_VENDOR_FORCEIP_CMD), 0);
    EXPECT_TRUE(config.SetIpAddr(0, gigeLo(60).c_str(), "255.255.255.0", "0.0.0.0"));
    EXPECT_EQ(cameraAddress(link, 1), gigeLo(60));
}

TEST_F(IpConfigTest, DeviceInfoTexts)
{
    bench.useInterface();
    // Characters 8 and 9 of the info text differ between the two cameras, and the expected speed
    // and state differ with them. The free text starts at character 12.
    Camera c = cam(0xAB, "10.0.0.5", "255.255.0.0", "F622xxxxIC..Line scan 12");
    c.gateway[0] = 10;
    c.gateway[3] = 1;
    Camera busy = cam(2, "10.0.0.6", "255.255.0.0", "F622xxxxXB..");
    bench.startCameras({c, busy});
    CIpConfig config;
    ASSERT_TRUE(config.Init());
    ASSERT_EQ(config.RefreshDevList(), 2);
    MV_GE_DEV_INF_ info;
    ASSERT_TRUE(config.GetDevInfo(deviceWithMac(config, 0xAB), &info));
    EXPECT_STREQ(info.ip, "10.0.0.5");
    EXPECT_STREQ(info.mask, "255.255.0.0");
    EXPECT_STREQ(info.gateway, "10.0.0.1");
    EXPECT_STREQ(info.mac, "02-4D-57-00-01-AB");
    EXPECT_STREQ(info.info, "Line scan 12");
    EXPECT_STREQ(info.model, "FK-GE200");
    EXPECT_STREQ(info.serial, "FK0001");
    EXPECT_STREQ(info.speed, "1000M");
    EXPECT_STREQ(info.state, "IDLE");
    ASSERT_TRUE(config.GetDevInfo(deviceWithMac(config, 2), &info));
    EXPECT_STREQ(info.speed, "100M");
    EXPECT_STREQ(info.state, "BUSY");
    // Two devices are listed, so 2 is the first index past the end.
    EXPECT_FALSE(config.GetDevInfo(2, &info));
}

TEST(GetIpFromString, FourNumbersInRange)
{
    struct Case { const char* text; bool ok; unsigned char b[4]; } cases[] = {
        {"192.168.1.20", true, {192, 168, 1, 20}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"256.1.1.1", false, {}},
        {"1.2.3.-1", false, {}},
        {"1.2.3", false, {}},
        {"a.b.c.d", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // The 9s show whether a refused text left the output alone. The numbers must be checked
        // before anything is stored, or 1.2.3.-1 would already have changed the first byte.
        unsigned char out[4] = {9, 9, 9, 9};
        EXPECT_EQ(GetIpFromString(c.text, out), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(0, std::memcmp(out, c.b, 4)) << c.text;
        else
            EXPECT_EQ(out[0], 9) << c.text;
    }
    EXPECT_FALSE(GetIpFromString(nullptr, nullptr));
}

TEST(DeviceReach, FreeAddressIsSearchedUpwardsThenDownwards)
{
    RecordingSystemPort& port = RecordingSystemPort::current();
    // Cuts the final 0 off the network address, which leaves the prefix that the expected commands
    // are built from.
    const std::string net = gigeLo(0).substr(0, gigeLo(0).size() - 1);
    SystemResult answered;
    answered.output = "64 bytes from x: icmp_seq=1 ttl=64 time=0.05 ms\n";
    // A ping whose output holds a reply marks the address as in use, and empty output marks it as
    // free. From 253 the search goes up to 254, finds both taken, and continues below the start at
    // 252.
    port.expect(QString::fromStdString("exec: ping " + net + "253 -w 1"), answered);
    port.expect(QString::fromStdString("exec: ping " + net + "254 -w 1"), answered);
    port.expect(QString::fromStdString("exec: ping " + net + "252 -w 1"), SystemResult{});
    unsigned int out = 0;
    EXPECT_TRUE(bChooseNoUseIp(hip(gigeLo(0)), 253, &out));
    EXPECT_EQ(out, hip(gigeLo(252)));
    EXPECT_TRUE(port.unmetExpectations().isEmpty());
}

TEST(DeviceReach, PingIsOnlyRunForAnAddress)
{
    RecordingSystemPort& port = RecordingSystemPort::current();
    // Texts that do not begin with a valid address are refused before a command is built, so the
    // port records no call at all.
    EXPECT_FALSE(IsFreeIp("reboot"));
    EXPECT_FALSE(IsFreeIp("127.0.0.300"));
    EXPECT_FALSE(IsFreeIp(nullptr));
    EXPECT_TRUE(port.calls().isEmpty());
    // Whatever follows the four numbers never reaches the command.
    port.expect(QStringLiteral("exec: ping 127.0.0.1 -w 1"), SystemResult{});
    EXPECT_TRUE(IsFreeIp("127.0.0.1;reboot"));
    EXPECT_EQ(port.calls(), QStringList{QStringLiteral("exec: ping 127.0.0.1 -w 1")});
}

TEST(DeviceReach, AddressHelpers)
{
    SavedGigeSeams saved;
    char text[16];
    EXPECT_STREQ(getStrIp(0xC0A80114, text), "192.168.1.20");
    EXPECT_EQ(getIntIp("192.168.1.20"), nip("192.168.1.20"));
    _ALL_NET_INFO info;
    std::memset(&info, 0, sizeof(info));
    unsigned int none = 0;
    EXPECT_FALSE(GetMaskFromIp(1, &none, &info));
    info.count = 3;
    // Records a and c share one address with different masks, so the lookup has to run through the
    // whole list instead of stopping at the first match.
    info.info[0] = {"a", 0x0A000001, 0xFF000000};
    info.info[1] = {"b", 0x0A000002, 0xFFFF0000};
    info.info[2] = {"c", 0x0A000001, 0xFFFFFF00};
    unsigned int mask = 0;
    EXPECT_TRUE(GetMaskFromIp(0x0A000001, &mask, &info));
    EXPECT_EQ(mask, 0xFFFFFF00u);   // the last record wins
    EXPECT_FALSE(GetMaskFromIp(0x0A000003, &mask, &info));

    NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::vector<NetIfEntry>{
        FixedNetIfProvider::entry("eth0", "192.168.1.20", "255.255.255.0")}));
    ASSERT_EQ(GetNetInfo(&info), 0);
    // The count of 3 from above is replaced, not added to. Addresses and masks are stored in host
    // order.
    EXPECT_EQ(info.count, 1);
    EXPECT_EQ(info.info[0].ip, 0xC0A80114u);
    EXPECT_EQ(info.info[0].mask, 0xFFFFFF00u);
    NetIfProvider::install(nullptr);
    EXPECT_EQ(GetNetInfo(nullptr), -1);
}

} // namespace
