// Discovery, force-IP and address repair over real sockets, real interfaces
// and real ARP, between two network namespaces the test makes itself: the
// monitor's side with two veth interfaces 10.213.0.1/24 and 10.213.1.1/24,
// and the cameras' side with the peers, where fake cameras answer GVCP on
// port 3956 and ARP for their addresses. Nothing leaves these namespaces;
// the test's own thread outside them stays under the loopback guard.

#include "Static/ArpProbe.h"
#include "Static/CGevForceIp.h"
#include "Static/CIpConfig.h"
#include "Static/NetIfProvider.h"
#include "platform/NetPolicy.h"
#include "tests/Static/GigeTestSupport.h"
#include "tests/Static/NetnsThread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using Camera = FakeGigeCamera::Camera;

// The real probe, with every address asked and every answer kept.
class RecordingPacketProbe : public ArpProbe {
public:
    // The ARP exchange runs before the lock is taken, so the mutex covers just the two appends and
    // is not held while waiting for a reply. Both vectors grow together: asked[i] and answers[i]
    // belong to the same call.
    int probe(unsigned int targetIp, unsigned int sourceIp, unsigned char* mac, char* interfaceName) override
    {
        const int a = arpping(targetIp, sourceIp, mac, interfaceName);
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(dotted(targetIp));
        answers.push_back(a);
        return a;
    }
    std::mutex mutex;
    std::vector<std::string> asked;
    std::vector<int> answers;
};

// Finds a camera by the last byte of its MAC, which is unique among the cameras of this test, and
// returns the address it holds now. The four bytes are copied as they lie, because dotted()
// expects network order. An unknown byte gives an empty string.
std::string addressOf(const FakeGigeCamera& link, int macByte)
{
    for (const Camera& c : link.cameras()) {
        if (c.mac[5] == macByte) {
            unsigned int v;
            std::memcpy(&v, c.ip, 4);
            return dotted(v);
        }
    }
    return std::string();
}

// The fixture owns both namespaces, the fake links in them and the saved seams. A test calls
// wire() itself, so SetUp leaves the namespaces without links.
class GigeNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine without the tool or without the right to make namespaces skips the test
        // instead of failing it. The skip leaves SetUp early with some pointers still empty;
        // TearDown can still run, since reset() on an empty unique_ptr does nothing.
        ip = NetnsThread::ipTool();
        if (ip.empty())
            GTEST_SKIP() << "the ip tool (iproute2) is not installed: no test network can be built";
        monitor = std::make_unique<NetnsThread>();
        cameras = std::make_unique<NetnsThread>();
        if (!monitor->ok() || !cameras->ok())
            GTEST_SKIP() << "network namespaces cannot be made here ("
                         << (monitor->ok() ? cameras->error() : monitor->error()) << "); skipped";
        // Must come before the assignments below, which change what it saves. Its constructor also
        // installs null for the interface list, the probe and the random source, so the recording
        // probe has to be installed after it.
        saved = std::make_unique<SavedGigeSeams>();
        NetPolicy& policy = NetPolicy::instance();
        policy.limitedBroadcast = QStringLiteral("255.255.255.255");
        policy.gvcpCameraPort = 3956;
        ArpProbe::install(probe);
        gevLimits().arpWaitMs = 500;
    }

    void TearDown() override
    {
        // Sockets first, then the threads: the namespaces go with them.
        link0.reset();
        link1.reset();
        cameras.reset();
        monitor.reset();
        // The seams go back last, once the fake links and both namespace objects are gone.
        saved.reset();
    }

    // ip commands inside one side; fails the test on an error.
    void side(NetnsThread& ns, std::vector<std::string> args)
    {
        // The tool's path goes in front, so args[1] and args[2] in the message are the object and
        // the verb, for instance "link set". Callers therefore pass at least two words.
        args.insert(args.begin(), ip);
        std::string out;
        // A failed ASSERT leaves only this helper, not its caller, which is why the test checks
        // HasFatalFailure() after wire().
        ASSERT_EQ(ns.command(args, &out), 0) << args[1] << " " << args[2] << ": " << out;
    }

    bool linkUp(NetnsThread& ns, const std::string& dev)
    {
        std::string out;
        // Exit code 0 only shows that the device exists. A veth end reports state UP once its peer
        // is up as well, so the text has to be searched too.
        return ns.command({ip, "-o", "link", "show", "dev", dev}, &out) == 0
               && out.find("state UP") != std::string::npos;
    }

    void wire()
    {
        side(*monitor, {"link", "set", "lo", "up"});
        side(*cameras, {"link", "set", "lo", "up"});
        for (int k = 0; k < 2; ++k) {
            const std::string gv = "gv" + std::to_string(k);
            const std::string gc = "gc" + std::to_string(k);
            side(*monitor, {"link", "add", gv, "type", "veth", "peer", "name", gc});
            // The peer is moved before it gets its address, because a device loses its addresses
            // when it changes namespace. The thread id tells ip which namespace is meant.
            side(*monitor, {"link", "set", gc, "netns", std::to_string(cameras->tid())});
            side(*monitor, {"addr", "add", "10.213." + std::to_string(k) + ".1/24", "dev", gv});
            side(*cameras, {"addr", "add", "172.31." + std::to_string(77 + k) + ".9/24", "dev", gc});
            side(*monitor, {"link", "set", gv, "up"});
            side(*cameras, {"link", "set", gc, "up"});
        }
        // The kernel updates link state asynchronously after "set up", so all four ends are polled
        // before any packet is sent.
        ASSERT_TRUE(waitUntil([&] {
            return linkUp(*monitor, "gv0") && linkUp(*monitor, "gv1") && linkUp(*cameras, "gc0")
                   && linkUp(*cameras, "gc1");
        }, 5000)) << "the veth links did not come up";
    }

    std::string ip;
    std::unique_ptr<NetnsThread> monitor;
    std::unique_ptr<NetnsThread> cameras;
    std::unique_ptr<FakeGigeCamera> link0;
    std::unique_ptr<FakeGigeCamera> link1;
    std::shared_ptr<RecordingPacketProbe> probe = std::make_shared<RecordingPacketProbe>();
    std::unique_ptr<SavedGigeSeams> saved;
};

TEST_F(GigeNamespaceTest, DiscoveryForceIpAndRepairOnEveryInterface)
{
    wire();
    ASSERT_FALSE(HasFatalFailure());

    // Each side vouches for the namespace its own thread runs in, so the call has to be made
    // through run(). The asserts rely on run() returning after the lambda is done.
    bool trusted = false;
    monitor->run([&] { trusted = NetPolicy::instance().trustOwnNamespace(); });
    ASSERT_TRUE(trusted);
    cameras->run([&] { trusted = NetPolicy::instance().trustOwnNamespace(); });
    ASSERT_TRUE(trusted);

    // Outside the namespaces nothing changed: the guard still refuses.
    {
        NetPolicy& policy = NetPolicy::instance();
        int refusals = 0;
        auto previous = policy.onViolation;
        // The handler is swapped so that these deliberate refusals are merely counted. The count
        // is 2 and not 3, because a failed trustOwnNamespace() does not report a violation.
        policy.onViolation = [&](const QString&) { ++refusals; };
        EXPECT_FALSE(policy.permits(QStringLiteral("10.213.0.1"), "send"));
        EXPECT_FALSE(policy.permits(QStringLiteral("255.255.255.255"), "send"));
        EXPECT_FALSE(NetPolicy::instance().trustOwnNamespace());
        policy.onViolation = previous;
        EXPECT_EQ(refusals, 2);
    }

    // Cameras a and b lie outside the monitor's subnets and need repair; c already fits gv1's
    // subnet. Camera x carries a different text, and the checks below expect it to be missing from
    // the device list.
    const Camera a = FakeGigeCamera::camera("02:4d:57:00:00:0a", "172.31.77.9", "255.255.255.0", "F622 cam A");
    const Camera x = FakeGigeCamera::camera("02:4d:57:00:00:0b", "172.31.77.10", "255.255.255.0", "X100 other");
    const Camera b = FakeGigeCamera::camera("02:4d:57:00:00:0c", "172.31.78.9", "255.255.255.0", "F622 cam B");
    const Camera c = FakeGigeCamera::camera("02:4d:57:00:00:0d", "10.213.1.50", "255.255.255.0", "F622 cam C");
    // A socket belongs to the namespace of the thread that creates it, so the fake links are built
    // on the cameras' thread.
    cameras->run([&] {
        FakeGigeCamera::Link l0;
        l0.device = "gc0";
        link0 = std::make_unique<FakeGigeCamera>(l0, std::vector<Camera>{a, x});
        const unsigned char neighbour[4] = {10, 213, 0, 50};   // another host on the first subnet
        link0->addArpNeighbour(neighbour);
        FakeGigeCamera::Link l1;
        l1.device = "gc1";
        link1 = std::make_unique<FakeGigeCamera>(l1, std::vector<Camera>{b, c});
    });
    ASSERT_TRUE(link0->ok() && link1->ok());

    monitor->run([&] {
        // Discovery on every interface (lo's 127.0.0.1 is not used).
        CIpConfig config;
        ASSERT_TRUE(config.Init());
        ASSERT_EQ(config.interfaceCount(), 2);
        EXPECT_STREQ(config.interfaceRecord(0).name, "gv0");
        EXPECT_STREQ(config.interfaceRecord(1).name, "gv1");
        // Three of the four cameras are listed: a through gv0, then b and c through gv1.
        ASSERT_EQ(config.RefreshDevList(), 3);
        EXPECT_EQ(config.device(0).mac[5], 0x0a);
        EXPECT_EQ(config.deviceInterface(0), 0);
        EXPECT_EQ(config.deviceInterface(1), 1);
        EXPECT_EQ(config.deviceInterface(2), 1);

        // Real ARP: the fake camera answers for its address, nobody for a free one.
        const int probeAnswer = arpping(nip("10.213.1.50"), nip("10.213.1.1"),
                                        const_cast<unsigned char*>(config.interfaceRecord(1).mac),
                                        const_cast<char*>("gv1"));
        // A negative answer means that no ARP could be sent at all, 0 that somebody holds the
        // address, 1 that it is free. The skip leaves just this lambda; IsSkipped() below ends the
        // test.
        if (probeAnswer < 0)
            GTEST_SKIP() << "no packet socket for ARP here";
        EXPECT_EQ(probeAnswer, 0);
        EXPECT_EQ(arpping(nip("10.213.1.77"), nip("10.213.1.1"),
                          const_cast<unsigned char*>(config.interfaceRecord(1).mac), const_cast<char*>("gv1")),
                  1);

        // Standard force-IP into the subnet, broadcast from gv0.
        CGevForceIp forceIp(hip("10.213.0.1"));
        const unsigned char newIp[4] = {10, 213, 0, 60};
        const unsigned char mask[4] = {255, 255, 255, 0};
        const unsigned char gateway[4] = {0, 0, 0, 0};
        EXPECT_TRUE(forceIp.GevSetForceIp(x.mac, newIp, mask, gateway, 1));
    });
    // Fatal failures inside the lambda return from the lambda alone, so the test has to stop here
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    if (IsSkipped())
        return;
    EXPECT_EQ(addressOf(*link0, 0x0b), "10.213.0.60");

    // The repair: the first draw for each camera (.50) answers ARP, the
    // second (.100) is free and taken.
    CIpConfig::installRandomSource(scriptedRandom({0, 0, 0, 40, 0, 0, 0, 90}));
    // The values 40 and 90 in the script become hosts .50 and .100, ten higher. The script wraps
    // after its eight values, so the second camera meets the same two candidates. The start value
    // -2 cannot be mistaken for the expected count.
    int repaired = -2;
    monitor->run([&] { repaired = RepairAllCameraIP(); });
    EXPECT_EQ(repaired, 2);
    // The interfaces are worked through in order. On each, .50 is taken (answer 0) and .100 is
    // free (answer 1), so two cameras cost four probes; c causes none.
    EXPECT_EQ(probe->asked, (std::vector<std::string>{"10.213.0.50", "10.213.0.100", "10.213.1.50", "10.213.1.100"}));
    EXPECT_EQ(probe->answers, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(addressOf(*link0, 0x0a), "10.213.0.100");
    EXPECT_EQ(addressOf(*link1, 0x0c), "10.213.1.100");
    EXPECT_EQ(addressOf(*link1, 0x0d), "10.213.1.50");   // already in place
    // The earlier command to x was the standard force-IP, so it does not add to this vendor count.
    EXPECT_EQ(link0->receivedCount(GEV_VENDOR_FORCEIP_CMD), 1);
    EXPECT_EQ(link1->receivedCount(GEV_VENDOR_FORCEIP_CMD), 1);

    // Nothing is left to repair, and the moved camera now answers ARP there.
    monitor->run([&] {
        repaired = RepairAllCameraIP();
        NetIfEntry gv0;
        // The entry is looked up for its MAC, which the ARP request below carries as sender and
        // replies are addressed to.
        for (const NetIfEntry& e : NetIfProvider::current()->interfaces())
            if (e.name == "gv0")
                gv0 = e;
        // The same address answered 1 during the repair and answers 0 now that camera a holds it.
        // Calling arpping() directly leaves the recorded lists alone.
        EXPECT_EQ(arpping(nip("10.213.0.100"), nip("10.213.0.1"), gv0.mac, const_cast<char*>("gv0")), 0);
    });
    EXPECT_EQ(repaired, 0);
}

// Trust is tied to one namespace: the thread inside the vouched one may send, while a second
// namespace and the test's own thread are still refused, and forgetting withdraws the trust again.
TEST(GigeNamespaceGuard, OnlyTheNamespaceVouchedForIsTrusted)
{
    NetPolicy& policy = NetPolicy::instance();
    int refusals = 0;
    auto previous = policy.onViolation;
    policy.onViolation = [&](const QString&) { ++refusals; };
    // The process's own namespace can never be vouched for.
    EXPECT_FALSE(policy.trustOwnNamespace());
    EXPECT_FALSE(policy.permits(QStringLiteral("10.213.0.1"), "send"));

    NetnsThread own;
    NetnsThread stranger;
    // Without the right to make namespaces this part is passed over, and the checks above still
    // count.
    if (own.ok() && stranger.ok()) {
        bool trusted = false;
        // The start values are the opposite of what is expected, so a lambda that did not run
        // would fail the checks.
        bool ownPermits = false;
        bool strangerPermits = true;
        own.run([&] {
            trusted = policy.trustOwnNamespace();
            ownPermits = policy.permits(QStringLiteral("255.255.255.255"), "send");
        });
        stranger.run([&] { strangerPermits = policy.permits(QStringLiteral("255.255.255.255"), "send"); });
        EXPECT_TRUE(trusted);
        EXPECT_TRUE(ownPermits);
        EXPECT_FALSE(strangerPermits);
        EXPECT_FALSE(policy.permits(QStringLiteral("255.255.255.255"), "send"));   // this thread
        policy.forgetOwnNamespaces();
        own.run([&] { ownPermits = policy.permits(QStringLiteral("255.255.255.255"), "send"); });
        EXPECT_FALSE(ownPermits);
    }
    policy.onViolation = previous;
    // The refusal before the namespaces were made is counted even where none can be made, so at
    // least 1 holds on every machine.
    EXPECT_GE(refusals, 1);
}

} // namespace
