// Address helpers, card reading with route repair, and the device identity.

#include "NetCore/NetAddress.h"
#include "NetCore/NetCards.h"
#include "NetCore/NetIdentity.h"
#include "platform/Clock.h"
#include "tests/NetCore/UdpTestEnv.h"
#include "tests/support/RecordingSystemPort.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstring>

// Checks address conversions on plain values, then card reading and the device identity against a
// simulated system. UdpTestEnv supplies the cards, the route table and the cpuinfo file, while
// RecordingSystemPort stands in for the commands that would change routes or run blkid. A test
// first sets up the files and announces the commands it expects, then calls the function, and at
// the end compares results and, where it matters, the recorded calls.
TEST(NetAddressTest, MacTextRoundTripAndMalformedTextLeavesOutputUntouched)
{
    const unsigned char bytes[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const QString text = ethaddr2string(bytes);
    EXPECT_EQ(text, QStringLiteral("00:1a:2b:3c:4d:5e"));

    unsigned char back[6] = {0};
    EXPECT_EQ(string2ethaddr(text, back), 0);
    EXPECT_EQ(std::memcmp(back, bytes, 6), 0);

    // Nines make any partial write visible: three groups are too few, and not even the first three
    // bytes may be stored.
    unsigned char untouched[6] = {9, 9, 9, 9, 9, 9};
    string2ethaddr(QStringLiteral("00:1a:2b"), untouched);
    for (unsigned char b : untouched)
        EXPECT_EQ(b, 9);

    unsigned char odd[6] = {0};
    // Six groups are enough to be accepted, and each is converted by itself: "zz" gives 0, while
    // 0x1ff keeps its low byte 0xff.
    string2ethaddr(QStringLiteral("zz:1a:2b:3c:4d:1ff"), odd);
    EXPECT_EQ(odd[0], 0);  // not hexadecimal
    EXPECT_EQ(odd[5], 0xFF);  // low byte kept
}

TEST(NetAddressTest, DottedTextArithmetic)
{
    struct Case {
        const char* address;
        const char* mask;
        const char* subnet;
    };
    // Each part is masked by itself. 300 is 256 + 44, so masking with 255 leaves 44; a malformed
    // address or mask gives an empty text.
    const Case cases[] = {
        {"192.168.1.20", "255.255.255.0", "192.168.1.0"},
        {"10.1.2.3", "255.0.0.0", "10.0.0.0"},
        {"192.168.1.300", "255.255.255.255", "192.168.1.44"},  // no range check: 300 & 255
        {"192.168.1.20", "255.255.255", ""},                   // three-part mask
        {"192.168.x.20", "255.255.255.0", ""},                 // part not a number
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getSubNet(QString::fromLatin1(c.address), QString::fromLatin1(c.mask)), QString::fromLatin1(c.subnet))
            << c.address << " " << c.mask;

    QString ip = QStringLiteral("192.168.1.20");
    // Changes the text in place, and only if it has four parts; the return value tells the caller
    // whether it did.
    EXPECT_TRUE(setIPLast(ip, 64));
    EXPECT_EQ(ip, QStringLiteral("192.168.1.64"));
    QString three = QStringLiteral("192.168.1");
    EXPECT_FALSE(setIPLast(three, 64));
    EXPECT_EQ(three, QStringLiteral("192.168.1"));

    EXPECT_EQ(subnetLast255(QStringLiteral("10.1.2.3"), QStringLiteral("255.0.0.0")), QStringLiteral("10.0.0.255"));
    EXPECT_EQ(subnetLast255(QStringLiteral("127.0.0.2"), QStringLiteral("255.255.255.0")),
              QStringLiteral("127.0.0.255"));

    EXPECT_EQ(nint2string(string2nint(QStringLiteral("192.168.1.10"))), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(string2nint(QStringLiteral("no address")), 0xFFFFFFFFu);
    const unsigned char net[4] = {192, 168, 1, 10};
    quint32 value = 0;
    // Copying the four bytes in order shows that the result is in network byte order, whatever the
    // host's own order is.
    std::memcpy(&value, net, 4);
    EXPECT_EQ(string2nint(QStringLiteral("192.168.1.10")), value);
}

TEST(NetAddressTest, RandPortStaysAboveTenThousandAndOutOfTheProtocolPorts)
{
    // A fixed seed makes every run draw the same ports.
    QRandomGenerator generator(12345);
    for (int i = 0; i < 10000; ++i) {
        const quint16 p = RandPort(generator);
        // 10000 itself is excluded, as are the ten ports 10410 to 10419 below.
        ASSERT_GT(p, 10000);
        ASSERT_FALSE(p >= 10410 && p <= 10419) << p;
    }
}

class CardReadTest : public ::testing::Test {
protected:
    UdpTestEnv env;

    // Copies the texts out whatever the result code, so a test can see what was filled in before a
    // failure. The gateway pointer is required; ip and mac may be null.
    int read(const char* name, QString* gateway, QString* ip = nullptr, QString* mac = nullptr)
    {
        // Zeroed buffers make a field that GetIfAddr never reached read as empty text.
        char a[kIfTextSize] = {0};
        char m[kIfTextSize] = {0};
        char g[kIfTextSize] = {0};
        char h[kIfTextSize] = {0};
        const int r = GetIfAddr(name, a, m, g, h);
        *gateway = QString::fromLatin1(g);
        if (ip)
            *ip = QString::fromLatin1(a);
        if (mac)
            *mac = QString::fromLatin1(h);
        return r;
    }
};

TEST_F(CardReadTest, DefaultRouteOfAnotherCardGivesItsGateway)
{
    env.useCards({{"eth0", "192.168.1.20", "255.255.255.0", "00:1a:2b:3c:4d:5e"}});
    // The table holds the gateway as hexadecimal in little-endian order: 0101A8C0 read from the
    // back is C0 A8 01 01, or 192.168.1.1.
    env.writeRouteTable(UdpTestEnv::routeTableWithDefault(QStringLiteral("wlan0"), QStringLiteral("0101A8C0")));
    QString gateway;
    QString ip;
    QString mac;
    EXPECT_EQ(read("eth0", &gateway, &ip, &mac), 0);
    EXPECT_EQ(gateway, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(ip, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(mac, QStringLiteral("00:1a:2b:3c:4d:5e"));
    // A default route exists, even if on another card, so no route may be changed.
    EXPECT_TRUE(RecordingSystemPort::current().calls().isEmpty());
}

TEST_F(CardReadTest, MissingDefaultRouteIsRepairedThroughTheCardsOwnAddress)
{
    env.useCards({{"eth0", "192.168.1.20", "255.255.255.0", QString()}});
    env.writeRouteTable(UdpTestEnv::routeTableWithoutDefault(QStringLiteral("eth0")));
    auto& port = RecordingSystemPort::current();
    // The old default route is deleted before the new one is added; the card's own address then
    // serves as gateway.
    port.expect(QStringLiteral("route del: eth0 0.0.0.0")).expect(QStringLiteral("route add: eth0 192.168.1.20"));
    QString gateway;
    EXPECT_EQ(read("eth0", &gateway), 0);
    EXPECT_EQ(gateway, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(port.calls(), (QStringList{"route del: eth0 0.0.0.0", "route add: eth0 192.168.1.20"}));
}

TEST_F(CardReadTest, FailuresAreReportedByCode)
{
    env.useCards({{"eth0", "192.168.1.20", "255.255.255.0", QString()},
                  {"eth1", QString(), QString(), "00:00:00:00:00:01"}});
    QString gateway;
    QString mac;
    EXPECT_EQ(read("nope", &gateway), -2);
    // This card has a MAC but no address, so reading stops after the MAC was written.
    EXPECT_EQ(read("eth1", &gateway, nullptr, &mac), -4);
    EXPECT_EQ(mac, QStringLiteral("00:00:00:00:00:01"));  // written before the failure

    // A failed route repair.
    env.writeRouteTable(UdpTestEnv::routeTableWithoutDefault(QStringLiteral("eth0")));
    SystemResult failed;
    failed.exitCode = -1;
    // Both route commands fail here, which gives -8; without a readable route table the code is -6
    // instead.
    RecordingSystemPort::current().expect(QStringLiteral("route del: eth0 0.0.0.0"), failed)
        .expect(QStringLiteral("route add: eth0 192.168.1.20"), failed);
    EXPECT_EQ(read("eth0", &gateway), -8);

    // No route table at all.
    QFile::remove(env.dir.file(QStringLiteral("proc/net/route")));
    EXPECT_EQ(read("eth0", &gateway), -6);
}

TEST_F(CardReadTest, NodeTableSkipsLoopbackAndUnreadableCards)
{
    env.useCards({{"lo", "127.0.0.1", "255.0.0.0", "00:00:00:00:00:00"},
                  {"eth0", "192.168.1.20", "255.255.255.0", "00:00:00:00:00:02"},
                  {"eth1", QString(), QString(), "00:00:00:00:00:03"},
                  {"eth2", "10.0.0.5", "255.0.0.0", "00:00:00:00:00:01"}});
    const QMap<QString, NetBase> map = readNetBaseMap();
    // Of four cards, lo is left out as loopback and eth1 because it has no address to read.
    ASSERT_EQ(map.size(), 2);
    // The MACs run against the order of the list, so eth2 comes before eth0.
    EXPECT_EQ(map.firstKey(), QStringLiteral("00:00:00:00:00:01"));  // keyed, and so ordered, by MAC
    EXPECT_EQ(map.first().name, QStringLiteral("eth2"));
    EXPECT_EQ(map.last().gateway, QStringLiteral("127.0.0.1"));
}

class IdentityTest : public ::testing::Test {
protected:
    UdpTestEnv env;
};

TEST_F(IdentityTest, SerialNumberWinsAndLosesItsSemicolonsAndLeadingGroups)
{
    struct Case {
        const char* cpuinfo;
        const char* id;
    };
    // The last Serial line wins. "12-34-ab;cd" loses its semicolon and then all before the last
    // dash, giving abcd; "00;00;ab" has no dash and keeps its zeros.
    const Case cases[] = {
        {"Serial\t\t: 0000abcd\n", "0000abcd"},
        {"Serial : first\nSerial : 12-34-ab;cd\n", "ab" "cd"},
        {"Serial\t: 00;00;ab\n", "0000ab"},
    };
    for (const Case& c : cases) {
        // The file changes between calls, so the id has to be read anew each time.
        env.dir.write(QStringLiteral("proc/cpuinfo"), c.cpuinfo);
        EXPECT_EQ(getuuid(), QString::fromLatin1(c.id)) << c.cpuinfo;
    }
    EXPECT_TRUE(RecordingSystemPort::current().calls().isEmpty());
}

TEST_F(IdentityTest, WithoutSerialTheLastExt4UuidGivesItsLastGroup)
{
    env.dir.write(QStringLiteral("proc/cpuinfo"), "processor : 0\n");
    SystemResult blkid;
    // The vfat line is passed over, and of the two ext4 lines the later one counts, although a
    // label stands before its UUID.
    blkid.output = "/dev/sda1: UUID=\"1111-2222\" TYPE=\"vfat\" PARTUUID=\"x\"\n"
                   "/dev/sda2: UUID=\"0d4c5e1f-aaaa-bbbb-cccc-0123456789ab\" BLOCK_SIZE=\"4096\" TYPE=\"ext4\"\n"
                   "/dev/sdb1: LABEL=\"data\" UUID=\"9f8e7d6c-dddd-eeee-ffff-ba9876543210\" TYPE=\"ext4\"\n";
    RecordingSystemPort::current().expect(QStringLiteral("exec: blkid"), blkid);
    EXPECT_EQ(getuuid(), QStringLiteral("ba9876543210"));
}

TEST_F(IdentityTest, NoSerialAndNoDiskGivesTheStartTime)
{
    Clock::install(std::make_unique<ManualClock>(QDateTime::fromMSecsSinceEpoch(1700000000123LL)));
    env.dir.write(QStringLiteral("proc/cpuinfo"), "processor : 0\n");
    // No output is supplied for blkid, so there is no ext4 line and the clock's milliseconds
    // become the id.
    RecordingSystemPort::current().expect(QStringLiteral("exec: blkid"));
    EXPECT_EQ(getuuid(), QStringLiteral("1700000000123"));

    QFile::remove(env.dir.file(QStringLiteral("proc/cpuinfo")));
    // The manual clock has not moved, so the same id comes out.
    EXPECT_EQ(getuuid(), QStringLiteral("1700000000123"));  // no file: blkid is not asked
}
