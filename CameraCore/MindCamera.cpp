/*
 * Runs one camera through the MindVision SDK, from opening the device to handing out converted
 * pictures. CameraOpen has to succeed before CameraStart, because it creates the handle, the
 * buffers and the thread object that grabPass works with. Each pass takes a buffer from the SDK,
 * has frameCheck judge it, converts it into processedBuffer and publishes the result. Enumeration
 * fills the shared table gCList, from which a camera copies its own device record. The setters
 * turn the program's steps into device values, and RestoreDefaultSettings does the reverse with
 * the same step sizes.
 */
#include "CameraCore/MindCamera.h"

#include "CameraCore/ParameterScale.h"
#include "Static/CIpConfig.h"
#include "Static/GvcpHead.h"
#include "platform/Clock.h"
#include "startup/WizardPara.h"

#include <QThread>
#include <QtDebug>

#include <cstring>

tSdkCameraDevInfo gCList[12];

namespace {
constexpr int kListCapacity = 12;
constexpr double kGainStep = 0.015625; // the 64 gain steps span the range
}

MindCamera::MindCamera() = default;

// Working drivers normally live as long as their views; one that goes
// earlier stops its thread and gives the camera back first.
MindCamera::~MindCamera()
{
    // grabPass uses the handle and processedBuffer, so the thread has to be finished before either
    // goes away.
    if (grabThread)
        grabThread->stopAndWait();
    // The global qualifier picks the SDK function; a plain CameraStop here would be the member
    // function.
    if (handle > 0) {
        ::CameraStop(handle);
        CameraUnInit(handle);
    }
}

void MindCamera::MindConnectStateCallBack(CameraHandle, UINT message, UINT, void* context)
{
    auto* camera = static_cast<MindCamera*>(context);
    if (!camera)
        return;
    if (message == 0)
        camera->connected = false;
    else if (message == 1)
        camera->connected = true;
}

void MindCamera::applyFullResolution()
{
    tSdkImageResolution resolution;
    // Fields not assigned below keep what the device reports, or zero if the query fills nothing
    // in.
    std::memset(&resolution, 0, sizeof resolution);
    CameraGetImageResolution(handle, &resolution);
    width = capability.sResolutionRange.iWidthMax;
    height = capability.sResolutionRange.iHeightMax;
    resolution.iIndex = 255;
    resolution.iHOffsetFOV = 0;
    resolution.iVOffsetFOV = 0;
    resolution.iWidthFOV = width;
    resolution.iHeightFOV = height;
    resolution.iWidth = width;
    resolution.iHeight = height;
    CameraSetImageResolution(handle, &resolution);
}

UINT MindCamera::outputFormat() const
{
    return colourSensor && colour ? MIND_ISP_RGB8 : MIND_ISP_MONO8;
}

void MindCamera::applyOutputFormat()
{
    if (!colourSensor) {
        CameraSetIspOutFormat(handle, MIND_ISP_MONO8);
        CameraSetMonochrome(handle, 0);
    } else if (colour) {
        CameraSetMediaType(handle, 0);
        CameraSetIspOutFormat(handle, MIND_ISP_RGB8);
    } else {
        CameraSetMediaType(handle, 1);
        CameraSetIspOutFormat(handle, MIND_ISP_MONO8);
    }
}

void MindCamera::initImage()
{
    frames.allocate(frameBytes);
    // Four bytes per pixel leave room for either output format: 2,073,600 pixels need 6,220,800
    // bytes as RGB8 and get 8,294,400.
    processedBuffer.assign(size_t(pixelCount) * 4, 0);
}

bool MindCamera::CameraOpen()
{
    // The SDK writes to a local, so a failed CameraInit leaves the atomic handle untouched.
    CameraHandle opened = 0;
    if (CameraInit(&device, -1, -1, &opened) != CAMERA_STATUS_SUCCESS)
        return false;
    handle = opened;
    CameraGetCapability(handle, &capability);
    colourSensor = capability.sIspCapacity.bMonoSensor == 0;
    applyFullResolution();
    applyOutputFormat();
    CameraSetConnectionStatusCallback(handle, MindConnectStateCallBack, this);
    CameraCommonCall(handle, "set_online_detect_interval(500)", nullptr, 0);
    CameraSetAeState(handle, 0);
    CameraCommonCall(handle, "set_awdr_enable(false)", nullptr, 0);
    // After CameraRestart a thread from the earlier opening may still exist; its lambda calls into
    // this same object, so it is stopped before being replaced.
    if (grabThread)
        grabThread->stopAndWait();
    grabThread.reset(new MindCameraThread([this] { grabPass(); }));
    fixFrameLength();
    expectFrames(outputFormat(), outputFormat() == MIND_ISP_RGB8 ? 3 : 1);
    initImage();
    return true;
}

void MindCamera::CameraClose()
{
    if (grabThread)
        grabThread->running = false;
    if (handle > 0)
        CameraUnInit(handle);
    handle = 0;
    if (grabThread) {
        grabThread->stopAndWait();
        grabThread.reset();
    }
}

bool MindCamera::CameraStart()
{
    if (handle < 1 || !grabThread)
        return false;
    CameraPlay(handle);
    grabThread->running = true;
    grabThread->start(QThread::InheritPriority);
    return true;
}

void MindCamera::CameraStop()
{
    ::CameraStop(handle);
    if (grabThread)
        grabThread->running = false;
}

// One pass of the grab thread.
void MindCamera::grabPass()
{
    // Waits up to 100 ms. Without a frame there is no buffer to give back, so the early return is
    // complete.
    if (CameraGetImageBuffer(handle, &frameHead, &sdkFrame, 100) != CAMERA_STATUS_SUCCESS)
        return;
    // Taken before the conversion, because CameraImageProcess gets the same header by pointer and
    // may change it.
    const LibraryFrame frame{frameHead.iWidth, frameHead.iHeight, frameHead.uiMediaType, qint64(frameHead.uBytes), sdkFrame};
    if (frameCheck.accept(frame)) {
        if (CameraImageProcess(handle, sdkFrame, processedBuffer.data(), &frameHead) != CAMERA_STATUS_SUCCESS)
            frameCheck.dropUnconverted(frame);
        else
            publishLibraryPixels(processedBuffer.data(), outputFormat() == MIND_ISP_RGB8 ? LibraryPixels::Rgb : LibraryPixels::Grey);
    }
    // Reached for accepted, refused and unconverted frames alike; a buffer kept back would be lost
    // to the SDK for further frames.
    CameraReleaseImageBuffer(handle, sdkFrame);
}

bool MindCamera::CameraRestart()
{
    connected = false;
    int n = kListCapacity;
    CameraEnumerateDevice(gCList, &n);
    const QByteArray serial = serialText.toUtf8();
    for (int i = 0; i < n; ++i) {
        // Matched by serial number, since the position in the table can differ between
        // enumerations. strnlen copes with a serial that fills the field without a terminating
        // zero.
        if (QByteArray(gCList[i].acSn, int(strnlen(gCList[i].acSn, sizeof gCList[i].acSn))) != serial)
            continue;
        device = gCList[i];
        connected = CameraOpen();
        connected = CameraStart() && connected;
        return connected;
    }
    return connected;
}

QJsonObject MindCamera::setOnceExposeTime(bool on)
{
    if (on) {
        CameraSetAeState(handle, 1);
        CameraSetAeTarget(handle, 120);
        CameraSetAeExposureRange(handle, 0.0, 100000.0);
        CameraSetAntiFlick(handle, 1);
        return QJsonObject();
    }
    // Automatic exposure is switched off first so that the two readings belong together. They are
    // device values: microseconds and raw gain, not the milliseconds and steps that the setters
    // take.
    CameraSetAeState(handle, 0);
    double exposure = 0.0;
    int gain = 0;
    CameraGetExposureTime(handle, &exposure);
    CameraGetAnalogGain(handle, &gain);
    QJsonObject reached;
    reached.insert(QStringLiteral("ExposureTime"), exposure);
    reached.insert(QStringLiteral("Gain"), gain);
    return reached;
}

void MindCamera::SetExposeTime(int ms)
{
    CameraSetExposureTime(handle, double(ms * 1000));
}

void MindCamera::SetAdjustPlus(int gain)
{
    int min = 0;
    int max = 0;
    CameraGetAeAnalogGainRange(handle, &min, &max);
    // With a range of 16 to 144 one step is 2, so gain 32 gives 16 + 64 = 80.
    CameraSetAnalogGain(handle, int(min + (max - min) * kGainStep * gain));
}

void MindCamera::SetSharp(int value)
{
    const tSdkRangeInt& r = capability.sSharpnessRange;
    // The step is a whole number: a range of 0 to 200 gives 2, so 50 becomes 100. A range narrower
    // than 100 gives 0, and each value then lands on iMin.
    CameraSetSharpness(handle, r.iMin + (r.iMax - r.iMin) / 100 * value);
}

void MindCamera::SetContrast(int value)
{
    const tSdkRangeInt& r = capability.sContrastRange;
    CameraSetContrast(handle, r.iMin + (r.iMax - r.iMin) / 200 * value);
}

void MindCamera::SetGamma(int value)
{
    const tSdkRangeInt& r = capability.sGammaRange;
    CameraSetGamma(handle, r.iMin + (r.iMax - r.iMin) / 250 * value);
}

void MindCamera::SetWDR(bool on)
{
    CameraCommonCall(handle, on ? "set_awdr_enable(true)" : "set_awdr_enable(false)", nullptr, 0);
}

void MindCamera::SetOnceWB()
{
    CameraSetOnceWB(handle);
}

void MindCamera::CameraSetSpeed(int step)
{
    CameraSetFrameSpeed(handle, colour ? step + 1 : step);
}

void MindCamera::CameraChangeTrig(bool hardwareTrigger)
{
    CameraSetTriggerMode(handle, hardwareTrigger ? 2 : 0);
}

void MindCamera::RestoreDefaultSettings(WizardPara* para, int camera)
{
    CameraStop();
    CameraLoadParameter(handle, 255);
    // Loading parameters can replace the resolution and format, while the buffers still have the
    // sizes from CameraOpen, so both are applied again before streaming resumes.
    applyFullResolution();
    if (colourSensor) {
        CameraSetWbMode(handle, 0);
        applyOutputFormat();
    } else {
        applyOutputFormat();
    }
    CameraSetAeState(handle, 0);
    CameraSetMirror(handle, 0, 0);
    CameraSetMirror(handle, 1, 0);
    CameraSetFrameSpeed(handle, 0);

    if (para) {
        double exposure = 0.0;
        CameraGetExposureTime(handle, &exposure);
        // Each parameter has a block of eight slots, one per camera: camera 2 uses 2, 10, 18, 26
        // and 34. An index of 8 or more would run into the next block.
        para->p(camera) = int(exposure / 1000.0);
        int gain = 0, min = 0, max = 0;
        CameraGetAnalogGain(handle, &gain);
        CameraGetAeAnalogGainRange(handle, &min, &max);
        para->p(camera + 8) = scaleBack(gain, min, (max - min) * kGainStep);
        int value = 0;
        const tSdkRangeInt& s = capability.sSharpnessRange;
        CameraGetSharpness(handle, &value);
        para->p(camera + 16) = scaleBack(value, s.iMin, (s.iMax - s.iMin) / 100);
        const tSdkRangeInt& c = capability.sContrastRange;
        CameraGetContrast(handle, &value);
        para->p(camera + 24) = scaleBack(value, c.iMin, (c.iMax - c.iMin) / 200);
        const tSdkRangeInt& g = capability.sGammaRange;
        CameraGetGamma(handle, &value);
        para->p(camera + 32) = scaleBack(value, g.iMin, (g.iMax - g.iMin) / 250);
        // Slot 122 does not depend on the camera number; its value replaces the speed 0 set above.
        CameraSetSpeed(para->p(122));
    }
    CameraStart();
}

QList<cameraInfo> MindCamera::FindCameras()
{
    if (RepairAllCameraIP() > 0) {
        const int settleMs = gevLimits().repairSettleMs;
        qInfo() << "MindVision search: cameras were given new addresses; waiting" << settleMs << "ms for them";
        Clock::instance().sleepMs(std::max(0, settleMs));
    }
    int n = kListCapacity;
    std::memset(gCList, 0, sizeof gCList);
    CameraEnumerateDevice(gCList, &n);
    QList<cameraInfo> list;
    for (int i = 0; i < n && i < kListCapacity; ++i) {
        cameraInfo info;
        // The index is the slot in gCList, which CreateNewCamera uses to find the record again;
        // another enumeration in between can change what it points to.
        info.index = i;
        info.IID = QString::fromLatin1(kIID);
        std::memcpy(info.identity, gCList[i].acSn, sizeof gCList[i].acSn);
        list.append(info);
    }
    return list;
}

int MindCamera::FindCamerasCount(bool)
{
    int n = kListCapacity;
    CameraEnumerateDevice(gCList, &n);
    return n;
}

CameraInterface* MindCamera::CreateNewCamera(cameraInfo info)
{
    auto* camera = new MindCamera;
    camera->adopt(info);
    if (info.index >= 0 && info.index < kListCapacity)
        camera->device = gCList[info.index];
    return camera;
}
