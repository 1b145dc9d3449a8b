/*
 * Answers a camera library's C calls from simulated devices instead of hardware.
 * CameraEnumerateDevice lists the plugged devices, CameraInit opens one by its serial and puts a
 * session into a shared handle table, and later calls turn their handle back into that session.
 * Settings live in the device as named numbers, so they outlast a session, and the calls that
 * change something are recorded on the device as text. Frames are pulled: after CameraPlay the
 * caller repeats CameraGetImageBuffer, CameraImageProcess and CameraReleaseImageBuffer, until
 * CameraUnInit ends the session.
 */
#include "platform/camsdk/MindVisionSdk.h"

#include "platform/camsdk/VirtualHandles.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

struct MindSession : VirtualSession {
    // The format the caller asked for, which CameraImageProcess sizes its copy by. It starts as
    // Mono8 to agree with the output CameraInit sets on the device.
    UINT ispFormat = MIND_ISP_MONO8;
    int mediaType = 1;
    // A handle may be closed while the grab thread waits in it for a frame,
    // as the vendor's library allows.
    std::atomic<bool> holding{false};
};

VirtualHandles<MindSession>& handles()
{
    static VirtualHandles<MindSession> table;
    return table;
}

// The sign is tested before the conversion, because -1 would turn into a huge unsigned key. The
// returned shared pointer keeps the session alive for the rest of a call even if another thread
// closes the handle meanwhile.
std::shared_ptr<MindSession> session(CameraHandle h)
{
    return h > 0 ? handles().get(std::uint64_t(h)) : nullptr;
}

// Formats numbers for the recorded calls with up to ten significant digits and no trailing zeros:
// 20000.0 becomes "20000" and 33333.25 stays "33333.25".
QString n(double v)
{
    return QString::number(v, 'g', 10);
}

// Looks up "gain.max" or the like on the device and falls back to the table, so an unset gain
// gives 0 to 400. The name must be one of the four keys, since at() throws for others.
int range(const VirtualCameraDevice& d, const char* name, bool max)
{
    static const std::map<std::string, std::pair<int, int>> defaults = {
        {"gain", {0, 400}}, {"sharpness", {0, 100}}, {"contrast", {0, 200}}, {"gamma", {0, 250}}};
    const auto def = defaults.at(name);
    return int(d.value(std::string(name) + (max ? ".max" : ".min"), max ? def.second : def.first));
}

// Factory settings, and what a device reports before anything was set.
void loadFactory(VirtualCameraDevice& d)
{
    // A "factory." value set on the device replaces the built-in number. Only these five settings
    // are reset; others, such as "trigger" or "speed", keep what they had.
    d.setValue("exposure", d.value("factory.exposure", 20000.0));
    d.setValue("gain", d.value("factory.gain", 100.0));
    d.setValue("sharpness", d.value("factory.sharpness", 50.0));
    d.setValue("contrast", d.value("factory.contrast", 100.0));
    d.setValue("gamma", d.value("factory.gamma", 100.0));
}

// A setter that only records its call and keeps its value.
CameraSdkStatus keep(CameraHandle h, const char* call, const char* name, double value)
{
    auto s = session(h);
    if (!s)
        return CAMERA_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("%1 %2").arg(QLatin1String(call), n(value)));
    if (name)
        s->device->setValue(name, value);
    return CAMERA_STATUS_SUCCESS;
}

// A null out pointer gets the same status as a bad handle. readInt() builds on this for the
// integer getters.
CameraSdkStatus read(CameraHandle h, const char* name, double* out)
{
    auto s = session(h);
    if (!s || !out)
        return CAMERA_STATUS_INVALID_HANDLE;
    *out = s->device->value(name);
    return CAMERA_STATUS_SUCCESS;
}

} // namespace

CameraSdkStatus CameraEnumerateDevice(tSdkCameraDevInfo* list, int* count)
{
    if (!list || !count)
        return CAMERA_STATUS_FAILED;
    const auto devices = VirtualCameraBus::instance().devices(VirtualMake::MindVision);
    int found = 0;
    for (const auto& d : devices) {
        // On entry count holds the capacity of the list, on return the number of records filled.
        // With room for 2 and three plugged devices, the first two are reported.
        if (found >= *count)
            break;
        if (!d->plugged())
            continue;
        tSdkCameraDevInfo& info = list[found];
        // Clearing the record first and copying at most size - 1 characters leaves each text
        // terminated. CameraInit looks the device up by acSn, so a serial has to fit into 31 bytes
        // to be found again.
        std::memset(&info, 0, sizeof info);
        std::strncpy(info.acProductName, "MV-VIRTUAL", sizeof info.acProductName - 1);
        std::strncpy(info.acFriendlyName, d->config().name.c_str(), sizeof info.acFriendlyName - 1);
        std::strncpy(info.acSn, d->config().serial.c_str(), sizeof info.acSn - 1);
        info.uInstance = unsigned(found);
        ++found;
    }
    *count = found;
    return found > 0 ? CAMERA_STATUS_SUCCESS : CAMERA_STATUS_NO_DEVICE_FOUND;
}

CameraSdkStatus CameraInit(tSdkCameraDevInfo* info, int, int, CameraHandle* handle)
{
    if (!info || !handle)
        return CAMERA_STATUS_FAILED;
    // The length is bounded by the field, so a serial that fills all 32 bytes without a terminator
    // is still read within the record.
    const std::string serial(info->acSn, strnlen(info->acSn, sizeof info->acSn));
    auto device = VirtualCameraBus::instance().find(VirtualMake::MindVision, serial);
    if (!device)
        return CAMERA_STATUS_NO_DEVICE_FOUND;
    // open() fails both for an unplugged device and for one already open, so the plugged state is
    // asked again to choose the status.
    if (!device->open())
        return device->plugged() ? CAMERA_STATUS_DEVICE_IS_OPENED : CAMERA_STATUS_NO_DEVICE_FOUND;
    auto s = std::make_shared<MindSession>();
    s->device = device;
    // A device opened before, or given an exposure beforehand, keeps its settings; the factory
    // values go only to a device that has no exposure yet.
    if (!device->hasValue("exposure"))
        loadFactory(*device);
    device->setOutput(VirtualCameraDevice::Pixels::Mono8);
    *handle = CameraHandle(handles().add(s));
    s->record(QStringLiteral("CameraInit"));
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraUnInit(CameraHandle h)
{
    // take() removes the handle from the table, so that a second CameraUnInit with it finds no
    // session and returns an invalid handle.
    auto s = h > 0 ? handles().take(std::uint64_t(h)) : nullptr;
    if (!s)
        return CAMERA_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("CameraUnInit"));
    // The device outlives the session, so its callbacks are dropped here; otherwise it could go on
    // calling with a closed handle and the old context.
    s->device->setFrameCallback({});
    s->device->setLinkCallback({});
    // A frame still held would keep its slot reserved in the device after the session is gone.
    if (s->holding)
        s->device->releaseFrame();
    s->device->close();
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraGetCapability(CameraHandle h, tSdkCameraCapbility* cap)
{
    auto s = session(h);
    if (!s || !cap)
        return CAMERA_STATUS_INVALID_HANDLE;
    std::memset(cap, 0, sizeof *cap);
    const VirtualCameraDevice& d = *s->device;
    cap->sResolutionRange.iWidthMax = d.config().width;
    cap->sResolutionRange.iHeightMax = d.config().height;
    cap->sResolutionRange.iWidthMin = 16;
    cap->sResolutionRange.iHeightMin = 16;
    cap->sGammaRange = {range(d, "gamma", false), range(d, "gamma", true)};
    cap->sContrastRange = {range(d, "contrast", false), range(d, "contrast", true)};
    cap->sSharpnessRange = {range(d, "sharpness", false), range(d, "sharpness", true)};
    cap->sIspCapacity.bMonoSensor = d.config().colourSensor ? 0 : 1;
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraGetImageResolution(CameraHandle h, tSdkImageResolution* res)
{
    auto s = session(h);
    if (!s || !res)
        return CAMERA_STATUS_INVALID_HANDLE;
    res->iIndex = 0;
    // Reports the device's full size whatever CameraSetImageResolution was given, as that call is
    // only recorded. The offsets and the description are left as the caller had them.
    res->iWidth = res->iWidthFOV = s->device->config().width;
    res->iHeight = res->iHeightFOV = s->device->config().height;
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraSetImageResolution(CameraHandle h, tSdkImageResolution* res)
{
    auto s = session(h);
    if (!s || !res)
        return CAMERA_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("CameraSetImageResolution %1 %2x%3 fov %4x%5+%6+%7")
                  .arg(res->iIndex).arg(res->iWidth).arg(res->iHeight).arg(res->iWidthFOV).arg(res->iHeightFOV)
                  .arg(res->iHOffsetFOV).arg(res->iVOffsetFOV));
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraSetIspOutFormat(CameraHandle h, UINT format)
{
    auto s = session(h);
    if (!s)
        return CAMERA_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("CameraSetIspOutFormat 0x%1").arg(format, 8, 16, QLatin1Char('0')));
    s->ispFormat = format;
    // Any format other than RGB8 selects Mono8. A device without a colour sensor stays at Mono8
    // even when RGB8 is asked for, while ispFormat keeps the request.
    s->device->setOutput(format == MIND_ISP_RGB8 ? VirtualCameraDevice::Pixels::RGB8 : VirtualCameraDevice::Pixels::Mono8);
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraSetMonochrome(CameraHandle h, int enable) { return keep(h, "CameraSetMonochrome", nullptr, enable); }
CameraSdkStatus CameraSetMediaType(CameraHandle h, int index) { return keep(h, "CameraSetMediaType", nullptr, index); }

CameraSdkStatus CameraSetConnectionStatusCallback(CameraHandle h, CAMERA_CONNECTION_STATUS_CALLBACK cb, void* context)
{
    auto s = session(h);
    if (!s)
        return CAMERA_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("CameraSetConnectionStatusCallback"));
    // The device runs this on the thread that plugs or unplugs it, so context must stay valid
    // while the callback is registered. A null cb is accepted and makes link changes do nothing.
    s->device->setLinkCallback([h, cb, context](bool connected) {
        if (cb)
            cb(h, connected ? 1u : 0u, 0u, context);
    });
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraCommonCall(CameraHandle h, const char* command, char* result, UINT resultSize)
{
    auto s = session(h);
    if (!s)
        return CAMERA_STATUS_INVALID_HANDLE;
    const QString text = QString::fromLatin1(command ? command : "");
    s->record(QStringLiteral("CameraCommonCall %1").arg(text));
    // Only these two exact texts have an effect; other commands are recorded and still answered
    // with success.
    if (text == QLatin1String("set_awdr_enable(true)"))
        s->device->setValue("wdr", 1);
    else if (text == QLatin1String("set_awdr_enable(false)"))
        s->device->setValue("wdr", 0);
    // The answer is an empty string, so a caller that reads the result finds it terminated.
    if (result && resultSize > 0)
        result[0] = 0;
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraSetAeState(CameraHandle h, int automatic) { return keep(h, "CameraSetAeState", "autoExposure", automatic); }
CameraSdkStatus CameraSetAeTarget(CameraHandle h, int target) { return keep(h, "CameraSetAeTarget", nullptr, target); }

CameraSdkStatus CameraSetAeExposureRange(CameraHandle h, double minUs, double maxUs)
{
    auto s = session(h);
    if (!s)
        return CAMERA_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("CameraSetAeExposureRange %1 %2").arg(n(minUs), n(maxUs)));
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraSetAntiFlick(CameraHandle h, int enable) { return keep(h, "CameraSetAntiFlick", nullptr, enable); }

CameraSdkStatus CameraPlay(CameraHandle h)
{
    auto s = session(h);
    if (!s)
        return CAMERA_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("CameraPlay"));
    s->device->startStream();
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraStop(CameraHandle h)
{
    auto s = session(h);
    if (!s)
        return CAMERA_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("CameraStop"));
    s->device->stopStream();
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraGetImageBuffer(CameraHandle h, tSdkFrameHead* head, BYTE** buffer, UINT timeoutMs)
{
    auto s = session(h);
    if (!s || !head || !buffer)
        return CAMERA_STATUS_INVALID_HANDLE;
    VirtualFrame frame;
    // The cap keeps the conversion to int in range: 0xFFFFFFFF would otherwise become -1, which
    // the device treats as no wait at all. A pull that fails for another reason, such as an
    // unplugged device, is also reported as a timeout.
    if (!s->device->pullFrame(int(std::min<UINT>(timeoutMs, 60000)), &frame))
        return CAMERA_STATUS_TIME_OUT;
    // Tells CameraUnInit that a frame is out. The buffer points into the device's own slot, so it
    // is to be read only until it is released.
    s->holding = true;
    head->uiMediaType = frame.bytesPerPixel == 3 ? MIND_ISP_RGB8 : MIND_ISP_MONO8;
    head->uBytes = UINT(frame.length);
    head->iWidth = frame.width;
    head->iHeight = frame.height;
    head->uiFrameNumber = frame.number;
    *buffer = const_cast<BYTE*>(frame.data);
    return CAMERA_STATUS_SUCCESS;
}

// The device already delivers the output format: processing is one copy of
// the raw bytes into the caller's buffer (1 or 3 bytes per pixel).
CameraSdkStatus CameraImageProcess(CameraHandle h, BYTE* raw, BYTE* out, tSdkFrameHead* head)
{
    auto s = session(h);
    if (!s || !raw || !out || !head)
        return CAMERA_STATUS_INVALID_HANDLE;
    const int bpp = s->ispFormat == MIND_ISP_RGB8 ? 3 : 1;
    const size_t want = size_t(head->iWidth) * size_t(head->iHeight) * size_t(bpp);
    // The smaller count wins, so a frame shorter than its size suggests is not read past its end.
    // At 1920x1080 in RGB8 want is 6220800, but a mono frame with uBytes 2073600 has only those
    // bytes copied.
    std::memcpy(out, raw, std::min<size_t>(want, head->uBytes));
    return CAMERA_STATUS_SUCCESS;
}

// The buffer argument is ignored, as the device tracks one held frame at a time.
CameraSdkStatus CameraReleaseImageBuffer(CameraHandle h, BYTE*)
{
    auto s = session(h);
    if (!s)
        return CAMERA_STATUS_INVALID_HANDLE;
    s->holding = false;
    s->device->releaseFrame();
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraSetExposureTime(CameraHandle h, double us) { return keep(h, "CameraSetExposureTime", "exposure", us); }
CameraSdkStatus CameraGetExposureTime(CameraHandle h, double* us) { return read(h, "exposure", us); }

CameraSdkStatus CameraGetAeAnalogGainRange(CameraHandle h, int* min, int* max)
{
    auto s = session(h);
    if (!s || !min || !max)
        return CAMERA_STATUS_INVALID_HANDLE;
    *min = range(*s->device, "gain", false);
    *max = range(*s->device, "gain", true);
    return CAMERA_STATUS_SUCCESS;
}

namespace {
// Drops the fraction of the stored number. Unlike read(), it accepts a null out and then reports
// just whether the handle is valid.
CameraSdkStatus readInt(CameraHandle h, const char* name, int* out)
{
    double v = 0;
    const CameraSdkStatus status = read(h, name, &v);
    if (status == CAMERA_STATUS_SUCCESS && out)
        *out = int(v);
    return status;
}
} // namespace

CameraSdkStatus CameraSetAnalogGain(CameraHandle h, int gain) { return keep(h, "CameraSetAnalogGain", "gain", gain); }
CameraSdkStatus CameraGetAnalogGain(CameraHandle h, int* gain) { return readInt(h, "gain", gain); }
CameraSdkStatus CameraSetSharpness(CameraHandle h, int v) { return keep(h, "CameraSetSharpness", "sharpness", v); }
CameraSdkStatus CameraGetSharpness(CameraHandle h, int* v) { return readInt(h, "sharpness", v); }
CameraSdkStatus CameraSetContrast(CameraHandle h, int v) { return keep(h, "CameraSetContrast", "contrast", v); }
CameraSdkStatus CameraGetContrast(CameraHandle h, int* v) { return readInt(h, "contrast", v); }
CameraSdkStatus CameraSetGamma(CameraHandle h, int v) { return keep(h, "CameraSetGamma", "gamma", v); }
CameraSdkStatus CameraGetGamma(CameraHandle h, int* v) { return readInt(h, "gamma", v); }
CameraSdkStatus CameraSetOnceWB(CameraHandle h) { return keep(h, "CameraSetOnceWB", nullptr, 1); }
CameraSdkStatus CameraSetWbMode(CameraHandle h, int automatic) { return keep(h, "CameraSetWbMode", nullptr, automatic); }
CameraSdkStatus CameraSetFrameSpeed(CameraHandle h, int speed) { return keep(h, "CameraSetFrameSpeed", "speed", speed); }
// The mode is reduced to 0 or 1 before it is kept, so mode 2 is both stored and recorded as 1.
CameraSdkStatus CameraSetTriggerMode(CameraHandle h, int mode) { return keep(h, "CameraSetTriggerMode", "trigger", mode == 0 ? 0 : 1); }

CameraSdkStatus CameraLoadParameter(CameraHandle h, int team)
{
    auto s = session(h);
    if (!s)
        return CAMERA_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("CameraLoadParameter %1").arg(team));
    // Team 255 alone restores the factory settings; other numbers leave the device as it is.
    if (team == 255)
        loadFactory(*s->device);
    return CAMERA_STATUS_SUCCESS;
}

CameraSdkStatus CameraSetMirror(CameraHandle h, int direction, int enable)
{
    auto s = session(h);
    if (!s)
        return CAMERA_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("CameraSetMirror %1 %2").arg(direction).arg(enable));
    return CAMERA_STATUS_SUCCESS;
}
