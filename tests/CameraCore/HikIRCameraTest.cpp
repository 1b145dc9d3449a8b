// The thermal camera driver over the simulated network SDK and player:
// enumeration and login, opening, pictures, measuring rules, temperatures,
// supervision and the shared SDK.

#include "CameraCore/HikIRCamera.h"
#include "CameraCore/ThermalRecords.h"
#include "inspection/CammerSingleton.h"
#include "platform/thermal/ThermalPlayer.h"
#include "platform/thermal/ThermalSimulation.h"
#include "startup/WizardPara.h"
#include "tests/CameraCore/ThermalTestSupport.h"
#include "platform/ThermalLoginSettings.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Host 64 of the local network whose third number is 5; the enumeration tests give the simulation
// a local address in that network so that the search arrives here.
const QString kAddress = QStringLiteral("127.0.5.64");

class HikIRCameraTest : public ::testing::Test {
protected:
    ThermalSimulation& sim() { return ThermalSimulation::instance(); }

    // Makes a driver through a prototype, as the application's interface requires. The prototype
    // is gone when this returns, so the new driver has to stand on its own; the caller owns it.
    std::unique_ptr<HikIRCamera> driverFor(const QString& address, int index = 0)
    {
        cameraInfo info;
        info.index = index;
        info.IID = QString::fromLatin1(HikIRCamera::kIID);
        info.setIdentity(QStringLiteral("TH-1"));
        info.setAddress(address);
        HikIRCamera prototype;
        return std::unique_ptr<HikIRCamera>(static_cast<HikIRCamera*>(prototype.CreateNewCamera(info)));
    }

    // Colour is chosen before the open because the open fixes the frame length. A failed open is
    // only recorded, since a fatal assertion cannot be used in a function that returns a value, so
    // the test goes on with an unopened driver.
    std::unique_ptr<HikIRCamera> opened(const QString& address = kAddress, bool colour = false)
    {
        auto driver = driverFor(address);
        driver->SetColor(colour);
        EXPECT_TRUE(driver->CameraOpen());
        return driver;
    }

    // Frames published so far, after at least `atLeast` arrived.
    static bool waitFrames(HikIRCamera& d, quint32 atLeast) { return WaitFor([&] { return d.frameCounter() >= atLeast; }); }
    // `more` passes of the conversion loop from now.
    static bool waitPasses(HikIRCamera& d, quint32 more)
    {
        // The count is relative to this moment. A pass may be half done when it is read, so
        // callers that need one complete pass from here on ask for at least two.
        const quint32 start = d.conversionPasses();
        return WaitFor([&] { return d.conversionPasses() >= start + more; });
    }

    // A store whose region `region` of detection `detect` is a temperature
    // rectangle in picture pixels.
    static std::unique_ptr<CammerSingleton> storeWith(int detect, int region, QRect picture)
    {
        auto store = std::make_unique<CammerSingleton>(0);
        // The count has to reach past the index: region 3 needs a count of 4, which leaves regions
        // 0 to 2 present but without a temperature function.
        store->roiCount[detect] = region + 1;
        const int s = CammerSingleton::slot(detect, region);
        store->function[s] = 9;
        store->shapeKind[s] = CammerSingleton::KindRect;
        store->minWH[s] = 95;
        store->rects[s].imageRect = picture;
        return store;
    }

    // Asks the driver for one region's temperature. The result -999 means that the driver left the
    // answer unset, which keeps it apart from the 0 the driver gives for a region without a rule.
    static int temperature(HikIRCamera& d, int detect, int region)
    {
        QJsonObject request;
        request.insert(QStringLiteral("detect"), detect);
        request.insert(QStringLiteral("funcNO"), region);
        QVariant out;
        d.GetParams(QVariant(request), out, GET_PARAMS_TEMPERATURE);
        return out.isValid() ? out.toInt() : -999;
    }

    // As a member of the fixture it outlives the locals of a test body, so drivers are destroyed
    // while the simulation scope still stands.
    ThermalSimulationScope scope;
};

// Two local networks but only one camera: both derived addresses must be tried, and the failed
// login on the first must not use up an index, so the camera found is number 0.
TEST_F(HikIRCameraTest, EnumerationLogsInAtEachLocalNetworksDefaultAddress)
{
    sim().setLocalAddresses({QStringLiteral("127.0.3.1"), QStringLiteral("127.0.5.1")});
    scope.addCamera(kAddress, QStringLiteral("DS-2TD-00042"));
    HikIRCamera prototype;
    const QList<cameraInfo> found = prototype.FindCameras();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].index, 0);
    EXPECT_EQ(found[0].IID, QStringLiteral("hikircamera_IID"));
    EXPECT_EQ(found[0].identityText(), QStringLiteral("DS-2TD-00042"));
    EXPECT_EQ(found[0].addressText(), kAddress);
    const QStringList calls = sim().calls();
    EXPECT_TRUE(calls.contains(QStringLiteral("Login 127.0.3.64:8000")));
    EXPECT_TRUE(calls.contains(QStringLiteral("Login 127.0.5.64:8000")));
    EXPECT_EQ(sim().openSessions(), 0) << "the presence test logs out again";
    EXPECT_FALSE(sim().initialised()) << "the SDK is released after the enumeration";
    // Three is expected although the search found one camera, so this value cannot be read as the
    // number of cameras found.
    EXPECT_EQ(prototype.FindCamerasCount(true), 3);
}

TEST_F(HikIRCameraTest, LoginTakesPortAndCredentialsFromTheSettings)
{
    sim().setLocalAddresses({QStringLiteral("127.0.5.1")});
    scope.addCamera(kAddress);
    HikIRCamera prototype;
    PlatformPaths::instance().set(QStringLiteral("thermalPassword"), QStringLiteral("wrong"));
    EXPECT_TRUE(prototype.FindCameras().isEmpty());
    // The reason for the failed login must still be readable after the search has returned.
    EXPECT_EQ(NET_DVR_GetLastError(), unsigned(kDvrPasswordError));

    // The right password goes back in before the port is changed, so the next failure can come
    // from the port alone.
    PlatformPaths::instance().set(QStringLiteral("thermalPassword"), QString::fromLatin1(ThermalSimulationScope::kPassword));
    PlatformPaths::instance().set(QStringLiteral("thermalPort"), QStringLiteral("8100"));
    EXPECT_TRUE(prototype.FindCameras().isEmpty()) << "the device listens on 8000";
    EXPECT_TRUE(sim().calls().contains(QStringLiteral("Login 127.0.5.64:8100")));

    // Without a pattern no address is guessed and nothing is tried.
    PlatformPaths::instance().set(QStringLiteral("thermalAddressPattern"), QString());
    // The call list still holds the logins of the earlier searches, so the check compares the
    // number before and after instead of looking for an empty list.
    const int logins = sim().calls().filter(QStringLiteral("Login")).size();
    EXPECT_TRUE(prototype.FindCameras().isEmpty());
    EXPECT_EQ(sim().calls().filter(QStringLiteral("Login")).size(), logins);
}

TEST_F(HikIRCameraTest, LoginSettingsComeFromTheInstallationsPlatformFile)
{
    ScopedInstallDir dir;
    ASSERT_TRUE(dir.write(QStringLiteral("platform.json"),
                          R"({"thermalAddressPattern": "10.1.%1.9", "thermalPort": "8010",
                              "thermalUser": "u", "thermalPassword": "p"})"));
    ASSERT_TRUE(PlatformPaths::instance().load(dir.path()));
    const ThermalLoginSettings s = ThermalLoginSettings::current();
    EXPECT_TRUE(s.usable());
    EXPECT_EQ(s.port, 8010);
    EXPECT_EQ(s.user, QStringLiteral("u"));
    EXPECT_EQ(s.password, QStringLiteral("p"));
    // The third number of the local address, 37, takes the place of %1 in the pattern. An IPv6
    // address or other text has no such number and gives an empty result.
    EXPECT_EQ(s.deviceAddress(QStringLiteral("192.168.37.5")), QStringLiteral("10.1.37.9"));
    EXPECT_EQ(s.deviceAddress(QStringLiteral("fe80::1")), QString());
    EXPECT_EQ(s.deviceAddress(QStringLiteral("not an address")), QString());

    // Only the port has a default value, and that alone does not make the settings usable.
    ThermalLoginSettings none;
    EXPECT_FALSE(none.usable()) << "nothing is built in";
    EXPECT_EQ(none.port, 8000);
}

TEST_F(HikIRCameraTest, OpeningTakesThePictureSizeFromTheResolutionCode)
{
    scope.addCamera(kAddress);
    auto grey = opened();
    int w = 0;
    int h = 0;
    grey->GetImageResolution(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 512);
    // 640 x 512 is 327680 bytes in grey; the colour driver below needs four bytes per pixel,
    // 1310720.
    EXPECT_EQ(grey->frameLength(), 327680);
    grey->CameraClose();
    auto colour = opened(kAddress, true);
    EXPECT_EQ(colour->frameLength(), 1310720);
    EXPECT_EQ(colour->GetCameraType(), CAMERA_TYPE_THERMAL);
    EXPECT_EQ(colour->GetSN(), QStringLiteral("TH-1"));
}

TEST_F(HikIRCameraTest, ACodeOutsideTheTableKeepsTheSize)
{
    FakeThermalCamera::Settings s = ThermalSimulationScope::settings(kAddress);
    // The code 300 does not fit in one byte, hence the wide field. The stream size below differs
    // from the driver's starting size on purpose: the driver must keep its 1920 x 1080 and not
    // take over 640 x 480.
    s.resolutionCode = 300;
    s.codeInWideField = true;
    s.streamWidth = 640;
    s.streamHeight = 480;
    sim().addCamera(s);
    auto driver = opened();
    int w = 0;
    int h = 0;
    driver->GetImageResolution(w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
}

TEST_F(HikIRCameraTest, OpeningSetsUpTheThermometry)
{
    auto camera = scope.addCamera(kAddress);
    auto driver = opened();
    const QByteArray mode = camera->measuringMode();
    EXPECT_EQ(mode.at(4), 1);
    const QByteArray basic = camera->basicThermometry();
    ASSERT_EQ(basic.size(), 136);
    // Builds the expected record from zeroes, the size field and what applyBasicThermometry
    // writes. Comparing all 136 bytes also catches a change to any byte outside those fields.
    std::vector<unsigned char> want(136, 0);
    DvrPut<std::int32_t>(want.data(), 0, 136); // the camera's own size field stays
    thermal::applyBasicThermometry(want.data());
    EXPECT_EQ(std::vector<unsigned char>(basic.begin(), basic.end()), want);
    const QByteArray focus = camera->focusRecord();
    EXPECT_EQ(DvrGet<std::uint16_t>(reinterpret_cast<const unsigned char*>(focus.constData()), 4), 2);
}

// The channel number has to reach every kind of call: the settings, the focus push and the live
// stream. The recorded calls checked at the end carry it as their last number.
TEST_F(HikIRCameraTest, ADeviceWithTwoChannelsIsUsedOnChannel2)
{
    FakeThermalCamera::Settings s = ThermalSimulationScope::settings(kAddress);
    s.channels = 2;
    auto camera = sim().addCamera(s);
    auto driver = opened();
    EXPECT_EQ(driver->channelNo(), 2);
    EXPECT_EQ(camera->basicThermometry().at(4), 1) << "thermometry set up on the thermal channel";
    driver->SetContrast(70);
    // The value is wider than the one-byte field, so 0x1234 arrives as 0x34 and must not spill
    // into the neighbouring bytes.
    driver->SetSharp(0x1234);
    const QByteArray image = camera->imageParameters();
    EXPECT_EQ(uchar(image.at(5)), 70);
    EXPECT_EQ(uchar(image.at(6)), 0x34) << "the low byte";
    EXPECT_EQ(image.at(11), 1);
    // The two calls together cause a single focus push, and both return an empty object.
    EXPECT_TRUE(driver->setOnceExposeTime(true).isEmpty());
    EXPECT_TRUE(driver->setOnceExposeTime(false).isEmpty());
    EXPECT_EQ(camera->focusPushes(), 1);
    ASSERT_TRUE(driver->CameraStart());
    const QStringList calls = sim().calls();
    EXPECT_TRUE(calls.contains(QStringLiteral("RealPlay 2")));
    EXPECT_TRUE(calls.contains(QStringLiteral("Set 3369 2")));
    EXPECT_TRUE(calls.contains(QStringLiteral("FocusOnePush 2")));
    driver->CameraStop();
}

// A failed open must give back its use of the shared SDK. A use left counted would keep the SDK
// initialised after the last camera has closed.
TEST_F(HikIRCameraTest, ALoginFailureOpensNothingAndReleasesTheSdk)
{
    auto driver = driverFor(QStringLiteral("127.0.9.64")); // no device there
    EXPECT_FALSE(driver->CameraOpen());
    EXPECT_EQ(HikIRCamera::sdkUsers(), 0);
    EXPECT_FALSE(sim().initialised());
    EXPECT_FALSE(driver->CameraStart());
}

TEST_F(HikIRCameraTest, DecodedPicturesBecomeFrames)
{
    // Y 100 everywhere; the last chroma sample red (V 228).
    std::vector<uchar> picture(640 * 512 * 3 / 2, 128);
    std::fill(picture.begin(), picture.begin() + 640 * 512, 100);
    // The index is the last sample of the first chroma plane, 320 x 256 samples after the 640 x
    // 512 brightness bytes, so V comes before U. One sample covers 2 x 2 pixels, here the bottom
    // right corner.
    picture[640 * 512 + 320 * 256 - 1] = 228;
    // Kept as a formula because the sum is cut to an integer, and floating-point rounding could
    // turn an exact 100 into 99.
    const int grey = int(0.299 * 100 + 0.587 * 100 + 0.114 * 100);
    // V lies 100 above the neutral 128, which moves red from 100 to 237 and green to 29 and leaves
    // blue at 100. The weighted sum is 99.286, cut to 99.
    const int redGrey = int(0.299 * 237 + 0.587 * 29 + 0.114 * 100);
    for (bool colour : {false, true}) {
        auto camera = scope.addCamera(colour ? QStringLiteral("127.0.6.64") : kAddress);
        camera->setPicture(picture);
        auto driver = opened(camera->settings().address, colour);
        const size_t length = size_t(driver->frameLength());
        // Eight marked bytes follow the frame. The capacity passed to GetImage includes them, so
        // the driver must go by its own frame length and not fill the whole buffer.
        std::vector<uchar> frame(length + 8, 0xAA);
        EXPECT_FALSE(driver->GetImage(frame.data(), int(frame.size()))) << "no frame before the stream runs";
        ASSERT_TRUE(driver->CameraStart());
        ASSERT_TRUE(WaitFor([&] { return driver->GetImage(frame.data(), int(frame.size())); }));
        if (colour) {
            // Colour pixels are stored as blue, green, red and a zero byte, as the red corner
            // pixel shows: 100, 29, 237, 0.
            EXPECT_EQ((std::vector<uchar>(frame.begin(), frame.begin() + 4)), (std::vector<uchar>{100, 100, 100, 0}));
            EXPECT_EQ((std::vector<uchar>(frame.begin() + long(length) - 4, frame.begin() + long(length))),
                      (std::vector<uchar>{100, 29, 237, 0}));
        } else {
            EXPECT_EQ(frame[0], grey);
            EXPECT_EQ(frame[length - 1], redGrey);
        }
        EXPECT_EQ(frame[length], 0xAA) << "exactly one frame length is copied";
        int fps = 0;
        EXPECT_TRUE(driver->CheckFPS(fps));
        EXPECT_GT(fps, 0);
        driver->CameraClose();
    }
}

TEST_F(HikIRCameraTest, OnlyNewPicturesCountAsFrames)
{
    auto camera = scope.addCamera(kAddress);
    auto driver = opened();
    ASSERT_TRUE(driver->CameraStart());
    ASSERT_TRUE(waitFrames(*driver, 2));
    camera->setOnline(false);
    // The order matters: first the player runs dry, then the conversion loop catches up. Otherwise
    // a picture still on its way would count as a new frame further down.
    ASSERT_TRUE(WaitFor(ThermalPlayerIdle)) << "the last picture sent is decoded";
    ASSERT_TRUE(waitPasses(*driver, 2)) << "and converted";
    int fps = 0;
    // Called only to start the count afresh; the frames converted until now are of no interest, so
    // the result is not checked.
    driver->CheckFPS(fps);
    ASSERT_TRUE(waitPasses(*driver, 3));
    EXPECT_FALSE(driver->CheckFPS(fps)) << "a stale picture is not converted again";
    EXPECT_EQ(fps, 0);
    driver->CameraStop();
}

TEST_F(HikIRCameraTest, PicturesFlowAgainAfterAStopAndStart)
{
    scope.addCamera(kAddress);
    auto driver = opened();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(driver->CameraStart());
        // Waiting relative to the current counter demands two further frames in each round, so
        // frames from an earlier round cannot satisfy the wait.
        const quint32 frames = driver->frameCounter();
        ASSERT_TRUE(waitFrames(*driver, frames + 2)) << "round " << round;
        driver->CameraStop();
        EXPECT_EQ(sim().runningStreams(), 0);
    }
}

// Covers pictures larger than the opened 640 x 512, which would not fit the frame buffer, and one
// of the same width with 32 rows fewer, which would leave part of a frame unfilled.
TEST_F(HikIRCameraTest, PicturesOfAnotherSizeThanOpenedAreDropped)
{
    struct Case {
        int w, h;
    } cases[] = {{1600, 1200}, {800, 600}, {640, 480}};
    int n = 10;
    for (const Case& c : cases) {
        // The third number of the address counts up from 10, so each case gets a device of its
        // own.
        FakeThermalCamera::Settings s = ThermalSimulationScope::settings(QStringLiteral("127.0.%1.64").arg(n++));
        s.streamWidth = c.w; // the stream is not the size the resolution code says
        s.streamHeight = c.h;
        sim().addCamera(s);
        auto driver = opened(s.address);
        ASSERT_EQ(driver->frameLength(), 640 * 512);
        ASSERT_TRUE(driver->CameraStart());
        // Waiting for three drops proves that pictures did arrive; a frame counter of 0 would
        // otherwise also fit a stream that never started.
        ASSERT_TRUE(WaitFor([&] { return driver->picturesDropped() >= 3; })) << c.w << "x" << c.h;
        ASSERT_TRUE(waitPasses(*driver, 2));
        EXPECT_EQ(driver->frameCounter(), 0u) << c.w << "x" << c.h;
        EXPECT_FALSE(driver->CameraRestart()) << "no picture was taken";
        driver->CameraClose();
    }
}

TEST_F(HikIRCameraTest, SupervisionReportsTheLossOnTheThirdCheckAndRestartsWithThePictures)
{
    auto camera = scope.addCamera(kAddress);
    auto driver = opened();
    // Without any decoded picture the very first check reports no connection; the allowance of two
    // checks applies only after pictures have been seen.
    EXPECT_FALSE(driver->IsCameraConnect()) << "no picture decoded yet";
    EXPECT_FALSE(driver->CameraRestart());
    ASSERT_TRUE(driver->CameraStart());
    ASSERT_TRUE(WaitFor([&] { return driver->CameraRestart(); })) << "a decoded picture restarts it";
    camera->setOnline(false);
    // The three checks below have to follow the last picture, because one decoded between them
    // would disturb the count.
    ASSERT_TRUE(WaitFor(ThermalPlayerIdle)) << "the last picture sent has arrived";
    EXPECT_TRUE(driver->IsCameraConnect());
    EXPECT_TRUE(driver->IsCameraConnect());
    EXPECT_FALSE(driver->IsCameraConnect()) << "the third check without pictures";
    EXPECT_FALSE(driver->CameraRestart());
    camera->setOnline(true);
    ASSERT_TRUE(WaitFor([&] { return driver->CameraRestart(); })) << "pictures flow again after the reconnection";
    EXPECT_TRUE(driver->IsCameraConnect()) << "the count starts again";
    driver->CameraStop();
}

TEST_F(HikIRCameraTest, RegionsBecomeRulesAndAnswerTheirTemperatures)
{
    WizardPara params;
    // Declared after params, so it is destroyed first and the global pointer does not stay on a
    // dead object.
    ScopedValue<WizardPara*> live(gpWPara, &params);
    params.p(40) = 250; // distance of camera 0
    auto camera = scope.addCamera(kAddress);
    camera->fillTemperature(cv::Rect(0, 0, 640, 512), 20.0f);
    camera->fillTemperature(cv::Rect(140, 90, 20, 20), 23.8f);  // around the point (150, 100)
    camera->fillTemperature(cv::Rect(400, 300, 40, 40), -0.5f); // detection 1, region 2
    auto driver = opened();

    // QRect includes both corner points, so x runs from 100 to 201 and y from 50 to 150. The
    // centre is cut to (150, 100), inside the 23.8 degree patch.
    auto store = storeWith(0, 3, QRect(QPoint(100, 50), QPoint(201, 150)));
    store->roiCount[1] = 3;
    const int s = CammerSingleton::slot(1, 2);
    store->function[s] = 9;
    store->shapeKind[s] = CammerSingleton::KindRect;
    store->rects[s].imageRect = QRect(400, 300, 40, 40);
    driver->SetParams(QVariant::fromValue(store.get()), SET_PARAMS_ROI);

    const QByteArray rules = camera->ruleSet();
    const auto* r = reinterpret_cast<const unsigned char*>(rules.constData());
    // Rules are 204 bytes each after an 8-byte header. The rule index is detection times 10 plus
    // region, and the stored number is one higher: region 3 of detection 0 is index 3, number 4;
    // region 2 of detection 1 is index 12, number 13.
    EXPECT_EQ(r[8 + 3 * 204 + 1], 4);
    EXPECT_EQ(DvrGet<std::uint16_t>(r, 8 + 3 * 204 + 2), 250);
    EXPECT_EQ(r[8 + 12 * 204 + 1], 13);
    EXPECT_EQ(camera->ruleReads(), 1) << "the rule set is read before it is written";

    // Temperatures are cut towards zero, not rounded: 23.8 gives 23 and -0.5 gives 0. A caller
    // therefore cannot tell a reading near zero from a region without a rule or a camera that does
    // not answer, which also give 0.
    EXPECT_EQ(temperature(*driver, 0, 3), 23) << "23.8 degrees";
    EXPECT_EQ(temperature(*driver, 1, 2), 0) << "-0.5 degrees";
    EXPECT_TRUE(sim().calls().contains(QStringLiteral("Get 23001 13")));
    EXPECT_EQ(temperature(*driver, 0, 0), 0) << "a region without a rule";
    camera->setOnline(false);
    EXPECT_EQ(temperature(*driver, 0, 3), 0) << "no answer";
}

TEST_F(HikIRCameraTest, RegionsWithoutARuleOfTheirOwnReadNoOtherRegionsTemperature)
{
    auto camera = scope.addCamera(kAddress);
    camera->fillTemperature(cv::Rect(0, 0, 640, 512), 31.0f);
    auto driver = opened();
    auto store = storeWith(1, 0, QRect(10, 10, 40, 40)); // rule 11
    driver->SetParams(QVariant::fromValue(store.get()), SET_PARAMS_ROI);
    ASSERT_EQ(temperature(*driver, 1, 0), 31);
    // Region 10 of detection 0 would work out to rule 11 as well, 0 x 10 + 10 + 1. Counting the
    // queries shows that the driver refuses such a region itself and does not ask the camera.
    const int asked = sim().calls().filter(QStringLiteral("Get 23001")).size();
    EXPECT_EQ(temperature(*driver, 0, 10), 0) << "rule 11 belongs to detection 1's first region";
    EXPECT_EQ(temperature(*driver, 2, 0), 0);
    EXPECT_EQ(sim().calls().filter(QStringLiteral("Get 23001")).size(), asked);

    QVariant untouched;
    driver->GetParams(QVariant(QJsonObject()), untouched, INTERFACE_GET_PARAMS(1));
    EXPECT_FALSE(untouched.isValid()) << "other selectors leave the answer alone";
}

// The drivers share one SDK and count its users. Closing the first takes the count from 2 to 1 and
// must not clean up, since that would end the second camera's login and stream.
TEST_F(HikIRCameraTest, ClosingOneCameraLeavesTheOthersSessionRunning)
{
    auto first = scope.addCamera(kAddress, QStringLiteral("A"));
    auto second = scope.addCamera(QStringLiteral("127.0.6.64"), QStringLiteral("B"));
    second->fillTemperature(cv::Rect(0, 0, 640, 512), 42.0f);
    auto a = opened(kAddress);
    auto b = opened(QStringLiteral("127.0.6.64"));
    auto store = storeWith(0, 0, QRect(10, 10, 40, 40));
    b->SetParams(QVariant::fromValue(store.get()), SET_PARAMS_ROI);
    ASSERT_TRUE(a->CameraStart());
    ASSERT_TRUE(b->CameraStart());
    ASSERT_TRUE(waitFrames(*b, 1));

    a->CameraStop();
    a->CameraClose();
    EXPECT_TRUE(sim().initialised());
    EXPECT_EQ(sim().cleanupCalls(), 0);
    EXPECT_EQ(temperature(*b, 0, 0), 42) << "the other camera is still logged in";
    // Read after the first camera has closed, so the two further frames must have been produced
    // since then.
    const quint32 frames = b->frameCounter();
    EXPECT_TRUE(waitFrames(*b, frames + 2)) << "and still streams";

    b->CameraStop();
    b->CameraClose();
    EXPECT_FALSE(sim().initialised()) << "the last one cleans the SDK up";
    EXPECT_EQ(sim().cleanupCalls(), 1);
    EXPECT_EQ(HikIRCamera::sdkUsers(), 0);
}

TEST_F(HikIRCameraTest, ADriverGoneWhileItsPortIsListedGetsNoPicture)
{
    auto camera = scope.addCamera(kAddress);
    {
        auto driver = opened();
        ASSERT_TRUE(driver->CameraStart());
        ASSERT_TRUE(waitFrames(*driver, 1));
        EXPECT_EQ(HikIRCameraList.size(), 1);
    }
    EXPECT_TRUE(HikIRCameraList.isEmpty());
    EXPECT_EQ(sim().runningStreams(), 0);
}

} // namespace
