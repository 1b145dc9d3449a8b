// The real main window on cameras of three makes (Hikvision, MindVision and
// Do3think over their simulated SDKs): saved serials put each camera in its
// slot whatever order the makes list them in, each view shows its own
// camera's frames, and an unplugged camera raises the clamp interlock
// through camera supervision and comes back when plugged in again.

#include "tests/mainwindow/CycleTestSupport.h"

#include "CameraCore/CameraDiscovery.h"
#include "CameraCore/CameraDrivers.h"
#include "Static/NetIfProvider.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/camsdk/VirtualCamera.h"
#include "startup/Globals.h"
#include "tests/support/RecordingSystemPort.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int O0 = 0x001; // clamp interlock

struct Plugged {
    VirtualMake make;
    const char* serial;
    int shade;
};
// In the order the makes are searched: Hikvision, MindVision, Do3think.
const Plugged kCameras[] = {
    {VirtualMake::HikMvs, "HK-E2E-000001", 40},
    {VirtualMake::MindVision, "MV-E2E-000001", 110},
    {VirtualMake::Do3think, "D3-E2E-000001", 180},
};

class CameraMakesTest : public CycleTest {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        previousIf = NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::vector<NetIfEntry>{}));
        RecordingSystemPort::current().allow(QStringLiteral("re:shell: rm -rf /root/\\*\\.(dbgi|mem)"));
        RegisterCameraDrivers();
        for (const Plugged& p : kCameras) {
            VirtualCameraConfig c;
            c.serial = p.serial;
            c.name = p.serial;
            c.manufacturer = "Hikrobot";
            c.shade = p.shade;
            c.fps = 10;
            VirtualCameraBus::instance().add(p.make, c);
        }
        cameras = 3;
        simulated = false;
    }
    void TearDown() override
    {
        CycleTest::TearDown();
        for (int bit : {CAMERA_MAKE_HIK, CAMERA_MAKE_MIND, CAMERA_MAKE_ANALOG, CAMERA_MAKE_DO3THINK})
            RegisterCameraMake(bit, {});
        VirtualCameraBus::instance().clear();
        NetIfProvider::install(previousIf);
    }
    // The shade of the picture a view shows (its centre pixel).
    static int shownShade(CammerWidget* v)
    {
        const size_t centre = size_t(v->imageHeight / 2) * size_t(v->imageWidth) + size_t(v->imageWidth / 2);
        return centre < v->shownPixels().size() ? v->shownPixels()[centre] : -1;
    }
    static const Plugged& plugged(const QString& serial)
    {
        for (const Plugged& p : kCameras)
            if (serial == QLatin1String(p.serial))
                return p;
        throw std::runtime_error("unknown serial");
    }

    std::shared_ptr<NetIfProvider> previousIf;
};

TEST_F(CameraMakesTest, SavedSerialsPlaceTheCamerasAndEachViewShowsItsOwn)
{
    // Saved slots: Do3think, Hikvision, MindVision (found in another order).
    const QStringList saved = {QStringLiteral("D3-E2E-000001"), QStringLiteral("HK-E2E-000001"),
                               QStringLiteral("MV-E2E-000001")};
    for (int k = 0; k < 8; ++k)
        ASSERT_TRUE(execOn(QStringLiteral("SN.db"), QStringLiteral("UPDATE sysparam SET value = '%1' WHERE name = 'serialNB%2'")
                                                          .arg(k < saved.size() ? saved[k] : QStringLiteral("0"))
                                                          .arg(k)));
    startWindow();
    EXPECT_EQ(gisUseSimulateCamera, 0) << "the makes' cameras, not the simulated one";
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        CammerWidget* w = view(v);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(QString::fromLatin1(w->cameraSerial), saved[v]);
        EXPECT_EQ(w->imageWidth, 1920);
        const int shade = plugged(saved[v]).shade;
        EXPECT_TRUE(waitFor([&] { return std::abs(shownShade(w) - shade) < 20; }, 4000))
            << "view " << v << " shows shade " << shownShade(w) << ", its camera has " << shade;
    }
}

TEST_F(CameraMakesTest, AnUnpluggedCameraRaisesTheClampInterlockUntilItIsBack)
{
    startWindow();
    // The makes' cameras show plain pictures, not the trained mould: the
    // operator starts detection, which frees the clamp.
    window->OperatorStartDetect();
    ASSERT_TRUE(board.waitCommandCount(2, board.commandCount(2) + 10, 30000));
    ASSERT_TRUE(waitFor([&] { return (board.outputs() & O0) == 0; }, 3000))
        << "the clamp is free while every camera delivers";
    ASSERT_TRUE(window->CameraCheck());

    auto mind = VirtualCameraBus::instance().find(VirtualMake::MindVision, "MV-E2E-000001");
    mind->unplug();
    ASSERT_TRUE(waitFor([&] { return !window->CameraCheck(); }, 3000)) << "supervision reports the camera lost";
    EXPECT_TRUE(waitFor([&] { return (board.outputs() & O0) != 0; }, 2000)) << "the clamp interlock is on";
    EXPECT_TRUE(gpWarnBox->isVisible());

    mind->plug();
    ASSERT_TRUE(waitFor([&] { return window->CameraCheck(); }, 5000)) << "restarted by its serial";
    EXPECT_TRUE(mind->isOpen());
}

} // namespace
