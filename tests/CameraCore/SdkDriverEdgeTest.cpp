// What each SDK driver does beyond the common contract: the MindVision
// parameter mapping, factory settings and address repair before its search;
// the Hikvision serial matching, frame rate steps, long frames and colour
// path; the Do3think search limits, trigger source, clean-up commands and
// record list.

#include "CameraCore/Do3thinkCamera.h"
#include "CameraCore/HikCamera.h"
#include "CameraCore/MindCamera.h"
#include "Static/CIpConfig.h"
#include "platform/camsdk/VirtualCamera.h"
#include "startup/WizardPara.h"
#include "tests/Static/GigeTestSupport.h"
#include "tests/CameraCore/DriverRigs.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedClock.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Small pictures keep the frames short: a grey one has 320 x 240 = 76800 bytes, a colour one four
// times that.
constexpr int kW = 320;
constexpr int kH = 240;

// The virtual devices sit on one bus shared by the whole process, so it is emptied after each
// test; otherwise the next search would list the devices of the previous test too.
class SdkDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts each test with no network interface at all. The one test about address repair
        // sets up its own.
        NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::vector<NetIfEntry>{}));
        // One pattern admits both clean-up commands of the Do3think driver, so tests that merely
        // create such a camera need not name them.
        RecordingSystemPort::current().allow(QStringLiteral("re:shell: rm -rf /root/\\*\\.(dbgi|mem)"));
    }
    void TearDown() override { VirtualCameraBus::instance().clear(); }

    // Puts a 320 x 240 device with 40 frames a second on the bus. The returned pointer is the
    // device itself: a test uses it to change ranges before opening and to read back what the
    // driver wrote.
    static std::shared_ptr<VirtualCameraDevice> plug(VirtualMake make, const std::string& serial, bool colour = false,
                                                     const std::string& maker = "Hikrobot")
    {
        VirtualCameraConfig c;
        c.serial = serial;
        c.name = "cam-" + serial;
        c.manufacturer = maker;
        c.width = kW;
        c.height = kH;
        c.colourSensor = colour;
        c.fps = 40;
        return VirtualCameraBus::instance().add(make, c);
    }
    // Searches with a temporary driver object, creates the camera of the given row and opens it. A
    // row past the end of the list or a failed opening gives nullptr, so callers assert the result
    // before using it. The returned camera outlives the object that created it.
    template <class Driver>
    std::unique_ptr<CameraInterface> open(int row, bool colour = false)
    {
        Driver prototype;
        const QList<cameraInfo> list = prototype.FindCameras();
        if (row >= list.size())
            return nullptr;
        std::unique_ptr<CameraInterface> camera(prototype.CreateNewCamera(list[row]));
        // The colour flag is set before opening, so that the opening already sees it.
        camera->SetColor(colour);
        if (!camera->CameraOpen())
            return nullptr;
        return camera;
    }

    SavedGigeSeams saved;
};

// --- MindVision ---

TEST_F(SdkDriverTest, MindNarrowRangesGiveStepZeroAndAlwaysTheMinimum)
{
    // A setting becomes minimum + parameter x step, with a whole-number step. Sharpness 10..109
    // has step 0, so 60 gives 10 + 60 x 0 = 10; contrast with step 2 gives 60 x 2 = 120. The
    // ranges are set before the camera is opened.
    auto d = plug(VirtualMake::MindVision, "MV0000000001");
    d->setValue("sharpness.min", 10);
    d->setValue("sharpness.max", 109);   // 99 wide: step 0
    d->setValue("contrast.max", 400);    // step 2
    auto camera = open<MindCamera>(0);
    ASSERT_TRUE(camera);
    camera->SetSharp(60);
    EXPECT_EQ(d->value("sharpness"), 10.0);
    camera->SetContrast(60);
    EXPECT_EQ(d->value("contrast"), 120.0);
    camera->SetGamma(60);
    EXPECT_EQ(d->value("gamma"), 60.0);
}

TEST_F(SdkDriverTest, MindColourSpeedIsOneStepUpAlsoWhenDefaultsAreRestored)
{
    auto d = plug(VirtualMake::MindVision, "MV0000000001", true);
    auto camera = open<MindCamera>(0, true);
    ASSERT_TRUE(camera);
    // On this colour camera speed 3 arrives at the device as 4. The restore for camera 1 takes its
    // speed from p(122), and the 2 stored there must arrive as 3 by the same rule.
    camera->CameraSetSpeed(3);
    EXPECT_EQ(d->value("speed"), 4.0);
    WizardPara para;
    para.p(122) = 2;
    camera->RestoreDefaultSettings(&para, 1);
    EXPECT_EQ(d->value("speed"), 3.0);
    // The first two calls may stand anywhere in the log. CameraPlay must be the very last one, so
    // the restore leaves the camera playing.
    const QStringList calls = d->calls();
    EXPECT_TRUE(calls.contains(QStringLiteral("CameraLoadParameter 255")));
    EXPECT_TRUE(calls.contains(QStringLiteral("CameraSetIspOutFormat 0x02180014")));
    EXPECT_EQ(calls.last(), QStringLiteral("CameraPlay"));
}

TEST_F(SdkDriverTest, MindFactorySettingsAreReadBackInParameterScale)
{
    auto d = plug(VirtualMake::MindVision, "MV0000000001");
    auto camera = open<MindCamera>(0);
    ASSERT_TRUE(camera);
    WizardPara para;
    // The parameters lie in blocks of eight, one place per camera: for camera 2 exposure is p(2),
    // gain p(8 + 2), sharpness p(16 + 2), contrast p(24 + 2) and gamma p(32 + 2). Exposure is kept
    // in milliseconds, so 20000 us reads back as 20.
    camera->RestoreDefaultSettings(&para, 2);
    EXPECT_EQ(para.p(2), 20);      // 20000 us
    EXPECT_EQ(para.p(10), 16);     // gain 100 over 0..400
    EXPECT_EQ(para.p(18), 50);
    EXPECT_EQ(para.p(26), 100);
    EXPECT_EQ(para.p(34), 100);
}

// Empty ranges: nothing is divided by zero; the parameters read back as 0.
TEST_F(SdkDriverTest, MindEmptyRangesReadBackAsZero)
{
    auto d = plug(VirtualMake::MindVision, "MV0000000001");
    for (const char* name : {"gain", "sharpness", "contrast", "gamma"}) {
        // Minimum and maximum are both 7, so the range is 0 wide and a step derived from it is 0
        // as well.
        d->setValue(std::string(name) + ".min", 7);
        d->setValue(std::string(name) + ".max", 7);
    }
    auto camera = open<MindCamera>(0);
    ASSERT_TRUE(camera);
    WizardPara para;
    // The four places of camera 0 are filled with 55 first, so a 0 afterwards was really written
    // by the restore and is not just a starting value.
    for (int k : {8, 16, 24, 32})
        para.p(k) = 55;
    camera->RestoreDefaultSettings(&para, 0);
    for (int k : {8, 16, 24, 32})
        EXPECT_EQ(para.p(k), 0) << k;
}

TEST_F(SdkDriverTest, MindOneShotExposureReportsOnlyWhenEnded)
{
    auto d = plug(VirtualMake::MindVision, "MV0000000001");
    auto camera = open<MindCamera>(0);
    ASSERT_TRUE(camera);
    // true switches the automatic exposure on and has nothing to report yet; false switches it off
    // and returns what was reached.
    EXPECT_TRUE(camera->setOnceExposeTime(true).isEmpty());
    EXPECT_EQ(d->value("autoExposure"), 1.0);
    // The test plays the part of the automatic exposure by writing to the device. Both numbers
    // come back as the device holds them, not converted to the parameter scale.
    d->setValue("exposure", 12345.0);
    d->setValue("gain", 77);
    const QJsonObject reached = camera->setOnceExposeTime(false);
    EXPECT_EQ(reached.value(QStringLiteral("ExposureTime")).toDouble(), 12345.0);
    EXPECT_EQ(reached.value(QStringLiteral("Gain")).toInt(), 77);
    EXPECT_EQ(d->value("autoExposure"), 0.0);
}

TEST_F(SdkDriverTest, MindStartsOnlyAfterAnOpenAndListsAtMostTwelve)
{
    // The serials run from ...10 to ...23. Twelve are listed, so the last record, number 11,
    // carries 10 + 11 = 21.
    for (int i = 0; i < 14; ++i)
        plug(VirtualMake::MindVision, "MV00000000" + std::to_string(10 + i));
    MindCamera prototype;
    const QList<cameraInfo> list = prototype.FindCameras();
    EXPECT_EQ(list.size(), 12);
    EXPECT_EQ(list[11].identityText(), QStringLiteral("MV0000000021"));
    std::unique_ptr<CameraInterface> camera(prototype.CreateNewCamera(list[0]));
    EXPECT_FALSE(camera->CameraStart()) << "not opened";
    camera->CameraClose(); // nothing to close, returns at once
}

// The search first moves GigE cameras into their interface's subnet and,
// when it moved any, waits for them to come up under the new address.
TEST_F(SdkDriverTest, MindSearchRepairsAddressesFirstAndWaitsOnlyAfterARepair)
{
    GigeLoopback bench;
    bench.useInterface();
    ArpProbe::install(std::make_shared<ScriptedArpProbe>([](unsigned int) { return 1; }));
    // The settling time is set here so that the expected wait is known exactly.
    gevLimits().repairSettleMs = 1000;
    FakeGigeCamera& link = bench.startCameras({FakeGigeCamera::camera("02:4d:57:00:01:07", "10.0.0.5", "255.255.255.0")});
    plug(VirtualMake::MindVision, "MV0000000001");

    ScopedClock clock; // the wait is the program's own
    MindCamera prototype;
    EXPECT_EQ(prototype.FindCameras().size(), 1);
    // sleptMs() is a running total over both searches. It reaches 1000 after the first and must
    // still be 1000 after the second, which shows that the second search added no wait.
    EXPECT_EQ(clock.clock().sleptMs(), 1000) << "the cameras are given time to come up";
    EXPECT_EQ(link.receivedCount(GEV_VENDOR_FORCEIP_CMD), 1);

    EXPECT_EQ(prototype.FindCameras().size(), 1);
    EXPECT_EQ(clock.clock().sleptMs(), 1000) << "nothing repaired, no wait";
}

// --- Hikvision ---

TEST_F(SdkDriverTest, HikShortSerialOpensTheFirstFreeCameraAndTakesItsSerial)
{
    auto a = plug(VirtualMake::HikMvs, "HK0000000001");
    auto b = plug(VirtualMake::HikMvs, "HK0000000002");
    // The test itself holds the first device open, so the driver cannot have it and must go on to
    // the second.
    ASSERT_TRUE(a->open()); // in use elsewhere
    HikCamera prototype;
    prototype.FindCameras();
    // The record is filled by hand because the search would supply the full serial. Its index 0
    // points to the busy camera, yet with so short a serial the first free camera is opened, and
    // GetSN() then answers with the serial of that camera instead of the eight characters given.
    cameraInfo info;
    info.index = 0;
    info.IID = QString::fromLatin1(HikCamera::kIID);
    info.setIdentity(QStringLiteral("HK000000")); // 8 characters
    std::unique_ptr<CameraInterface> camera(prototype.CreateNewCamera(info));
    ASSERT_TRUE(camera->CameraOpen());
    EXPECT_EQ(camera->GetSN(), QStringLiteral("HK0000000002"));
    EXPECT_TRUE(b->isOpen());
    // The answer is 12 although two devices are plugged in, so this count must not be taken for
    // the number of cameras found.
    EXPECT_EQ(prototype.FindCamerasCount(true), 12);
}

TEST_F(SdkDriverTest, HikSpeedStepsAreClampedToTheTable)
{
    auto d = plug(VirtualMake::HikMvs, "HK0000000001");
    d->setValue("AcquisitionFrameRate.max", 40.0);
    auto camera = open<HikCamera>(0);
    ASSERT_TRUE(camera);
    // Steps 0 to 5 are the valid ones. Anything below acts like step 0 (40 frames a second),
    // anything above like step 5 (5 frames a second).
    const struct {
        int step;
        double rate;
    } cases[] = {{-1, 40.0}, {0, 40.0}, {2, 20.0}, {5, 5.0}, {6, 5.0}, {99, 5.0}};
    for (const auto& c : cases) {
        camera->CameraSetSpeed(c.step);
        EXPECT_NEAR(d->value("AcquisitionFrameRate"), c.rate, 1e-4) << c.step;
    }
}

// Frames shorter than the picture are no frames: see the drivers' contract.
TEST_F(SdkDriverTest, HikGreyFramesLongerThanThePictureAreCutToIt)
{
    auto d = plug(VirtualMake::HikMvs, "HK0000000001");
    auto camera = open<HikCamera>(0);
    ASSERT_TRUE(camera);
    // The buffer has 32 bytes more than the picture, all 0xEE. A copy limited only by the buffer
    // size would overwrite byte 76800, the first one behind the picture, and the last check would
    // notice it.
    std::vector<unsigned char> frame(size_t(kW) * kH + 32, 0xEE);
    d->setFrameLength(kW * kH + 5000); // longer than the picture
    ASSERT_TRUE(camera->CameraStart());
    // Frames arrive some time after the start, so the test asks again until one is there.
    ASSERT_TRUE(waitUntil([&] { return camera->GetImage(frame.data(), int(frame.size())); }));
    EXPECT_NE(frame[size_t(kW) * kH - 1], 0xEE) << "the whole picture";
    EXPECT_EQ(frame[size_t(kW) * kH], 0xEE) << "nothing past width x height";
}

// The index counts the accepted cameras only: the third device on the bus becomes record 1,
// because the one before it is from a maker the driver does not list.
TEST_F(SdkDriverTest, HikListsOnlyItsOwnMakers)
{
    plug(VirtualMake::HikMvs, "HK0000000001", false, "Hikrobot");
    plug(VirtualMake::HikMvs, "XX0000000002", false, "Other Vision");
    plug(VirtualMake::HikMvs, "GV0000000003", false, "GEV");
    HikCamera prototype;
    const QList<cameraInfo> list = prototype.FindCameras();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].identityText(), QStringLiteral("HK0000000001"));
    EXPECT_EQ(list[1].identityText(), QStringLiteral("GV0000000003"));
    EXPECT_EQ(list[1].index, 1);
}

// A camera that offers a Bayer format is a colour camera: with the colour
// flag its frames are converted into blue, green, red, fourth byte.
TEST_F(SdkDriverTest, HikColourCamerasDeliverConvertedColourFrames)
{
    // Built by hand because plug() has no argument for the shade, and known colours are needed to
    // tell the channels apart.
    VirtualCameraConfig c;
    c.serial = "HK0000000001";
    c.manufacturer = "Hikrobot";
    c.width = kW;
    c.height = kH;
    c.colourSensor = true;
    c.shade = 200; // red 200+, green 200, blue below
    VirtualCameraBus::instance().add(VirtualMake::HikMvs, c);
    auto camera = open<HikCamera>(0, true);
    ASSERT_TRUE(camera);
    EXPECT_TRUE(static_cast<HikCamera*>(camera.get())->colourSensorFlag());
    ASSERT_TRUE(camera->CameraStart());
    std::vector<unsigned char> frame(size_t(kW) * kH * 4, 0);
    ASSERT_TRUE(waitUntil([&] { return camera->GetImage(frame.data(), int(frame.size())); }));
    // The middle pixel: (120 x 320 + 160) x 4 = 154240 is the offset of its blue byte, followed by
    // green, red and the fourth byte.
    const unsigned char* p = &frame[(size_t(kH / 2) * kW + kW / 2) * 4];
    EXPECT_NEAR(p[1], 200, 2) << "green";
    EXPECT_GE(p[2], p[1]) << "red";
    EXPECT_LE(p[0], p[1]) << "blue";
    // If blue and red were exchanged, or grey simply copied into all channels, this difference
    // would be negative or zero.
    EXPECT_GT(int(p[2]) - int(p[0]), 4) << "not a grey picture";
}

// Factory settings read back; an empty range reads back as 0 instead of
// dividing by zero. Contrast and speed are not touched; no one-shot exposure.
TEST_F(SdkDriverTest, HikFactorySettingsAreReadBackAndEmptyRangesGiveZero)
{
    auto d = plug(VirtualMake::HikMvs, "HK0000000001");
    // These are the values the device returns to when its factory settings are loaded, which
    // happens in RestoreDefaultSettings(), not at opening.
    d->setValue("factory.ExposureTime", 25000.0);
    d->setValue("factory.Gain", 8.5);
    d->setValue("factory.Sharpness", 40.0);
    d->setValue("factory.Gamma", 1.0);
    auto camera = open<HikCamera>(0);
    ASSERT_TRUE(camera);
    WizardPara para;
    para.p(24 + 1) = 77;
    camera->RestoreDefaultSettings(&para, 1);
    // Camera 1 uses the second place of each block of eight. 25000 us become 25. For gamma one
    // step is 4 / 250 = 0.016, and 1.0 / 0.016 = 62.5 is cut to 62.
    EXPECT_EQ(para.p(1), 25);
    EXPECT_EQ(para.p(9), 32);
    EXPECT_EQ(para.p(17), 40);
    EXPECT_EQ(para.p(33), 62);   // 1.0 over 0..4 in 250 steps
    EXPECT_EQ(para.p(25), 77) << "contrast untouched";
    EXPECT_TRUE(camera->setOnceExposeTime(false).isEmpty());

    // The ranges collapse while the camera is open, so the second restore has to ask the device
    // for them again. It must also replace the 32, 40 and 62 of the first restore by 0, not leave
    // them standing.
    for (const char* name : {"Gain", "Sharpness", "Gamma"}) {
        d->setValue(std::string(name) + ".min", 3);
        d->setValue(std::string(name) + ".max", 3);
    }
    camera->RestoreDefaultSettings(&para, 1);
    EXPECT_EQ(para.p(9), 0);
    EXPECT_EQ(para.p(17), 0);
    EXPECT_EQ(para.p(33), 0);
}

// The layout file of the demo: each entry one device of its make; entries
// naming no make or an unusable size are skipped.
TEST_F(SdkDriverTest, LayoutFilePlugsTheNamedDevices)
{
    // Three of the five entries count. "toaster" is no make and a width of 0 is refused, but a
    // size that is not given at all is accepted. The make is recognised in small letters as well
    // as with a capital.
    const QJsonObject layout = QJsonDocument::fromJson(R"({"cameras": [
        {"make": "mindvision", "serial": "MV-DEMO-0001"},
        {"make": "hikvision", "serial": "HK-DEMO-0001", "colour": true, "width": 640, "height": 480},
        {"make": "toaster", "serial": "X"},
        {"make": "do3think", "serial": "D3-DEMO-0001", "width": 0},
        {"make": "Do3think", "serial": "D3-DEMO-0002", "fps": 5}]})").object();
    EXPECT_EQ(VirtualCameraBus::instance().load(layout), 3);
    auto hik = VirtualCameraBus::instance().find(VirtualMake::HikMvs, "HK-DEMO-0001");
    ASSERT_TRUE(hik);
    EXPECT_TRUE(hik->config().colourSensor);
    EXPECT_EQ(hik->config().width, 640);
    // Only the second Do3think entry got in; the one with width 0 left no device behind.
    EXPECT_EQ(VirtualCameraBus::instance().devices(VirtualMake::Do3think).size(), 1u);
    HikCamera prototype;
    EXPECT_EQ(prototype.FindCameras().size(), 1) << "the Hikvision search accepts the demo's maker";
}

// --- Do3think ---

TEST_F(SdkDriverTest, Do3thinkListsSixteenAndLeavesNoGapForAFailedRecord)
{
    // Serials ...10 to ...27 are plugged in. Of the sixteen cameras considered, one fails, leaving
    // 15: the failed one uses up a place and the seventeenth does not move up.
    for (int i = 0; i < 18; ++i)
        plug(VirtualMake::Do3think, "D3T00000" + std::to_string(10 + i));
    // Makes the record of the second device, ...11, fail. The camera behind it, ...12, must then
    // take both row 1 and index 1.
    VirtualCameraBus::instance().devices(VirtualMake::Do3think)[1]->setValue("fail.Enum", 1);
    Do3thinkCamera prototype;
    const QList<cameraInfo> list = prototype.FindCameras();
    ASSERT_EQ(list.size(), 15);
    EXPECT_EQ(list[1].index, 1);
    EXPECT_EQ(list[1].identityText(), QStringLiteral("D3T0000012"));
    // The driver's own list has to shrink along with the returned one, since a record's index is
    // meant to find its camera there.
    EXPECT_EQ(d3tCameraList.size(), 15);
}

TEST_F(SdkDriverTest, Do3thinkTriggerOffStillSelectsSourceOneAndDefaultsChangeNothing)
{
    auto d = plug(VirtualMake::Do3think, "D3T0000001");
    auto camera = open<Do3thinkCamera>(0);
    ASSERT_TRUE(camera);
    camera->CameraChangeTrig(false);
    EXPECT_EQ(d->value("trigger"), 0.0);
    EXPECT_EQ(d->value("triggerSource"), 1.0);
    // Taken after the trigger change, so that an equal count later proves that neither the restore
    // nor the speed setting reached the device.
    const int calls = d->calls().size();
    WizardPara para;
    para.p(0) = 33;
    camera->RestoreDefaultSettings(&para, 0);
    camera->CameraSetSpeed(3);
    EXPECT_EQ(d->calls().size(), calls);
    EXPECT_EQ(para.p(0), 33);
    EXPECT_TRUE(camera->setOnceExposeTime(false).isEmpty());
}

// The clean-up commands run through the machine seam, before every camera
// object, and never as a shell of this test machine.
TEST_F(SdkDriverTest, Do3thinkCleanUpCommandsGoThroughTheMachineSeam)
{
    RecordingSystemPort& port = RecordingSystemPort::current();
    // Forgets earlier calls, since the log is compared as a whole below.
    port.clear();
    port.expect(QStringLiteral("shell: rm -rf /root/*.dbgi"));
    port.expect(QStringLiteral("shell: rm -rf /root/*.mem"));
    plug(VirtualMake::Do3think, "D3T0000001");
    Do3thinkCamera prototype;
    // value(0) gives an empty record instead of failing when nothing is found. Creating the
    // prototype, searching and creating one camera must together run each command exactly once,
    // the .dbgi one first.
    std::unique_ptr<CameraInterface> camera(prototype.CreateNewCamera(prototype.FindCameras().value(0)));
    EXPECT_TRUE(port.unmetExpectations().isEmpty());
    EXPECT_EQ(port.calls(), (QStringList{QStringLiteral("shell: rm -rf /root/*.dbgi"),
                                         QStringLiteral("shell: rm -rf /root/*.mem")}));
}

// A second search lists the cameras afresh: a record's index names the
// camera of that search, not one of an earlier search.
TEST_F(SdkDriverTest, Do3thinkSecondSearchOpensTheCameraItListed)
{
    auto a = plug(VirtualMake::Do3think, "D3T000000A");
    auto b = plug(VirtualMake::Do3think, "D3T000000B");
    Do3thinkCamera prototype;
    prototype.FindCameras();
    // Moves B to the front, so index 0 means A in the first search and B in the second. A driver
    // still holding the first list would open A.
    VirtualCameraBus::instance().reorder(VirtualMake::Do3think, {"D3T000000B"});
    const QList<cameraInfo> second = prototype.FindCameras();
    ASSERT_EQ(second[0].identityText(), QStringLiteral("D3T000000B"));
    std::unique_ptr<CameraInterface> camera(prototype.CreateNewCamera(second[0]));
    ASSERT_TRUE(camera->CameraOpen());
    EXPECT_TRUE(b->isOpen());
    EXPECT_FALSE(a->isOpen());
}

} // namespace
