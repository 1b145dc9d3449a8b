#pragma once
// The camera driver interface. Every camera make has one driver class derived
// from CameraInterface; the camera views reach drivers only through it.
//
// Two kinds of driver object exist: the prototype (one per make, registered in
// cameraInterfaceMap under its driver key, used to enumerate and to create
// working drivers) and the working driver (one per camera view, made by the
// prototype's CreateNewCamera, the only object that opens a device and
// delivers frames).

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

typedef unsigned char BYTE;

class CammerSingleton;
class CammerWidget;
class WizardPara;

// One discovered camera; a value type copied freely.
struct cameraInfo {
    static constexpr int kIdentitySize = 96;
    static constexpr int kAddressSize = 32;

    int index = -1;                       // position in its make's own enumeration
    QString IID;                          // driver key of the make that found it
    char identity[kIdentitySize] = {};    // serial-number text, zero-terminated
    int extra = 0;                        // copied along, set by no discovery
    char address[kAddressSize] = {};      // device address text, zero-terminated

    // The identity read as UTF-8 up to its zero (or the whole field).
    QString identityText() const;
    QString addressText() const;
    // Store a text, cut to the field (whole characters) and zero-terminated.
    void setIdentity(const QString& text);
    void setAddress(const QString& text);
};

// One camera make that discovery found, with its number of cameras.
struct cameraTypeInfo {
    QString IID;
    int count = 0;
};

enum CAMERA_TYPE : int {
    CAMERA_TYPE_SIMULATE = 0,
    CAMERA_TYPE_NORMAL = 1,
    CAMERA_TYPE_THERMAL = 2,
};

// Selector of SetParams: the QVariant holds a CammerSingleton* (the view's
// working region store).
enum INTERFACE_SET_PARAMS : int {
    SET_PARAMS_ROI = 0,
};

// Selector of GetParams: in holds {"detect": int, "funcNO": int}; out
// receives that region's temperature as an int.
enum INTERFACE_GET_PARAMS : int {
    GET_PARAMS_TEMPERATURE = 0,
};

class CameraInterface : public QObject {
    Q_OBJECT
public:
    CameraInterface();
    ~CameraInterface() override;

    virtual bool CameraOpen() = 0;
    virtual void CameraClose() = 0;
    virtual bool CameraStart() = 0;
    virtual void CameraStop() = 0;
    virtual void CameraLost() = 0;
    virtual bool CameraRestart() = 0;
    virtual QJsonObject setOnceExposeTime(bool on) = 0;
    virtual void SetExposeTime(int value) = 0;
    virtual void SetAdjustPlus(int value) = 0;
    virtual void SetSharp(int value) = 0;
    virtual void SetContrast(int value) = 0;
    virtual void SetGamma(int value) = 0;
    virtual void SetWB(bool on) = 0;
    virtual void SetWDR(bool on) = 0;
    virtual void SetOnceWB() = 0;
    virtual void SetAutoExposeTime(bool on) = 0;
    virtual void SetColor(bool colour) = 0;
    virtual void SetWidget(CammerWidget* view) = 0;
    virtual void CameraSetSpeed(int step) = 0;
    virtual void SetParams(QVariant value, INTERFACE_SET_PARAMS which) = 0;
    virtual void GetParams(QVariant in, QVariant& out, INTERFACE_GET_PARAMS which) = 0;
    virtual bool CheckFPS(int& fps) = 0;
    virtual void CameraChangeTrig(bool hardwareTrigger) = 0;
    virtual void SoftWareTrig() = 0;
    virtual void GetImageResolution(int& width, int& height) = 0;
    virtual QString GetIID() = 0;
    virtual QString GetSN() = 0;
    // The newest frame into dst, which holds capacity bytes: false, and dst
    // left alone, when no frame arrived since the last call or when the
    // frame is longer than capacity.
    virtual bool GetImage(uchar* dst, int capacity) = 0;
    virtual void RestoreDefaultSettings(WizardPara* para, int camera) = 0;
    virtual QList<cameraInfo> FindCameras() = 0;
    virtual int FindCamerasCount(bool refresh) = 0;
    virtual CameraInterface* CreateNewCamera(cameraInfo info) = 0;
    virtual CAMERA_TYPE GetCameraType() = 0;
    virtual bool IsCameraConnect() = 0;
    virtual cameraInfo getCameraInfo();

signals:
    // Declared for drivers that push frames; nothing emits or connects it.
    void sigCaptureCompleted(BYTE* frame);

protected:
    cameraInfo camInfo; // the record the driver was created from
};

Q_DECLARE_METATYPE(cameraInfo)
Q_DECLARE_OPAQUE_POINTER(CammerSingleton*)
Q_DECLARE_METATYPE(CammerSingleton*)
