/*
 * Offers the network camera as plain functions on integer handles, each looked up in HandleManager
 * and forwarded to its ZuvoCamera. Discovery and restart requests go through one shared UDP client
 * instead, so ZuvoCameraSdkInit must come before them. The usual path is to enumerate, pass a
 * found record to ZuvoCameraInit for a handle, register the frame callback, play, stop and finally
 * call ZuvoCameraUnInit.
 */
#include "ZuvoCameraCore/ZuvoCameraSdk.h"

#include "NetCore/NetAddress.h"
#include "NetCore/UDP_ACam_Client.h"
#include "ZuvoCameraCore/HandleManager.h"
#include "ZuvoCameraCore/ZuvoCamera.h"

#include <QDebug>

#include <cstring>

tZuvoCameraDevInfo gZuvoCList[kZuvoDeviceListSize] = {};
UDP_ACam_Client* ACam_Client = nullptr;

namespace {
// Callers here take a null result as an unknown handle and must test it before use.
ZuvoCamera* cameraOf(int handle)
{
    return HandleManager::get()->getCamera(handle);
}

// Returns the value the camera answers for the key. With no reply, or a reply without the key, the
// invalid QVariant converts to 0.
int setOne(int handle, const QString& key, const QVariant& value)
{
    ZuvoCamera* cam = cameraOf(handle);
    if (!cam)
        return ZUVO_BAD_HANDLE;
    const QVariantMap reply = cam->requestSetParams({{key, value}});
    return reply.value(key).toInt();
}
} // namespace

int ZuvoCameraSdkInit(int)
{
    qDebug() << "ZuvoCameraSdkInit sdkinit";
    // One discovery client for the process: a second one would bind the
    // discovery port again.
    if (!ACam_Client)
        ACam_Client = new UDP_ACam_Client(nullptr);
    return ZUVO_OK;
}

void ZuvoCameraSdkRelease()
{
    delete ACam_Client;
    // Nulled so that a second release is harmless, enumeration is refused again and a later
    // ZuvoCameraSdkInit builds a new client.
    ACam_Client = nullptr;
}

// count is output only and does not tell the room in list: the caller must provide
// kZuvoDeviceListSize entries.
int ZuvoCameraEnumerateDevice(tZuvoCameraDevInfo* list, int& count)
{
    if (!ACam_Client) {
        qWarning() << "network camera: enumeration before the device functions were initialised";
        count = 0;
        return ZUVO_NOT_INITIALISED;
    }
    ACam_Client->findCamera();
    ACam_Client->ActForceIP();
    // The loop walks its own copy of the map, so later changes to cameraMap cannot disturb the
    // iterators. Entries come out in ascending key order.
    const QMap<QString, gvcp_discover_ack_payload> cameras = ACam_Client->cameraMap;
    count = 0;
    for (auto it = cameras.cbegin(); it != cameras.cend(); ++it) {
        const gvcp_discover_ack_payload& payload = it.value();
        const QString address = nint2string(payload.ip);
        qDebug() << "found camera:" << it.key() << address << nint2string(payload.netmask);
        if (count >= kZuvoDeviceListSize) {
            qWarning() << "network camera: no room in the device list for" << it.key() << address;
            // Goes on instead of breaking off, so that each camera left out is logged.
            continue;
        }
        tZuvoCameraDevInfo& entry = list[count];
        std::memset(entry.addressText, 0, sizeof(entry.addressText));
        const QByteArray text = address.toLatin1().left(tZuvoCameraDevInfo::kAddressSize - 1);
        std::memcpy(entry.addressText, text.constData(), size_t(text.size()));
        static_assert(sizeof(payload.device_id) == sizeof(entry.deviceIdentity), "device id field");
        // Copied as raw bytes: an identity of the full 32 characters has no terminator, so readers
        // must bound their scan by the field size, as ZuvoCamera::identityText does.
        std::memcpy(entry.deviceIdentity, payload.device_id, sizeof(entry.deviceIdentity));
        ++count;
    }
    return ZUVO_OK;
}

int ZuvoCameraInit(tZuvoCameraDevInfo* device, int, int, int& handle)
{
    // The constructor connects and, on success, fetches the parameters, so this call blocks
    // meanwhile. If the connection fails, the object is deleted and handle is left unwritten.
    auto* cam = new ZuvoCamera(device);
    if (!cam->_ctrlConnected) {
        delete cam;
        return ZUVO_NOT_CONNECTED;
    }
    HandleManager::get()->addHandle(cam, handle);
    return ZUVO_OK;
}

int ZuvoCameraUnInit(int handle)
{
    HandleManager::get()->deleteHandle(handle);
    return ZUVO_OK;
}

// The result is the camera's answer to the play command, 0 if none came; the picture loop is
// started either way.
int ZuvoCameraPlay(int handle)
{
    ZuvoCamera* cam = cameraOf(handle);
    return cam ? cam->start() : ZUVO_BAD_HANDLE;
}

// A 0 means the loop was told to end, not that it has ended: one more picture may still arrive.
// While the picture connection is down the result is ZuvoCamera::kNoConnection.
int ZuvoCameraStop(int handle)
{
    ZuvoCamera* cam = cameraOf(handle);
    return cam ? cam->stop() : ZUVO_BAD_HANDLE;
}

int ZuvoCameraGetImageBuffer(int handle, cv::Mat& image, QJsonObject& imageHead, unsigned int timeout)
{
    ZuvoCamera* cam = cameraOf(handle);
    // Limited before the cast, because a large unsigned value could turn negative as int:
    // 4294967295 becomes 60000 here, not -1.
    return cam ? cam->requestImage(image, imageHead, int(qMin(timeout, 60000u))) : ZUVO_BAD_HANDLE;
}

int ZuvoCameraImageProcess(int, uchar*, uchar*, tZuvoFrameHead*)
{
    return ZUVO_OK;
}

// The camera's answer is not passed on: ZUVO_OK says no more than that the handle was known.
int ZuvoCameraCommonCall(int handle, const char* name, char* data, unsigned int value)
{
    ZuvoCamera* cam = cameraOf(handle);
    if (!cam)
        return ZUVO_BAD_HANDLE;
    cam->commonCall(name, data, value);
    return ZUVO_OK;
}

int ZuvoCameraSetHDR(int handle, int on)
{
    ZuvoCamera* cam = cameraOf(handle);
    return cam ? cam->setHDR(on != 0) : ZUVO_BAD_HANDLE;
}

// The callback runs on the picture thread, and a null one ends delivery. It is called outside the
// lock, so a call already under way can still use the old user pointer after this returns; keep
// that object alive until the loop has ended.
int ZuvoCameraRegisterImageCallBack(int handle, ZuvoImageCallback callback, void* user)
{
    ZuvoCamera* cam = cameraOf(handle);
    if (!cam)
        return ZUVO_BAD_HANDLE;
    cam->setImageCallback(callback, user);
    return ZUVO_OK;
}

int ZuvoCameraRegisterConnectionStatusCallback(int handle, ZuvoStatusCallback callback, void* user)
{
    ZuvoCamera* cam = cameraOf(handle);
    if (!cam)
        return ZUVO_BAD_HANDLE;
    cam->setStatusCallback(callback, user);
    return ZUVO_OK;
}

int ZuvoCameraRebootProcess(int handle)
{
    ZuvoCamera* cam = cameraOf(handle);
    if (!cam)
        return ZUVO_BAD_HANDLE;
    if (!ACam_Client) {
        qWarning() << "network camera: restart request before the device functions were initialised";
        return ZUVO_NOT_INITIALISED;
    }
    // Addressed by identity over the discovery client, so it does not depend on the camera's
    // control connection.
    ACam_Client->ActRebootDaemon(cam->identityText());
    return ZUVO_OK;
}

int ZuvoCameraGetParams(int handle, QStringList keys, QMap<QString, QVariant>& out, bool full)
{
    ZuvoCamera* cam = cameraOf(handle);
    if (!cam)
        return ZUVO_BAD_HANDLE;
    cam->requestGetParams(keys, out, full);
    return ZUVO_OK;
}

// Drops the camera's reply, unlike the single-value setters built on setOne.
int ZuvoCameraSetParams(int handle, QMap<QString, QVariant> params)
{
    ZuvoCamera* cam = cameraOf(handle);
    if (!cam)
        return ZUVO_BAD_HANDLE;
    cam->requestSetParams(params);
    return ZUVO_OK;
}

int ZuvoCameraGetParam(int handle, QString key, QVariant& out, bool full)
{
    ZuvoCamera* cam = cameraOf(handle);
    if (!cam)
        return ZUVO_BAD_HANDLE;
    QVariantMap values;
    cam->requestGetParams({key}, values, full);
    // out is written only when the key came back, so a caller can preset a default and keep it.
    if (values.contains(key))
        out = values.value(key);
    return ZUVO_OK;
}

// The value travels as a double, but the answer comes back through toInt as a whole number.
int ZuvoCameraSetExposureTime(int handle, double value)
{
    return setOne(handle, QStringLiteral("exposure"), value);
}

int ZuvoCameraSetAnalogGain(int handle, double value)
{
    return setOne(handle, QStringLiteral("gain"), value);
}

int ZuvoCameraSetSharpness(int handle, int value)
{
    return setOne(handle, QStringLiteral("sharp"), value);
}

int ZuvoCameraSetGamma(int handle, int value)
{
    return setOne(handle, QStringLiteral("gamma"), value);
}

int ZuvoCameraSetContrast(int handle, int value)
{
    return setOne(handle, QStringLiteral("contrast"), value);
}

int ZuvoCameraSetIspOutFormat(int handle, unsigned int format)
{
    ZuvoCamera* cam = cameraOf(handle);
    if (!cam)
        return ZUVO_BAD_HANDLE;
    cam->requestSetParams({{QStringLiteral("ispOutFormat"), format}});
    return ZUVO_OK;
}

void CheckEerror(QMap<QString, QVariant> reply)
{
    Q_UNUSED(reply);
}
