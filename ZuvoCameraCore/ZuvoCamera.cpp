#include "ZuvoCameraCore/ZuvoCamera.h"

#include "ZuvoCameraCore/ImageThread.h"
#include "platform/NetPolicy.h"

#include <QDebug>
#include <QHostAddress>
#include <QMutexLocker>

#include <cstring>

namespace {
QString fieldText(const char* field, int size)
{
    return QString::fromLatin1(field, int(qstrnlen(field, uint(size))));
}
} // namespace

ZuvoCamera::ZuvoCamera(tZuvoCameraDevInfo* info)
{
    std::memcpy(&_devInfo, info, sizeof(_devInfo));
    qInfo().noquote() << "ZuvoCamera startReactor: " + addressText();
    _ctrlConnected = _ctrlClient.TcpManager::startReactor(QHostAddress(addressText()),
                                                          NetPolicy::instance().netCameraPort);
    if (_ctrlConnected)
        _ctrlClient.act_getparams(_params);
    else
        qDebug() << "connect fail";
    _imageThread = new ImageThread(this);
}

ZuvoCamera::~ZuvoCamera()
{
    // The thread is finished when its destructor returns.
    delete _imageThread;
    _imageThread = nullptr;
}

QString ZuvoCamera::addressText() const
{
    return fieldText(_devInfo.addressText, tZuvoCameraDevInfo::kAddressSize);
}

QString ZuvoCamera::identityText() const
{
    return fieldText(_devInfo.deviceIdentity, tZuvoCameraDevInfo::kIdentitySize);
}

int ZuvoCamera::start()
{
    const QVariantMap result = _ctrlClient.act_Command({{QStringLiteral("play"), 1}});
    // A loop told to stop may still be finishing its last request: let it
    // end, or the start below would find it running and it would then stop.
    if (!_imageThread->_running && _imageThread->isRunning())
        _imageThread->wait();
    _imageThread->_running = true;
    _imageThread->start(QThread::InheritPriority);
    return result.value(QStringLiteral("play")).toInt();
}

int ZuvoCamera::stop()
{
    if (!_picConnected)
        return kNoConnection;
    // Stopping waits for nothing: it is called while views and windows are
    // destroyed, where a nested event loop would run their timers on
    // half-destroyed objects. The picture loop ends on its own flag; the
    // command goes out ahead of any later one on the same connection.
    _imageThread->_running = false;
    _ctrlClient.act_CommandAsync({{QStringLiteral("play"), 0}});
    return 0;
}

bool ZuvoCamera::pictureLoopRunning() const
{
    return _imageThread && _imageThread->isRunning();
}

int ZuvoCamera::setHDR(bool on)
{
    if (!_ctrlConnected)
        return kNoConnection;
    const QString key = QStringLiteral("aiqWorkingMode");
    const QVariantMap result = _ctrlClient.act_Command({{key, on}});
    return result.value(key).toInt();
}

int ZuvoCamera::commonCall(const char* name, char* data, unsigned int value)
{
    Q_UNUSED(data);
    if (_ctrlConnected && name)
        _ctrlClient.act_Command({{QString::fromUtf8(name), value}});
    return 0;
}

void ZuvoCamera::requestGetParams(QStringList names, QVariantMap& values, bool full)
{
    if (!_ctrlConnected)
        return;
    _ctrlClient.act_getparams(_params);
    checkParams(names, values, full);
}

QVariantMap ZuvoCamera::requestSetParams(QVariantMap params)
{
    if (!_ctrlConnected)
        return QVariantMap();
    if (!checkParamsType(params))
        qDebug() << "network camera: parameters of unexpected types sent as they are:" << params;
    return _ctrlClient.act_setparams(params);
}

int ZuvoCamera::requestImage(cv::Mat& image, QJsonObject& imageHead, int timeout)
{
    if (!_picConnected)
        return kNoPictureConnection;
    // The picture loop keeps its connection to itself: this request gets a
    // connection of its own on first use.
    if (!_picClient._netcore)
        _picClient.startReactor(QHostAddress(addressText()), NetPolicy::instance().netCameraStreamPort);
    return _picClient.act_getPicture(image, imageHead, timeout);
}

void ZuvoCamera::recvImage(cv::Mat image)
{
    deliverPicture(image);
}

void ZuvoCamera::setImageCallback(ZuvoImageCallback callback, void* user)
{
    QMutexLocker lock(&callbackMutex_);
    _imageCallback = callback;
    _imageCallbackUser = user;
}

void ZuvoCamera::setStatusCallback(ZuvoStatusCallback callback, void* user)
{
    QMutexLocker lock(&callbackMutex_);
    _statusCallback = callback;
    _statusCallbackUser = user;
}

void ZuvoCamera::deliverPicture(const cv::Mat& picture)
{
    ZuvoImageCallback callback;
    void* user;
    {
        QMutexLocker lock(&callbackMutex_);
        callback = _imageCallback;
        user = _imageCallbackUser;
    }
    if (callback)
        callback(picture, user);
}
