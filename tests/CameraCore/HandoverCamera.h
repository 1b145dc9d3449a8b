/*
 * Passes the opening, image and frame rate calls of a CameraInterface on to one public
 * FrameHandover, while the device controls are empty or return fixed answers. CameraOpen sizes the
 * buffer from width, height and colour, so these have to be set first. The test then publishes
 * into frames directly, and GetImage and CheckFPS read from that same object.
 */
#pragma once
// A driver of its own make for the tests: it delivers frames through the
// frame hand-over like every real driver, from a producer the test runs.

#include "CameraCore/CameraInterface.h"
#include "CameraCore/FrameHandover.h"

class HandoverCamera : public CameraInterface {
public:
    static constexpr const char* kIID = "handovertest_IID";

    // One byte per pixel in grey, four in colour: 64 x 48 gives 3072 bytes, 320 x 200 in colour
    // gives 256000. A later SetColor does not resize the buffer until the next open.
    bool CameraOpen() override { return frames.allocate(width * height * (colour ? 4 : 1)); }
    void CameraClose() override {}
    bool CameraStart() override { return true; }
    void CameraStop() override {}
    void CameraLost() override {}
    bool CameraRestart() override { return false; }
    QJsonObject setOnceExposeTime(bool) override { return {}; }
    void SetExposeTime(int) override {}
    void SetAdjustPlus(int) override {}
    void SetSharp(int) override {}
    void SetContrast(int) override {}
    void SetGamma(int) override {}
    void SetWB(bool) override {}
    void SetWDR(bool) override {}
    void SetOnceWB() override {}
    void SetAutoExposeTime(bool) override {}
    void SetColor(bool c) override { colour = c; }
    void SetWidget(CammerWidget*) override {}
    void CameraSetSpeed(int) override {}
    void SetParams(QVariant, INTERFACE_SET_PARAMS) override {}
    void GetParams(QVariant, QVariant&, INTERFACE_GET_PARAMS) override {}
    bool CheckFPS(int& fps) override { return frames.checkFps(fps); }
    void CameraChangeTrig(bool) override {}
    void SoftWareTrig() override {}
    void GetImageResolution(int& w, int& h) override { w = width; h = height; }
    QString GetIID() override { return QString::fromLatin1(kIID); }
    QString GetSN() override { return camInfo.identityText(); }
    bool GetImage(uchar* dst, int capacity) override { return frames.take(dst, capacity); }
    void RestoreDefaultSettings(WizardPara*, int) override {}
    QList<cameraInfo> FindCameras() override { return {}; }
    int FindCamerasCount(bool) override { return 0; }
    // The copy takes over the identity and the picture size but not colour, which starts false
    // again. The caller owns the returned object.
    CameraInterface* CreateNewCamera(cameraInfo info) override
    {
        auto* camera = new HandoverCamera;
        camera->camInfo = info;
        camera->width = width;
        camera->height = height;
        return camera;
    }
    CAMERA_TYPE GetCameraType() override { return CAMERA_TYPE_NORMAL; }
    bool IsCameraConnect() override { return true; }

    FrameHandover frames;
    int width = 64;
    int height = 48;
    bool colour = false;
};
