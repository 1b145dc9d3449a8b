/*
 * Checks the camera record's fixed-size text fields, the registry that makes working drivers from
 * prototypes, and the fallback to simulated cameras. A prototype is registered under its IID, and
 * a record with the same IID then yields a separate driver that carries a copy of that record. The
 * registries are globals shared by the tests, so the fixture empties them after each test that
 * uses it.
 */
#include "CameraCore/CameraRegistry.h"
#include "CameraCore/SimulateCamera.h"
#include "startup/Globals.h"
#include "tests/CameraCore/HandoverCamera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The map holds raw pointers to prototypes that the tests own through unique_ptr. Those are
// already freed when TearDown runs, so it clears the map without deleting or touching what it
// points to.
class Registry : public ::testing::Test {
protected:
    void TearDown() override
    {
        cameraList.clear();
        cameraTypeList.clear();
        cameraInterfaceMap.clear();
    }
};

TEST(CameraInfo, DefaultRecordAndTexts)
{
    cameraInfo info;
    EXPECT_EQ(info.index, -1);
    EXPECT_TRUE(info.IID.isEmpty());
    EXPECT_EQ(info.extra, 0);
    EXPECT_TRUE(info.identityText().isEmpty());
    EXPECT_TRUE(info.addressText().isEmpty());

    info.setIdentity(QStringLiteral("KE0123456789"));
    info.setAddress(QStringLiteral("192.168.1.64"));
    cameraInfo copy = info;
    EXPECT_EQ(copy.identityText(), QStringLiteral("KE0123456789"));
    EXPECT_EQ(copy.addressText(), QStringLiteral("192.168.1.64"));

    // Too long: cut to 95 bytes without splitting a character, still terminated.
    info.setIdentity(QString(60, QChar(0x00E9))); // 2 bytes each
    // 60 characters need 120 bytes. 47 of them take 94, and a 48th would end at byte 96, past the
    // limit of 95, so it is dropped whole.
    EXPECT_EQ(info.identityText(), QString(47, QChar(0x00E9)));
    EXPECT_EQ(info.identity[cameraInfo::kIdentitySize - 1], 0);

    // A field without a terminating zero is read to its end, never past it.
    std::memset(info.address, 'A', sizeof info.address);
    // The memset overwrites the terminator too, so the length can come only from the field's size,
    // 32 bytes.
    EXPECT_EQ(info.addressText(), QString(32, QChar('A')));
}

TEST_F(Registry, WorkingDriverComesFromItsRegisteredPrototype)
{
    auto* prototype = new HandoverCamera; // prototypes are never deleted; the test frees it
    std::unique_ptr<HandoverCamera> keep(prototype);
    EXPECT_EQ(RegisterCameraPrototype(prototype), QStringLiteral("handovertest_IID"));

    cameraInfo info;
    info.index = 3;
    info.IID = QStringLiteral("handovertest_IID");
    info.setIdentity(QStringLiteral("SN-A"));
    std::unique_ptr<CameraInterface> a(CreateCameraFromPrototype(info));
    info.setIdentity(QStringLiteral("SN-B"));
    // The same step done by hand through the map. The record is reused with a new serial, so the
    // SN-A check below also shows that the first driver kept its own copy.
    std::unique_ptr<CameraInterface> b(cameraInterfaceMap.value(info.IID)->CreateNewCamera(info));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), prototype);
    EXPECT_EQ(a->GetIID(), QStringLiteral("handovertest_IID"));
    EXPECT_EQ(a->getCameraInfo().index, 3);
    EXPECT_EQ(a->GetSN(), QStringLiteral("SN-A"));
    EXPECT_EQ(b->GetSN(), QStringLiteral("SN-B"));
    EXPECT_EQ(prototype->getCameraInfo().index, -1); // the prototype keeps its default record

    // Two working drivers have their own buffers: a frame of one is not the other's.
    ASSERT_TRUE(a->CameraOpen() && b->CameraOpen());
    std::vector<uchar> frame(64 * 48, 7), got(64 * 48, 0);
    static_cast<HandoverCamera*>(a.get())->frames.publish(frame.data());
    // The driver without a frame is asked first: shared buffers would hand it the frame published
    // on the other one.
    EXPECT_FALSE(b->GetImage(got.data(), int(got.size())));
    EXPECT_TRUE(a->GetImage(got.data(), int(got.size())));
    EXPECT_EQ(got, frame);
}

TEST_F(Registry, UnknownKeyGivesNoDriverAndSecondPrototypeReplaces)
{
    cameraInfo info;
    info.IID = QStringLiteral("nosuchcamera_IID");
    EXPECT_EQ(CreateCameraFromPrototype(info), nullptr);
    EXPECT_EQ(RegisterCameraPrototype(nullptr), QString());

    std::unique_ptr<HandoverCamera> first(new HandoverCamera), second(new HandoverCamera);
    RegisterCameraPrototype(first.get());
    RegisterCameraPrototype(second.get());
    EXPECT_EQ(cameraInterfaceMap.size(), 1);
    // Both prototypes have the same key, so the map keeps one entry, the later. The replaced one
    // is not deleted by the registry; the unique_ptr here still owns it.
    EXPECT_EQ(cameraInterfaceMap.value(QStringLiteral("handovertest_IID")), second.get());
}

TEST_F(Registry, SimulatedFallbackFillsTheRegistries)
{
    const int saved = gisUseSimulateCamera;
    // A leftover record with index -1. The two records numbered 0 and 1 afterwards show that the
    // fallback does not simply append to the list.
    cameraList.append(cameraInfo());
    SimulateCamera* prototype = UseSimulateCamera();
    std::unique_ptr<SimulateCamera> keep(prototype);
    ASSERT_EQ(cameraList.size(), 2);
    EXPECT_EQ(cameraList[0].index, 0);
    EXPECT_EQ(cameraList[1].index, 1);
    EXPECT_EQ(cameraList[1].IID, QStringLiteral("simulatecamera_IID"));
    EXPECT_EQ(cameraInterfaceMap.value(QStringLiteral("simulatecamera_IID")), prototype);
    ASSERT_EQ(cameraTypeList.size(), 1);
    EXPECT_EQ(cameraTypeList[0].IID, QStringLiteral("simulatecamera_IID"));
    EXPECT_EQ(cameraTypeList[0].count, 2);
    EXPECT_EQ(gisUseSimulateCamera, 1);

    // Every record makes an opened camera view driver through the interface.
    for (const cameraInfo& info : cameraList) {
        std::unique_ptr<CameraInterface> camera(CreateCameraFromPrototype(info));
        ASSERT_TRUE(camera);
        EXPECT_TRUE(camera->CameraOpen());
        EXPECT_EQ(camera->GetCameraType(), CAMERA_TYPE_SIMULATE);
        EXPECT_EQ(camera->getCameraInfo().index, info.index);
    }
    gisUseSimulateCamera = saved;
    // The frame script is static state of the class, so it is reset for the tests that follow.
    SimulateCamera::setFrameScript(nullptr);
}

TEST(CameraInterface, RegionStorePointerTravelsInAVariant)
{
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<CammerSingleton*>()), "CammerSingleton*");
    // A made-up address that is never dereferenced; only the pointer's value has to survive the
    // variant.
    auto* store = reinterpret_cast<CammerSingleton*>(0x1000);
    const QVariant v = QVariant::fromValue(store);
    EXPECT_EQ(v.value<CammerSingleton*>(), store);
}

} // namespace
