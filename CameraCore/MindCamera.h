#pragma once
// The driver of MindVision cameras (the MindVision SDK, Camera* calls). A
// grab thread pulls the frames; the SDK reports a lost or returned camera
// through the connection callback. Before it lists the cameras, the search
// moves GigE cameras into the subnet of the interface they answer on.

#include "CameraCore/CameraGrabThread.h"
#include "CameraCore/GrabbingCamera.h"
#include "platform/camsdk/MindVisionSdk.h"

#include <atomic>
#include <memory>
#include <vector>

// The device records of the last enumeration.
extern tSdkCameraDevInfo gCList[12];

class MindCameraThread : public CameraGrabThread {
public:
    using CameraGrabThread::CameraGrabThread;
};

class MindCamera : public GrabbingCamera {
    Q_OBJECT
public:
    static constexpr const char* kIID = "mindcamera_IID";

    MindCamera();
    ~MindCamera() override;

    bool CameraOpen() override;
    void CameraClose() override;
    bool CameraStart() override;
    void CameraStop() override;
    bool CameraRestart() override;
    QJsonObject setOnceExposeTime(bool on) override;
    void SetExposeTime(int ms) override;
    void SetAdjustPlus(int gain) override;
    void SetSharp(int value) override;
    void SetContrast(int value) override;
    void SetGamma(int value) override;
    void SetWDR(bool on) override;
    void SetOnceWB() override;
    void CameraSetSpeed(int step) override;
    void CameraChangeTrig(bool hardwareTrigger) override;
    QString GetIID() override { return QString::fromLatin1(kIID); }
    void RestoreDefaultSettings(WizardPara* para, int camera) override;
    QList<cameraInfo> FindCameras() override;
    int FindCamerasCount(bool) override;
    CameraInterface* CreateNewCamera(cameraInfo info) override;

private:
    static void MindConnectStateCallBack(CameraHandle handle, UINT message, UINT parameter, void* context);
    void grabPass();
    void applyFullResolution();
    // The library's output format for the sensor and the colour flag.
    UINT outputFormat() const;
    void applyOutputFormat();
    void initImage();

    BYTE* sdkFrame = nullptr;
    std::vector<uchar> processedBuffer;
    std::atomic<CameraHandle> handle{0}; // read by the grab thread
    tSdkFrameHead frameHead{};
    tSdkCameraCapbility capability{};
    tSdkCameraDevInfo device{};
    bool colourSensor = false;
    std::unique_ptr<MindCameraThread> grabThread;
};
