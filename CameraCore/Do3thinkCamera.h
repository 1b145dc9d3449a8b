#pragma once
// The driver of Do3think cameras (the Do3think SDK, dvp* calls). A grab
// thread pulls the frames; the SDK's event callback reports a lost camera,
// which a restart opens again by the name in its camera record.

#include "CameraCore/CameraGrabThread.h"
#include "CameraCore/GrabbingCamera.h"
#include "platform/camsdk/Do3thinkSdk.h"

#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

// The camera records of the last search, at the indices its records carry.
extern QVector<dvpCameraInfo> d3tCameraList;

class Do3thinkCameraThread : public CameraGrabThread {
public:
    using CameraGrabThread::CameraGrabThread;
};

class Do3thinkCamera : public GrabbingCamera {
    Q_OBJECT
public:
    static constexpr const char* kIID = "do3thinkcamera_IID";
    static constexpr int kMaxCameras = 16;

    Do3thinkCamera();
    ~Do3thinkCamera() override;

    bool CameraOpen() override;
    void CameraClose() override;
    bool CameraStart() override;
    void CameraStop() override;
    bool CameraRestart() override;
    void SetExposeTime(int ms) override;
    void SetAdjustPlus(int gain) override;
    void SetSharp(int value) override;
    void SetContrast(int value) override;
    void SetGamma(int value) override;
    void SetWDR(bool on) override;
    void SetOnceWB() override {}
    void CameraSetSpeed(int) override {}
    void CameraChangeTrig(bool hardwareTrigger) override;
    QString GetIID() override { return QString::fromLatin1(kIID); }
    void RestoreDefaultSettings(WizardPara*, int) override {}
    QList<cameraInfo> FindCameras() override;
    int FindCamerasCount(bool) override;
    CameraInterface* CreateNewCamera(cameraInfo info) override;

private:
    static int dvpEventCallback(dvpHandle handle, int event, void* context, int parameter, void* variant);
    // The two clean-up commands run before every new camera object.
    static void removeSdkLeftovers();
    void grabPass();
    void initImage();

    // The layout the SDK delivers, set at open before frames flow.
    LibraryPixels libraryPixels = LibraryPixels::Grey;
    std::atomic<dvpHandle> handle{0}; // read by the grab thread
    dvpCameraInfo record{};
    std::unique_ptr<Do3thinkCameraThread> grabThread;
};
