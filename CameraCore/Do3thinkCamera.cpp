/*
 * Drives Do3think cameras through the dvp calls, with a grab thread that pulls the frames.
 * FindCameras keeps the SDK's records, CreateNewCamera copies one into a new driver, and
 * CameraOpen uses its name to open the device and settle the pixel format. CameraStart then starts
 * stream and thread, and grabPass checks and publishes what arrives. A lost link only clears the
 * connected flag; CameraRestart opens and starts the camera again.
 */
#include "CameraCore/Do3thinkCamera.h"

#include "platform/SystemPort.h"

#include <QtDebug>

#include <cstring>

// Shared by the search and CreateNewCamera: an index in a cameraInfo fits this list only until the
// next search refills it.
QVector<dvpCameraInfo> d3tCameraList;

namespace {
constexpr double kGainStep = 0.015625;
constexpr int kCleanUpTimeoutMs = 5000;
}

Do3thinkCamera::Do3thinkCamera() = default;

Do3thinkCamera::~Do3thinkCamera()
{
    // Ended before the handle is closed, since a pass may be waiting for a frame on it.
    if (grabThread)
        grabThread->stopAndWait();
    if (handle)
        dvpClose(handle);
}

int Do3thinkCamera::dvpEventCallback(dvpHandle, int, void* context, int, void*)
{
    // context is the this pointer given at registration. The callback leaves handle and thread
    // alone.
    if (auto* camera = static_cast<Do3thinkCamera*>(context))
        camera->connected = false;
    return 0;
}

void Do3thinkCamera::initImage()
{
    frames.allocate(frameBytes);
}

bool Do3thinkCamera::CameraOpen()
{
    // Opened into a local so that a failed open leaves handle as it was.
    dvpHandle opened = 0;
    if (dvpOpenByName(record.FriendlyName, DVP_OPEN_NORMAL, &opened) != DVP_STATUS_OK)
        return false;
    handle = opened;
    dvpSetGammaState(handle, true);
    dvpSetContrastState(handle, true);
    dvpSetSharpnessState(handle, true);
    const int asked = colour ? DVP_FORMAT_RGB24 : DVP_FORMAT_MONO8;
    dvpSetTargetFormat(handle, asked);
    // A monochrome sensor delivers grey frames whatever was asked for.
    int delivered = asked;
    if (dvpGetTargetFormat(handle, &delivered) != DVP_STATUS_OK)
        delivered = asked;
    dvpSetConfigString(handle, "HdrEnable", "false");
    dvpSetAeOperation(handle, 0);
    dvpRegion region{};
    dvpGetRoi(handle, &region);
    width = region.W;
    height = region.H;
    dvpSetLinkTimeout(handle, 500);
    dvpRegisterEventCallback(handle, dvpEventCallback, DVP_EVENT_LINK_LOST, this);
    // On a restart the earlier thread may still exist; it must end before the pixel layout and the
    // buffers change.
    if (grabThread)
        grabThread->stopAndWait();
    grabThread.reset(new Do3thinkCameraThread([this] { grabPass(); }));
    fixFrameLength();
    // Colour frames come as R, G, B; grey frames one byte a pixel.
    libraryPixels = delivered == DVP_FORMAT_RGB24 ? LibraryPixels::Rgb : LibraryPixels::Grey;
    expectFrames(unsigned(delivered), libraryPixels == LibraryPixels::Rgb ? 3 : 1);
    connected = true;
    initImage();
    return true;
}

void Do3thinkCamera::CameraClose()
{
    dvpClose(handle);
    handle = 0;
    if (grabThread) {
        grabThread->stopAndWait();
        grabThread.reset();
    }
}

bool Do3thinkCamera::CameraStart()
{
    bool valid = false;
    dvpIsValid(handle, &valid);
    // After CameraClose there is no grab thread, so a start is refused until the next CameraOpen.
    if (!valid || !grabThread)
        return false;
    int state = DVP_STREAM_STOPPED;
    if (dvpGetStreamState(handle, &state) != DVP_STATUS_OK)
        return false;
    if (state == DVP_STREAM_STOPPED)
        dvpStart(handle);
    grabThread->running = true;
    grabThread->start(QThread::InheritPriority);
    return true;
}

void Do3thinkCamera::CameraStop()
{
    bool valid = false;
    dvpIsValid(handle, &valid);
    int state = DVP_STREAM_STOPPED;
    // The stream is stopped only if it is running, while the thread's flag is cleared in any case.
    if (valid && dvpGetStreamState(handle, &state) == DVP_STATUS_OK && state == DVP_STREAM_RUNNING)
        dvpStop(handle);
    if (grabThread)
        grabThread->running = false;
}

void Do3thinkCamera::grabPass()
{
    dvpFrame frame{};
    void* data = nullptr;
    // A pass can block here until the timeout, and stopAndWait has to sit that out.
    if (dvpGetFrame(handle, &frame, &data, 1000) != DVP_STATUS_OK)
        return;
    // Publishing takes only the pointer and no size, so a frame that does not fit has to be
    // dropped here.
    if (!frameCheck.accept({frame.iWidth, frame.iHeight, unsigned(frame.format), qint64(frame.uBytes), data}))
        return;
    publishLibraryPixels(static_cast<const uchar*>(data), libraryPixels);
}

bool Do3thinkCamera::CameraRestart()
{
    connected = false;
    connected = CameraOpen();
    // CameraOpen sets connected itself, but it stays set only if the start succeeds as well.
    connected = CameraStart() && connected;
    return connected;
}

void Do3thinkCamera::SetExposeTime(int ms)
{
    // Scaled by 1000: 20 is passed on as 20000.
    dvpSetExposure(handle, double(ms * 1000));
}

void Do3thinkCamera::SetAdjustPlus(int gain)
{
    dvpFloatDescr d{};
    dvpGetAnalogGainDescr(handle, &d);
    // One step is 1/64 of the device's gain range: with a range of 1 to 17, a gain of 32 gives 32
    // * 0.25 + 1 = 9.
    const float value = float(gain * ((d.fMax - d.fMin) * kGainStep) + d.fMin);
    const dvpStatus status = dvpSetAnalogGain(handle, value);
    qDebug() << "SetAdjustPlus" << value << status;
}

void Do3thinkCamera::SetSharp(int value)
{
    dvpInt32Descr d{};
    dvpGetSharpnessDescr(handle, &d);
    // Maps 0..100 onto the device's range: for 10 to 210, a value of 50 gives 2 * 50 + 10 = 110.
    // The divisor is a double, so small ranges are not lost to integer division.
    dvpSetSharpness(handle, int(float((d.iMax - d.iMin) / 100.0) * value + d.iMin));
}

void Do3thinkCamera::SetContrast(int value)
{
    dvpInt32Descr d{};
    dvpGetContrastDescr(handle, &d);
    // Here 200 steps span the range: for -100 to 100, a value of 100 gives 0.
    dvpSetContrast(handle, int(float((d.iMax - d.iMin) / 200.0) * value + d.iMin));
}

void Do3thinkCamera::SetGamma(int value)
{
    dvpInt32Descr d{};
    dvpGetGammaDescr(handle, &d);
    // Here 250 steps span the range: for 0 to 500, a value of 125 gives 250.
    dvpSetGamma(handle, int(float((d.iMax - d.iMin) / 250.0) * value + d.iMin));
}

void Do3thinkCamera::SetWDR(bool on)
{
    dvpSetConfigString(handle, "HdrEnable", on ? "true" : "false");
}

void Do3thinkCamera::CameraChangeTrig(bool hardwareTrigger)
{
    dvpSetTriggerState(handle, hardwareTrigger);
    dvpSetTriggerSource(handle, 1);
}

// Each search starts the record list afresh, so that a record's index is its
// position in the list whichever search made it.
QList<cameraInfo> Do3thinkCamera::FindCameras()
{
    QList<cameraInfo> list;
    d3tCameraList.clear();
    unsigned int n = 0;
    if (dvpRefresh(&n) != DVP_STATUS_OK) {
        qInfo() << "find camera fail";
        return list;
    }
    n = std::min<unsigned int>(n, kMaxCameras);
    for (unsigned int i = 0; i < n; ++i) {
        dvpCameraInfo found{};
        if (dvpEnum(i, &found) != DVP_STATUS_OK) {
            qInfo() << "Enumerate fail!";
            continue;
        }
        cameraInfo info;
        // Not i, because a failed dvpEnum leaves a gap: if device 0 fails, device 1 gets index 0,
        // its place in d3tCameraList.
        info.index = list.size(); // records of this search so far
        info.IID = QString::fromLatin1(kIID);
        static_assert(sizeof found.UserID <= sizeof info.identity, "identity holds the 64 bytes");
        // The 64 bytes are copied whole; the rest of the 96-byte field is already zero, so the
        // text is terminated.
        std::memcpy(info.identity, found.UserID, sizeof found.UserID);
        d3tCameraList.append(found);
        list.append(info);
    }
    return list;
}

int Do3thinkCamera::FindCamerasCount(bool)
{
    // Leaves d3tCameraList alone, so indices from the last search stay valid.
    unsigned int n = 0;
    dvpRefresh(&n);
    return int(n);
}

void Do3thinkCamera::removeSdkLeftovers()
{
    SystemPort& port = SystemPort::instance();
    port.shell(QStringLiteral("rm -rf /root/*.dbgi"), kCleanUpTimeoutMs);
    port.shell(QStringLiteral("rm -rf /root/*.mem"), kCleanUpTimeoutMs);
}

CameraInterface* Do3thinkCamera::CreateNewCamera(cameraInfo info)
{
    removeSdkLeftovers();
    auto* camera = new Do3thinkCamera;
    camera->adopt(info);
    // An index outside the list leaves the record at its initial state; the driver is returned all
    // the same.
    if (info.index >= 0 && info.index < d3tCameraList.size())
        camera->record = d3tCameraList[info.index];
    return camera;
}
