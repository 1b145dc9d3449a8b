/*
 * Adapts the network camera device functions to the camera driver interface. Enumeration fills the
 * shared list gZuvoCList, a driver remembers its place there in listPos, and CameraOpen turns that
 * place into the handle the other calls use. Pictures come back through the static ZuvoCallback to
 * takePicture, which checks and converts them and publishes them in frames, where GetImage picks
 * them up. Size and colour mode are fixed at open, and arriving pictures are judged by them.
 */
#include "ZuvoCameraCore/MyZuvoCamera.h"

#include "CameraCore/CameraDiscovery.h"
#include "Static/PixelConvert.h"
#include "ZuvoCameraCore/ZuvoCameraSdk.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QDebug>

#include <cstring>

MyZuvoCamera::MyZuvoCamera() = default;

MyZuvoCamera::~MyZuvoCamera()
{
    // A working driver still open takes its camera object (and picture
    // thread) with it.
    if (handle > 0)
        ZuvoCameraUnInit(handle);
}

QList<cameraInfo> MyZuvoCamera::FindCameras()
{
    ZuvoCameraSdkInit(0);
    int n = 0;
    ZuvoCameraEnumerateDevice(gZuvoCList, n);
    QList<cameraInfo> list;
    for (int i = 0; i < n; ++i) {
        cameraInfo info;
        // The position in gZuvoCList, which CreateNewCamera stores as listPos; it fits the list
        // only until the next enumeration.
        info.index = i;
        info.IID = QString::fromLatin1(kIID);
        std::memcpy(info.identity, gZuvoCList[i].deviceIdentity, tZuvoCameraDevInfo::kIdentitySize);
        list << info;
    }
    return list;
}

int MyZuvoCamera::FindCamerasCount(bool)
{
    int n = 0;
    ZuvoCameraEnumerateDevice(gZuvoCList, n);
    return n;
}

CameraInterface* MyZuvoCamera::CreateNewCamera(cameraInfo info)
{
    auto* camera = new MyZuvoCamera;
    camera->listPos = info.index;
    camera->serialText = info.identityText();
    return camera;
}

bool MyZuvoCamera::CameraOpen()
{
    if (listPos < 0 || listPos >= kZuvoDeviceListSize)
        return false;
    // Opening again without a close releases the earlier camera object.
    if (handle > 0)
        CameraClose();
    int h = -1;
    if (ZuvoCameraInit(&gZuvoCList[listPos], -1, -1, h) != 0)
        return false;
    // Stored before the size is checked, so that CameraClose() below can release the camera.
    handle = h;
    QVariantMap size;
    // A size missing from the answer reads as 0 further down and is refused there.
    ZuvoCameraGetParams(handle, {QStringLiteral("width"), QStringLiteral("height")}, size, false);
    ZuvoCameraSetIspOutFormat(handle, gisColor ? kZuvoFormatNV21 : kZuvoFormatMono8);
    ZuvoCameraRegisterImageCallBack(handle, &MyZuvoCamera::ZuvoCallback, this);
    ZuvoCameraRegisterConnectionStatusCallback(handle, &MyZuvoCamera::ZuvoConnectStateCallback, this);
    const int w = size.value(QStringLiteral("width")).toInt();
    const int hgt = size.value(QStringLiteral("height")).toInt();
    // The product is formed in 64 bits because two large ints could overflow. The limit of 2^26
    // pixels (8192 x 8192) keeps the later int product w * hgt * 4 at 268435456 at most.
    if (w <= 0 || hgt <= 0 || qint64(w) * hgt > (1 << 26)) {
        qWarning() << "network camera" << serialText << "reported no usable picture size:" << w << "x" << hgt;
        CameraClose();
        return false;
    }
    width = w;
    height = hgt;
    // Kept until the next open, so the buffer size and the later conversion agree even if
    // colourFlag changes.
    openedColour = colourFlag.load();
    sizeWarned = false;
    return frames.allocate(openedColour ? w * hgt * 4 : w * hgt);
}

void MyZuvoCamera::CameraClose()
{
    ZuvoCameraUnInit(handle);
    // A handle of 0 or less counts as closed in CameraOpen() and the destructor.
    handle = -1;
}

bool MyZuvoCamera::CameraStart()
{
    ZuvoCameraPlay(handle);
    return true;
}

void MyZuvoCamera::CameraStop()
{
    ZuvoCameraStop(handle);
}

void MyZuvoCamera::CameraLost()
{
    CameraStop();
    CameraClose();
}

bool MyZuvoCamera::CameraRestart()
{
    connectedFlag = false;
    int n = 0;
    ZuvoCameraEnumerateDevice(gZuvoCList, n);
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i) {
        const char* id = gZuvoCList[i].deviceIdentity;
        // The device may have moved in the new list, so it is found by its identity text. qstrnlen
        // stops at the array size if there is no terminating zero.
        if (QString::fromUtf8(id, int(qstrnlen(id, tZuvoCameraDevInfo::kIdentitySize))) == serialText)
            found = i;
    }
    if (found < 0)
        return false;
    listPos = found;
    const bool ok = CameraOpen();
    const bool started = CameraStart();
    // CameraStart() returns true in any case, so the outcome rests on CameraOpen().
    connectedFlag = ok && started;
    return connectedFlag;
}

QJsonObject MyZuvoCamera::setOnceExposeTime(bool)
{
    return QJsonObject();
}

void MyZuvoCamera::SetExposeTime(int value)
{
    ZuvoCameraSetExposureTime(handle, double(value));
}

void MyZuvoCamera::SetAdjustPlus(int value)
{
    ZuvoCameraSetAnalogGain(handle, double(value));
}

void MyZuvoCamera::SetSharp(int value)
{
    ZuvoCameraSetSharpness(handle, value);
}

void MyZuvoCamera::SetContrast(int value)
{
    ZuvoCameraSetContrast(handle, value);
}

void MyZuvoCamera::SetGamma(int value)
{
    ZuvoCameraSetGamma(handle, value);
}

void MyZuvoCamera::SetWDR(bool on)
{
    ZuvoCameraSetHDR(handle, on);
}

bool MyZuvoCamera::CheckFPS(int& fps)
{
    return frames.checkFps(fps);
}

void MyZuvoCamera::GetImageResolution(int& w, int& h)
{
    w = width;
    h = height;
}

bool MyZuvoCamera::GetImage(uchar* dst, int capacity)
{
    return frames.take(dst, capacity);
}

void MyZuvoCamera::RestoreDefaultSettings(WizardPara* para, int camera)
{
    CameraStop();
    SetExposeTime(20);
    SetAdjustPlus(1);
    SetSharp(50);
    SetContrast(100);
    SetGamma(100);
    CameraStart();
    if (!para)
        return;
    // The settings lie in groups of eight, one slot per camera: camera 2 uses 2, 10, 18, 26 and
    // 34. An index above 7 would run into the next group.
    para->p(camera) = 20;
    para->p(8 + camera) = 1;
    para->p(16 + camera) = 50;
    para->p(24 + camera) = 100;
    para->p(32 + camera) = 100;
}

bool MyZuvoCamera::IsCameraConnect()
{
    ZuvoCameraRebootProcess(handle);
    return false;
}

void MyZuvoCamera::ZuvoCallback(cv::Mat picture, void* driver)
{
    if (picture.empty() || !driver)
        return;
    static_cast<MyZuvoCamera*>(driver)->takePicture(picture);
}

void MyZuvoCamera::takePicture(const cv::Mat& picture)
{
    const int w = width;
    const int h = height;
    const bool colour = openedColour;
    // A colour picture is NV21 (1.5 x height rows); a grey one is the luma
    // plane, which an NV21 picture also starts with.
    const bool fits = picture.type() == CV_8UC1 && picture.isContinuous() && picture.cols == w
                      && (colour ? picture.rows == h * 3 / 2 : (picture.rows == h || picture.rows == h * 3 / 2));
    // Continuity matters because the grey path copies its bytes in one run. For a height of 720 an
    // NV21 picture has 1080 rows.
    if (!fits) {
        // exchange returns the old flag, so a run of unfitting pictures is logged once; the next
        // fitting one arms the warning again.
        if (!sizeWarned.exchange(true))
            qWarning().noquote() << QStringLiteral("network camera %1: picture of %2 x %3 (type %4) dropped, "
                                                   "opened for %5 x %6 %7")
                                        .arg(serialText)
                                        .arg(picture.cols)
                                        .arg(picture.rows)
                                        .arg(picture.type())
                                        .arg(w)
                                        .arg(h)
                                        .arg(colour ? QStringLiteral("NV21") : QStringLiteral("grey"));
        return;
    }
    sizeWarned = false;
    frames.publishWith([&](uchar* buffer, int length) {
        if (colour)
            yuv420sp2rgba(picture, buffer);
        else
            std::memcpy(buffer, picture.data, size_t(length));
    });
}

void MyZuvoCamera::ZuvoConnectStateCallback(unsigned int state, unsigned int, void* driver)
{
    // State 0 lowers the flag and other states are ignored; a successful CameraRestart() raises it
    // again.
    if (state == 0 && driver)
        static_cast<MyZuvoCamera*>(driver)->connectedFlag = false;
}

void RegisterZuvoCameraMake()
{
    RegisterCameraMake(CAMERA_MAKE_ZUVO, [] { return new MyZuvoCamera; });
}
