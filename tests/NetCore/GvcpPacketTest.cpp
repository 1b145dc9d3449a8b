// Discovery packets byte for byte, and the bounded reader.

#include "NetCore/GvcpPacket.h"
#include "NetCore/NetAddress.h"

#include <QByteArray>

#include "tests/NetCore/QtPrinters.h"

#include <gtest/gtest.h>

namespace {
// The size is passed because packets contain zero bytes; built from the pointer alone, the array
// would end at the first one, the third byte of a discovery command.
QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray zeros(int n)
{
    return QByteArray(n, '\0');
}

// Gives a fixed-width, NUL-padded text: field("abc", 32) is 3 letters and 29 zeros. The text must
// not be longer than width, since nothing cuts it.
QByteArray field(const char* text, int width)
{
    QByteArray f(text);
    f.append(zeros(width - f.size()));
    return f;
}
} // namespace

TEST(GvcpPacketTest, CommandsByteForByte)
{
    // The header takes 8 bytes with its numbers high byte first: command 00 02 at offset 2,
    // payload length 00 00 at offset 4.
    EXPECT_EQ(bytes(gvcpBuildDiscover()), hex("42 11 00 02 00 00 00 01"));

    const QByteArray force = bytes(gvcpBuildForceIp("192.168.1.10", "255.255.255.0", "192.168.1.10", "abc"));
    ASSERT_EQ(force.size(), 64);
    // The length 00 38 is 56 and leaves out the header: 12 zeros, three 4-byte addresses and a
    // 32-byte id, so 64 bytes in all.
    EXPECT_EQ(force.left(8), hex("42 11 00 04 00 38 00 01"));
    EXPECT_EQ(force.mid(8, 12), zeros(12));
    EXPECT_EQ(force.mid(8 + 12, 12), hex("C0 A8 01 0A FF FF FF 00 C0 A8 01 0A"));
    EXPECT_EQ(force.mid(8 + 24), field("abc", 32));

    const QByteArray time = bytes(gvcpBuildPrivate(GVCP_PRIVATE_UPDATETIME, 1000000));
    // Unlike the header, the payload is low byte first: 1000000 is 0x0F4240 and goes out as 40 42
    // 0F. The time starts at payload offset 8, after the 4-byte command and four zeros.
    EXPECT_EQ(time, hex("42 11 00 82 00 10 00 01  01 00 00 00 00 00 00 00 40 42 0F 00 00 00 00 00"));

    const QByteArray reboot = bytes(gvcpBuildPrivate(GVCP_PRIVATE_REBOOTDAEMON, 0));
    EXPECT_EQ(reboot, hex("42 11 00 82 00 10 00 01  02 00 00 00") + zeros(12));
}

TEST(GvcpPacketTest, AcknowledgesByteForByte)
{
    const QByteArray ack = bytes(gvcpBuildDiscoverAck("cam-01", "192.168.1.20", "192.168.1.30", "255.255.255.0",
                                                      "192.168.1.1", "00:1a:2b:3c:4d:5e"));
    ASSERT_EQ(ack.size(), 224);
    QByteArray expected = hex("00 00 00 03 00 D8 00 01");
    // Six MAC bytes and two zeros fill 8 bytes, so the addresses start at payload offset 8 and the
    // first text at 24.
    expected += hex("00 1A 2B 3C 4D 5E 00 00");
    expected += hex("C0 A8 01 14  C0 A8 01 1E  FF FF FF 00  C0 A8 01 01");
    expected += field("GEV", 32);
    expected += field("ZAF-KM207-30TR", 32);
    expected += field("D2.8.6 180210 143913", 32);
    expected += field("ZAF MONITOR", 48);
    expected += field("cam-01", 32);
    expected += zeros(16);
    EXPECT_EQ(ack, expected);
    EXPECT_EQ(ack.mid(64, 14), QByteArray("ZAF-KM207-30TR"));  // model at datagram offset 64
    EXPECT_EQ(ack.mid(176, 6), QByteArray("cam-01"));          // device id at datagram offset 176

    const QByteArray force = bytes(gvcpBuildForceIpAck("cam-01", "192.168.1.20", "192.168.1.31", "255.255.255.0",
                                                       "192.168.1.31", "malformed mac"));
    // A MAC text that can't be parsed doesn't stop the packet from being built; its 8 bytes stay
    // zero.
    QByteArray expectedForce = hex("00 00 00 05 00 38 00 01") + zeros(8);
    expectedForce += hex("C0 A8 01 14  C0 A8 01 1F  FF FF FF 00  C0 A8 01 1F");
    expectedForce += field("cam-01", 32);
    EXPECT_EQ(force, expectedForce);

    // Eight different byte values make a swapped or truncated 64-bit time visible.
    EXPECT_EQ(bytes(gvcpBuildPrivateAck(GVCP_PRIVATE_UPDATETIME, 0x0102030405060708LL)),
              hex("00 00 00 83 00 10 00 01  01 00 00 00 00 00 00 00 08 07 06 05 04 03 02 01"));
    EXPECT_EQ(bytes(gvcpBuildPrivateAck(GVCP_PRIVATE_REBOOTDAEMON, 1)).mid(8, 4), hex("02 00 00 00"));
}

TEST(GvcpPacketTest, BuildersBoundTheirInputs)
{
    // No address: all ones. A long device id is cut to 31 characters and its NUL.
    const std::string longId(40, 'x');
    // Offset 20 holds the address and offset 28 the last of the three; unparsable and empty text
    // both become FF FF FF FF there.
    const QByteArray force = bytes(gvcpBuildForceIp("not an address", "255.255.0.0", "", longId.c_str()));
    EXPECT_EQ(force.mid(20, 4), hex("FF FF FF FF"));
    EXPECT_EQ(force.mid(28, 4), hex("FF FF FF FF"));
    EXPECT_EQ(force.mid(32), QByteArray(31, 'x') + zeros(1));

    // The cut id kept its NUL, so the reader finds the end of the text and doesn't report the
    // packet as malformed.
    const GvcpMessage m = gvcpRead(force);
    EXPECT_FALSE(m.malformed);
    EXPECT_EQ(m.deviceId, QString(31, QLatin1Char('x')));
}

TEST(GvcpPacketTest, ReaderRoundTripsEveryKind)
{
    GvcpMessage m = gvcpRead(bytes(gvcpBuildDiscoverAck("cam-01", "10.0.0.1", "10.0.0.5", "255.0.0.0", "10.0.0.1",
                                                        "02:00:00:00:00:05")));
    EXPECT_EQ(m.code, GVCP_DISCOVERY_ACK);
    // Counts payload bytes without the header: 224 - 8 = 216.
    EXPECT_EQ(m.copied, 216);
    EXPECT_EQ(m.deviceId, QStringLiteral("cam-01"));
    EXPECT_EQ(nint2string(m.discoverAck.ip), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(nint2string(m.discoverAck.netmask), QStringLiteral("255.0.0.0"));
    EXPECT_EQ(nint2string(m.discoverAck.host_ip), QStringLiteral("10.0.0.1"));

    m = gvcpRead(bytes(gvcpBuildForceIp("10.0.0.9", "255.0.0.0", "10.0.0.9", "cam-01")));
    EXPECT_EQ(m.key, 0x42);
    EXPECT_EQ(m.code, GVCP_FORCEIP_CMD);
    EXPECT_EQ(nint2string(m.forceIp.ip), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(m.deviceId, QStringLiteral("cam-01"));

    // This time needs more than 32 bits, so a narrowed value would not come back equal.
    m = gvcpRead(bytes(gvcpBuildPrivate(GVCP_PRIVATE_UPDATETIME, 1700000000123LL)));
    EXPECT_EQ(m.code, GVCP_PRIVATE_CMD);
    EXPECT_EQ(gvcpPrivateCommandOf(m.priv), 1u);
    EXPECT_EQ(gvcpPrivateTimeOf(m.priv), 1700000000123LL);
}

// The reader copies the smallest of three sizes: the bytes present after the header, the announced
// length and the record for that code. Malformed means an id field without a NUL; a short packet
// alone doesn't set it.
TEST(GvcpPacketTest, MalformedPacketsAreReadWithinBounds)
{
    const QByteArray good = bytes(gvcpBuildDiscoverAck("cam-01", "10.0.0.1", "10.0.0.5", "255.0.0.0", "10.0.0.1",
                                                       "02:00:00:00:00:05"));
    struct Case {
        const char* name;
        QByteArray datagram;
        quint16 code;
        int copied;
        bool malformed;
        const char* id;
    };
    QByteArray shortLength = good;
    // The length is now 00 14, although all 216 payload bytes are still there. Twenty bytes cover
    // the MAC block and the first three addresses.
    shortLength[5] = char(20);  // only the addresses
    QByteArray longLength = good;
    longLength[4] = char(0xFF);
    longLength[5] = char(0xFF);
    // The id starts at payload offset 168, and 32 letters leave no room for its NUL.
    QByteArray noNul = good;
    noNul.replace(8 + 168, 32, QByteArray(32, 'z'));
    QByteArray bigBuffer = good + QByteArray(2048 - good.size(), 'q');  // receive buffer full of junk
    // The low byte D8 stays, so the length becomes 0x08D8 = 2264, more than both the 2040 bytes
    // after the header and the 216-byte record.
    bigBuffer[4] = char(0x08);
    QByteArray forceNoNul = bytes(gvcpBuildForceIpAck("x", "1.2.3.4", "1.2.3.5", "255.0.0.0", "1.2.3.4", ""));
    forceNoNul.replace(8 + 24, 32, QByteArray(32, 'k'));

    // Fewer than 8 bytes give code 0. With 92 bytes copied, the id at 168 isn't reached and stays
    // empty. An id without a NUL is still returned, limited to its 32 characters.
    const Case cases[] = {
        {"empty", QByteArray(), 0, 0, false, ""},
        {"three bytes", hex("00 00 00"), 0, 0, false, ""},
        {"header only, length 216", good.left(8), GVCP_DISCOVERY_ACK, 0, false, ""},
        {"cut payload", good.left(100), GVCP_DISCOVERY_ACK, 92, false, ""},
        {"length smaller than the record", shortLength, GVCP_DISCOVERY_ACK, 20, false, ""},
        {"length 65535", longLength, GVCP_DISCOVERY_ACK, 216, false, "cam-01"},
        {"length past the record in a full buffer", bigBuffer, GVCP_DISCOVERY_ACK, 216, false, "cam-01"},
        {"device id without NUL", noNul, GVCP_DISCOVERY_ACK, 216, true, "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
        {"force-IP id without NUL", forceNoNul, GVCP_FORCEIP_ACK, 56, true, "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
        {"unknown code", hex("42 11 12 34 FF FF 00 01") + QByteArray(100, 'u'), 0x1234, 0, false, ""},
    };
    for (const Case& c : cases) {
        const GvcpMessage m = gvcpRead(c.datagram);
        EXPECT_EQ(m.code, c.code) << c.name;
        EXPECT_EQ(m.copied, c.copied) << c.name;
        EXPECT_EQ(m.malformed, c.malformed) << c.name;
        EXPECT_EQ(m.deviceId, QString::fromLatin1(c.id)) << c.name;
    }

    // The address at payload offset 12 lies within the 20 copied bytes, while the model at 56
    // doesn't, even though the datagram contains it.
    const GvcpMessage cut = gvcpRead(shortLength);
    EXPECT_EQ(nint2string(cut.discoverAck.ip), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(cut.discoverAck.model[0], '\0');  // beyond the announced length: zero
}
