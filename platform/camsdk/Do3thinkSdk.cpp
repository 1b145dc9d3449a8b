/*
 * Answers the dvp* calls from virtual devices instead of hardware. dvpOpenByName finds a plugged
 * device by its name, opens it and puts a session into one process-wide table; the entry's number
 * is the handle by which the later calls find session and device again. Setter calls are recorded
 * as text and mostly stored on the device as named numbers. Frames are pulled by the caller:
 * dvpGetFrame lends one at a time and takes it back at the next call or at dvpClose.
 */
#include "platform/camsdk/Do3thinkSdk.h"

#include "platform/camsdk/VirtualHandles.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// State of one open handle. `holding` is true from a successful pull until that frame is given
// back, so that dvpGetFrame and dvpClose know whether the device is still owed a release.
struct DvpSession : VirtualSession {
    int format = DVP_FORMAT_MONO8;
    // A handle may be closed while the grab thread waits in it for a frame,
    // as the vendor's library allows.
    std::atomic<bool> holding{false};
};

VirtualHandles<DvpSession>& handles()
{
    // Built at the first call, which C++ makes safe against two threads arriving at once.
    static VirtualHandles<DvpSession> table;
    return table;
}

std::shared_ptr<DvpSession> session(dvpHandle h)
{
    // Handle 0 stands for no session. The shared pointer keeps the session alive for the rest of a
    // call even if dvpClose drops the table's entry meanwhile.
    return h ? handles().get(h) : nullptr;
}

// The plugged devices in bus order, gathered anew at each call. Indexes count plugged devices
// only: with A unplugged and B and C plugged, index 0 is B.
std::vector<std::shared_ptr<VirtualCameraDevice>> listed()
{
    std::vector<std::shared_ptr<VirtualCameraDevice>> out;
    for (const auto& d : VirtualCameraBus::instance().devices(VirtualMake::Do3think))
        if (d->plugged())
            out.push_back(d);
    return out;
}

// Common body of the plain setters: records the call, then stores the value on the device as
// given, with no check against the limits the Descr calls report.
dvpStatus keep(dvpHandle h, const char* call, const char* name, double value)
{
    auto s = session(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    // Ten significant digits keep long exposures readable: 1234567 is recorded as such, where six
    // digits would give 1.23457e+06.
    s->record(QStringLiteral("%1 %2").arg(QLatin1String(call)).arg(value, 0, 'g', 10));
    // A null name marks a call that is only recorded, such as the on/off states of gamma, contrast
    // and sharpness.
    if (name)
        s->device->setValue(name, value);
    return DVP_STATUS_OK;
}

// Limits come from the device values "<name>.min" and "<name>.max", so a device can be given its
// own range. With neither set, "gamma" with max 250 reports 0 to 250, step 1, default 0.
dvpStatus intDescr(dvpHandle h, const char* name, int max, dvpInt32Descr* d)
{
    auto s = session(h);
    if (!s || !d)
        return DVP_STATUS_INVALID_HANDLE;
    d->iMin = int(s->device->value(std::string(name) + ".min", 0));
    d->iMax = int(s->device->value(std::string(name) + ".max", max));
    d->iStep = 1;
    d->iDefault = d->iMin;
    return DVP_STATUS_OK;
}

} // namespace

// Counts the list that dvpEnum indexes. The count holds only until a device is plugged or
// unplugged, as dvpEnum builds the list again.
dvpStatus dvpRefresh(unsigned int* count)
{
    if (!count)
        return DVP_STATUS_FAILED;
    *count = unsigned(listed().size());
    return DVP_STATUS_OK;
}

dvpStatus dvpEnum(unsigned int index, dvpCameraInfo* info)
{
    const auto devices = listed();
    if (!info || index >= devices.size())
        return DVP_STATUS_NOT_FOUND;
    const VirtualCameraDevice& d = *devices[index];
    // A nonzero "fail.Enum" on a device makes its own record fail; the other indexes can still be
    // read.
    if (d.value("fail.Enum") != 0.0)
        return DVP_STATUS_FAILED;
    // Zeroed first, since the copies below stop one byte short of their text fields and rely on
    // that last byte being 0.
    std::memset(info, 0, sizeof *info);
    std::strncpy(info->Describe, "DVP VIRTUAL", sizeof info->Describe - 1);
    // The serial stands in for an empty name. dvpOpenByName must keep the same rule, as
    // FriendlyName is the name a camera is opened by.
    const std::string name = d.config().name.empty() ? d.config().serial : d.config().name;
    std::strncpy(info->FriendlyName, name.c_str(), sizeof info->FriendlyName - 1);
    // 64 bytes, all of them text for a 64-character identity.
    std::memcpy(info->UserID, d.config().serial.data(), std::min(d.config().serial.size(), sizeof info->UserID));
    return DVP_STATUS_OK;
}

// Opens the first plugged device whose name matches exactly. If that one is in use the answer is
// busy, even if a later device has the same name. `mode` is only recorded.
dvpStatus dvpOpenByName(const char* name, int mode, dvpHandle* handle)
{
    if (!name || !handle)
        return DVP_STATUS_FAILED;
    for (const auto& d : listed()) {
        const std::string own = d->config().name.empty() ? d->config().serial : d->config().name;
        if (own != name)
            continue;
        // Opened before the session is made, so a refusal leaves no table entry and `*handle`
        // untouched.
        if (!d->open())
            return DVP_STATUS_BUSY;
        auto s = std::make_shared<DvpSession>();
        s->device = d;
        // Every session starts in Mono8, whatever output an earlier one left on the device.
        d->setOutput(VirtualCameraDevice::Pixels::Mono8);
        *handle = dvpHandle(handles().add(s));
        s->record(QStringLiteral("dvpOpenByName %1 %2").arg(QString::fromStdString(own)).arg(mode));
        return DVP_STATUS_OK;
    }
    return DVP_STATUS_NOT_FOUND;
}

dvpStatus dvpClose(dvpHandle h)
{
    auto s = h ? handles().take(h) : nullptr;
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("dvpClose"));
    // The callback holds the caller's context and this handle; it is dropped before the device is
    // closed so that a later disconnection does not reach either.
    s->device->setLinkCallback({});
    // No later dvpGetFrame on this handle can give the frame back, so it is done here.
    if (s->holding)
        s->device->releaseFrame();
    s->device->close();
    return DVP_STATUS_OK;
}

dvpStatus dvpIsValid(dvpHandle h, bool* valid)
{
    if (!valid)
        return DVP_STATUS_FAILED;
    // An unknown or closed handle is an answer (false with OK), not an error; so is an unplugged
    // camera.
    auto s = session(h);
    *valid = s && s->device->plugged();
    return DVP_STATUS_OK;
}

dvpStatus dvpGetStreamState(dvpHandle h, int* state)
{
    auto s = session(h);
    // An unplugged camera reports failure rather than "stopped", so the caller can tell a lost
    // link from an idle stream.
    if (!s || !state || !s->device->plugged())
        return DVP_STATUS_FAILED;
    *state = s->device->streaming() ? DVP_STREAM_RUNNING : DVP_STREAM_STOPPED;
    return DVP_STATUS_OK;
}

dvpStatus dvpStart(dvpHandle h)
{
    auto s = session(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("dvpStart"));
    s->device->startStream();
    return DVP_STATUS_OK;
}

dvpStatus dvpStop(dvpHandle h)
{
    auto s = session(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("dvpStop"));
    s->device->stopStream();
    return DVP_STATUS_OK;
}

dvpStatus dvpSetExposure(dvpHandle h, double us) { return keep(h, "dvpSetExposure", "exposure", us); }

dvpStatus dvpGetAnalogGainDescr(dvpHandle h, dvpFloatDescr* d)
{
    auto s = session(h);
    if (!s || !d)
        return DVP_STATUS_INVALID_HANDLE;
    d->fMin = float(s->device->value("gain.min", 1.0));
    d->fMax = float(s->device->value("gain.max", 16.0));
    // An eighth is exact in a float: the default range of 1 to 16 is 120 steps.
    d->fStep = 0.125f;
    d->fDefault = d->fMin;
    return DVP_STATUS_OK;
}

dvpStatus dvpSetAnalogGain(dvpHandle h, float gain) { return keep(h, "dvpSetAnalogGain", "gain", double(gain)); }
dvpStatus dvpGetSharpnessDescr(dvpHandle h, dvpInt32Descr* d) { return intDescr(h, "sharpness", 100, d); }
dvpStatus dvpSetSharpness(dvpHandle h, int v) { return keep(h, "dvpSetSharpness", "sharpness", v); }
dvpStatus dvpGetContrastDescr(dvpHandle h, dvpInt32Descr* d) { return intDescr(h, "contrast", 200, d); }
dvpStatus dvpSetContrast(dvpHandle h, int v) { return keep(h, "dvpSetContrast", "contrast", v); }
dvpStatus dvpGetGammaDescr(dvpHandle h, dvpInt32Descr* d) { return intDescr(h, "gamma", 250, d); }
dvpStatus dvpSetGamma(dvpHandle h, int v) { return keep(h, "dvpSetGamma", "gamma", v); }

dvpStatus dvpSetConfigString(dvpHandle h, const char* name, const char* value)
{
    auto s = session(h);
    if (!s || !name || !value)
        return DVP_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("dvpSetConfigString %1 %2").arg(QLatin1String(name), QLatin1String(value)));
    // Only "HdrEnable" has an effect, and only the exact text "true" turns it on; "1" or "True"
    // stores 0. Other names are just recorded.
    if (std::string(name) == "HdrEnable")
        s->device->setValue("wdr", std::string(value) == "true" ? 1 : 0);
    return DVP_STATUS_OK;
}

dvpStatus dvpSetTriggerState(dvpHandle h, bool on) { return keep(h, "dvpSetTriggerState", "trigger", on ? 1 : 0); }
dvpStatus dvpSetTriggerSource(dvpHandle h, int source) { return keep(h, "dvpSetTriggerSource", "triggerSource", source); }
dvpStatus dvpSetGammaState(dvpHandle h, bool on) { return keep(h, "dvpSetGammaState", nullptr, on ? 1 : 0); }
dvpStatus dvpSetContrastState(dvpHandle h, bool on) { return keep(h, "dvpSetContrastState", nullptr, on ? 1 : 0); }
dvpStatus dvpSetSharpnessState(dvpHandle h, bool on) { return keep(h, "dvpSetSharpnessState", nullptr, on ? 1 : 0); }

dvpStatus dvpSetTargetFormat(dvpHandle h, int format)
{
    auto s = session(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("dvpSetTargetFormat %1").arg(format));
    s->format = format;
    // Any format other than DVP_FORMAT_RGB24 selects Mono8.
    s->device->setOutput(format == DVP_FORMAT_RGB24 ? VirtualCameraDevice::Pixels::RGB8
                                                    : VirtualCameraDevice::Pixels::Mono8);
    return DVP_STATUS_OK;
}

// Asks the device for its output instead of returning the session's requested format, as the two
// can differ on a monochrome sensor.
dvpStatus dvpGetTargetFormat(dvpHandle h, int* format)
{
    auto s = session(h);
    if (!s || !format)
        return DVP_STATUS_INVALID_HANDLE;
    *format = s->device->output() == VirtualCameraDevice::Pixels::RGB8 ? DVP_FORMAT_RGB24 : DVP_FORMAT_MONO8;
    return DVP_STATUS_OK;
}

dvpStatus dvpSetAeOperation(dvpHandle h, int operation) { return keep(h, "dvpSetAeOperation", "autoExposure", operation); }

dvpStatus dvpGetRoi(dvpHandle h, dvpRegion* region)
{
    auto s = session(h);
    if (!s || !region)
        return DVP_STATUS_INVALID_HANDLE;
    *region = {0, 0, s->device->config().width, s->device->config().height};
    return DVP_STATUS_OK;
}

dvpStatus dvpSetLinkTimeout(dvpHandle h, unsigned int ms) { return keep(h, "dvpSetLinkTimeout", nullptr, ms); }

dvpStatus dvpRegisterEventCallback(dvpHandle h, dvpEventCallback_t cb, int event, void* context)
{
    auto s = session(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    s->record(QStringLiteral("dvpRegisterEventCallback %1").arg(event));
    // Other events are accepted and recorded but never fire. The callback captures the handle
    // number, not the session: the session holds the device, so capturing it would make the two
    // keep each other alive.
    if (event == DVP_EVENT_LINK_LOST)
        s->device->setLinkCallback([h, cb, context](bool connected) {
            if (cb && !connected)
                cb(h, DVP_EVENT_LINK_LOST, context, 0, nullptr);
        });
    return DVP_STATUS_OK;
}

// Lends the next frame without copying it: `*data` points at the device's pixels and must not be
// used after the next dvpGetFrame or dvpClose on this handle.
dvpStatus dvpGetFrame(dvpHandle h, dvpFrame* frame, void** data, unsigned int timeoutMs)
{
    auto s = session(h);
    if (!s || !frame || !data)
        return DVP_STATUS_INVALID_HANDLE;
    // The previous frame of this handle is given back to the device.
    if (s->holding) {
        s->device->releaseFrame();
        s->holding = false;
    }
    VirtualFrame f;
    // The cap comes before the conversion to int: a timeout of 4294967295 would otherwise turn
    // into -1. A failed pull leaves `holding` false, so nothing is released for it later.
    if (!s->device->pullFrame(int(std::min(timeoutMs, 60000u)), &f))
        return DVP_STATUS_TIME_OUT;
    s->holding = true;
    frame->format = f.bytesPerPixel == 3 ? DVP_FORMAT_RGB24 : DVP_FORMAT_MONO8;
    frame->iWidth = f.width;
    frame->iHeight = f.height;
    frame->uBytes = unsigned(f.length);
    frame->uFrameID = f.number;
    *data = const_cast<unsigned char*>(f.data);
    return DVP_STATUS_OK;
}
