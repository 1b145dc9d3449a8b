// The contract every camera driver keeps with the camera views, one table of
// cases run against each driver: opening before and after the search, the
// first frame and its layout, the new-frame flag and the frame counter,
// frames from a camera library that are short or in another format,
// settings reaching the device, the frame-rate check, a lost camera found
// again by its serial, and a driver deleted while frames flow.

#include "tests/CameraCore/DriverRigs.h"
#include "tests/Static/GigeTestSupport.h" // waitUntil

#include "CameraCore/AnalogCamera.h"
#include "CameraCore/GrabbingCamera.h"
#include "Static/NetIfProvider.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedClock.h"
#include "tests/support/ScopedInstallDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr unsigned char kGuard = 0xA5;
constexpr int kEventWaitMs = 30000; // only catches a hang: frames that never come

class DriverContract : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        // The MindVision search repairs addresses first: no interface here.
        previousIf = NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::vector<NetIfEntry>{}));
        rig = driverRig(QString::fromStdString(GetParam()));
        // Do3think cameras clean up after their SDK through the machine seam.
        RecordingSystemPort::current().allow(QStringLiteral("re:shell: rm -rf /root/\\*\\.(dbgi|mem)"));
        ASSERT_TRUE(rig);
        rig->clear();
        proto.reset(rig->prototype());
        proto->FindCameras(); // empty lists of the make
    }
    void TearDown() override
    {
        camera.reset();
        rig->clear();
        InstallVideoCaptureFactory({});
        NetIfProvider::install(previousIf);
    }

    // A working driver for the camera found at position `row` of the search.
    CameraInterface* fromSearch(int row, bool colour)
    {
        const QList<cameraInfo> list = proto->FindCameras();
        if (row >= list.size())
            return nullptr;
        camera.reset(proto->CreateNewCamera(list[row]));
        camera->SetColor(colour);
        return camera.get();
    }

    int frameBytes(bool colour) const { return kW * kH * (colour ? 4 : 1); }

    // Waits for a frame and takes it into a guarded buffer.
    bool takeFrame(std::vector<unsigned char>& into, bool colour)
    {
        into.assign(size_t(frameBytes(colour)) + 64, kGuard);
        return waitUntil([&] { return camera->GetImage(into.data(), int(into.size())); });
    }

    // A grey camera of the search, opened and started, and a buffer of its
    // frame length full of guard bytes (empty when it did not start).
    std::vector<unsigned char> startGreyCamera()
    {
        rig->plug("SERIAL000001", kW, kH, false);
        if (!fromSearch(0, false) || !camera->CameraOpen() || !camera->CameraStart())
            return {};
        int w = 0, h = 0;
        camera->GetImageResolution(w, h);
        return std::vector<unsigned char>(size_t(w) * size_t(h), kGuard);
    }

    ScopedInstallDir dir;
    std::shared_ptr<NetIfProvider> previousIf;
    std::shared_ptr<DriverRig> rig;
    std::unique_ptr<CameraInterface> proto;
    std::unique_ptr<CameraInterface> camera;
};

TEST_P(DriverContract, OpensACameraOfItsSearchAndWithoutOneOnlyWhereTheMakeAllows)
{
    rig->plug("SERIAL000001", kW, kH, false);
    cameraInfo unlisted;
    unlisted.index = 0;
    unlisted.IID = proto->GetIID();
    unlisted.setIdentity(QStringLiteral("SERIAL000001"));
    std::unique_ptr<CameraInterface> early(proto->CreateNewCamera(unlisted));
    EXPECT_EQ(early->CameraOpen(), rig->opensWithoutList) << "before the search";
    early.reset();
    rig->clear();
    rig->plug("SERIAL000001", kW, kH, false);

    ASSERT_TRUE(fromSearch(0, false));
    EXPECT_TRUE(camera->CameraOpen()) << "after the search";
    EXPECT_EQ(camera->GetIID(), proto->GetIID());
    if (rig->hasSerial)
        EXPECT_EQ(camera->GetSN(), QStringLiteral("SERIAL000001"));
}

TEST_P(DriverContract, FirstFrameHasTheDeviceSizeAndOneOrFourBytesPerPixel)
{
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "grey");
        rig->clear();
        rig->plug("SERIAL000001", kW, kH, colour);
        ASSERT_TRUE(fromSearch(0, colour));
        ASSERT_TRUE(camera->CameraOpen());
        int w = 0, h = 0;
        camera->GetImageResolution(w, h);
        if (!rig->delivers) {
            EXPECT_EQ(w, 1920); // the simulated camera's fixed size
            continue;
        }
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        ASSERT_TRUE(camera->CameraStart());
        std::vector<unsigned char> frame;
        ASSERT_TRUE(takeFrame(frame, colour)) << "no first frame";
        for (size_t i = size_t(frameBytes(colour)); i < frame.size(); ++i)
            ASSERT_EQ(frame[i], kGuard) << "written past the frame at " << i;
        // A pixel well inside the picture: grey, or blue, green, red, fourth.
        const size_t middle = size_t(kH / 2) * kW + kW / 2;
        if (colour) {
            const unsigned char* p = &frame[middle * 4];
            EXPECT_FALSE(p[0] == p[1] && p[1] == p[2]) << "a colour picture has its channels";
        } else {
            EXPECT_NE(frame[middle], kGuard);
        }
        camera->CameraStop();
    }
}

// A colour view of a camera with a monochrome sensor gets the grey picture
// in 4-byte pixels.
TEST_P(DriverContract, AColourViewOfAMonochromeSensorGetsGreyInFourBytes)
{
    if (!rig->colourFromMonochrome)
        GTEST_SKIP() << "no monochrome frames for a colour view on this make";
    rig->plug("SERIAL000001", kW, kH, false);
    ASSERT_TRUE(fromSearch(0, true));
    ASSERT_TRUE(camera->CameraOpen());
    ASSERT_TRUE(camera->CameraStart());
    std::vector<unsigned char> frame;
    ASSERT_TRUE(takeFrame(frame, true));
    const unsigned char* p = &frame[(size_t(kH / 2) * kW + kW / 2) * 4];
    EXPECT_NE(p[0], kGuard);
    EXPECT_EQ(p[1], p[0]);
    EXPECT_EQ(p[2], p[0]);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(frame[size_t(frameBytes(true))], kGuard) << "nothing past the frame";
}

TEST_P(DriverContract, NewFrameFlagAndCounterFollowTheFrames)
{
    std::vector<unsigned char> frame = startGreyCamera();
    ASSERT_FALSE(frame.empty());
    int fps = -1;
    if (!rig->delivers) {
        // New frames come at most at the frame rate: right after one was
        // taken there is none.
        camera->GetImage(frame.data(), int(frame.size()));
        std::fill(frame.begin(), frame.end(), kGuard);
        EXPECT_FALSE(camera->GetImage(frame.data(), int(frame.size()))) << "no new frame since the last one taken";
        EXPECT_EQ(frame[0], kGuard) << "the caller's buffer is left alone";
        EXPECT_TRUE(camera->CheckFPS(fps)) << "never reports a loss";
        return;
    }
    ASSERT_TRUE(takeFrame(frame, false));
    ASSERT_TRUE(waitUntil([&] { return camera->CheckFPS(fps); }));
    EXPECT_GT(fps, 0);
    camera->CameraStop();
    // Closing waits for the grab pass or library callback in progress.
    camera->CameraClose();
    camera->GetImage(frame.data(), int(frame.size()));
    std::fill(frame.begin(), frame.end(), kGuard);
    EXPECT_FALSE(camera->GetImage(frame.data(), int(frame.size()))) << "no new frame since the last one taken";
    EXPECT_EQ(frame[0], kGuard) << "the caller's buffer is left alone";
    camera->CheckFPS(fps);
    EXPECT_FALSE(camera->CheckFPS(fps));
    EXPECT_EQ(fps, 0);
}

// A caller whose buffer is smaller than the frame (a view sized before the
// camera was opened again at a larger size) never gets a byte past it: the
// frame is refused whole and the buffer left alone.
TEST_P(DriverContract, AFrameLongerThanTheCallersBufferIsRefused)
{
    std::vector<unsigned char> frame = startGreyCamera();
    ASSERT_FALSE(frame.empty());
    const int length = int(frame.size());
    if (auto* grabbing = dynamic_cast<GrabbingCamera*>(camera.get())) {
        // Frames come while the caller polls with half a buffer.
        const quint32 start = grabbing->frameCounter();
        EXPECT_TRUE(waitUntil(
            [&] {
                EXPECT_FALSE(camera->GetImage(frame.data(), length / 2));
                return grabbing->frameCounter() >= start + 3;
            },
            kEventWaitMs));
        EXPECT_EQ(std::count(frame.begin(), frame.end(), kGuard), length) << "the caller's buffer is left alone";
        EXPECT_TRUE(waitUntil([&] { return camera->GetImage(frame.data(), length); })) << "a buffer that holds it";
        return;
    }
    // The simulated camera makes a frame whenever one is due on the
    // program's clock.
    ScopedClock clock;
    for (int i = 0; i < 3; ++i) {
        clock.clock().advanceMs(1000);
        EXPECT_FALSE(camera->GetImage(frame.data(), length / 2));
    }
    EXPECT_EQ(std::count(frame.begin(), frame.end(), kGuard), length) << "the caller's buffer is left alone";
    clock.clock().advanceMs(1000);
    EXPECT_TRUE(camera->GetImage(frame.data(), length)) << "a buffer that holds it";
}

// A frame from a camera library that is empty, short of the picture, or in
// another layout than the one the driver configured, is no frame: it is dropped
// whole (nothing is read past the library's buffer, the frame handed over
// before, the new-frame flag and the counter stay), counted, and logged at
// most once a second. Whole frames flow again afterwards.
struct LibraryFrameFault {
    const char* name;
    bool colour;
    int length;       // as VirtualCameraDevice::setFrameLength: < 0 short by
    bool otherFormat; // frames in the other layout (grey <-> colour)
    const char* reason; // in the log line
};
const LibraryFrameFault kLibraryFrameFaults[] = {
    {"grey, one row short", false, -kW, false, "short of the picture"},
    {"grey, one byte", false, 1, false, "short of the picture"},
    {"colour, one byte short", true, -1, false, "short of the picture"},
    {"grey, empty", false, -kW * kH, false, "an empty frame"},
    {"colour, empty", true, -kW * kH * 3, false, "an empty frame"},
    {"grey view, colour frames", false, 0, true, "another pixel format"},
    {"colour view, grey frames", true, 0, true, "another pixel format"},
};

TEST_P(DriverContract, ALibraryFrameShortOfThePictureOrInAnotherFormatIsNoFrame)
{
    if (!rig->libraryFrames)
        GTEST_SKIP() << "no camera library behind this driver";
    ScopedClock clock; // the log's second
    // The camera goes before the clock that its frame check reads.
    struct CameraFirst {
        std::unique_ptr<CameraInterface>& camera;
        ~CameraFirst() { camera.reset(); }
    } cameraFirst{camera};
    LogCapture log(LogCapture::PassOn::Nothing);
    const std::string serial = "SERIAL000001";
    const QString dropped = QStringLiteral("frame dropped");
    for (const LibraryFrameFault& fault : kLibraryFrameFaults) {
        SCOPED_TRACE(fault.name);
        rig->clear();
        rig->plug(serial, kW, kH, fault.colour);
        ASSERT_TRUE(fromSearch(0, fault.colour));
        ASSERT_TRUE(camera->CameraOpen());
        ASSERT_TRUE(camera->CameraStart());
        auto* grabbing = dynamic_cast<GrabbingCamera*>(camera.get());
        ASSERT_TRUE(grabbing);
        std::vector<unsigned char> frame;
        ASSERT_TRUE(takeFrame(frame, fault.colour)) << "whole frames first";
        log.clear();

        if (fault.otherFormat)
            rig->setFormatFault(serial, true);
        else
            rig->setFrameLength(serial, fault.length);
        const quint64 before = grabbing->droppedFrames();
        ASSERT_TRUE(waitUntil([&] { return grabbing->droppedFrames() >= before + 2; }, kEventWaitMs));
        // A whole frame may have come before the first faulty one.
        camera->GetImage(frame.data(), int(frame.size()));
        const quint32 counter = grabbing->frameCounter();
        const quint64 seen = grabbing->droppedFrames();
        std::fill(frame.begin(), frame.end(), kGuard);
        ASSERT_TRUE(waitUntil([&] { return grabbing->droppedFrames() >= seen + 3; }, kEventWaitMs));
        EXPECT_EQ(grabbing->frameCounter(), counter) << "no frame handed over";
        EXPECT_FALSE(camera->GetImage(frame.data(), int(frame.size()))) << "no new frame";
        EXPECT_EQ(std::count(frame.begin(), frame.end(), kGuard), long(frame.size())) << "the view's frame stays";
        EXPECT_EQ(log.count(dropped), 1) << "one line a second:\n" << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.count(QString::fromLatin1(fault.reason)), 1) << log.lines().join('\n').toStdString();

        clock.clock().advanceMs(1000);
        const quint64 later = grabbing->droppedFrames();
        ASSERT_TRUE(waitUntil([&] { return grabbing->droppedFrames() > later; }, kEventWaitMs));
        EXPECT_EQ(log.count(dropped), 2) << "the next second's line";
        EXPECT_EQ(log.count(QStringLiteral("more like this")), 1) << "with the lines held back";

        rig->setFrameLength(serial, 0);
        rig->setFormatFault(serial, false);
        ASSERT_TRUE(takeFrame(frame, fault.colour)) << "whole frames flow again";
        for (size_t i = size_t(frameBytes(fault.colour)); i < frame.size(); ++i)
            ASSERT_EQ(frame[i], kGuard) << "written past the frame at " << i;
        camera.reset();
    }
}

TEST_P(DriverContract, SettingsReachTheDevice)
{
    rig->plug("SERIAL000001", kW, kH, false);
    ASSERT_TRUE(fromSearch(0, false));
    ASSERT_TRUE(camera->CameraOpen());
    camera->SetExposeTime(20);
    camera->SetAdjustPlus(32);
    if (!rig->delivers)
        return;
    EXPECT_DOUBLE_EQ(rig->value("SERIAL000001", "exposure"), rig->exposureFor20);
    EXPECT_NEAR(rig->value("SERIAL000001", "gain"), rig->gainFor32, 1e-4);
    if (rig->hasTrigger) {
        camera->CameraChangeTrig(true);
        EXPECT_EQ(rig->value("SERIAL000001", "trigger"), 1.0);
        camera->CameraChangeTrig(false);
        EXPECT_EQ(rig->value("SERIAL000001", "trigger"), 0.0);
    }
}

TEST_P(DriverContract, ALostCameraIsFoundAgainBySerial)
{
    rig->plug("SERIAL00000A", kW, kH, false);
    rig->plug("SERIAL00000B", kW, kH, false);
    ASSERT_TRUE(fromSearch(1, false));
    ASSERT_TRUE(camera->CameraOpen());
    ASSERT_TRUE(camera->CameraStart());
    int fps = 0;
    if (!rig->delivers) {
        EXPECT_TRUE(camera->CheckFPS(fps));
        EXPECT_TRUE(camera->IsCameraConnect());
        EXPECT_TRUE(camera->CameraRestart()) << "a connected camera restarts";
        return;
    }
    std::vector<unsigned char> frame;
    ASSERT_TRUE(takeFrame(frame, false));
    rig->unplug("SERIAL00000B");
    if (rig->lossNeedsFrameChecks) {
        const int reads = rig->deviceReads("SERIAL00000B");
        ASSERT_TRUE(waitUntil([&] { return rig->deviceReads("SERIAL00000B") >= reads + 2; }, kEventWaitMs))
            << "the last frame in flight has come";
        camera->CheckFPS(fps);
        for (int i = 0; i < 3; ++i)
            camera->CheckFPS(fps);
    }
    ASSERT_TRUE(waitUntil([&] { return !camera->IsCameraConnect(); }, kEventWaitMs)) << "the loss is reported";
    camera->CameraLost();

    rig->plugBack("SERIAL00000B");
    rig->listFirst("SERIAL00000B"); // listed in another order now
    ASSERT_TRUE(camera->CameraRestart());
    EXPECT_TRUE(camera->IsCameraConnect());
    if (rig->hasSerial) {
        EXPECT_TRUE(rig->isOpen("SERIAL00000B"));
        EXPECT_FALSE(rig->isOpen("SERIAL00000A")) << "the other camera is not taken";
        EXPECT_EQ(camera->GetSN(), QStringLiteral("SERIAL00000B"));
    }
    ASSERT_TRUE(takeFrame(frame, false)) << "frames flow again";
}

TEST_P(DriverContract, ADriverDeletedWhileFramesFlowLetsGoOfItsCamera)
{
    rig->plug("SERIAL000001", kW, kH, true);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(fromSearch(0, true));
        ASSERT_TRUE(camera->CameraOpen()) << "round " << round;
        ASSERT_TRUE(camera->CameraStart());
        if (rig->delivers) {
            std::vector<unsigned char> frame;
            ASSERT_TRUE(takeFrame(frame, true));
        }
        camera.reset();
        if (rig->delivers)
            EXPECT_FALSE(rig->isOpen("SERIAL000001"));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDriver, DriverContract,
                         ::testing::Values("Simulated", "USB", "MindVision", "Hikvision", "Do3think"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
