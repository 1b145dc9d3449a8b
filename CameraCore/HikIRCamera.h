#pragma once
// The driver of the thermal network camera. It logs in through the camera's
// network SDK, reads the channel and the picture size, sets up the camera's
// thermometry, and receives the live stream: the SDK hands the stream to
// RealDataCallBack, which feeds the player; the player hands each decoded
// YV12 picture to DisplayCBFunEx, which copies it into the raw picture
// buffer; the conversion thread HKHotCameraThread turns each new raw picture
// into a frame (grey or 32-bit colour) for GetImage.
//
// Besides pictures it turns the view's temperature regions into measuring
// rules on the camera (SetParams with SET_PARAMS_ROI) and reads a region's
// temperature in whole degrees (GetParams with GET_PARAMS_TEMPERATURE); see
// HikIRThermometry.cpp.
//
// Discovery registers no prototype of this driver; a caller that wants it
// creates one and registers it under "hikircamera_IID".

#include "CameraCore/CameraInterface.h"
#include "CameraCore/FrameHandover.h"
#include "platform/thermal/ThermalNetSdk.h"
#include "platform/thermal/ThermalPlayer.h"

#include <QMap>
#include <QMutex>
#include <QPair>
#include <QThread>
#include <QtGui/qwindowdefs.h>

#include <atomic>
#include <memory>
#include <vector>

class HikIRCamera;

// The conversion loop of one thermal camera.
class HKHotCameraThread : public QThread {
public:
    explicit HKHotCameraThread(HikIRCamera* camera);
    std::atomic<bool> running{false};

protected:
    void run() override;

private:
    HikIRCamera* camera;
};

class HikIRCamera : public CameraInterface {
    Q_OBJECT
public:
    static constexpr const char* kIID = "hikircamera_IID";
    static constexpr int kStreamBufferSize = 46086480;
    static constexpr int kConversionIntervalMs = 30;
    static constexpr int kFirstConversionDelayMs = 300;

    HikIRCamera();
    ~HikIRCamera() override;

    bool CameraOpen() override;
    void CameraClose() override;
    bool CameraStart() override;
    void CameraStop() override;
    void CameraLost() override {}
    bool CameraRestart() override;
    QJsonObject setOnceExposeTime(bool on) override;
    void SetExposeTime(int) override {}
    void SetAdjustPlus(int) override {}
    void SetSharp(int value) override;
    void SetContrast(int value) override;
    void SetGamma(int) override {}
    void SetWB(bool) override {}
    void SetWDR(bool) override {}
    void SetOnceWB() override {}
    void SetAutoExposeTime(bool) override {}
    void SetColor(bool colour) override;
    void SetWidget(CammerWidget* view) override;
    void CameraSetSpeed(int) override {}
    void SetParams(QVariant value, INTERFACE_SET_PARAMS which) override;
    void GetParams(QVariant in, QVariant& out, INTERFACE_GET_PARAMS which) override;
    bool CheckFPS(int& fps) override;
    void CameraChangeTrig(bool) override {}
    void SoftWareTrig() override {}
    void GetImageResolution(int& w, int& h) override;
    QString GetIID() override { return QString::fromLatin1(kIID); }
    QString GetSN() override { return serialText; }
    bool GetImage(uchar* dst, int capacity) override;
    void RestoreDefaultSettings(WizardPara*, int) override {}
    QList<cameraInfo> FindCameras() override;
    int FindCamerasCount(bool) override { return 3; }
    CameraInterface* CreateNewCamera(cameraInfo info) override;
    CAMERA_TYPE GetCameraType() override { return CAMERA_TYPE_THERMAL; }
    bool IsCameraConnect() override;

    // Measuring rules and temperatures.
    void SetROI(CammerSingleton* store);
    int GetTemperature(int rule);
    void initConfig();

    // Callbacks registered with the SDK and the player.
    static void RealDataCallBack(int previewHandle, unsigned dataType, unsigned char* data, unsigned size,
                                 void* user);
    static void DisplayCBFunEx(DISPLAY_INFO* info);

    int channelNo() const { return channel; }
    int frameLength() const { return frameBytes; }
    quint32 frameCounter() const { return handover.frameCounter(); }
    // Passes of the conversion loop so far, each ended (a pass converts the
    // picture decoded since the one before, if any).
    quint32 conversionPasses() const { return passes; }
    // Decoded pictures dropped for another size than the opened one.
    int picturesDropped() const;
    // Number of opened drivers and enumerations holding the SDK.
    static int sdkUsers();
    // Login at address with the settings' port and credentials (nothing is
    // tried without settings or outside the network policy); the user id or
    // a negative value.
    static int login(const QString& address, DvrDeviceInfo& device);

private:
    friend class HKHotCameraThread;

    // One pass of the conversion loop: converts a picture decoded since the
    // last pass into the shared frame buffer.
    void convertNewPicture();
    // Copies a decoded picture into the raw picture buffer when it has the
    // opened size.
    void takePicture(const DISPLAY_INFO& info);
    void stopStream();
    void setImageParameter(int byteIndex, int value);
    void stopThread();

    int width = 1920;
    int height = 1080;
    int pixelCount = 1920 * 1080;
    int frameBytes = 1920 * 1080;
    bool colour = false;
    std::vector<uchar> rawPicture;  // pixel count * 4 bytes: the newest decoded YV12 picture
    FrameHandover handover;         // shared frame buffer, new-frame flag, counter
    bool rawFrame = false;          // a picture was decoded (cleared by IsCameraConnect)
    bool pictureFresh = false;      // a picture arrived since the last conversion
    int droppedPictures = 0;
    std::atomic<quint32> passes{0};
    int previewHandle = -1;
    std::atomic<int> playerPort{-1};
    int cameraIndex = 0;
    QString serialText;
    int userId = -2;
    int channel = 1;
    std::vector<char> statusBuffer;
    int retryCount = 0;
    DvrPreviewInfo previewInfo{};
    DvrStdConfig request{};
    unsigned char temperatureRecord[kDvrTemperatureSize] = {};
    HKHotCameraThread* thread = nullptr;
    CammerWidget* view = nullptr;
    WId viewWindow = 0;
    bool holdsSdk = false;
    std::unique_ptr<QMutex> frameMutex; // guards rawPicture, rawFrame, pictureFresh
};

// Process-wide state of the thermal driver.
extern QMap<long, HikIRCamera*> HikIRCameraList;     // player port -> driver
extern QMap<int, QPair<int, int>> gResolutionMap;    // resolution code -> width, height
extern char cIP[16][16];                              // local addresses of the last enumeration
extern unsigned int pValidNum;
extern int pEnableBind;

void initHikHotResolutionMap();
bool GetDVRUserID(int localIndex, cameraInfo& info);
bool HotHikCameraEnumDevice(QList<cameraInfo>& list, int& count);
