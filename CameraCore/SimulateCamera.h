#pragma once
// The camera driver without a device. The main window falls back to it when
// no camera could be opened, so that the views and the inspection cycle run
// without a camera. It hands out a fixed 1920 x 1080 picture: black after
// opening, a stored template picture after SoftWareTrig, or, when a frame
// script is set, the script's frames (see SimulateFrameScript). Like a camera
// in free run it delivers a new frame once a frame period has passed on the
// program's monotonic clock (10 per second, or the script's rate), and at
// once when the script shows another frame or after a software trigger; a
// camera the script freezes delivers none and keeps its last frame. GetImage
// copies a frame only when it is new; otherwise it returns false and leaves
// the caller's buffer alone.

#include "CameraCore/CameraInterface.h"
#include "CameraCore/FrameFit.h"
#include "CameraCore/SimulateFrameScript.h"

#include <memory>
#include <vector>

class SimulateCamera : public CameraInterface {
    Q_OBJECT
public:
    static constexpr const char* kIID = "simulatecamera_IID";

    SimulateCamera();
    ~SimulateCamera() override;

    bool CameraOpen() override;
    void CameraClose() override {}
    bool CameraStart() override { return true; }
    void CameraStop() override {}
    void CameraLost() override {}
    bool CameraRestart() override { return connected(); }
    QJsonObject setOnceExposeTime(bool) override { return QJsonObject(); }
    void SetExposeTime(int) override {}
    void SetAdjustPlus(int) override {}
    void SetSharp(int) override {}
    void SetContrast(int) override {}
    void SetGamma(int) override {}
    void SetWB(bool) override {}
    void SetWDR(bool) override {}
    void SetOnceWB() override {}
    void SetAutoExposeTime(bool) override {}
    void SetColor(bool colour) override;
    void SetWidget(CammerWidget*) override {}
    void CameraSetSpeed(int) override {}
    void SetParams(QVariant, INTERFACE_SET_PARAMS) override {}
    void GetParams(QVariant, QVariant&, INTERFACE_GET_PARAMS) override {}
    bool CheckFPS(int&) override { return connected(); }
    void CameraChangeTrig(bool) override {}
    void SoftWareTrig() override;
    void GetImageResolution(int& width, int& height) override;
    QString GetIID() override { return QString::fromLatin1(kIID); }
    QString GetSN() override { return serialText; }
    bool GetImage(uchar* dst, int capacity) override;
    void RestoreDefaultSettings(WizardPara*, int) override {}
    QList<cameraInfo> FindCameras() override;
    int FindCamerasCount(bool) override { return 2; }
    CameraInterface* CreateNewCamera(cameraInfo info) override;
    CAMERA_TYPE GetCameraType() override { return CAMERA_TYPE_SIMULATE; }
    bool IsCameraConnect() override { return connected(); }

    // The frame script of all simulated cameras (null: none). Taken by each
    // camera when it opens.
    static void setFrameScript(std::shared_ptr<SimulateFrameScript> script);
    static std::shared_ptr<SimulateFrameScript> frameScript();

    int cameraNumber() const { return cameraNo; }
    int frameLength() const { return frameBytes; }

private:
    bool connected() const { return !(script && script->unplugged(cameraNo)); }
    void prepareScript();
    std::vector<uchar> renderScriptFrame(const SimulateFrameScript::Frame& frame) const;
    bool copyPicture(const QImage& image, std::vector<uchar>& into) const;

    std::vector<uchar> frameBuffer;
    FrameFit fit;
    int width = 1920;
    int height = 1080;
    int pixelCount = 0;
    int frameBytes = 0;
    bool colour = false;
    int cameraNo = 0;
    QString serialText;
    int pictureCounter = 0;

    std::shared_ptr<SimulateFrameScript> script;
    std::vector<std::vector<uchar>> scriptFrames;
    int shownStep = -1;
    qint64 lastFrameMs = -1; // when the newest frame was delivered
    bool triggered = false;  // a software trigger's frame not taken yet
};

// The main window's fallback when no camera opened: a simulated prototype,
// its two records as the whole cameraList, its cameraInterfaceMap entry, a
// cameraTypeList entry {"simulatecamera_IID", 2} and gisUseSimulateCamera = 1.
// Also reads "simulatecamera.json" of the working directory as frame script
// when no script is set. Returns the prototype.
SimulateCamera* UseSimulateCamera();
