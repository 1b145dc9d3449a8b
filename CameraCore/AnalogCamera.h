#pragma once
// The driver of USB video cameras, through OpenCV's video capture on the
// video devices 0..31. A grab thread reads the frames, brings them into the
// frame layout and also writes each one to "000.bmp". The webcam of face
// recognition is never opened; the USB drivers of the process share a bit
// mask of the device indices in use.

#include "CameraCore/CameraGrabThread.h"
#include "CameraCore/GrabbingCamera.h"
#include "CameraCore/VideoCaptureSeam.h"

#include <opencv2/core.hpp>

#include <memory>

// Bit n set: device index n is open in some USB driver (GUI thread only).
extern int gisCountUse;
// CheckFPS calls in a row without a frame, over all USB drivers.
extern int zeroFPSCOunt;

// The smallest index i, start <= i <= 31, whose bit is clear in gisCountUse;
// -1 when there is none.
int checkCount(int start);

class AnalogCameraThread : public CameraGrabThread {
public:
    using CameraGrabThread::CameraGrabThread;
};

class AnalogCamera : public GrabbingCamera {
    Q_OBJECT
public:
    static constexpr const char* kIID = "analogcamera_IID";
    static constexpr int kMaxDevices = 32;

    AnalogCamera();
    ~AnalogCamera() override;

    // Whether a grab thread runs (it reads the capture after its start delay).
    bool grabbing() const { return grabThread && grabThread->isRunning(); }

    bool CameraOpen() override;
    void CameraClose() override;
    bool CameraStart() override;
    void CameraStop() override;
    bool CameraRestart() override;
    void SetExposeTime(int value) override;
    void SetAdjustPlus(int value) override;
    void SetSharp(int value) override;
    void SetContrast(int value) override;
    void SetGamma(int value) override;
    void SetWDR(bool) override {}
    void SetOnceWB() override {}
    void CameraSetSpeed(int) override {}
    void CameraChangeTrig(bool) override {}
    bool CheckFPS(int& fps) override;
    QString GetIID() override { return QString::fromLatin1(kIID); }
    void RestoreDefaultSettings(WizardPara*, int) override {}
    QList<cameraInfo> FindCameras() override;
    int FindCamerasCount(bool) override { return 3; }
    CameraInterface* CreateNewCamera(cameraInfo info) override;

    int deviceIndex() const { return device; }

private:
    void grabPass();
    bool openDevice(int index, int api);

    std::unique_ptr<VideoCaptureDevice> capture;
    int greyLength = 0;
    int cameraNo = 0;
    std::unique_ptr<AnalogCameraThread> grabThread;
    int device = -1;
    cv::Mat grabbed;   // grab thread only
    cv::Mat converted; // grab thread only
    bool sizeWarned = false;
};
