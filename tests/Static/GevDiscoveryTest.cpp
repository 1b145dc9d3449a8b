// Discovery on one interface: what enters the list of 250 slots, over a
// loopback link and by direct hand-over.

#include "Static/CGevDiscovery.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"
#include "tests/Static/GigeTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Gives the same bytes a camera would send, for handing to DeviceListAdd() without a network.
gvcp_discovery_ack_s ackOf(const FakeGigeCamera::Camera& c)
{
    gvcp_discovery_ack_s a;
    const auto raw = FakeGigeCamera::discoveryAck(c, 1);
    std::memcpy(&a, raw.data(), sizeof(a));
    return a;
}

// The number goes into the last two MAC bytes, high byte first, so 251 becomes 00:fb and 300 would
// become 01:2c. Cameras with different numbers differ in MAC but share the address unless one is
// given.
FakeGigeCamera::Camera cam(int n, const char* ip = "10.0.0.5", const char* info = "F622 cam")
{
    FakeGigeCamera::Camera c = FakeGigeCamera::camera("02:4d:57:00:00:01", ip, "255.255.255.0", info);
    c.mac[4] = static_cast<unsigned char>(n >> 8);
    c.mac[5] = static_cast<unsigned char>(n & 0xFF);
    return c;
}

// The buffer has room for a full list before the call and is then cut to the number of entries
// reported.
std::vector<gvcp_discovery_ack_s> listOf(CGevDiscovery& d)
{
    std::vector<gvcp_discovery_ack_s> out(CGevDiscovery::kMaxDevices);
    out.resize(size_t(d.GetDiscoveryList(out.data())));
    return out;
}

// Sends raw bytes from a loopback socket to ip:port.
void sendRaw(const std::vector<unsigned char>& data, const std::string& ip, unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to;
    std::memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = nip(ip);
    ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ::close(fd);
}

class GevDiscoveryTest : public ::testing::Test {
protected:
    GigeLoopback bench;
};

TEST_F(GevDiscoveryTest, FirstCommandsOfEachObjectCarryIdsOneAndTwo)
{
    // A link without cameras answers nothing and serves only as a recorder of what was sent.
    FakeGigeCamera& link = bench.startCameras({});
    CGevDiscovery first(nullptr, bench.interfaceHostOrder(), false);
    CGevDiscovery second(nullptr, bench.interfaceHostOrder(), false);
    first.SendDiscovery();
    first.SendDiscovery();
    second.SendDiscovery();
    ASSERT_TRUE(waitUntil([&] { return link.received().size() == 3; }));
    const auto got = link.received();
    using Bytes = std::vector<unsigned char>;
    // Key 0x42, flags 0x11, command 0x0002, payload length 0, then the request id. The id is
    // counted per object, which is why the second object's first command carries 1 again.
    EXPECT_EQ(got[0], (Bytes{0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(got[1], (Bytes{0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02}));
    EXPECT_EQ(got[2], (Bytes{0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01}));
}

TEST_F(GevDiscoveryTest, CamerasAnsweringOverTheLinkAreListedWithTheirAcknowledges)
{
    bench.startCameras({cam(1, "10.0.0.5"), cam(2, "10.0.0.6", "X100 other maker")});
    CGevDiscovery d(nullptr, bench.interfaceHostOrder(), false);
    d.SendDiscovery();
    // The answers arrive on another thread, so the list has to be polled. Its order is that of
    // arrival, and the link answers in the order its cameras were given.
    ASSERT_TRUE(waitUntil([&] { return listOf(d).size() == 2; }));
    const auto list = listOf(d);
    EXPECT_EQ(dotted(*reinterpret_cast<const unsigned int*>(list[0].current_ip)), "10.0.0.5");
    EXPECT_EQ(list[1].mac[5], 2);

    CGevDiscovery filtered("F622", bench.interfaceHostOrder(), false);
    filtered.SendDiscovery();
    ASSERT_TRUE(waitUntil([&] { return listOf(filtered).size() == 1; }));
    // The wait above ends as soon as the matching camera is listed. The pause gives the other
    // maker's answer time to arrive, so that a filter letting it through would be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(listOf(filtered).size(), 1u);
    EXPECT_EQ(listOf(filtered)[0].mac[5], 1);
}

TEST_F(GevDiscoveryTest, OnlyAnswerCodeZeroThreeIsTakenWhateverTheStatus)
{
    CGevDiscovery d(nullptr, bench.interfaceHostOrder(), false);
    // The answers below are sent straight to this port, so without a bound socket the test would
    // prove nothing.
    ASSERT_NE(d.localPort(), 0);
    // Bytes 0 and 1 are the status, bytes 2 and 3 the answer code. The row with 0x03, 0x00 has the
    // right code in the wrong byte order.
    struct Case { unsigned char b0, b1, b2, b3; bool listed; } cases[] = {
        {0x00, 0x00, 0x00, 0x03, true},
        {0x80, 0x01, 0x00, 0x03, true},     // failure status, still an acknowledge
        {0x00, 0x00, 0x00, 0x05, false},
        {0x00, 0x00, 0x01, 0x03, false},
        {0x00, 0x00, 0x03, 0x00, false},
        {0x00, 0x00, 0x00, 0x02, false},
    };
    int n = 0;
    int expected = 0;
    for (const Case& c : cases) {
        // Every case gets its own MAC, so the entries found at the end tell which cases were
        // taken.
        auto raw = FakeGigeCamera::discoveryAck(cam(++n), 1);
        raw[0] = c.b0;
        raw[1] = c.b1;
        raw[2] = c.b2;
        raw[3] = c.b3;
        sendRaw(raw, gigeLo(GigeLoopback::kBroadcastHost), d.localPort());
        expected += c.listed;
    }
    // A sound acknowledge last: once it is listed, every answer before it
    // has been judged.
    sendRaw(FakeGigeCamera::discoveryAck(cam(99), 1), gigeLo(GigeLoopback::kBroadcastHost), d.localPort());
    ASSERT_TRUE(waitUntil([&] {
        const auto l = listOf(d);
        return !l.empty() && l.back().mac[5] == 99;
    }));
    const auto list = listOf(d);
    // The first two cases and the closing camera 99.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].mac[5], 1);
    EXPECT_EQ(list[1].mac[5], 2);
}

TEST_F(GevDiscoveryTest, FilterIsAPrefixOfTheMakerInformation)
{
    // The comparison starts at the first character, respects case and needs the whole filter:
    // "F62" is too short for "F622". A null filter lets even empty information pass.
    struct Case { const char* filter; const char* info; bool listed; } cases[] = {
        {"F622", "F622", true},
        {"F622", "F622-GE200 rev 3", true},
        {"F622", "F62", false},
        {"F622", "XF622", false},
        {"F622", "f622", false},
        {"F622", "", false},
        {nullptr, "anything", true},
        {nullptr, "", true},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps earlier entries from adding to the count.
        CGevDiscovery d(c.filter, bench.interfaceHostOrder(), false);
        d.DeviceListAdd(ackOf(cam(1, "10.0.0.5", c.info)));
        EXPECT_EQ(listOf(d).size(), c.listed ? 1u : 0u) << (c.filter ? c.filter : "(null)") << " / " << c.info;
    }
}

TEST_F(GevDiscoveryTest, OneSlotPerMacAndAddress)
{
    // An entry is recognised by MAC and address together; a difference in either one opens a new
    // slot.
    CGevDiscovery d(nullptr, bench.interfaceHostOrder(), false);
    d.DeviceListAdd(ackOf(cam(1, "10.0.0.5")));
    d.DeviceListAdd(ackOf(cam(1, "10.0.0.5")));
    EXPECT_EQ(listOf(d).size(), 1u);
    d.DeviceListAdd(ackOf(cam(1, "10.0.0.6")));   // same camera, new address
    EXPECT_EQ(listOf(d).size(), 2u);
    d.DeviceListAdd(ackOf(cam(2, "10.0.0.5")));   // another camera, same address
    EXPECT_EQ(listOf(d).size(), 3u);
}

TEST_F(GevDiscoveryTest, TheTwoHundredAndFiftyFirstCameraIsDropped)
{
    CGevDiscovery d(nullptr, bench.interfaceHostOrder(), false);
    for (int n = 1; n <= 251; ++n)
        d.DeviceListAdd(ackOf(cam(n)));
    const auto list = listOf(d);
    ASSERT_EQ(list.size(), 250u);
    // Camera 250 has MAC bytes 0 and 250, giving 0 * 256 + 250. Being last, it shows that the
    // newcomer was dropped and no older entry pushed out.
    EXPECT_EQ(list.back().mac[4] * 256 + list.back().mac[5], 250);
    // A camera already listed is still refreshed, not dropped.
    d.DeviceListAdd(ackOf(cam(7)));
    EXPECT_EQ(listOf(d).size(), 250u);
}

TEST_F(GevDiscoveryTest, EachPassStartsFromAnEmptyList)
{
    // With no camera on the link nothing can refill the list after the command, so the count of 0
    // does not depend on timing.
    bench.startCameras({});
    CGevDiscovery d(nullptr, bench.interfaceHostOrder(), false);
    d.DeviceListAdd(ackOf(cam(1)));
    ASSERT_EQ(listOf(d).size(), 1u);
    d.SendDiscovery();
    EXPECT_EQ(listOf(d).size(), 0u);
}

TEST_F(GevDiscoveryTest, SilentCamerasAgeOutAfterThreeSeconds)
{
    auto clock = std::make_unique<ManualClock>();
    // Ownership passes to Clock on install, so the plain pointer has to be taken first to be able
    // to move the time later.
    ManualClock* manual = clock.get();
    Clock::install(std::move(clock));
    CGevDiscovery d(nullptr, bench.interfaceHostOrder(), false);
    d.DeviceListAdd(ackOf(cam(1)));
    manual->advanceMs(1000);
    d.DeviceListAdd(ackOf(cam(2)));
    // Camera 1 was heard at 0 ms and camera 2 at 1000 ms. At 3000 ms their ages are 3000 and 2000,
    // so both stay; one millisecond later camera 1 is at 3001 and goes, while camera 2 is at 2001.
    manual->advanceMs(2000);
    d.DeviceListChk();
    EXPECT_EQ(listOf(d).size(), 2u);    // exactly 3000 ms: kept
    manual->advanceMs(1);
    d.DeviceListChk();
    ASSERT_EQ(listOf(d).size(), 1u);
    EXPECT_EQ(listOf(d)[0].mac[5], 2);
    // A camera that comes back takes a new slot.
    d.DeviceListAdd(ackOf(cam(1)));
    EXPECT_EQ(listOf(d).size(), 2u);
}

TEST_F(GevDiscoveryTest, PeriodicDiscoveryRepeatsTheCommandAndKeepsTheList)
{
    FakeGigeCamera& link = bench.startCameras({cam(1)});
    // The last argument turns on periodic discovery. The test never calls SendDiscovery(), so the
    // command seen by the link comes from the object itself.
    CGevDiscovery d(nullptr, bench.interfaceHostOrder(), true);
    ASSERT_TRUE(waitUntil([&] { return link.receivedCount(GEV_DISCOVERY_CMD) >= 1; }));
    EXPECT_TRUE(waitUntil([&] { return listOf(d).size() == 1u; }));
}

TEST_F(GevDiscoveryTest, WithoutLoopbackDestinationNothingIsBoundOrSent)
{
    // The real broadcast address outside a namespace of the test's own:
    // the guard refuses, the object keeps no socket and finds nothing.
    NetPolicy& policy = NetPolicy::instance();
    policy.limitedBroadcast = QStringLiteral("255.255.255.255");
    int refusals = 0;
    // The policy object outlives this test, and the new handler refers to a local counter, so the
    // old handler must be put back before the test returns.
    auto previous = policy.onViolation;
    policy.onViolation = [&](const QString&) { ++refusals; };
    {
        // The inner block destroys the object while the counting handler is still in place.
        CGevDiscovery d(nullptr, bench.interfaceHostOrder(), false);
        EXPECT_EQ(d.localPort(), 0);
        d.SendDiscovery();
        // A well-formed discovery command, so the send fails because of its destination and not
        // its content.
        unsigned char cmd[8] = {0x42, 0x11, 0, 2, 0, 0, 0, 9};
        EXPECT_FALSE(d.BroadCastSend(cmd, 8));
        EXPECT_EQ(listOf(d).size(), 0u);
    }
    policy.onViolation = previous;
    // Only a lower bound, as the number of attempts that reach the guard is not part of what is
    // tested.
    EXPECT_GE(refusals, 1);
}

} // namespace
