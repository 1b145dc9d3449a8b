// The GigE packets byte for byte: command header, discovery command and
// acknowledge, standard and vendor force-IP, the two vendor service
// commands, and the ARP request frame.

#include "Static/ArpProbe.h"
#include "Static/CGevDiscovery.h"
#include "Static/CGevForceIp.h"
#include "Static/GvcpHead.h"
#include "tests/Static/GigeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The bytes of the MAC all differ, so a swapped or shifted byte shows up in the comparisons.
const unsigned char kMac[6] = {0x00, 0x1c, 0x7e, 0xa1, 0xb2, 0xc3};
const unsigned char kIp[4] = {192, 168, 5, 77};
const unsigned char kMask[4] = {255, 255, 255, 0};
const unsigned char kGateway[4] = {192, 168, 5, 254};

Bytes bytes(const unsigned char* p, int n)
{
    return Bytes(p, p + n);
}

// Expected packet: header with the id the packet carries, then the payload.
Bytes withHeader(unsigned char flags, unsigned short code, const Bytes& payload, unsigned short id)
{
    // The length field counts the payload without the 8 header bytes: a 56-byte payload gives
    // 0x0038. The id is taken from the packet under test, because the makers draw it from a
    // running counter that the test cannot predict.
    Bytes b(8 + payload.size(), 0);
    b[0] = 0x42;
    b[1] = flags;
    gvcpPut16(b.data() + 2, code);
    gvcpPut16(b.data() + 4, static_cast<unsigned short>(payload.size()));
    gvcpPut16(b.data() + 6, id);
    std::copy(payload.begin(), payload.end(), b.begin() + 8);
    return b;
}

void put(Bytes& b, size_t at, const unsigned char* p, size_t n)
{
    std::memcpy(b.data() + at, p, n);
}

// The last case, 7 and -1, shows that any nonzero argument sets its flag: 0x10 for the broadcast
// acknowledge and 0x01 for the requested acknowledge, together 0x11.
TEST(GvcpHead, FlagsCodeLengthAndConsecutiveIds)
{
    struct Case { int broadcastAck; int ackRequested; unsigned char flags; } cases[] = {
        {0, 0, 0x00}, {1, 0, 0x10}, {0, 1, 0x01}, {1, 1, 0x11}, {7, -1, 0x11}};
    unsigned short previous = 0;
    bool first = true;
    for (const Case& c : cases) {
        unsigned char h[8];
        const unsigned short id = MakeGvcpHead(h, 0xF00A, 0x0128, c.broadcastAck, c.ackRequested);
        EXPECT_EQ(bytes(h, 6), (Bytes{0x42, c.flags, 0xF0, 0x0A, 0x01, 0x28}));
        EXPECT_EQ(gvcpGet16(h + 6), id);
        // The first id depends on what ran before in this process, so only the step from one call
        // to the next is checked.
        if (!first) {
            EXPECT_EQ(id, static_cast<unsigned short>(previous + 1));
        }
        previous = id;
        first = false;
    }
}

TEST(GvcpHead, RequestIdsStartAtOneAndSkipZeroOnWrap)
{
    GvcpRequestIds ids;
    EXPECT_EQ(ids.next(), 1);
    EXPECT_EQ(ids.next(), 2);
    // Two ids are used up above and the loop draws 3 to 65534, so the next call gives the largest
    // 16-bit value and the one after it wraps to 1, not 0.
    for (int k = 3; k < 65535; ++k)
        ids.next();
    EXPECT_EQ(ids.next(), 65535);
    EXPECT_EQ(ids.next(), 1);
}

TEST(GvcpPackets, DiscoveryCommandIsEightBytes)
{
    unsigned char cmd[8];
    CGevDiscovery::MakeDiscoveryCmd(cmd, 0x0102);
    // Magic byte, both flags, code 0x0002, length 0 as there is no payload, then the id in network
    // order.
    EXPECT_EQ(bytes(cmd, 8), (Bytes{0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x01, 0x02}));
}

// Within the 56-byte payload the MAC starts at 2 and the address, mask and gateway at 20, 36 and
// 52, the last one ending exactly at 56. The buffer starts uninitialized, so comparing all 64
// bytes also checks that the gaps are written as zero.
TEST(GvcpPackets, StandardForceIpPutsFieldsWhereTheStandardHasThem)
{
    unsigned char p[64];
    ASSERT_EQ(CGevForceIp::MakeForceIpCmd(p, kMac, kIp, kMask, kGateway, 1), 64);
    Bytes payload(56, 0);
    put(payload, 2, kMac, 6);
    put(payload, 20, kIp, 4);
    put(payload, 36, kMask, 4);
    put(payload, 52, kGateway, 4);
    EXPECT_EQ(bytes(p, 64), withHeader(0x11, 0x0004, payload, gvcpGet16(p + 6)));

    // Without a requested acknowledge the 0x01 bit goes, while the broadcast bit 0x10 stays.
    CGevForceIp::MakeForceIpCmd(p, kMac, kIp, kMask, kGateway, 0);
    EXPECT_EQ(p[1], 0x10);
}

// Here the fields follow one another without gaps: 6 + 4 + 4 + 4 bytes put the two single-byte
// arguments at 18 and 19, and the rest up to 56 is zero.
TEST(GvcpPackets, VendorForceIpPacksFieldsFromTheStart)
{
    unsigned char p[64];
    ASSERT_EQ(CGevForceIp::MakeForceIpCustomCmd(p, kMac, kIp, kMask, kGateway, 0, 1, 1), 64);
    Bytes payload(56, 0);
    put(payload, 0, kMac, 6);
    put(payload, 6, kIp, 4);
    put(payload, 10, kMask, 4);
    put(payload, 14, kGateway, 4);
    payload[18] = 0;
    payload[19] = 1;
    EXPECT_EQ(bytes(p, 64), withHeader(0x11, 0xF008, payload, gvcpGet16(p + 6)));

    // Two different values show that the bytes are passed through unchanged and in this order.
    CGevForceIp::MakeForceIpCustomCmd(p, kMac, kIp, kMask, kGateway, 0xA5, 0x5A, 1);
    EXPECT_EQ(p[8 + 18], 0xA5);
    EXPECT_EQ(p[8 + 19], 0x5A);
}

TEST(GvcpPackets, ServiceCommandsCarryTheirConfirmationTexts)
{
    // The lengths are checked first, because the copies below take exactly 26 and 36 bytes from
    // these texts.
    ASSERT_EQ(std::strlen(CGevForceIp::bootloaderText()), 26u);
    ASSERT_EQ(std::strlen(CGevForceIp::agingTestText()), 36u);

    unsigned char boot[48];
    ASSERT_EQ(CGevForceIp::MakeBootloaderCmd(boot, kMac, 1), 48);
    Bytes payload(40, 0);
    put(payload, 0, kMac, 6);
    // MAC and text fill 6 + 26 = 32 of the 40 payload bytes; the remaining 8 must be zero.
    put(payload, 6, reinterpret_cast<const unsigned char*>(CGevForceIp::bootloaderText()), 26);
    EXPECT_EQ(bytes(boot, 48), withHeader(0x11, 0xF00A, payload, gvcpGet16(boot + 6)));

    unsigned char aging[72];
    ASSERT_EQ(CGevForceIp::MakeAgingTestCmd(aging), 72);
    Bytes agingPayload(64, 0);
    put(agingPayload, 0, reinterpret_cast<const unsigned char*>(CGevForceIp::agingTestText()), 36);
    // No acknowledge requested and no MAC: every camera is addressed.
    EXPECT_EQ(bytes(aging, 72), withHeader(0x10, 0xF00C, agingPayload, gvcpGet16(aging + 6)));
}

TEST(GvcpPackets, DiscoveryAcknowledgeFieldsLieAtTheirOffsets)
{
    // A hand-made 256-byte acknowledge read through the record.
    Bytes raw(256, 0);
    // Offsets in this test count from the start of the packet, so they include the 8 header bytes.
    // Bytes 2 and 3 hold the acknowledge code 0x0003.
    raw[2] = 0x00;
    raw[3] = 0x03;
    put(raw, 18, kMac, 6);
    put(raw, 44, kIp, 4);
    put(raw, 60, kMask, 4);
    put(raw, 76, kGateway, 4);
    std::memcpy(raw.data() + 112, "MODEL", 5);
    std::memcpy(raw.data() + 144, "V2", 2);
    std::memcpy(raw.data() + 176, "F622", 4);
    std::memcpy(raw.data() + 224, "SER1", 4);
    gvcp_discovery_ack_s ack;
    std::memcpy(&ack, raw.data(), sizeof(ack));
    EXPECT_EQ(bytes(ack.mac, 6), bytes(kMac, 6));
    EXPECT_EQ(bytes(ack.current_ip, 4), bytes(kIp, 4));
    EXPECT_EQ(bytes(ack.current_mask, 4), bytes(kMask, 4));
    EXPECT_EQ(bytes(ack.default_gateway, 4), bytes(kGateway, 4));
    EXPECT_STREQ(ack.model_name, "MODEL");
    EXPECT_STREQ(ack.device_version, "V2");
    // Compared by length and not as a C string, so the check covers just the first four characters
    // of the field.
    EXPECT_EQ(std::string(ack.manufacturer_info, 4), "F622");
    EXPECT_STREQ(ack.serial_number, "SER1");

    // The fake camera's acknowledge is laid out the same way.
    FakeGigeCamera::Camera c;
    std::memcpy(c.mac, kMac, 6);
    std::memcpy(c.ip, kIp, 4);
    Bytes fake = FakeGigeCamera::discoveryAck(c, 0x0203);
    ASSERT_EQ(fake.size(), 256u);
    // Status 0, code 0x0003, length 0x00F8 = 248, which is 256 less the header, and the id that
    // was passed in.
    EXPECT_EQ(Bytes(fake.begin(), fake.begin() + 8), (Bytes{0, 0, 0x00, 0x03, 0x00, 0xF8, 0x02, 0x03}));
    EXPECT_EQ(Bytes(fake.begin() + 18, fake.begin() + 24), bytes(kMac, 6));
    EXPECT_EQ(Bytes(fake.begin() + 44, fake.begin() + 48), bytes(kIp, 4));
}

// Broadcast destination and own MAC fill bytes 0 to 11, followed by type 0x0806, Ethernet, IPv4,
// sizes 6 and 4, and operation 1. The target MAC at 32 to 37 stays zero because it is what the
// request asks for. The ARP data ends at 42; the rest is zero padding up to 60.
TEST(ArpFrame, RequestIsSixtyBytesOfTheStandardForm)
{
    unsigned char f[kArpFrameSize];
    const unsigned int target = nip("10.1.2.3");
    const unsigned int source = nip("10.1.2.1");
    MakeArpRequest(f, target, source, kMac);
    Bytes expected(60, 0);
    std::memset(expected.data(), 0xFF, 6);
    put(expected, 6, kMac, 6);
    const unsigned char head[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
    put(expected, 12, head, sizeof(head));
    put(expected, 22, kMac, 6);
    const unsigned char sip[] = {10, 1, 2, 1};
    const unsigned char tip[] = {10, 1, 2, 3};
    put(expected, 28, sip, 4);
    put(expected, 38, tip, 4);
    EXPECT_EQ(bytes(f, 60), expected);
}

TEST(ArpFrame, OnlyARepliesFromTheProbedAddressToUsCounts)
{
    const unsigned int target = nip("10.1.2.3");
    const unsigned char other[6] = {2, 0, 0, 0, 0, 9};
    // Sets just the operation, the sender's address and the target MAC and leaves all else zero,
    // so the accepted cases show that the check does not need the other fields. The address is
    // copied as it is, being in network order already.
    auto reply = [&](unsigned short op, const unsigned char* toMac, unsigned int from) {
        Bytes f(60, 0);
        f[20] = static_cast<unsigned char>(op >> 8);
        f[21] = static_cast<unsigned char>(op & 0xFF);
        std::memcpy(f.data() + 28, &from, 4);
        std::memcpy(f.data() + 32, toMac, 6);
        return f;
    };
    // Each refused case differs from an accepted one in a single point. The limit of 42 bytes is
    // the 14-byte Ethernet header plus 28 bytes of ARP.
    struct Case { Bytes frame; int len; bool counts; } cases[] = {
        {reply(2, kMac, target), 60, true},
        {reply(2, kMac, target), 42, true},
        {reply(2, kMac, target), 41, false},                  // truncated
        {reply(1, kMac, target), 60, false},                  // a request
        {reply(2, other, target), 60, false},                 // for someone else
        {reply(2, kMac, nip("10.1.2.4")), 60, false},         // another address
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsArpReplyFrom(c.frame.data(), c.len, target, kMac), c.counts);
}

} // namespace
