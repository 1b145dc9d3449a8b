// The address repair through the Hikvision SDK: cameras outside their
// interface's subnet are forced to a free address of its /24, cameras inside
// count when they can be opened, other makers count as unreachable.

#include "Static/DeviceReach.h"
#include "platform/camsdk/VirtualCamera.h"
#include "tests/Static/GigeTestSupport.h"
#include "tests/support/RecordingSystemPort.h"

#include <gtest/gtest.h>

namespace {

// Both the repair and the camera bus work on process-wide state, so each test gets its interface
// list and its cameras from here and never from the test before it.
class SdkDeviceReachTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::vector<NetIfEntry>{
            FixedNetIfProvider::entry("lo", gigeLo(20).c_str(), "255.255.255.0")}));
        // Every ping finds the address free.
        RecordingSystemPort::current().allow(QStringLiteral("re:exec: ping .*"));
    }
    void TearDown() override { VirtualCameraBus::instance().clear(); }

    // The host address equals the one interface from SetUp(), which ties the camera to that
    // interface. The returned pointer is how a test later reads the camera's values and its count
    // of SDK calls.
    std::shared_ptr<VirtualCameraDevice> plug(const std::string& serial, const std::string& maker,
                                              const std::string& address)
    {
        VirtualCameraConfig c;
        c.serial = serial;
        c.manufacturer = maker;
        c.address = address;
        c.hostAddress = gigeLo(20);
        return VirtualCameraBus::instance().add(VirtualMake::HikMvs, c);
    }

    SavedGigeSeams saved;
};

TEST_F(SdkDeviceReachTest, CamerasOutsideTheSubnetAreMovedAndOthersCounted)
{
    // gigeLo(n) is 127.N.39.n: 127.N.40.77 lies in another /24.
    std::string other = gigeLo(77);
    other.replace(other.rfind(".39."), 4, ".40.");
    auto moved = plug("HK0000000001", "Hikrobot", other);
    auto inside = plug("HK0000000002", "GEV", gigeLo(30));
    auto foreign = plug("XX0000000003", "Other", gigeLo(31));
    auto busy = plug("HK0000000004", "Hikrobot", gigeLo(32));
    // The test holds this camera open itself, so the repair cannot open it although its address
    // lies inside the subnet.
    ASSERT_TRUE(busy->open());

    // The two are the moved camera and the inside one.
    EXPECT_EQ(EnsureDeviceReach(), 2) << "the foreign and the busy camera stay unreachable";

    EXPECT_EQ(unsigned(moved->value("ip")), hip(gigeLo(77))) << "last octet kept, interface's /24";
    EXPECT_EQ(unsigned(moved->value("mask")), hip("255.255.255.0"));
    EXPECT_EQ(unsigned(moved->value("gateway")), hip(gigeLo(254)));
    EXPECT_EQ(moved->count(QStringLiteral("MV_CC_DestroyHandle")), 1);
    for (const auto& d : {inside, foreign, busy})
        EXPECT_EQ(d->count(QStringLiteral("MV_GIGE_ForceIpEx")), 0);
    // Only the moved camera needs a free address, and its first candidate, 127.N.39.77, is
    // answered as free, so one ping does for all four cameras.
    EXPECT_EQ(RecordingSystemPort::current().count(QStringLiteral("re:exec: ping .*")), 1);
}

TEST_F(SdkDeviceReachTest, WithoutInterfacesNothingIsTried)
{
    // Replaces the interface installed by SetUp(). The result is then -1 rather than a count, and
    // the camera's empty call log shows that it was not even opened.
    NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::vector<NetIfEntry>{}));
    auto d = plug("HK0000000001", "Hikrobot", "10.1.1.1");
    EXPECT_EQ(EnsureDeviceReach(), -1);
    EXPECT_TRUE(d->calls().isEmpty());
}

TEST_F(SdkDeviceReachTest, ForceIpSucceedsOnlyWhenEveryStepDoes)
{
    // The last two fields are the expected numbers of SDK calls. Without a handle there is nothing
    // to force or destroy, while a failing destroy turns the result false although the address was
    // already forced.
    struct Case {
        const char* fault;
        bool result;
        int forced;
        int destroyed;
    };
    const Case cases[] = {
        {nullptr, true, 1, 1},
        {"fail.CreateHandle", false, 0, 0},
        {"fail.ForceIpEx", false, 1, 1},   // the handle is destroyed all the same
        {"fail.DestroyHandle", false, 1, 1},
    };
    for (const Case& c : cases) {
        // A new camera per case starts its call counts at zero, and being alone on the bus it is
        // sure to be entry 0 of the list.
        VirtualCameraBus::instance().clear();
        auto d = plug("HK0000000009", "Hikrobot", gigeLo(40));
        if (c.fault)
            d->setValue(c.fault, 1);
        MV_CC_DEVICE_INFO_LIST list{};
        ASSERT_EQ(MV_CC_EnumDevices(MV_GIGE_DEVICE, &list), MV_OK);
        ASSERT_EQ(list.nDeviceNum, 1u);
        EXPECT_EQ(DoForceIp(list.pDeviceInfo[0], hip(gigeLo(41)), hip("255.255.255.0"), 0), c.result)
            << (c.fault ? c.fault : "no fault");
        EXPECT_EQ(d->count(QStringLiteral("MV_GIGE_ForceIpEx")), c.forced) << (c.fault ? c.fault : "");
        EXPECT_EQ(d->count(QStringLiteral("MV_CC_DestroyHandle")), c.destroyed) << (c.fault ? c.fault : "");
    }
}

} // namespace
