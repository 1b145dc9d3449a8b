// The input-device list: USB cameras counted, the face webcam found by the
// ids of the face settings.

#include "CameraCore/InputDeviceList.h"
#include "face/FaceFeatureData.h"
#include "platform/PlatformPaths.h"
#include "tests/support/ScopedInstallDir.h"

#include <gtest/gtest.h>

namespace {

// Four blocks, of which two are cameras. The mouse sits on the same bus 0003 as the cameras, so
// the bus number alone cannot tell them apart, and one camera name is in capitals while the other
// is not.
const char kDevices[] =
    "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\n"
    "N: Name=\"Power Button\"\n"
    "P: Phys=PNP0C0C/button/input0\n"
    "\n"
    "I: Bus=0003 Vendor=1908 Product=2311 Version=0100\n"
    "N: Name=\"USB2.0 PC CAMERA: USB2.0 PC CAM\"\n"
    "\n"
    "I: Bus=0003 Vendor=0c45 Product=6366 Version=0100\n"
    "N: Name=\"Integrated Webcam\"\n"
    "\n"
    "I: Bus=0003 Vendor=046d Product=c077 Version=0111\n"
    "N: Name=\"Logitech USB Optical Mouse\"\n";

// Every test reads a device list below its own temporary folder instead of the real proc tree, and
// starts and ends without a face settings object, so no ids carry over between tests.
class InputDeviceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformPaths::instance().set(QStringLiteral("procRoot"), dir.file(QStringLiteral("proc")));
        delete FaceFeatureData::instance;
        FaceFeatureData::instance = nullptr;
        InstallFaceCameraIdSource();
    }
    void TearDown() override
    {
        // An empty source undoes InstallFaceCameraIdSource() from SetUp.
        SetFaceCameraIdSource({});
        delete FaceFeatureData::instance;
        FaceFeatureData::instance = nullptr;
        PlatformPaths::instance().resetToDefaults();
    }
    ScopedInstallDir dir;
};

} // namespace

TEST_F(InputDeviceListTest, CamerasAreCountedWhateverTheCase)
{
    ASSERT_TRUE(dir.write(QStringLiteral("proc/bus/input/devices"), kDevices));
    EXPECT_EQ(CheckUSBCameraNum(), 2);
    EXPECT_EQ(dir.read(QStringLiteral("devices")), QByteArray(kDevices)) << "the copy lands in the working folder";
}

TEST_F(InputDeviceListTest, UnreadableListCountsNothing)
{
    // No device list was written in this test, so the count is 0 and the lookup answers -1 instead
    // of a position.
    EXPECT_EQ(CheckUSBCameraNum(), 0);
    EXPECT_EQ(FaceDetectDeviceId(), -1);
}

TEST_F(InputDeviceListTest, FaceWebcamIsFoundAmongTheCameraDevices)
{
    struct Case {
        const char* config;
        int expected;
    };
    // The expected number is the position among the cameras, not among all blocks: 0c45:6366 is
    // the third block but the second camera, hence 1.
    const Case cases[] = {
        {R"({"vid": "0c45", "pid": "6366"})", 1},
        {R"({"vid": "1908", "pid": "2311"})", 0},
        {R"({"vid": "0C45", "pid": "6366"})", -1}, // compared exactly
        {R"({"vid": "dead", "pid": "beef"})", -1},
        {R"({"pid": "6366"})", -1},
    };
    ASSERT_TRUE(dir.write(QStringLiteral("proc/bus/input/devices"), kDevices));
    ASSERT_EQ(CheckUSBCameraNum(), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // Without dropping the object, the settings read in the previous round would answer for
        // the new file.
        delete FaceFeatureData::instance;
        FaceFeatureData::instance = nullptr;
        ASSERT_TRUE(dir.write(QStringLiteral("face_config.json"), c.config));
        EXPECT_EQ(FaceDetectDeviceId(), c.expected);
        ASSERT_NE(FaceFeatureData::instance, nullptr) << "the face settings are created on demand";
    }
}

TEST_F(InputDeviceListTest, FaceSettingsReadAsTheFileGivesThem)
{
    ASSERT_TRUE(dir.write(QStringLiteral("face_config.json"), R"({"vid": "0c45", "pid": "6366"})"));
    FaceFeatureData only;
    EXPECT_EQ(only.vid, "0c45");
    EXPECT_EQ(only.max, 0) << "absent keys of a readable file give 0";
    EXPECT_EQ(only.gamma, 0);

    // A file that does not parse keeps the built-in values (10, 80, 160), unlike a readable file,
    // where a missing number becomes 0.
    ASSERT_TRUE(dir.write(QStringLiteral("face_config.json"), "not json"));
    FaceFeatureData broken;
    EXPECT_TRUE(broken.vid.isEmpty());
    EXPECT_EQ(broken.max, 10);
    EXPECT_EQ(broken.expose, 80);
    EXPECT_EQ(broken.gamma, 160);
}
