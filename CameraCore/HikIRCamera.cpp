// The thermal camera driver: enumeration and login, opening, the live
// stream through the player into the conversion thread, image parameters.

#include "CameraCore/HikIRCamera.h"

#include "CameraCore/ThermalRecords.h"
#include "CameraCore/YV12Convert.h"
#include "inspection/CammerWidget.h"
#include "platform/NetPolicy.h"
#include "platform/ThermalLoginSettings.h"

#include <QMutexLocker>
#include <QStringList>
#include <QtDebug>

#include <cstring>
#include <mutex>

// The drivers by player port; the display callback gets just a port and finds its driver here.
QMap<long, HikIRCamera*> HikIRCameraList;
// Width and height by the resolution code the device reports.
QMap<int, QPair<int, int>> gResolutionMap;
// The local addresses of the last enumeration, one per row, which GetDVRUserID reads by index.
char cIP[16][16];
unsigned int pValidNum = 0;
int pEnableBind = 0;

namespace {

// HikIRCameraList is written by the SDK's stream thread, read by the
// player's decoding thread and cleared by enumeration.
QMutex& cameraListMutex()
{
    static QMutex mutex;
    return mutex;
}

// The SDK is initialised while an enumeration runs or a driver is open, and
// cleaned up when the last of them lets go: a clean-up ends every session of
// the process.
std::mutex sdkMutex;
int sdkUseCount = 0;

void acquireSdk()
{
    std::lock_guard<std::mutex> lock(sdkMutex);
    // Just the first user initialises. When an enumeration runs beside one open driver, the count
    // goes 1, 2, 1, and the driver's session survives.
    if (sdkUseCount++ == 0)
        NET_DVR_Init();
}

void releaseSdk()
{
    std::lock_guard<std::mutex> lock(sdkMutex);
    // A release without a matching acquire is ignored, so the count cannot go below 0.
    if (sdkUseCount <= 0)
        return;
    if (--sdkUseCount == 0)
        NET_DVR_Cleanup();
}

void copyField(char* field, size_t size, const QByteArray& text)
{
    std::memset(field, 0, size);
    // The last byte stays zero as the terminator, so longer text is cut: 20 bytes into a field of
    // 16 leave 15.
    std::memcpy(field, text.constData(), std::min(size - 1, size_t(text.size())));
}

} // namespace

int HikIRCamera::sdkUsers()
{
    std::lock_guard<std::mutex> lock(sdkMutex);
    return sdkUseCount;
}

void initHikHotResolutionMap()
{
    gResolutionMap.clear();
    gResolutionMap.insert(1, qMakePair(352, 288));
    gResolutionMap.insert(3, qMakePair(704, 576));
    gResolutionMap.insert(12, qMakePair(384, 288));
    gResolutionMap.insert(16, qMakePair(640, 480));
    gResolutionMap.insert(17, qMakePair(1600, 1200));
    gResolutionMap.insert(18, qMakePair(800, 600));
    gResolutionMap.insert(19, qMakePair(1280, 720));
    gResolutionMap.insert(76, qMakePair(640, 512));
}

// The one way to a session, used by both enumeration and CameraOpen, so the settings and the
// network policy are checked before any connection is tried. Callers must hold the SDK through
// acquireSdk. A negative result means no session; otherwise the caller must log the user out.
int HikIRCamera::login(const QString& address, DvrDeviceInfo& device)
{
    const ThermalLoginSettings settings = ThermalLoginSettings::current();
    if (!settings.usable()) {
        qWarning() << "thermal camera: no login settings (thermalAddressPattern, thermalUser); no login tried";
        return -1;
    }
    if (address.isEmpty() || !NetPolicy::instance().permits(address, "connect"))
        return -1;
    DvrLoginInfo info{};
    copyField(info.deviceAddress, sizeof info.deviceAddress, address.toUtf8());
    info.port = settings.port;
    copyField(info.userName, sizeof info.userName, settings.user.toUtf8());
    copyField(info.password, sizeof info.password, settings.password.toUtf8());
    // A synchronous login has its result and the device record ready when the call returns.
    info.asyncLogin = false;
    std::memset(&device, 0, sizeof device);
    return NET_DVR_Login_V40(&info, &device);
}

// Probes for a camera behind one local address: the settings derive the device address from it,
// and a short login reads the serial. The record is filled in after a successful login; on failure
// it is left alone.
bool GetDVRUserID(int localIndex, cameraInfo& info)
{
    if (localIndex < 0 || localIndex >= 16)
        return false;
    NET_DVR_SetValidIP(unsigned(localIndex), false);
    // A row may be filled to its 16th character, so the length is bounded instead of relying on a
    // terminating zero.
    const QString local = QString::fromLatin1(cIP[localIndex], int(strnlen(cIP[localIndex], 16)));
    const QString address = ThermalLoginSettings::current().deviceAddress(local);
    DvrDeviceInfo device{};
    const int user = HikIRCamera::login(address, device);
    if (user < 0) {
        qDebug("Login DVR failed ... LastError[%d]\n", int(NET_DVR_GetLastError()));
        return false;
    }
    const char* serial = reinterpret_cast<const char*>(device.serialNumber);
    info.setIdentity(QString::fromUtf8(serial, int(strnlen(serial, sizeof device.serialNumber))));
    info.setAddress(address);
    // This session served to read the serial; CameraOpen makes its own.
    NET_DVR_Logout(user);
    return true;
}

bool HotHikCameraEnumDevice(QList<cameraInfo>& list, int& count)
{
    // Held over all logins of the search; both ways out below give it back.
    acquireSdk();
    char table[16][16];
    std::memset(table, 0, sizeof table);
    std::memset(cIP, 0, sizeof cIP);
    pValidNum = 1;
    if (!NET_DVR_GetLocalIP(table, &pValidNum, &pEnableBind)) {
        qWarning() << "thermal camera: the local addresses cannot be read, error" << NET_DVR_GetLastError();
        releaseSdk();
        return false;
    }
    // Must come before the loop, because GetDVRUserID takes the addresses from cIP and not from
    // the local table.
    std::memcpy(cIP, table, sizeof cIP);
    count = 0;
    for (unsigned i = 0; i < pValidNum && i < 16; ++i) {
        cameraInfo record;
        record.index = -1;
        if (GetDVRUserID(int(i), record)) {
            record.IID = QString::fromLatin1(HikIRCamera::kIID);
            // Cameras that answered are counted, not addresses: if rows 0 and 3 answer, their
            // records get the indices 0 and 1.
            record.index = count++;
            list.append(record);
        }
    }
    releaseSdk();
    return true;
}

// ---- conversion thread ---------------------------------------------------------

HKHotCameraThread::HKHotCameraThread(HikIRCamera* c) : QThread(c), camera(c) {}

void HKHotCameraThread::run()
{
    // The first delay is slept in steps of 10 ms, so a stop request ends it early instead of after
    // the whole delay.
    for (int waited = 0; waited < HikIRCamera::kFirstConversionDelayMs && running; waited += 10)
        msleep(10);
    // Each pass converts at most one picture, the newest. A stop request takes effect after the
    // current pass and its sleep, which is the time a waiting stopThread may need.
    while (running) {
        camera->convertNewPicture();
        ++camera->passes;
        msleep(HikIRCamera::kConversionIntervalMs);
    }
}

// ---- driver ----------------------------------------------------------------------

HikIRCamera::HikIRCamera() : frameMutex(std::make_unique<QMutex>()) {}

HikIRCamera::~HikIRCamera()
{
    // Stream and conversion thread end first. The list entries then go under the mutex that the
    // display callback holds while it copies, so no callback is left inside this object when it is
    // freed.
    CameraClose();
    QMutexLocker lock(&cameraListMutex());
    for (auto it = HikIRCameraList.begin(); it != HikIRCameraList.end();)
        it = it.value() == this ? HikIRCameraList.erase(it) : std::next(it);
}

QList<cameraInfo> HikIRCamera::FindCameras()
{
    {
        // The inner block frees the mutex before the enumeration, whose logins can take long and
        // would otherwise hold up the display callback.
        QMutexLocker lock(&cameraListMutex());
        HikIRCameraList.clear();
    }
    QList<cameraInfo> list;
    int count = 0;
    HotHikCameraEnumDevice(list, count);
    NET_DVR_SetLogToFile(0, "./sdkLog1", false);
    NET_DVR_SetLogPrint(true);
    return list;
}

CameraInterface* HikIRCamera::CreateNewCamera(cameraInfo info)
{
    auto* camera = new HikIRCamera;
    camera->cameraIndex = info.index;
    camera->serialText = info.identityText();
    camera->camInfo = info;
    return camera;
}

void HikIRCamera::SetColor(bool c)
{
    colour = c;
    // The frame buffer itself is not resized here. Until the next CameraOpen its length differs
    // from the one convertNewPicture expects, and pictures are skipped: at 640 x 512, 327680 bytes
    // grey against 1310720 in colour.
    frameBytes = c ? pixelCount * 4 : pixelCount;
}

void HikIRCamera::SetWidget(CammerWidget* w)
{
    view = w;
    viewWindow = w ? static_cast<QWidget*>(w)->effectiveWinId() : 0;
}

void HikIRCamera::GetImageResolution(int& w, int& h)
{
    w = width;
    h = height;
}

bool HikIRCamera::CameraOpen()
{
    NET_DVR_SetConnectTime(2000, 1);
    NET_DVR_SetReconnect(10000, true);
    // A driver counts as one user of the SDK however often it is opened; holdsSdk remembers that.
    if (!holdsSdk) {
        acquireSdk();
        holdsSdk = true;
    }
    // Opening again replaces userId, so the earlier session has to be ended first.
    if (userId >= 0)
        NET_DVR_Logout(userId);
    DvrDeviceInfo device{};
    userId = login(camInfo.addressText(), device);
    if (userId < 0) {
        // The error is read before any other SDK call can replace it.
        const unsigned error = NET_DVR_GetLastError();
        qInfo().noquote() << QStringLiteral("Login DVR failed ... LastError[%1]").arg(error);
        qDebug("Login DVR failed ... LastError[%d]\n", int(error));
        // A failed open gives its use of the SDK back. The negative userId then makes CameraStart
        // refuse.
        releaseSdk();
        holdsSdk = false;
        return false;
    }

    unsigned char deviceConfig[kDvrDeviceConfigSize] = {};
    unsigned returned = 0;
    NET_DVR_GetDVRConfig(userId, kCmdDeviceConfig, 1, deviceConfig, sizeof deviceConfig, &returned);
    // Any value but 2, including the zero the buffer starts with, selects channel 1.
    channel = deviceConfig[124] == 2 ? 2 : 1;

    unsigned char condition[kDvrCompressionConditionSize];
    thermal::fillCompressionCondition(condition, channel);
    unsigned char compression[kDvrCompressionSize] = {};
    unsigned status = 0;
    NET_DVR_GetDeviceConfig(userId, kCmdCompression, 1, condition, sizeof condition, &status, compression,
                            sizeof compression);
    const int code = thermal::resolutionCode(compression);

    // The old loop must have ended before sizes and buffers change below. The new thread is just
    // created here; CameraStart runs it.
    stopThread();
    thread = new HKHotCameraThread(this);

    initHikHotResolutionMap();
    {
        // The player's thread compares pictures with the size.
        QMutexLocker lock(frameMutex.get());
        // An unknown code leaves width and height as they were.
        if (gResolutionMap.contains(code)) {
            width = gResolutionMap.value(code).first;
            height = gResolutionMap.value(code).second;
        }
        pixelCount = width * height;
        frameBytes = colour ? pixelCount * 4 : pixelCount;
        // A YV12 picture needs 1.5 bytes a pixel, and 4 are reserved, so takePicture can accept
        // longer buffers too. At 640 x 512, 491520 bytes are needed and 1310720 held.
        rawPicture.assign(size_t(pixelCount) * 4, 0);
        rawFrame = false;
        pictureFresh = false;
        droppedPictures = 0;
    }
    // Must follow the new frameBytes, since convertNewPicture refuses a buffer of another length.
    handover.allocate(frameBytes);
    statusBuffer.assign(thermal::kStatusSize, 0);

    initConfig();
    return true;
}

bool HikIRCamera::CameraStart()
{
    if (!thread || userId < 0)
        return false;
    std::memset(&previewInfo, 0, sizeof previewInfo);
    previewInfo.channel = channel;
    previewInfo.streamType = 0;
    previewInfo.linkMode = 0;
    // Without a window the SDK does not draw; the stream goes to RealDataCallBack, which feeds the
    // player.
    previewInfo.playWindow = nullptr;
    previewInfo.blocked = 1;
    previewHandle = NET_DVR_RealPlay_V40(userId, &previewInfo, &HikIRCamera::RealDataCallBack, this);
    if (previewHandle < 0)
        return false;
    if (thread->isRunning()) {
        // A loop told to stop may be on its way out: let it end first.
        thread->running = false;
        thread->wait();
    }
    // Set before the start, because run tests the flag at once and would end immediately.
    thread->running = true;
    thread->start(QThread::InheritPriority);
    return true;
}

void HikIRCamera::stopStream()
{
    // The preview ends first, so that no more stream data is on its way to the player when its
    // port is freed.
    if (previewHandle >= 0)
        NET_DVR_StopRealPlay(previewHandle);
    previewHandle = -1;
    // The exchange takes the port out in one step, so it is freed once even if this is called
    // again, and the stream callback sees -1 and stops feeding data.
    const int port = playerPort.exchange(-1);
    if (port >= 0) {
        PlayM4_Stop(port);
        PlayM4_CloseStream(port);
        PlayM4_FreePort(port);
    }
}

void HikIRCamera::stopThread()
{
    if (!thread)
        return;
    thread->running = false;
    // A QThread must not be deleted while it runs. Do not call this with frameMutex held: the loop
    // may need that mutex to finish its pass, and the wait would not end.
    thread->wait();
    delete thread;
    thread = nullptr;
}

void HikIRCamera::CameraStop()
{
    stopStream();
    // Just a request, without waiting; CameraStart or stopThread waits for the loop to end.
    if (thread)
        thread->running = false;
}

void HikIRCamera::CameraClose()
{
    // The preview belongs to the session, so it is stopped before the logout, and the SDK is let
    // go after that. Each step checks its own state, so a second call, such as the one from the
    // destructor, does nothing more.
    stopStream();
    if (userId >= 0)
        NET_DVR_Logout(userId);
    userId = -2;
    if (holdsSdk)
        releaseSdk();
    holdsSdk = false;
    stopThread();
}

// Opens nothing: it reports whether a picture has arrived since rawFrame was last cleared and, if
// so, resets the count of IsCameraConnect. The connection itself is left to the SDK's reconnect
// setting made at open.
bool HikIRCamera::CameraRestart()
{
    QMutexLocker lock(frameMutex.get());
    if (!rawFrame)
        return false;
    retryCount = 0;
    return true;
}

bool HikIRCamera::IsCameraConnect()
{
    QMutexLocker lock(frameMutex.get());
    // The call itself counts. After a restart, calls 1 and 2 return rawFrame; call 3 clears it and
    // returns false. From then on CameraRestart fails until takePicture sets rawFrame again.
    ++retryCount;
    if (retryCount <= 2)
        return rawFrame;
    rawFrame = false;
    return false;
}

int HikIRCamera::picturesDropped() const
{
    QMutexLocker lock(frameMutex.get());
    return droppedPictures;
}

bool HikIRCamera::CheckFPS(int& fps)
{
    return handover.checkFps(fps);
}

bool HikIRCamera::GetImage(uchar* dst, int capacity)
{
    return handover.take(dst, capacity);
}

QJsonObject HikIRCamera::setOnceExposeTime(bool on)
{
    if (on)
        NET_DVR_FocusOnePush(userId, channel);
    return QJsonObject();
}

void HikIRCamera::setImageParameter(int byteIndex, int value)
{
    if (userId < 0)
        return;
    unsigned char record[kDvrImageParametersSize] = {};
    unsigned returned = 0;
    // The whole record is read, changed and written back, so the other image parameters keep their
    // values.
    NET_DVR_GetDVRConfig(userId, kCmdImageGet, channel, record, sizeof record, &returned);
    // The low 8 bits are kept: 300 would be written as 44.
    record[byteIndex] = (unsigned char)(value);
    record[11] = 1;
    // The record begins with its own size. A zero, as in a record that was not filled, or a size
    // beyond the buffer stops the write.
    const int size = DvrGet<std::int32_t>(record, 0);
    if (size <= 0 || size > int(sizeof record)) {
        qWarning() << "thermal camera: image parameters of size" << size << "are not written back";
        return;
    }
    NET_DVR_SetDVRConfig(userId, kCmdImageSet, channel, record, unsigned(size));
}

void HikIRCamera::SetSharp(int value)
{
    setImageParameter(6, value);
}

void HikIRCamera::SetContrast(int value)
{
    setImageParameter(5, value);
}

// ---- stream -> player -> raw picture -> frame ---------------------------------------

void HikIRCamera::RealDataCallBack(int, unsigned dataType, unsigned char* data, unsigned size, void* user)
{
    auto* camera = static_cast<HikIRCamera*>(user);
    if (!camera)
        return;
    if (dataType == kDvrStreamHead) {
        // A further stream head is ignored while a player port is held.
        if (camera->playerPort >= 0)
            return;
        int port = -1;
        if (!PlayM4_GetPort(&port))
            return;
        // Stored before the remaining steps, so that stopStream frees the port even if one of them
        // fails.
        camera->playerPort = port;
        // The chain stops at the first failure. The mode must be set before the stream is opened,
        // and the display callback before playing starts, or the first pictures would be missed.
        if (size == 0 || !PlayM4_SetStreamOpenMode(port, 0) || !PlayM4_OpenStream(port, data, size, kStreamBufferSize)
            || !PlayM4_SetDisplayCallBackEx(port, &HikIRCamera::DisplayCBFunEx, camera)
            || !PlayM4_SetDisplayBuf(port, 1))
            return;
        {
            // Known before the first picture is decoded.
            QMutexLocker lock(&cameraListMutex());
            HikIRCameraList[port] = camera;
        }
        if (!PlayM4_Play(port, nullptr)) {
            qInfo() << "thermal camera: the player does not play, error" << PlayM4_GetLastError(port);
            QMutexLocker lock(&cameraListMutex());
            HikIRCameraList.remove(port);
        }
    } else if (dataType == kDvrStreamData) {
        // A local copy, so that test and use see the same port even if stopStream takes it out in
        // between.
        const int port = camera->playerPort;
        if (size > 0 && port != -1 && !PlayM4_InputData(port, data, size))
            PlayM4_GetLastError(port);
    }
}

void HikIRCamera::DisplayCBFunEx(DISPLAY_INFO* info)
{
    if (!info)
        return;
    // Held during the copy, so a driver cannot go away under it.
    QMutexLocker lock(&cameraListMutex());
    // Looked up without inserting, so an unknown port adds no entry. The list mutex is taken
    // before the frame mutex in takePicture; code that needs both must keep this order.
    HikIRCamera* camera = HikIRCameraList.value(info->port, nullptr);
    if (camera)
        camera->takePicture(*info);
}

void HikIRCamera::takePicture(const DISPLAY_INFO& info)
{
    QMutexLocker lock(frameMutex.get());
    // YV12 has a full plane of brightness and two colour planes of a quarter each: 640 x 512 needs
    // 491520 bytes.
    const long needed = long(width) * long(height) * 3 / 2;
    if (!info.buffer || info.width != width || info.height != height || info.bufferLength < needed
        || info.bufferLength > long(rawPicture.size())) {
        // The count before the increment decides, so the 1st, 1001st and 2001st dropped pictures
        // are logged and a steady mismatch does not flood the log.
        if (droppedPictures++ % 1000 == 0)
            qWarning() << "thermal camera" << serialText << ": a picture of" << info.width << "x" << info.height << ","
                       << info.bufferLength << "bytes does not fit the opened size" << width << "x" << height
                       << "; dropped (" << droppedPictures << "so far)";
        return;
    }
    std::memcpy(rawPicture.data(), info.buffer, size_t(info.bufferLength));
    // The two flags have different readers: rawFrame shows IsCameraConnect and CameraRestart that
    // pictures arrive, while pictureFresh is cleared by each conversion.
    rawFrame = true;
    pictureFresh = true;
}

void HikIRCamera::convertNewPicture()
{
    // Held through the conversion, so the player's thread cannot overwrite the raw picture
    // halfway; a new picture waits in takePicture until then.
    QMutexLocker lock(frameMutex.get());
    if (!pictureFresh)
        return;
    // Cleared before the size check, so a picture that does not match the buffer is skipped once
    // and not tried again in each pass.
    pictureFresh = false;
    const int expected = colour ? pixelCount * 4 : pixelCount;
    if (handover.length() != expected || rawPicture.size() < size_t(pixelCount) * 3 / 2)
        return;
    const uchar* raw = rawPicture.data();
    // The length check above has made sure that the buffer holds 4 bytes a pixel for colour or 1
    // for grey, so the converters can write whole frames.
    handover.publishWith([&](uchar* dst, int) {
        if (colour)
            YV12_to_RGB32(raw, dst, width, height, false, false);
        else
            YV12_to_Gray(raw, dst, width, height, false, false);
    });
}
