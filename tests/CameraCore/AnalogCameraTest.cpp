// The USB camera driver: the face webcam is left alone, device indices are
// shared by all USB drivers, frames of a size the device did not report are
// dropped, and a restart needs a listed camera.

#include "CameraCore/AnalogCamera.h"
#include "CameraCore/InputDeviceList.h"
#include "tests/CameraCore/DriverRigs.h"
#include "tests/Static/GigeTestSupport.h" // waitUntil
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallDir.h"

#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include <functional>
#include <memory>

namespace {

class AnalogCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gisCountUse = 0;
        zeroFPSCOunt = 0;
        SetFaceCameraIdSource([](QString& vid, QString& pid) {
            vid = QStringLiteral("0c45");
            pid = QStringLiteral("6366");
        });
    }
    void TearDown() override
    {
        SetFaceCameraIdSource({});
        FakeVideoBank::instance().clear();
        InstallVideoCaptureFactory({});
        gisCountUse = 0;
        zeroFPSCOunt = 0;
    }
    std::unique_ptr<CameraInterface> make(int index)
    {
        cameraInfo info;
        info.index = index;
        info.IID = QString::fromLatin1(AnalogCamera::kIID);
        return std::unique_ptr<CameraInterface>(prototype.CreateNewCamera(info));
    }

    ScopedInstallDir dir;
    AnalogCamera prototype;
};

TEST_F(AnalogCameraTest, TheFaceWebcamIsNeitherListedNorOpened)
{
    for (int i = 0; i < 3; ++i)
        FakeVideoBank::instance().add(i, 64, 48);
    FakeVideoBank::instance().install(3, 1);
    gisCountUse = 0x10;
    const QList<cameraInfo> list = prototype.FindCameras();
    EXPECT_EQ(gisCountUse, 0) << "the search starts the indices afresh";
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].index, 0);
    EXPECT_EQ(list[1].index, 2);
    auto first = make(0);
    auto second = make(2);
    ASSERT_TRUE(first->CameraOpen());
    ASSERT_TRUE(second->CameraOpen());
    EXPECT_EQ(static_cast<AnalogCamera*>(first.get())->deviceIndex(), 0);
    EXPECT_EQ(static_cast<AnalogCamera*>(second.get())->deviceIndex(), 2);
    EXPECT_FALSE(FakeVideoBank::instance().at(1)->open);
    EXPECT_EQ(gisCountUse, 0x5);
}

TEST_F(AnalogCameraTest, IndicesAreTakenAndGivenBack)
{
    EXPECT_EQ(checkCount(0), 0);
    EXPECT_EQ(checkCount(32), -1);
    gisCountUse = 0x7;
    EXPECT_EQ(checkCount(0), 3);
    for (int i = 0; i < 5; ++i)
        FakeVideoBank::instance().add(i, 64, 48);
    FakeVideoBank::instance().install(5);
    auto camera = make(0);
    ASSERT_TRUE(camera->CameraOpen());
    EXPECT_EQ(static_cast<AnalogCamera*>(camera.get())->deviceIndex(), 3);
    EXPECT_EQ(gisCountUse, 0xF);
    camera->CameraClose();
    EXPECT_EQ(gisCountUse, 0x7);
    EXPECT_EQ(checkCount(0), 3) << "another driver can take index 3";

    gisCountUse = int(0xFFFFFFFFu);
    EXPECT_EQ(checkCount(0), -1);
    EXPECT_FALSE(camera->CameraOpen()) << "index 31 and all below in use";
    EXPECT_EQ(gisCountUse, int(0xFFFFFFFFu));
}

TEST_F(AnalogCameraTest, OpeningAsksForMjpgAtFiveFramesAndTakesTheSizeTheDeviceReports)
{
    auto device = FakeVideoBank::instance().add(0, 1280, 720);
    FakeVideoBank::instance().install(1);
    auto camera = make(0);
    camera->SetColor(true);
    ASSERT_TRUE(camera->CameraOpen());
    EXPECT_EQ(static_cast<AnalogCamera*>(camera.get())->frameLength(), 3686400);
    const std::vector<std::pair<int, double>> expected = {
        {cv::CAP_PROP_FOURCC, double(videoFourcc('M', 'J', 'P', 'G'))},
        {cv::CAP_PROP_AUTO_EXPOSURE, 1.0},
        {cv::CAP_PROP_FPS, 5.0},
        {cv::CAP_PROP_FRAME_WIDTH, 1920.0},
        {cv::CAP_PROP_FRAME_HEIGHT, 1080.0}};
    EXPECT_EQ(device->sets, expected);
}

// A device that delivers another size than it reported: the frame would
// not fit the buffers and is dropped; frames of the right size pass again.
TEST_F(AnalogCameraTest, FramesOfAnotherSizeAreDropped)
{
    auto device = FakeVideoBank::instance().add(0, 64, 48);
    device->deliverWidth = 32;
    FakeVideoBank::instance().install(1);
    auto camera = make(0);
    ASSERT_TRUE(camera->CameraOpen());
    ASSERT_TRUE(camera->CameraStart());
    std::vector<unsigned char> frame(64 * 48, 0);
    ASSERT_TRUE(waitUntil([&] { return device->reads >= 3; })) << "frames of the other size are read";
    EXPECT_FALSE(camera->GetImage(frame.data(), int(frame.size())));
    device->deliverWidth = 0;
    ASSERT_TRUE(waitUntil([&] { return camera->GetImage(frame.data(), int(frame.size())); }));
    EXPECT_NE(frame[100], 0);
    EXPECT_TRUE(waitUntil([] { return QFileInfo::exists(QStringLiteral("000.bmp")); }));
}

TEST_F(AnalogCameraTest, RestartWithoutAListedCameraOpensNothing)
{
    auto device = FakeVideoBank::instance().add(0, 64, 48);
    FakeVideoBank::instance().install(0);
    auto camera = make(0);
    EXPECT_FALSE(camera->CameraRestart());
    EXPECT_FALSE(device->open);
    EXPECT_FALSE(camera->IsCameraConnect());
}

// A restart that finds no device starts no grab thread: one would read the
// released capture, and the next restart would open it under that read.
TEST_F(AnalogCameraTest, ARestartThatOpensNothingLeavesNoGrabPassBehind)
{
    auto device = FakeVideoBank::instance().add(0, 64, 48);
    FakeVideoBank::instance().install(1);
    auto camera = make(0);
    ASSERT_TRUE(camera->CameraOpen());
    ASSERT_TRUE(camera->CameraStart());
    device->opens = false;
    device->delivering = false;
    camera->CameraLost();

    EXPECT_FALSE(camera->CameraRestart());
    EXPECT_FALSE(camera->IsCameraConnect());
    // A grab thread left running would read the released capture after its
    // start delay.
    EXPECT_FALSE(static_cast<AnalogCamera*>(camera.get())->grabbing()) << "a grab pass is left to read the released capture";
    EXPECT_EQ(FakeVideoBank::instance().readsWithoutDevice, 0);

    device->opens = true;
    device->delivering = true;
    EXPECT_TRUE(camera->CameraRestart()) << "the device back opens again";
}

// One count of frameless checks for all USB drivers: frames on one of them
// keep the others from being reported lost.
TEST_F(AnalogCameraTest, FramesOnOneDriverResetTheSharedCount)
{
    for (int i = 0; i < 3; ++i)
        FakeVideoBank::instance().add(i, 64, 48)->delivering = (i == 0);
    FakeVideoBank::instance().install(3);
    std::vector<std::unique_ptr<CameraInterface>> cameras;
    for (int i = 0; i < 3; ++i) {
        cameras.push_back(make(i));
        ASSERT_TRUE(cameras.back()->CameraOpen());
        ASSERT_TRUE(cameras.back()->CameraStart());
    }
    int fps = 0;
    std::vector<unsigned char> frame(64 * 48);
    ASSERT_TRUE(waitUntil([&] { return cameras[0]->GetImage(frame.data(), int(frame.size())); }));
    for (int round = 0; round < 3; ++round) {
        cameras[1]->CheckFPS(fps);
        cameras[2]->CheckFPS(fps);
        // Camera 0 delivers a frame before its own check, however busy the
        // machine is.
        ASSERT_TRUE(waitUntil([&] { return cameras[0]->GetImage(frame.data(), int(frame.size())); }));
        cameras[0]->CheckFPS(fps);
    }
    EXPECT_TRUE(cameras[1]->IsCameraConnect());
    EXPECT_TRUE(cameras[2]->IsCameraConnect());
    cameras[0]->CameraStop();
    cameras[0]->CameraClose(); // waits for the grab pass in progress
    cameras[0]->CheckFPS(fps);
    for (int i = 0; i < 3; ++i)
        cameras[1]->CheckFPS(fps);
    EXPECT_FALSE(cameras[1]->IsCameraConnect()) << "the third check in a row without frames";
}

} // namespace

// Without a test's factory the capture comes from the video capture module
// the build placed: a missing module would leave every USB camera closed
// with only a log line to show for it.
TEST(VideoCaptureModule, WithoutATestFactoryTheCaptureComesFromTheModule)
{
    QStringList messages;
    std::unique_ptr<VideoCaptureDevice> device;
    {
        LogCapture log(LogCapture::PassOn::Nothing);
        InstallVideoCaptureFactory({});
        device = NewVideoCapture();
        messages = log.lines();
    }

    ASSERT_TRUE(device);
    EXPECT_FALSE(device->isOpened());
    for (const QString& message : messages)
        EXPECT_FALSE(message.contains(QStringLiteral("video capture module"))) << message.toStdString();
    device->release();
}
