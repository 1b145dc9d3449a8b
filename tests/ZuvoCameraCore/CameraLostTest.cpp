// The main window on the network camera driver against the fake camera: for
// each fault of the camera the view reports the camera lost, the clamp
// interlock is raised, and once the fake is healthy again the camera is
// found by its serial and restarted.

#include "tests/ZuvoCameraCore/ZuvoTestEnv.h"
#include "tests/mainwindow/CycleTestSupport.h"

#include "CameraCore/CameraDiscovery.h"
#include "ZuvoCameraCore/MyZuvoCamera.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/ClampGuard.h"
#include "mainwindow/ControlPort.h"
#include "platform/Clock.h"
#include "startup/Globals.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

namespace {
constexpr int O0 = 0x001;  // clamp interlock

class CameraLostTest : public CycleTest {
protected:
    void SetUp() override
    {
        // The loopback bench first: the window's installation folder becomes
        // the working directory inside it.
        loopback.setUp();
        CycleTest::SetUp();
        // The camera's waits and picture gate run on real time.
        manualClock_ = Clock::install(std::make_unique<SteadyClock>());
        // On real time the window's periodic drive check runs too.
        port().allow(QStringLiteral("re:exec: blkid.*"));
        RegisterZuvoCameraMake();
        cameras = 1;
        simulated = false;
    }
    void TearDown() override
    {
        stop();
        Clock::install(std::move(manualClock_));
        RegisterCameraMake(CAMERA_MAKE_ZUVO, {});
        CycleTest::TearDown();
        loopback.tearDown();
    }
    bool framesFlow(CammerWidget* v)
    {
        return waitFor([&] { return v->cameraAlive && v->fps > 0; });
    }

    ZuvoLoopback loopback;

private:
    std::unique_ptr<Clock> manualClock_;
};

struct FaultCase {
    const char* name;
    std::function<void(FakeZuvoCamera&)> apply;
    std::function<void(FakeZuvoCamera&)> heal;
    const char* logged;
};
} // namespace

TEST_F(CameraLostTest, EveryCameraFaultRaisesTheClampAndTheCameraComesBackBySerial)
{
    FakeZuvoCamera* camera = loopback.addCamera(QStringLiteral("ZV-LINE-01"));
    ASSERT_NE(camera, nullptr);
    camera->setPictureSize(1920, 1080);
    startWindow();
    CammerWidget* v = view(0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(QString::fromLatin1(v->cameraSerial), QStringLiteral("ZV-LINE-01"));
    ASSERT_TRUE(framesFlow(v));

    using Fault = FakeZuvoCamera::Fault;
    const FaultCase cases[] = {
        {"silent", [](FakeZuvoCamera& c) { c.setFault(Fault::Silent); },
         [](FakeZuvoCamera& c) { c.setFault(Fault::None); }, "****mat empty****"},
        {"picture port closed", [](FakeZuvoCamera& c) { c.setPicturePortOpen(false); },
         [](FakeZuvoCamera& c) { c.setPicturePortOpen(true); }, "image reconnect fail"},
        {"picture of another size", [](FakeZuvoCamera& c) { c.setServedSize(1280, 720); },
         [](FakeZuvoCamera& c) { c.setServedSize(1920, 1080); }, "dropped"},
        {"truncated reply", [](FakeZuvoCamera& c) { c.setFault(Fault::Truncated); },
         [](FakeZuvoCamera& c) { c.setFault(Fault::None); }, "****mat empty****"},
        {"oversized reply", [](FakeZuvoCamera& c) { c.setFault(Fault::Oversized); },
         [](FakeZuvoCamera& c) { c.setFault(Fault::None); }, "****mat empty****"},
        {"camera gone", [](FakeZuvoCamera& c) { c.setOnline(false); },
         [](FakeZuvoCamera& c) { c.setOnline(true); }, "image reconnect fail"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from a released clamp, so that raising it is seen. The clamp
        // guard refuses the release until a pass has seen the camera back.
        // The mould check made at once after the start-up (and after a
        // stall of the board link or the GUI on real time, which a busy
        // machine can cause) judges this camera's plain pictures, which are
        // no trained mould, NG: the operator starts detection, which ends
        // that alarm and frees the clamp.
        gpWarnBox->hide();
        ASSERT_TRUE(waitFor([&] { return !window->clampGuard.held(ClampGuard::CameraLost); }))
            << "the camera is back before its next fault";
        ASSERT_TRUE(waitFor([&] {
            window->OperatorStartDetect();
            return (board.outputs() & O0) == 0;
        })) << "clamp interlock kept on: " << window->clampGuard.reason(true).toStdString();
        clearLog();
        c.apply(*camera);
        ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("a camera is lost")) > 0; }))
            << "the view reports its camera lost";
        EXPECT_TRUE(gpWarnBox->isVisible());
        EXPECT_EQ(gpWarnBox->text(), gaLanStr[39][1]);
        EXPECT_TRUE(waitFor([&] { return window->clampGuard.held(ClampGuard::CameraLost); })) << "the lost camera holds the clamp";
        EXPECT_TRUE(waitFor([&] { return (board.outputs() & O0) != 0; })) << "clamp interlock raised";
        EXPECT_GT(logCount(QString::fromLatin1(c.logged)), 0) << c.logged;

        c.heal(*camera);
        ASSERT_TRUE(framesFlow(v)) << "restarted";
        EXPECT_EQ(v->driver->GetSN(), QStringLiteral("ZV-LINE-01"));
    }
}

// The window goes without running an event loop: its views stop their
// network cameras without waiting for an answer, so no timer of the window
// and no queued work can run on a half-destroyed window.
TEST_F(CameraLostTest, TheWindowGoesWithoutRunningAnEventLoop)
{
    FakeZuvoCamera* camera = loopback.addCamera(QStringLiteral("ZV-LINE-02"));
    ASSERT_NE(camera, nullptr);
    camera->setPictureSize(1920, 1080);
    startWindow();
    ASSERT_TRUE(framesFlow(view(0)));
    bool ran = false;
    QObject sentinel;
    QMetaObject::invokeMethod(&sentinel, [&] { ran = true; }, Qt::QueuedConnection);
    window.reset();
    EXPECT_FALSE(ran) << "an event loop ran while the window was destroyed";
    EXPECT_TRUE(waitFor([&] {
        for (const FakeZuvoCamera::Request& r : camera->requests())
            if (!r.picturePort && r.body == QJsonObject{{QStringLiteral("play"), 0}})
                return true;
        return false;
    })) << "the camera was told to stop";
    EXPECT_TRUE(waitFor([&] { return ran; })) << "the queued call runs in the next event loop";
}
