// Force-IP and the vendor commands against a fake camera link on loopback:
// which answer counts, and how long a silent camera can hold the caller.

#include "Static/CGevForceIp.h"
#include "platform/Clock.h"
#include "tests/Static/GigeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

const unsigned char kNewIp[4] = {10, 9, 8, 7};
const unsigned char kMask[4] = {255, 255, 0, 0};
const unsigned char kGateway[4] = {10, 9, 0, 1};
const unsigned char kStranger[6] = {2, 0, 0, 0, 0, 0x77};

class GevForceIpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera = FakeGigeCamera::camera("02:4d:57:00:00:21", "172.16.3.3", "255.255.255.0");
        link = &bench.startCameras({camera});
        gevLimits().ackWaitMs = 300;
    }

    std::string addressOfCamera() const
    {
        unsigned int ip;
        std::memcpy(&ip, link->cameras()[0].ip, 4);
        return dotted(ip);
    }

    GigeLoopback bench;
    FakeGigeCamera::Camera camera;
    FakeGigeCamera* link = nullptr;
};

TEST_F(GevForceIpTest, VendorForceIpIsAcknowledgedAndMovesTheCamera)
{
    CGevForceIp f(bench.interfaceHostOrder());
    EXPECT_TRUE(f.GevSetForceIpCustom(camera.mac, kNewIp, kMask, kGateway, 0, 1, 1));
    EXPECT_EQ(addressOfCamera(), "10.9.8.7");
    EXPECT_EQ(link->receivedCount(GEV_VENDOR_FORCEIP_CMD), 1);
}

TEST_F(GevForceIpTest, StandardForceIpAndBootloaderAreAcknowledged)
{
    CGevForceIp f(bench.interfaceHostOrder());
    EXPECT_TRUE(f.GevSetForceIp(camera.mac, kNewIp, kMask, kGateway, 1));
    EXPECT_EQ(addressOfCamera(), "10.9.8.7");
    EXPECT_TRUE(f.DeviceEnterBootloader(camera.mac, 1));
    EXPECT_EQ(link->receivedCount(GEV_VENDOR_BOOTLOADER_CMD), 1);
}

TEST_F(GevForceIpTest, AgingTestIsSentOnceWithoutWaiting)
{
    // A wait for the silent camera's answer would last a minute; a busy
    // machine cannot make a send without waiting take half of that.
    link->setMode(FakeGigeCamera::Mode::Silent);
    gevLimits().ackWaitMs = 60000;
    CGevForceIp f(bench.interfaceHostOrder());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(f.DeviceEnterAgingTest());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "waited for an answer";
    ASSERT_TRUE(waitUntil([&] { return link->receivedCount(GEV_VENDOR_AGING_CMD) == 1; }));
}

TEST_F(GevForceIpTest, WithoutAcknowledgeOneSendIsEnough)
{
    link->setMode(FakeGigeCamera::Mode::Silent);
    gevLimits().ackWaitMs = 60000;
    CGevForceIp f(bench.interfaceHostOrder());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(f.GevSetForceIpCustom(camera.mac, kNewIp, kMask, kGateway, 0, 1, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "waited for an answer";
    // A command sent afterwards arrives after any repeat of the first would.
    EXPECT_TRUE(f.DeviceEnterAgingTest());
    ASSERT_TRUE(waitUntil([&] { return link->receivedCount(GEV_VENDOR_AGING_CMD) == 1; }));
    EXPECT_EQ(link->receivedCount(GEV_VENDOR_FORCEIP_CMD), 1);
    EXPECT_EQ(link->received()[0][1], 0x10);
}

TEST_F(GevForceIpTest, RefusalsAndForeignAnswersGiveFalse)
{
    struct Case { FakeGigeCamera::Mode mode; const unsigned char* mac; } cases[] = {
        {FakeGigeCamera::Mode::Refuse, camera.mac},      // status not 0
        {FakeGigeCamera::Mode::WrongId, camera.mac},     // answer to another request
        {FakeGigeCamera::Mode::WrongCode, camera.mac},   // answer to another command
        {FakeGigeCamera::Mode::Healthy, kStranger},      // nobody has that MAC
    };
    gevLimits().sends = 2;
    gevLimits().ackWaitMs = 150;
    for (const Case& c : cases) {
        link->setMode(c.mode);
        CGevForceIp f(bench.interfaceHostOrder());
        EXPECT_FALSE(f.GevSetForceIpCustom(c.mac, kNewIp, kMask, kGateway, 0, 1, 1)) << int(c.mode);
    }
    link->setMode(FakeGigeCamera::Mode::Healthy);
    CGevForceIp f(bench.interfaceHostOrder());
    EXPECT_TRUE(f.GevSetForceIpCustom(camera.mac, kNewIp, kMask, kGateway, 0, 1, 1));
}

TEST_F(GevForceIpTest, ASilentCameraHoldsTheCallerOnlyForTheSetBound)
{
    link->setMode(FakeGigeCamera::Mode::Silent);
    gevLimits().sends = 3;
    gevLimits().ackWaitMs = 200;
    CGevForceIp f(bench.interfaceHostOrder());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(f.GevSetForceIpCustom(camera.mac, kNewIp, kMask, kGateway, 0, 1, 1));
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(3 * 200 - 20));
    // Measured against the set bound: far below the waits of the defaults or
    // of a wait without end, whatever else the machine does.
    EXPECT_LT(spent, std::chrono::milliseconds(10 * 3 * 200));
    EXPECT_EQ(link->receivedCount(GEV_VENDOR_FORCEIP_CMD), 3);
}

TEST_F(GevForceIpTest, TheBoundHoldsInRealTimeWhateverClockTheTimersUse)
{
    // A test clock that never moves must not stretch a wait on the network.
    Clock::install(std::make_unique<ManualClock>());
    link->setMode(FakeGigeCamera::Mode::Silent);
    gevLimits().sends = 2;
    gevLimits().ackWaitMs = 150;
    CGevForceIp f(bench.interfaceHostOrder());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(f.GevSetForceIpCustom(camera.mac, kNewIp, kMask, kGateway, 0, 1, 1));
    // On the test clock the wait would never end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(GevLimitsDefaults, OneExchangeWithASilentCameraCostsSecondsNotMinutes)
{
    const GevLimits defaults;
    EXPECT_LE(defaults.sends * defaults.ackWaitMs, 5000);
    EXPECT_LE(defaults.receiveSliceMs, defaults.ackWaitMs);
}

} // namespace
