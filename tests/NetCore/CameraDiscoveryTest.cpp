// Camera discovery client and server: the client's force-IP planning and
// acknowledge handling, the server's checks and commands, and a loopback round
// trip of the two.

#include "NetCore/GvcpPacket.h"
#include "NetCore/NetAddress.h"
#include "NetCore/UDP_ACam_Client.h"
#include "NetCore/UDP_ACam_Server.h"
#include "platform/NetPolicy.h"
#include "tests/NetCore/KrelNodeTestSupport.h"
#include "tests/NetCore/UdpTestEnv.h"
#include "tests/NetCore/ZoneOnRealPort.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ZoneLayout.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <cstring>

#include <gtest/gtest.h>

namespace {
QByteArray bytes(const std::string& s)
{
    // The size is passed along because packets contain zero bytes. Building from the character
    // pointer alone would stop at the first of them.
    return QByteArray(s.data(), int(s.size()));
}

sockaddr_in from(const char* address, quint16 port = 40000)
{
    // The address is mapped through los() here. Some tests pass one that has already been through
    // los(), so there the mapping is applied twice.
    const std::string ip = los(address);
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ::inet_addr(ip.c_str());
    return a;
}

// The receive buffer the listener hands over: the datagram in 2048 zeroed bytes.
QByteArray received(const std::string& datagram)
{
    // The padding hides the datagram's true length from the receiver: a two-byte datagram reads as
    // those two bytes followed by zeros. Anything beyond 2048 bytes is cut.
    QByteArray buf(2048, '\0');
    std::memcpy(buf.data(), datagram.data(), qMin<size_t>(datagram.size(), 2048));
    return buf;
}

gvcp_discover_ack_payload ack(const char* host, const char* ip, const char* mask, const char* id)
{
    // Building a packet and reading it back gives the payload the same field layout and byte order
    // as one that came over the network. The argument order differs between the two functions:
    // here the id comes last, in the builder it comes first.
    return gvcpRead(bytes(gvcpBuildDiscoverAck(id, host, ip, mask, "0.0.0.0", "02:00:00:00:00:01"))).discoverAck;
}

NetBase card(const char* name, const char* ip, const char* mask, const char* mac)
{
    NetBase b;
    b.name = QString::fromLatin1(name);
    b.ip = QString::fromLatin1(ip);
    b.mask = QString::fromLatin1(mask);
    b.mac = QString::fromLatin1(mac);
    return b;
}
} // namespace

TEST(ForceIpPlanTest, CamerasOutsideOrCollidingMoveToTheNextFreeAddress)
{
    const QMap<QString, NetBase> cards{{"02:00:00:00:00:01", card("eth0", "192.168.1.20", "255.255.255.0", "02:00:00:00:00:01")}};
    struct Expected {
        const char* id;
        const char* ip;
        const char* mask;
    };
    struct Case {
        const char* name;
        QMap<QString, gvcp_discover_ack_payload> acks;
        QList<Expected> force;
    };
    const Case cases[] = {
        {"outside the host subnet: host's subnet, next octet, host's mask",
         {{"A", ack("192.168.1.20", "10.0.0.5", "255.0.0.0", "A")}},
         {{"A", "192.168.1.21", "255.255.255.0"}}},
        {"inside the subnet keeps its address; a duplicate moves up by one",
         {{"A", ack("192.168.1.20", "192.168.1.30", "255.255.255.0", "A")},
          {"B", ack("192.168.1.20", "192.168.1.30", "255.255.255.0", "B")}},
         {{"B", "192.168.1.31", "255.255.255.0"}}},
        {"colliding with the host's own address",
         {{"A", ack("192.168.1.20", "192.168.1.20", "255.255.255.0", "A")}},
         {{"A", "192.168.1.21", "255.255.255.0"}}},
        {"two outside cameras get two addresses",
         {{"A", ack("192.168.1.20", "10.0.0.5", "255.0.0.0", "A")},
          {"B", ack("192.168.1.20", "172.16.0.5", "255.255.0.0", "B")}},
         {{"A", "192.168.1.21", "255.255.255.0"}, {"B", "192.168.1.22", "255.255.255.0"}}},
        {"heard through an unknown host address: skipped",
         {{"A", ack("192.168.9.9", "10.0.0.5", "255.0.0.0", "A")}},
         {}},
        {"nothing to change", {{"A", ack("192.168.1.20", "192.168.1.99", "255.255.255.0", "A")}}, {}},
    };
    for (const Case& c : cases) {
        const QList<UDP_ACam_Client::ForceIpTarget> plan = UDP_ACam_Client::planForceIP(c.acks, cards);
        // This has to be an assertion that ends the test, since the loop below indexes c.force by
        // the plan's size.
        ASSERT_EQ(plan.size(), c.force.size()) << c.name;
        for (int i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].deviceId, QString::fromLatin1(c.force[i].id)) << c.name;
            EXPECT_EQ(plan[i].ip, QString::fromLatin1(c.force[i].ip)) << c.name;
            EXPECT_EQ(plan[i].mask, QString::fromLatin1(c.force[i].mask)) << c.name;
            EXPECT_EQ(plan[i].gateway, plan[i].ip) << c.name;
            EXPECT_EQ(plan[i].hostIp, QStringLiteral("192.168.1.20")) << c.name;
        }
    }

    // A host whose last octet is 253 wraps to 1.
    const QMap<QString, NetBase> high{{"m", card("eth0", "192.168.1.253", "255.255.255.0", "m")}};
    const auto wrap = UDP_ACam_Client::planForceIP({{"A", ack("192.168.1.253", "10.0.0.5", "255.0.0.0", "A")}}, high);
    ASSERT_EQ(wrap.size(), 1);
    // The next octet, 254, is not handed out; counting goes on from 1, inside the host's own
    // subnet.
    EXPECT_EQ(wrap.first().ip, QStringLiteral("192.168.1.1"));
}

class DiscoveryNodeTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each has its own environment. It
    // outlives the clients, servers and probes, which are locals of the test body.
    UdpTestEnv env;
};

TEST_F(DiscoveryNodeTest, ClientBroadcastsTheTimeFromEveryCardWhenMadeAndKeepsTheNewestAcknowledge)
{
    env.useCards({{"tst0", "127.0.0.3", "255.255.255.0", QString()}, {"tst1", "127.0.1.3", "255.255.255.0", QString()}});
    // The probe has to be listening before the client exists, because the constructor itself sends
    // the set-time broadcast.
    DatagramProbe cameras(QStringLiteral("127.0.0.1"), NetPolicy::instance().gvcpCameraPort);
    QElapsedTimer t;
    t.start();
    UDP_ACam_Client client;
    // The constructor blocks until its window is over. Only a lower bound is checked, so a slow
    // machine cannot fail the test.
    EXPECT_GE(t.elapsed(), 190);  // the set-time window
    ASSERT_TRUE(cameras.waitFor(2));
    QStringList sources;
    for (const auto& d : cameras.datagrams()) {
        const GvcpMessage m = gvcpRead(d.data);
        EXPECT_EQ(d.data.size(), 24);
        EXPECT_EQ(m.code, GVCP_PRIVATE_CMD);
        EXPECT_EQ(gvcpPrivateCommandOf(m.priv), 1u);
        sources << d.from;
    }
    // Sorted because the test does not depend on which card's datagram arrives first.
    sources.sort();
    EXPECT_EQ(sources, (QStringList{"127.0.0.3", "127.0.1.3"}));

    // Acknowledges, handed over as the listener would.
    const std::string first = gvcpBuildDiscoverAck("cam", los("127.0.0.3").c_str(), los("127.0.0.50").c_str(), "255.255.255.0", "0.0.0.0", "");
    const std::string later = gvcpBuildDiscoverAck("cam", los("127.0.1.3").c_str(), los("127.0.1.50").c_str(), "255.255.255.0", "0.0.0.0", "");
    client.AnalysisRecvMessage(from("127.0.0.50"), received(first));
    client.AnalysisRecvMessage(from("127.0.1.50"), received(later));
    // Both acknowledges carry the id "cam" but came through different cards. The map is keyed by
    // id, so the later one replaces the earlier and a camera heard twice stays one entry.
    ASSERT_EQ(client.cameraMap.size(), 1);
    EXPECT_EQ(canonical(nint2string(client.cameraMap.value("cam").ip)), QStringLiteral("127.0.1.50"));

    // A copy of the map as it stands; later changes to the client's map do not reach it.
    const auto before = client.cameraMap;
    // A force-IP acknowledge from a camera that discovery has not found must not create an entry.
    // The keys are compared first, then every byte of the remaining payload.
    client.AnalysisRecvMessage(
        from(los("127.0.0.60").c_str()), received(gvcpBuildForceIpAck("other", los("127.0.0.3").c_str(), los("127.0.0.61").c_str(), "255.255.255.0", los("127.0.0.61").c_str(), "")));
    EXPECT_EQ(client.cameraMap.keys(), before.keys());
    EXPECT_EQ(std::memcmp(&client.cameraMap.first(), &before.first(), sizeof(gvcp_discover_ack_payload)), 0);

    // For a known id the acknowledge changes four fields of the stored payload: host address,
    // address, mask and gateway.
    client.AnalysisRecvMessage(
        from(los("127.0.1.50").c_str()), received(gvcpBuildForceIpAck("cam", los("127.0.1.3").c_str(), los("127.0.1.77").c_str(), "255.255.0.0", los("127.0.1.1").c_str(), "")));
    // value() returns a copy, which the const reference keeps alive to the end of the test. It
    // would not follow later changes to the map.
    const gvcp_discover_ack_payload& updated = client.cameraMap.value("cam");
    EXPECT_EQ(canonical(nint2string(updated.host_ip)), QStringLiteral("127.0.1.3"));
    EXPECT_EQ(canonical(nint2string(updated.ip)), QStringLiteral("127.0.1.77"));
    EXPECT_EQ(canonical(nint2string(updated.netmask)), QStringLiteral("255.255.0.0"));
    EXPECT_EQ(canonical(nint2string(updated.gateway)), QStringLiteral("127.0.1.1"));
    EXPECT_EQ(QByteArray(updated.model), QByteArray("ZAF-KM207-30TR"));  // the rest is kept

    // A discovery acknowledge whose device id has no end is dropped.
    QByteArray bad = received(first);
    // The id field starts 168 bytes into the payload, behind the 8-byte header, and is 32 bytes
    // long. Filling all of it leaves no terminating zero. Had the packet been accepted, its
    // different id would have made a second entry.
    std::memset(bad.data() + 8 + 168, 'z', 32);
    client.AnalysisRecvMessage(from("127.0.0.50"), bad);
    EXPECT_EQ(client.cameraMap.size(), 1);
}

TEST_F(DiscoveryNodeTest, ClientRebootOfAnUnknownCameraSendsNothing)
{
    env.useCard(QStringLiteral("tst0"), QStringLiteral("127.0.0.3"));
    UDP_ACam_Client client;
    // Opened after the client is made, so the set-time broadcast of the construction is not in
    // what the probe receives.
    DatagramProbe cameras(QStringLiteral("127.0.0.1"), NetPolicy::instance().gvcpCameraPort);
    LogCapture log;
    client.ActRebootDaemon(QStringLiteral("never-seen"));
    EXPECT_EQ(log.count(QStringLiteral("Reboot ZuvoCamera error!")), 1);
    // The node's pending work has to be finished before the probe is read; otherwise "nothing was
    // sent" could just mean "not sent yet".
    ASSERT_TRUE(drainNode(client));
    EXPECT_EQ(cameras.textsBeforeMarker(), QStringList());

    env.useCards({});
    UDP_ACam_Client lonely;
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(lonely.findCamera().isEmpty());
    // With no card to send from, the search still waits out its full window before it returns an
    // empty map.
    EXPECT_GE(t.elapsed(), 490);
}

TEST_F(DiscoveryNodeTest, ServerAnswersDiscoveryFromEachCard)
{
    // The device id is the part of the serial after the dash: "srv-9" answers as "9", and
    // "ZC-0042" as "0042" in the round trip below.
    env.useSerial(QStringLiteral("srv-9"));
    env.useCards({{"tst0", "127.0.0.2", "255.255.255.0", "02:00:00:00:00:01"},
                  {"tst1", "127.0.0.5", "255.255.255.0", "02:00:00:00:00:02"}});
    UDP_ACam_Server server;
    DatagramProbe hosts(QStringLiteral("127.0.0.1"), NetPolicy::instance().gvcpHostPort);

    // One request brings one answer from each card. The sender's address comes back as host_ip,
    // which tells a client with several cards which of them reached the camera.
    EXPECT_EQ(server.AnalysisRecvMessage(from(los("127.0.0.3").c_str()), received(gvcpBuildDiscover())), QStringLiteral("success"));
    ASSERT_TRUE(hosts.waitFor(2));
    QStringList sources;
    for (const auto& d : hosts.datagrams()) {
        const GvcpMessage m = gvcpRead(d.data);
        EXPECT_EQ(d.data.size(), 224);
        EXPECT_EQ(m.deviceId, QStringLiteral("9"));
        EXPECT_EQ(canonical(nint2string(m.discoverAck.host_ip)), QStringLiteral("127.0.0.3"));
        EXPECT_EQ(canonical(nint2string(m.discoverAck.ip)), d.from);  // sent from its own card
        sources << d.from;
    }
    EXPECT_EQ(sources, (QStringList{"127.0.0.2", "127.0.0.5"}));

    // A first byte other than the key, and an unknown private sub-command: nothing.
    hosts.clear();
    std::string notKey = gvcpBuildDiscover();
    // The key byte is 0x42. The return value is "success" even for a datagram that is ignored, so
    // only the silence checked below proves that it was dropped.
    notKey[0] = 0x41;
    EXPECT_EQ(server.AnalysisRecvMessage(from("127.0.0.3"), received(notKey)), QStringLiteral("success"));
    server.AnalysisRecvMessage(from(los("127.0.0.3").c_str()), received(gvcpBuildPrivate(3, 1700000000000LL)));
    // The length is given explicitly, so exactly the key and one more byte are sent. The command
    // code then reads as 0, which matches no command.
    server.AnalysisRecvMessage(from("127.0.0.3"), received(std::string("\x42\x11", 2)));  // short: read as zeros
    ASSERT_TRUE(drainNode(server));
    // Read only after the node is drained. The two earlier answers were removed by clear(), so
    // anything listed here would be an answer to one of the three datagrams above.
    EXPECT_EQ(hosts.textsBeforeMarker(), QStringList());
    EXPECT_TRUE(RecordingSystemPort::current().calls().isEmpty());
}

TEST_F(DiscoveryNodeTest, ServerSetsTimeZoneThenClockThenHardwareClock)
{
    env.useCard(QStringLiteral("tst0"), QStringLiteral("127.0.0.2"));
    UDP_ACam_Server server;
    QSignalSpy updated(&server, &UDP_ACam_Server::sig_updatetime);
    QSignalSpy reboot(&server, &UDP_ACam_Server::sig_rebootdaemon);
    DatagramProbe hosts(QStringLiteral("127.0.0.1"), NetPolicy::instance().gvcpHostPort);
    auto& port = RecordingSystemPort::current();
    // Milliseconds since the epoch: 2023-11-14 22:13:20 in UTC, which is 06:13:20 on the 15th in
    // Shanghai, eight hours ahead.
    const qint64 stamp = 1700000000000LL;
    // In the zone the clock is set in: `date` reads the new zone.
    const QString text = QStringLiteral("20231115 06:13:20");
    // The order is part of the contract. The zone comes first because `date` reads its text as
    // local time, and the hardware clock comes last because it copies the system clock just set.
    port.expect(QStringLiteral("zone: /etc/localtime -> /usr/share/zoneinfo/Asia/Shanghai"))
        .expect(QStringLiteral("exec: date -s ") + text)
        .expect(QStringLiteral("exec: hwclock --systohc"));

    server.AnalysisRecvMessage(from(los("127.0.0.3").c_str()), received(gvcpBuildPrivate(GVCP_PRIVATE_UPDATETIME, stamp)));
    EXPECT_EQ(port.calls(), (QStringList{"zone: /etc/localtime -> /usr/share/zoneinfo/Asia/Shanghai",
                                         "exec: date -s " + text, "exec: hwclock --systohc"}));
    EXPECT_EQ(updated.size(), 1);
    ASSERT_TRUE(hosts.waitFor(1));
    EXPECT_EQ(gvcpRead(hosts.datagrams().first().data).code, GVCP_PRIVATE_ACK);

    // A time that cannot be set changes nothing.
    server.AnalysisRecvMessage(from(los("127.0.0.3").c_str()), received(gvcpBuildPrivate(GVCP_PRIVATE_UPDATETIME, -5)));
    // Still the three commands of the first message: the negative time is refused before the zone
    // is touched, and the signal is not sent again either.
    EXPECT_EQ(port.calls().size(), 3);
    EXPECT_EQ(updated.size(), 1);

    server.AnalysisRecvMessage(from(los("127.0.0.3").c_str()), received(gvcpBuildPrivate(GVCP_PRIVATE_REBOOTDAEMON, 0)));
    EXPECT_EQ(reboot.size(), 1);
}

namespace {
QStringList entriesOf(const QString& folder)
{
    // Hidden and System are needed for the checks on leftovers: without System, QDir leaves out
    // links whose target is missing. Sorting by name lets the result be compared with a fixed
    // list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

// Set-time on a scratch layout of the Debian kind, the local time file a
// link into the zone database (to Europe/Berlin): the local time file is
// replaced by a link to Shanghai's file, Berlin's file is never written, the
// same zone again succeeds, a zone the database lacks keeps the zone it had,
// what a cut replacement left is removed (names of its exact shape only),
// and a dry run only logs.
TEST_F(DiscoveryNodeTest, SetTimeReplacesTheLocalTimeLinkAndNeverWritesThroughIt)
{
    env.useCard(QStringLiteral("tst0"), QStringLiteral("127.0.0.2"));
    const ZoneLayout zones(env.dir.path());
    ASSERT_TRUE(zones.ok());
    zones.useInSettings();
    const QString localtime = zones.localtime();
    const QString etc = QFileInfo(localtime).absolutePath();
    const QString berlin = zones.zoneFile(QStringLiteral("Europe/Berlin"));
    const QString shanghai = zones.zoneFile(QStringLiteral("Asia/Shanghai"));
    const QByteArray berlinRules = ZoneLayout::contentOf(QStringLiteral("Europe/Berlin"));
    const QByteArray shanghaiRules = ZoneLayout::contentOf(QStringLiteral("Asia/Shanghai"));
    // Left by replacements cut short: removed. Of other shapes: kept.
    ASSERT_TRUE(QFile::link(shanghai, localtime + QStringLiteral(".~mm-tmp-a1B2c3")));
    // This link points to nothing, so a clean-up that tested the target's existence instead of the
    // link's would miss it.
    ASSERT_TRUE(QFile::link(etc + QStringLiteral("/gone"), localtime + QStringLiteral(".~mm-tmp-Zz9Zz9")));
    ASSERT_TRUE(env.dir.write(QStringLiteral("etc/localtime.backup"), berlinRules));
    // Four characters after the prefix instead of six: close to the shape of a temporary name, yet
    // not one, so it must stay.
    ASSERT_TRUE(env.dir.write(QStringLiteral("etc/localtime.~mm-tmp-a1B2"), "an operator's"));
    // Listed in name order, to match what entriesOf() returns.
    const QStringList kept{"localtime", "localtime.backup", "localtime.~mm-tmp-a1B2"};

    // Ownership moves to SystemPort below, so a plain reference is kept for the checks. All uses
    // of it come before the dry-run port is installed.
    auto installed = std::make_unique<ZoneOnRealPort>();
    ZoneOnRealPort& port = *installed;
    port.allow(QStringLiteral("zone: %1 -> %2").arg(localtime, shanghai))
        .allow(QStringLiteral("re:exec: date -s \\d{8} \\d\\d:\\d\\d:\\d\\d"))
        .allow(QStringLiteral("exec: hwclock --systohc"));
    // The port that was installed until now is kept here and put back at the end of the test,
    // because the installed port is shared and not part of this fixture.
    std::unique_ptr<SystemPort> recording = SystemPort::install(std::move(installed));
    UDP_ACam_Server server;
    QSignalSpy updated(&server, &UDP_ACam_Server::sig_updatetime);
    // The same datagram serves every step, so differences in the results come from the state of
    // the disk and not from the message.
    const QByteArray setTime = received(gvcpBuildPrivate(GVCP_PRIVATE_UPDATETIME, 1700000000000LL));

    // A database without the zone: the zone stays, the clock is still set.
    ASSERT_TRUE(QFile::rename(shanghai, shanghai + QStringLiteral(".away")));
    {
        LogCapture log;
        server.AnalysisRecvMessage(from(los("127.0.0.3").c_str()), setTime);
        EXPECT_TRUE(log.contains(QStringLiteral("the zone file %1 is not there").arg(shanghai)));
    }
    // The failed replacement leaves the old link in place, so at no point is the machine without a
    // local time file.
    EXPECT_EQ(ZoneLayout::linkTarget(localtime), berlin);
    // The time in the zone the PC kept.
    const QString local = QDateTime::fromMSecsSinceEpoch(1700000000000LL).toLocalTime().toString("yyyyMMdd hh:mm:ss");
    EXPECT_EQ(port.count(QStringLiteral("exec: date -s ") + local), 1);
    ASSERT_TRUE(QFile::rename(shanghai + QStringLiteral(".away"), shanghai));

    // The first round replaces the Berlin link; the second finds the link already pointing to
    // Shanghai and must report success all the same.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "from Berlin to Shanghai" : "Shanghai again");
        server.AnalysisRecvMessage(from(los("127.0.0.3").c_str()), setTime);
        EXPECT_EQ(ZoneLayout::linkTarget(localtime), shanghai);
        EXPECT_EQ(env.dir.read(QStringLiteral("etc/localtime")), shanghaiRules);
        // Writing to the local time path directly would follow the link and overwrite Berlin's
        // rules in the database. Unchanged contents show that the link itself was replaced.
        EXPECT_EQ(env.dir.read(QStringLiteral("zoneinfo/Europe/Berlin")), berlinRules) << "written through the link";
        EXPECT_EQ(env.dir.read(QStringLiteral("zoneinfo/Asia/Shanghai")), shanghaiRules);
        // Covers both directions: the two old temporary links are gone, and the replacement just
        // made left none of its own.
        EXPECT_EQ(entriesOf(etc), kept);
        // One more than the round, because the message handled while the zone file was away also
        // set the clock and sent the signal.
        EXPECT_EQ(updated.size(), round + 1);
    }
    EXPECT_EQ(port.zoneResults, (QList<bool>{false, true, true})) << "the same zone again is no failure";
    // Once with the zone file missing and once in each round. The second round sets the clock
    // again although the zone did not change.
    EXPECT_EQ(port.count(QStringLiteral("re:exec: date -s .*")), 3);
    EXPECT_EQ(port.count(QStringLiteral("exec: date -s 20231115 06:13:20")), 2) << "the time in Shanghai's zone";
    EXPECT_EQ(port.count(QStringLiteral("exec: hwclock --systohc")), 3);

    // The dry run only logs.
    ASSERT_TRUE(zones.pointTo(QStringLiteral("Europe/Berlin")));
    SystemPort::install(std::make_unique<DryRunSystemPort>());
    {
        LogCapture log;
        server.AnalysisRecvMessage(from(los("127.0.0.3").c_str()), setTime);
        EXPECT_TRUE(log.contains(QStringLiteral("[dry-run] zone: %1 -> %2").arg(localtime, shanghai)));
    }
    // The link was pointed back to Berlin before the dry run, so a real replacement would show
    // here as Shanghai.
    EXPECT_EQ(ZoneLayout::linkTarget(localtime), berlin);
    EXPECT_EQ(env.dir.read(QStringLiteral("zoneinfo/Europe/Berlin")), berlinRules);
    EXPECT_EQ(entriesOf(etc), kept);
    SystemPort::install(std::move(recording));
}

TEST_F(DiscoveryNodeTest, ServerChecksAddressMaskAndGatewayBeforeChangingAnything)
{
    struct Case {
        const char* ip;
        const char* mask;
        const char* gateway;
        bool accepted;
    };
    const Case cases[] = {
        {"192.168.1.30", "255.255.255.0", "192.168.1.1", true},
        {"192.168.1.30", "255.255.255.0", "0.0.0.0", true},
        {"10.1.2.3", "255.0.0.0", "10.1.2.3", true},
        {"0.0.0.0", "255.255.255.0", "0.0.0.0", false},
        {"255.255.255.255", "255.255.255.0", "0.0.0.0", false},
        {"224.0.0.1", "255.255.255.0", "0.0.0.0", false},
        {"240.0.0.1", "255.255.255.0", "0.0.0.0", false},
        {"192.168.1.0", "255.255.255.0", "0.0.0.0", false},    // network address
        {"192.168.1.255", "255.255.255.0", "0.0.0.0", false},  // broadcast address
        {"192.168.1.30", "255.0.255.0", "0.0.0.0", false},     // not contiguous
        {"192.168.1.30", "0.0.0.0", "0.0.0.0", false},
        {"192.168.1.30", "255.255.255.0", "192.168.2.1", false},  // gateway elsewhere
        {"192.168.1.30", "255.255.255.0", "192.168.1.255", false},
        {"1.2.3", "255.255.255.0", "0.0.0.0", false},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_EQ(UDP_ACam_Server::acceptableAddress(c.ip, c.mask, c.gateway, &why), c.accepted)
            << c.ip << " " << c.mask << " " << c.gateway << " " << why.toStdString();
    }
    // Loopback stands in for the LAN only where every socket stays on loopback.
    NetPolicy::instance().loopbackOnly = false;
    EXPECT_FALSE(UDP_ACam_Server::acceptableAddress("127.0.0.4", "255.255.255.0", "127.0.0.4", nullptr));
    // Put back before the sockets below are opened, since the rest of the test talks over loopback
    // and the policy object is shared.
    NetPolicy::instance().loopbackOnly = true;
    EXPECT_TRUE(UDP_ACam_Server::acceptableAddress("127.0.0.4", "255.255.255.0", "127.0.0.4", nullptr));

    // Over the wire: a refused command runs nothing and answers nothing (the
    // recording port fails the test on any command).
    env.useSerial(QStringLiteral("srv-1"));
    env.useCard(QStringLiteral("tst0"), QStringLiteral("127.0.0.2"));
    UDP_ACam_Server server;
    DatagramProbe hosts(QStringLiteral("127.0.0.1"), NetPolicy::instance().gvcpHostPort);
    // The id "1" matches the serial "srv-1", so it is the address that gets this command refused,
    // not the id. The next command does the same for a mask with a gap.
    server.AnalysisRecvMessage(from("127.0.0.3"),
                               received(gvcpBuildForceIp("255.255.255.255", "255.255.255.0", "0.0.0.0", "1")));
    server.AnalysisRecvMessage(from("127.0.0.3"),
                               received(gvcpBuildForceIp(los("127.0.0.9").c_str(), "255.0.255.0", los("127.0.0.9").c_str(), "1")));
    // Another device's id: nothing either.
    server.AnalysisRecvMessage(from("127.0.0.3"),
                               received(gvcpBuildForceIp(los("127.0.0.9").c_str(), "255.255.255.0", los("127.0.0.9").c_str(), "2")));
    // Waiting for the node first makes the two checks below meaningful for all three commands at
    // once.
    ASSERT_TRUE(drainNode(server));
    EXPECT_EQ(hosts.textsBeforeMarker(), QStringList());
    EXPECT_TRUE(RecordingSystemPort::current().calls().isEmpty());
}

TEST_F(DiscoveryNodeTest, ClientFindsServerForcesItsAddressAndSetsItsTime)
{
    // Set up before the client is made: its constructor already broadcasts the time, and the
    // server runs the commands for it during that call. They are allowed, not expected, because
    // they come a second time near the end.
    auto& port = RecordingSystemPort::current();
    // The set-time broadcast of the client's construction, and later ones.
    port.allow(QStringLiteral("zone: /etc/localtime -> /usr/share/zoneinfo/Asia/Shanghai"))
        .allow(QStringLiteral("re:exec: date -s \\d{8} \\d\\d:\\d\\d:\\d\\d"))
        .allow(QStringLiteral("exec: hwclock --systohc"));

    // The camera sits in another subnet than the host.
    env.useSerial(QStringLiteral("ZC-0042"));
    env.useCards({{"tst0", "127.0.1.2", "255.255.255.0", "02:00:00:00:00:10"}});
    UDP_ACam_Server server;
    QSignalSpy timeSet(&server, &UDP_ACam_Server::sig_updatetime);
    QSignalSpy rebooted(&server, &UDP_ACam_Server::sig_rebootdaemon);

    env.useSerial(QStringLiteral("host-1"));
    env.useCard(QStringLiteral("tst1"), QStringLiteral("127.0.0.3"));
    UDP_ACam_Client client;
    // No wait is needed: the server has handled the broadcast by the time the constructor returns.
    EXPECT_EQ(timeSet.size(), 1);
    EXPECT_EQ(port.count(QStringLiteral("re:exec: date -s .*")), 1);
    EXPECT_EQ(port.count(QStringLiteral("exec: hwclock --systohc")), 1);

    const QMap<QString, gvcp_discover_ack_payload> found = client.findCamera();
    ASSERT_EQ(found.keys(), QStringList{QStringLiteral("0042")});
    EXPECT_EQ(canonical(nint2string(found.first().ip)), QStringLiteral("127.0.1.2"));
    // This is the client's own address, and the force-IP plan uses it to find the card, and so the
    // subnet, that the camera should move to.
    EXPECT_EQ(canonical(nint2string(found.first().host_ip)), QStringLiteral("127.0.0.3"));

    // The machine seam only records the commands; the card seam plays the
    // card that took its new address.
    port.expect(QStringLiteral("exec: ip addr flush dev tst0"))
        .expect(QStringLiteral("exec: ip route flush table main"))
        .expect(lo(QStringLiteral("exec: ifconfig tst0 127.0.0.4 netmask 255.255.255.0")))
        .expect(lo(QStringLiteral("exec: route add default gw 127.0.0.4")));
    // Switched before the call, because the commands are only recorded and nothing would change
    // the address otherwise. The server needs to see the new address while ActForceIP() is still
    // running.
    env.useCards({{"tst0", "127.0.0.4", "255.255.255.0", "02:00:00:00:00:10"}});
    client.ActForceIP();
    EXPECT_TRUE(port.unmetExpectations().isEmpty()) << port.unmetExpectations().join(", ").toStdString();
    const QStringList calls = port.calls();
    const int flush = calls.indexOf(QStringLiteral("exec: ip addr flush dev tst0"));
    // The recorded list also holds the earlier set-time commands, so the sequence is looked up by
    // its first command. A result of -1 has to stop the test here, before it is used as a start
    // position.
    ASSERT_GE(flush, 0);
    // The four commands must be consecutive and in this order: old addresses and routes are
    // removed first, and the default route comes after the address it goes through.
    EXPECT_EQ(canonical(calls.mid(flush, 4).join('|')),
              QStringLiteral("exec: ip addr flush dev tst0|exec: ip route flush table main|"
                             "exec: ifconfig tst0 127.0.0.4 netmask 255.255.255.0|"
                             "exec: route add default gw 127.0.0.4"));
    // Updated by the force-IP acknowledge alone; no new search has run since the camera moved.
    EXPECT_EQ(canonical(nint2string(client.cameraMap.value("0042").ip)), QStringLiteral("127.0.0.4"));
    EXPECT_EQ(canonical(nint2string(client.cameraMap.value("0042").netmask)), QStringLiteral("255.255.255.0"));

    client.ActUpdateTime();
    // One from the client's construction and one from this call, so forcing the address sent no
    // time of its own. It also shows that the server still receives after its address change.
    EXPECT_EQ(timeSet.size(), 2);

    client.ActRebootDaemon(QStringLiteral("0042"));
    EXPECT_EQ(rebooted.size(), 1);
}
