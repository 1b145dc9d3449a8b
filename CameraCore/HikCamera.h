#pragma once
// The driver of Hikvision industrial cameras (the MVS SDK, MV_CC_* calls).
// No thread of its own: the SDK hands every frame to the image callback and
// reports a disconnection to the exception callback. Settings are written as
// camera features by name.

#include "CameraCore/GrabbingCamera.h"
#include "platform/camsdk/HikMvsSdk.h"

#include <vector>

// The accepted devices of the last search (makers "Hik" or "GEV").
extern MV_CC_DEVICE_INFO_LIST m_stDevList;

class HikCamera : public GrabbingCamera {
    Q_OBJECT
public:
    static constexpr const char* kIID = "hikcamera_IID";

    HikCamera();
    ~HikCamera() override;

    bool CameraOpen() override;
    void CameraClose() override;
    bool CameraStart() override;
    void CameraStop() override;
    bool CameraRestart() override;
    void SetExposeTime(int ms) override;
    void SetAdjustPlus(int gain) override;
    void SetSharp(int value) override;
    void SetContrast(int) override {}
    void SetGamma(int value) override;
    void SetWDR(bool) override {}
    void SetOnceWB() override {}
    void CameraSetSpeed(int step) override;
    void CameraChangeTrig(bool hardwareTrigger) override;
    QString GetIID() override { return QString::fromLatin1(kIID); }
    void RestoreDefaultSettings(WizardPara* para, int camera) override;
    QList<cameraInfo> FindCameras() override;
    int FindCamerasCount(bool) override { return 12; }
    CameraInterface* CreateNewCamera(cameraInfo info) override;

    bool colourSensorFlag() const { return colourSensor; }

private:
    static void ImageCallBack(unsigned char* data, MV_FRAME_OUT_INFO_EX* info, void* context);
    static void ExceptionImageCallBack(unsigned int messageType, void* context);
    static bool fromAcceptedMaker(const MV_CC_DEVICE_INFO* device);
    static QByteArray serialOf(const MV_CC_DEVICE_INFO* device);
    void getDeviceInfoBySn();
    bool openHandle(MV_CC_DEVICE_INFO* device);
    void onFrame(unsigned char* data, const MV_FRAME_OUT_INFO_EX& info);
    void initImage();

    std::vector<uchar> conversionBuffer;
    bool colourSensor = false;
    MV_CC_DEVICE_INFO* deviceInfo = nullptr;
    int bayerFormat = -1;
    MV_CC_PIXEL_CONVERT_PARAM convertParam{};
    void* handle = nullptr;
};
