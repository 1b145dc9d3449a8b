#pragma once
// What the camera view tests share: a main-window stand-in, a camera driver
// whose frames, frame rate and connection a test scripts (derived from the
// simulated camera), and a fixture with the globals, the parameter record,
// the text table and PARAM.db set up as the main window leaves them.

#include "CameraCore/SimulateCamera.h"
#include "inspection/CammerWidget.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "tests/NetCore/QtPrinters.h"
#include "tests/support/ScopedInstallDir.h"

#include <QImage>
#include <QJsonObject>
#include <QVariant>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

class ViewTestWindow : public ViZiDorivoBase {
public:
    void LostCamera() override { ++lostReports; }
    void InsertRecord(const QString& remark) override { records.append(remark); }
    int lostReports = 0;
    QStringList records;
};

// What a test scripts for every ScriptedCamera (one camera at a time).
struct CameraScript {
    int width = 1920;
    int height = 1080;
    int devices = 1;
    QStringList identities;        // identity of device i (default empty)
    bool opens = true;
    std::vector<uchar> frame;      // next frame (frame length bytes)
    bool framePending = false;
    bool fpsOk = true;
    int fps = 25;
    bool connected = true;
    bool restartResult = false;
    int checks = 0;
    int connectAsked = 0;
    int restarts = 0;
    int losses = 0;
    int onceWB = 0;
    int starts = 0;
    int lastGamma = -1;
    int lastExposure = -1;
    QVariant regions;              // what SetParams was given
    QJsonObject temperatureAsked;  // the last temperature request
    int degrees = 0;               // temperature answered; < 0: no answer

    void deliver(const std::vector<uchar>& f)
    {
        frame = f;
        framePending = true;
    }
};

class ScriptedCamera : public SimulateCamera {
public:
    static constexpr const char* kKey = "scriptedcamera_IID";
    static CameraScript& script();

    bool CameraOpen() override;
    bool CameraStart() override
    {
        ++script().starts;
        return true;
    }
    void GetImageResolution(int& w, int& h) override
    {
        w = script().width;
        h = script().height;
    }
    bool GetImage(uchar* dst, int capacity) override;
    bool CheckFPS(int& fps) override;
    bool IsCameraConnect() override
    {
        ++script().connectAsked;
        return script().connected;
    }
    bool CameraRestart() override
    {
        ++script().restarts;
        return script().restartResult;
    }
    void CameraLost() override { ++script().losses; }
    void SetOnceWB() override { ++script().onceWB; }
    void SetGamma(int v) override { script().lastGamma = v; }
    void SetExposeTime(int v) override { script().lastExposure = v; }
    void SetColor(bool c) override { colourFlag = c; }
    QString GetIID() override { return QString::fromLatin1(kKey); }
    QList<cameraInfo> FindCameras() override;
    CameraInterface* CreateNewCamera(cameraInfo info) override;
    CAMERA_TYPE GetCameraType() override { return CAMERA_TYPE_NORMAL; }
    void SetParams(QVariant value, INTERFACE_SET_PARAMS) override { script().regions = value; }
    void GetParams(QVariant in, QVariant& out, INTERFACE_GET_PARAMS) override;

private:
    bool colourFlag = false;
    int length = 0;
};

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A view of camera 0 on the simulated or the scripted camera (registered
    // here), stored in the window's cameraViews.
    CammerWidget* makeView(const QString& key, int cameraNo = 0);
    CammerWidget* makeScriptedView(int width, int height, int cameraNo = 0);
    void destroyViews();

    // The view painted at its size (geometry set and resize delivered first).
    QImage render(CammerWidget& view, QSize size = QSize(1920, 1080));

    ScopedInstallDir dir;
    std::unique_ptr<ViewTestWindow> window;
    WizardPara params;
    WizardPara paramsBak;
    QMutex saveFailMutex;
};

// A rectangle region of detection d in screen coordinates, image geometry
// and mask made with the view's screen scale.
int AddRectRegion(CammerWidget& view, CammerSingleton& store, int d, const QRect& screen, int function);
// A ring (inner radius `inner`) whose outer bounding square is `screen`.
int AddRingRegion(CammerWidget& view, CammerSingleton& store, int d, const QRect& screen, int inner, int function);
// A polygon through the screen vertices.
int AddPolygonRegion(CammerWidget& view, CammerSingleton& store, int d, QVector<QPoint> screen, int function);

bool IsColour(QRgb p, QRgb expected, int tolerance = 40);
// Number of pixels of area whose colour is near expected.
int CountColour(const QImage& image, const QRect& area, QRgb expected, int tolerance = 40);
