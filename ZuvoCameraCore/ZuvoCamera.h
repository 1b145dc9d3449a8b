#pragma once
// Client-side object of one network smart camera: a request client on the
// control connection, made once in the constructor and kept for the object's
// life, and the picture thread on the picture connection. Driven through the
// device functions (ZuvoCameraSdk.h) on the caller's thread; the frame
// callback runs on the picture thread.

#include "ZuvoCameraCore/CameraImage.h"
#include "ZuvoCameraCore/CameraParam.h"
#include "ZuvoCameraCore/TcpManager_Client.h"
#include "ZuvoCameraCore/ZuvoCameraDevInfo.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class ImageThread;

class ZuvoCamera : public QObject, public CameraParam, public CameraImage {
    Q_OBJECT
public:
    // Results of the int operations.
    static constexpr int kNoPictureConnection = -1;
    static constexpr int kNoConnection = -2;

    explicit ZuvoCamera(tZuvoCameraDevInfo* info);
    ~ZuvoCamera() override;

    int start();
    // Tells the picture loop to end and the camera to stop playing; waits
    // for neither.
    int stop();
    // The picture loop is still running (it ends after its last request).
    bool pictureLoopRunning() const;
    int setHDR(bool on);
    int commonCall(const char* name, char* data, unsigned int value);
    void requestGetParams(QStringList names, QVariantMap& values, bool full);
    QVariantMap requestSetParams(QVariantMap params);

    void setImageCallback(ZuvoImageCallback callback, void* user);
    void setStatusCallback(ZuvoStatusCallback callback, void* user);
    // The frame callback with a header of the picture (pixels shared); nothing
    // when none is set. Called on the picture thread.
    void deliverPicture(const cv::Mat& picture);

    QString addressText() const;
    QString identityText() const;

    bool _ctrlConnected = false;
    std::atomic<bool> _picConnected{false};
    tZuvoCameraDevInfo _devInfo;

public slots:
    int requestImage(cv::Mat& image, QJsonObject& imageHead, int timeout);
    void recvImage(cv::Mat image);

private:
    QMutex callbackMutex_;
    ZuvoImageCallback _imageCallback = nullptr;
    void* _imageCallbackUser = nullptr;
    ZuvoStatusCallback _statusCallback = nullptr;
    void* _statusCallbackUser = nullptr;

    TcpManager_Client _ctrlClient;
    TcpManager_Client _picClient;
    ImageThread* _imageThread = nullptr;
};
