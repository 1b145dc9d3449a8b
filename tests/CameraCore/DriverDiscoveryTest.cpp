// Discovery over the real drivers: the makes are searched in their fixed
// order (Hikvision, MindVision, USB, Do3think), each prototype is registered
// under its key, and saved serials bind the cameras to their numbers
// whatever order the devices are listed in.

#include "CameraCore/CameraDiscovery.h"
#include "CameraCore/CameraDrivers.h"
#include "CameraCore/CameraRegistry.h"
#include "Static/NetIfProvider.h"
#include "startup/Globals.h"
#include "tests/CameraCore/DriverRigs.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedInstallDir.h"

#include <gtest/gtest.h>

namespace {

// Discovery keeps its results in globals, so reset() runs before and after each test. SetUp
// registers the real drivers and plugs in five cameras, two of them MindVision; a test fills
// gSerialNB before it calls CheckCameraID(), because the numbering depends on it.
class DriverDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousIf = NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::vector<NetIfEntry>{}));
        RecordingSystemPort::current().allow(QStringLiteral("re:shell: rm -rf /root/\\*\\.(dbgi|mem)"));
        reset();
        RegisterCameraDrivers();
        gUseCameraType = 700;
        // Plugged in an order unlike the search order, Do3think first and Hikvision third, so the
        // order a test finds has to come from the search. MV-SERIAL-01 goes in before
        // MV-SERIAL-02, which the second test turns round.
        for (auto make : {std::make_pair(VirtualMake::Do3think, "D3T-SERIAL-1"),
                          std::make_pair(VirtualMake::MindVision, "MV-SERIAL-01"),
                          std::make_pair(VirtualMake::HikMvs, "HK-SERIAL-01"),
                          std::make_pair(VirtualMake::MindVision, "MV-SERIAL-02")}) {
            VirtualCameraConfig c;
            c.serial = make.second;
            c.name = make.second;
            c.manufacturer = "Hikrobot";
            VirtualCameraBus::instance().add(make.first, c);
        }
        // The one USB camera, at index 0. It carries no serial, so it is found with an empty
        // identity.
        FakeVideoBank::instance().add(0, 64, 48);
        FakeVideoBank::instance().install(1);
    }
    void TearDown() override
    {
        reset();
        for (int bit : {CAMERA_MAKE_HIK, CAMERA_MAKE_MIND, CAMERA_MAKE_ANALOG, CAMERA_MAKE_DO3THINK})
            RegisterCameraMake(bit, {});
        VirtualCameraBus::instance().clear();
        FakeVideoBank::instance().clear();
        InstallVideoCaptureFactory({});
        NetIfProvider::install(previousIf);
    }
    static void reset()
    {
        cameraList.clear();
        cameraTypeList.clear();
        // The map holds plain pointers that are owned here: clear() alone would leak the
        // prototypes, and without clear() the deleted pointers would stay in the map.
        qDeleteAll(cameraInterfaceMap);
        cameraInterfaceMap.clear();
        for (QString& entry : gSerialNB)
            entry.clear();
    }
    // One entry per found camera, in list order: the IID up to its first underscore, a colon, then
    // the identity, as in mindcamera:MV-SERIAL-01.
    static QStringList found()
    {
        QStringList out;
        for (const cameraInfo& info : cameraList)
            out << info.IID.section(QLatin1Char('_'), 0, 0) + QLatin1Char(':') + info.identityText();
        return out;
    }

    ScopedInstallDir dir;
    std::shared_ptr<NetIfProvider> previousIf;
};

TEST_F(DriverDiscoveryTest, MakesAreSearchedInTheirOrderAndRegistered)
{
    for (QString& entry : gSerialNB)
        entry = QStringLiteral("0"); // nothing bound
    CheckCameraID();
    EXPECT_EQ(found(), (QStringList{"hikcamera:HK-SERIAL-01", "mindcamera:MV-SERIAL-01", "mindcamera:MV-SERIAL-02",
                                    "analogcamera:", "do3thinkcamera:D3T-SERIAL-1"}));
    // The keys come back sorted by name, so this checks which prototypes are registered and not
    // the search order.
    EXPECT_EQ(cameraInterfaceMap.keys(), (QStringList{"analogcamera_IID", "do3thinkcamera_IID", "hikcamera_IID",
                                                      "mindcamera_IID"}));
    // One entry per make, in search order, although five cameras were found: the two MindVision
    // cameras share entry 1.
    ASSERT_EQ(cameraTypeList.size(), 4);
    EXPECT_EQ(cameraTypeList[1].IID, QStringLiteral("mindcamera_IID"));
    EXPECT_EQ(cameraTypeList[1].count, 2);
}

TEST_F(DriverDiscoveryTest, SavedSerialsBindCamerasListedInAnotherOrder)
{
    gSerialNB[0] = QStringLiteral("MV-SERIAL-02");
    gSerialNB[1] = QStringLiteral("D3T-SERIAL-1");
    gSerialNB[3] = QStringLiteral("HK-SERIAL-01");
    // gSerialNB[2] is empty: the USB camera's number.
    VirtualCameraBus::instance().reorder(VirtualMake::MindVision, {"MV-SERIAL-02"});
    CheckCameraID();
    // Numbers 0, 1 and 3 go to their saved serials. The USB camera takes the empty number 2, and
    // MV-SERIAL-01, which is saved nowhere, follows as number 4.
    EXPECT_EQ(found(), (QStringList{"mindcamera:MV-SERIAL-02", "do3thinkcamera:D3T-SERIAL-1", "analogcamera:",
                                    "hikcamera:HK-SERIAL-01", "mindcamera:MV-SERIAL-01"}));
    // Each record still opens its own device.
    std::unique_ptr<CameraInterface> camera(CreateCameraFromPrototype(cameraList[0]));
    ASSERT_TRUE(camera->CameraOpen());
    EXPECT_TRUE(VirtualCameraBus::instance().find(VirtualMake::MindVision, "MV-SERIAL-02")->isOpen());
    EXPECT_FALSE(VirtualCameraBus::instance().find(VirtualMake::MindVision, "MV-SERIAL-01")->isOpen());
}

} // namespace
