#pragma once
// The camera driver of the network smart camera, over the camera's device
// functions (ZuvoCameraSdk.h) with one handle per working driver. Pictures
// come in the frame callback on the camera's picture thread: NV21 pictures
// are delivered as red, green, blue, 255 per pixel, grey pictures as one
// byte per pixel. A picture of another size than the camera reported at
// open is dropped.

#include "CameraCore/CameraInterface.h"
#include "CameraCore/FrameHandover.h"

#include <opencv2/core/mat.hpp>

#include <atomic>

class MyZuvoCamera : public CameraInterface {
    Q_OBJECT
public:
    static constexpr const char* kIID = "zuvoCamera_IID";

    MyZuvoCamera();
    ~MyZuvoCamera() override;

    bool CameraOpen() override;
    void CameraClose() override;
    bool CameraStart() override;
    void CameraStop() override;
    void CameraLost() override;
    bool CameraRestart() override;
    QJsonObject setOnceExposeTime(bool on) override;
    void SetExposeTime(int value) override;
    void SetAdjustPlus(int value) override;
    void SetSharp(int value) override;
    void SetContrast(int value) override;
    void SetGamma(int value) override;
    void SetWB(bool) override {}
    void SetWDR(bool on) override;
    void SetOnceWB() override {}
    void SetAutoExposeTime(bool) override {}
    void SetColor(bool colour) override { colourFlag = colour; }
    void SetWidget(CammerWidget*) override {}
    void CameraSetSpeed(int) override {}
    void SetParams(QVariant, INTERFACE_SET_PARAMS) override {}
    void GetParams(QVariant, QVariant&, INTERFACE_GET_PARAMS) override {}
    bool CheckFPS(int& fps) override;
    void CameraChangeTrig(bool) override {}
    void SoftWareTrig() override {}
    void GetImageResolution(int& w, int& h) override;
    QString GetIID() override { return QString::fromLatin1(kIID); }
    QString GetSN() override { return serialText; }
    bool GetImage(uchar* dst, int capacity) override;
    void RestoreDefaultSettings(WizardPara* para, int camera) override;
    QList<cameraInfo> FindCameras() override;
    int FindCamerasCount(bool refresh) override;
    CameraInterface* CreateNewCamera(cameraInfo info) override;
    CAMERA_TYPE GetCameraType() override { return CAMERA_TYPE_NORMAL; }
    bool IsCameraConnect() override;

    static void ZuvoCallback(cv::Mat picture, void* driver);
    static void ZuvoConnectStateCallback(unsigned int state, unsigned int detail, void* driver);

    int frameLength() const { return frames.length(); }
    int listPosition() const { return listPos; }
    int apiHandle() const { return handle; }
    bool connected() const { return connectedFlag; }

private:
    void takePicture(const cv::Mat& picture);

    FrameHandover frames;
    std::atomic<int> width{1920};
    std::atomic<int> height{1080};
    std::atomic<bool> colourFlag{false};
    std::atomic<bool> openedColour{false};
    std::atomic<bool> connectedFlag{true};
    std::atomic<bool> sizeWarned{false};
    int listPos = 0;
    QString serialText;
    int handle = -1;
};

// Makes discovery search network smart cameras with this driver.
void RegisterZuvoCameraMake();
