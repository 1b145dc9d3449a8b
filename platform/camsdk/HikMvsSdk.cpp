/*
 * Answers the MV_CC_* calls from virtual devices. Enumeration hands out records whose addresses
 * identify the devices; MV_CC_CreateHandle turns such a record into a session in a process-wide
 * table, and MV_CC_OpenDevice then claims the device. Callbacks and grabbing need an opened
 * handle, and closing it drops the callbacks. Settings are numbers by feature name that live on
 * the device, not in the session, so handles of one device share them. Frames and disconnections
 * are pushed to the caller through wrappers that translate them into the SDK's types.
 */
#include "platform/camsdk/HikMvsSdk.h"

#include "platform/camsdk/VirtualHandles.h"

#include <arpa/inet.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace {

struct HikSession : VirtualSession {
    // True between this handle's own successful open and its close. Several handles may exist for
    // one device, and this keeps one that never opened it from closing it for the others.
    bool opened = false;
    MvImageCallBack image = nullptr;
    void* imageUser = nullptr;
    MvExceptionCallBack exception = nullptr;
    void* exceptionUser = nullptr;
};

VirtualHandles<HikSession>& handles()
{
    static VirtualHandles<HikSession> table;
    return table;
}

std::shared_ptr<HikSession> session(void* handle)
{
    // The handle is a table number carried in a pointer, not an address; it must not be
    // dereferenced.
    return handle ? handles().get(reinterpret_cast<std::uintptr_t>(handle)) : nullptr;
}

// Device records stay where they are for the life of the process, as the
// driver keeps pointers into them.
struct Records {
    // Guards both maps; enumeration and the lookups may come from different threads.
    std::mutex mutex;
    // Owns the records. Each is allocated on its own, so its address does not change when others
    // are added.
    std::map<const VirtualCameraDevice*, std::unique_ptr<MV_CC_DEVICE_INFO>> byDevice;
    // The way back from a record to its device. Weak, so that a record kept for good does not keep
    // a removed device alive.
    std::map<const MV_CC_DEVICE_INFO*, std::weak_ptr<VirtualCameraDevice>> devices;
};
Records& records()
{
    static Records r;
    return r;
}

// Finds the device by the record's address alone; its contents are not read. A caller's copy of a
// record is therefore unknown here, as is null, and a device that is gone gives null too.
std::shared_ptr<VirtualCameraDevice> deviceOf(const MV_CC_DEVICE_INFO* info)
{
    Records& r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.devices.find(info);
    return it == r.devices.end() ? nullptr : it->second.lock();
}

// Dotted text to a number in host order, the first octet in the top byte. Text that cannot be
// parsed gives 0.
unsigned int hostAddress(const std::string& text)
{
    in_addr a{};
    return inet_aton(text.c_str(), &a) ? ntohl(a.s_addr) : 0u;
}

void fillRecord(MV_CC_DEVICE_INFO& info, const VirtualCameraDevice& d)
{
    // Clears what an earlier enumeration wrote and provides the closing 0 of the names below: a
    // 32-byte field takes at most 31 characters.
    std::memset(&info, 0, sizeof info);
    const VirtualCameraConfig& c = d.config();
    info.nTLayerType = MV_GIGE_DEVICE;
    // An address set by MV_GIGE_ForceIpEx wins over the configured one, so the next enumeration
    // shows the change. hasValue is asked, not the number, so a forced 0 counts as well. The 32
    // bits pass through a double exactly.
    info.nCurrentIp = d.hasValue("ip") ? unsigned(d.value("ip")) : hostAddress(c.address);
    info.nCurrentSubNetMask = d.hasValue("mask") ? unsigned(d.value("mask")) : hostAddress(c.mask);
    info.nDefultGateWay = unsigned(d.value("gateway"));
    info.nNetExport = hostAddress(c.hostAddress);
    std::strncpy(info.chManufacturerName, c.manufacturer.c_str(), sizeof info.chManufacturerName - 1);
    std::strncpy(info.chModelName, "MV-VIRTUAL", sizeof info.chModelName - 1);
    // 16 bytes, all of them text for a 16-character serial.
    std::memcpy(info.chSerialNumber, c.serial.data(), std::min(c.serial.size(), sizeof info.chSerialNumber));
    std::strncpy(info.chUserDefinedName, c.name.c_str(), sizeof info.chUserDefinedName - 1);
}

// A feature's value: what was set, else the device's default.
double feature(const VirtualCameraDevice& d, const std::string& key)
{
    // Limits are entries of their own under the suffixes ".min" and ".max", so a device can
    // override them like any feature: "Gain.max" reads 17 until a value is set for it.
    static const std::map<std::string, double> defaults = {
        {"ExposureTime", 10000.0}, {"ExposureTime.min", 15.0}, {"ExposureTime.max", 1000000.0},
        {"Gain", 0.0}, {"Gain.min", 0.0}, {"Gain.max", 17.0},
        {"Sharpness", 0.0}, {"Sharpness.min", 0.0}, {"Sharpness.max", 100.0},
        {"Gamma", 1.0}, {"Gamma.min", 0.0}, {"Gamma.max", 4.0},
        {"AcquisitionFrameRate", 30.0}, {"AcquisitionFrameRate.min", 1.0}, {"AcquisitionFrameRate.max", 60.0},
        {"TriggerMode", 0.0}, {"TriggerSource", 7.0}};
    // The image size comes from the configuration before stored values are looked at, so setting
    // "Width" or "Height" does not change what is reported.
    if (key == "Width")
        return d.config().width;
    if (key == "Height")
        return d.config().height;
    if (d.hasValue(key))
        return d.value(key);
    // A name that is neither set nor listed reads as 0, without an error.
    auto it = defaults.find(key);
    return it == defaults.end() ? 0.0 : it->second;
}

// The names a contract test reads, whatever the make calls them.
void setFeature(VirtualCameraDevice& d, const std::string& key, double value)
{
    // Kept under the SDK's own name so that feature() reads it back. The second names below are
    // those the Do3think calls store under as well.
    d.setValue(key, value);
    // "PixelFormat" also switches the device's output: Mono8 for that one type, BayerRG8 for any
    // other value.
    if (key == "ExposureTime")
        d.setValue("exposure", value);
    else if (key == "Gain")
        d.setValue("gain", value);
    else if (key == "TriggerMode")
        d.setValue("trigger", value);
    else if (key == "PixelFormat")
        d.setOutput(unsigned(value) == PixelType_Gvsp_Mono8 ? VirtualCameraDevice::Pixels::Mono8
                                                             : VirtualCameraDevice::Pixels::BayerRG8);
}

// Copies the "factory." values over the current ones. A feature without one keeps its setting:
// with only "factory.Gain" at 5, "Gain" becomes 5 and the exposure stays. setFeature is used so
// that "exposure" and "gain" follow.
void loadUserSet(VirtualCameraDevice& d)
{
    for (const char* key : {"ExposureTime", "Gain", "Sharpness", "Gamma"}) {
        const std::string factory = std::string("factory.") + key;
        if (d.hasValue(factory))
            setFeature(d, key, d.value(factory));
    }
}

QString keyText(const char* key)
{
    return QString::fromLatin1(key ? key : "");
}

} // namespace

int MV_CC_EnumDevices(unsigned int layers, MV_CC_DEVICE_INFO_LIST* list)
{
    if (!list)
        return MV_E_PARAMETER;
    // Set before the layer test, so a mask without GigE or USB gives an empty list and MV_OK.
    list->nDeviceNum = 0;
    if (!(layers & (MV_GIGE_DEVICE | MV_USB_DEVICE)))
        return MV_OK;
    Records& r = records();
    for (const auto& d : VirtualCameraBus::instance().devices(VirtualMake::HikMvs)) {
        // 256 is the size of pDeviceInfo; further devices are left out.
        if (!d->plugged() || list->nDeviceNum >= 256)
            continue;
        std::lock_guard<std::mutex> lock(r.mutex);
        // A device seen before gets its old record, refreshed in place, so pointers from an
        // earlier enumeration stay valid. A new device finds an empty slot and has its record
        // allocated.
        auto& record = r.byDevice[d.get()];
        if (!record)
            record.reset(new MV_CC_DEVICE_INFO);
        fillRecord(*record, *d);
        // Renewed every time: should a new device lie at the address of a destroyed one, it takes
        // over the record and must be the one found by it.
        r.devices[record.get()] = d;
        list->pDeviceInfo[list->nDeviceNum++] = record.get();
    }
    return MV_OK;
}

bool MV_CC_IsDeviceAccessible(MV_CC_DEVICE_INFO* info, unsigned int)
{
    auto d = deviceOf(info);
    // A device opened through any handle, the caller's own included, counts as not accessible.
    // Setting "accessible" to 0 makes a free device refuse as well.
    return d && d->plugged() && !d->isOpen() && d->value("accessible", 1.0) != 0.0;
}

// Makes a session without opening the device, so it also works for a camera in use. The record
// must be a pointer from MV_CC_EnumDevices. On failure `*handle` is left as it was.
int MV_CC_CreateHandle(void** handle, const MV_CC_DEVICE_INFO* info)
{
    if (!handle || !info)
        return MV_E_PARAMETER;
    auto d = deviceOf(info);
    if (!d)
        return MV_E_PARAMETER;
    if (d->value("fail.CreateHandle") != 0.0)
        return MV_E_SUPPORT;
    auto s = std::make_shared<HikSession>();
    s->device = d;
    *handle = reinterpret_cast<void*>(std::uintptr_t(handles().add(s)));
    s->record(QStringLiteral("MV_CC_CreateHandle"));
    return MV_OK;
}

int MV_CC_DestroyHandle(void* handle)
{
    auto s = handle ? handles().take(reinterpret_cast<std::uintptr_t>(handle)) : nullptr;
    if (!s)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_DestroyHandle"));
    // A handle destroyed while open closes its device too, with the callbacks dropped first as
    // they hold the caller's pointer.
    if (s->opened) {
        s->device->setFrameCallback({});
        s->device->setLinkCallback({});
        s->device->close();
    }
    // The session is already out of the table at this point: a failure simulated here does not
    // leave a handle to try again with.
    return s->device->value("fail.DestroyHandle") != 0.0 ? MV_E_HANDLE : MV_OK;
}

int MV_CC_OpenDevice(void* handle, unsigned int access, unsigned short)
{
    auto s = session(handle);
    if (!s)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_OpenDevice %1").arg(access));
    // Opening twice is no error and does not reach the device again, so one close is enough.
    if (s->opened)
        return MV_OK;
    if (!s->device->open())
        return MV_E_ACCESS_DENIED;
    s->opened = true;
    // Only a device that has no format yet gets one from its sensor type; a format set earlier is
    // kept.
    if (!s->device->hasValue("PixelFormat"))
        setFeature(*s->device, "PixelFormat",
                   s->device->config().colourSensor ? PixelType_Gvsp_BayerRG8 : PixelType_Gvsp_Mono8);
    // Sets a kept format again for its effect on the device's output, so that frames match the
    // reported "PixelFormat".
    setFeature(*s->device, "PixelFormat", s->device->value("PixelFormat"));
    return MV_OK;
}

int MV_CC_CloseDevice(void* handle)
{
    auto s = session(handle);
    if (!s)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_CloseDevice"));
    // Closing a handle that is not open does nothing and succeeds. The handle stays in the table
    // and can be opened again, but its callbacks must then be registered anew.
    if (s->opened) {
        s->device->setFrameCallback({});
        s->device->setLinkCallback({});
        s->device->close();
        s->opened = false;
    }
    return MV_OK;
}

int MV_CC_StartGrabbing(void* handle)
{
    auto s = session(handle);
    if (!s || !s->opened)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_StartGrabbing"));
    // A pulled cable is a network error, distinct from the handle error of an unopened session.
    if (!s->device->plugged())
        return MV_E_NETER;
    s->device->startStream();
    return MV_OK;
}

int MV_CC_StopGrabbing(void* handle)
{
    auto s = session(handle);
    if (!s || !s->opened)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_StopGrabbing"));
    // Unlike the start, this does not ask whether the camera is plugged, so a stream can be
    // stopped after the link is lost.
    s->device->stopStream();
    return MV_OK;
}

int MV_CC_RegisterImageCallBack(void* handle, MvImageCallBack cb, void* user)
{
    auto s = session(handle);
    if (!s || !s->opened)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_RegisterImageCallBack"));
    s->device->setFrameCallback([cb, user](const VirtualFrame& frame) {
        // Lives on the wrapper's stack: the caller's function must copy what it needs before it
        // returns.
        MV_FRAME_OUT_INFO_EX info{};
        info.nWidth = static_cast<unsigned short>(frame.width);
        info.nHeight = static_cast<unsigned short>(frame.height);
        // The mosaic flag is asked first: a Bayer frame has one byte per pixel like Mono8, so the
        // size alone could not tell them apart.
        info.enPixelType = frame.bayer                ? PixelType_Gvsp_BayerRG8
                         : frame.bytesPerPixel == 3 ? PixelType_Gvsp_RGB8_Packed
                                                    : PixelType_Gvsp_Mono8;
        info.nFrameNum = frame.number;
        info.nFrameLen = unsigned(frame.length);
        if (cb)
            cb(const_cast<unsigned char*>(frame.data), &info, user);
    });
    return MV_OK;
}

int MV_CC_RegisterExceptionCallBack(void* handle, MvExceptionCallBack cb, void* user)
{
    auto s = session(handle);
    if (!s || !s->opened)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_RegisterExceptionCallBack"));
    // Only the loss of the link is reported; a reconnection is swallowed.
    s->device->setLinkCallback([cb, user](bool connected) {
        if (cb && !connected)
            cb(MV_EXCEPTION_DEV_DISCONNECT, user);
    });
    return MV_OK;
}

int MV_CC_GetIntValue(void* handle, const char* key, MVCC_INTVALUE* value)
{
    auto s = session(handle);
    if (!s || !value || !key)
        return MV_E_HANDLE;
    const std::string k(key);
    // Value and limits are three lookups: "Sharpness" with nothing set gives 0, minimum 0 and
    // maximum 100.
    value->nCurValue = unsigned(feature(*s->device, k));
    value->nMin = unsigned(feature(*s->device, k + ".min"));
    value->nMax = unsigned(feature(*s->device, k + ".max"));
    value->nInc = 1;
    // The size has no limits in the table. Minimum and maximum are set to the current value to
    // show it as fixed: a width of 1920 reports 1920 for all three.
    if (k == "Width" || k == "Height")
        value->nMin = value->nMax = value->nCurValue;
    return MV_OK;
}

int MV_CC_SetIntValue(void* handle, const char* key, unsigned int value)
{
    auto s = session(handle);
    if (!s || !key)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_SetIntValue %1 %2").arg(keyText(key)).arg(value));
    // Any name and value is accepted; nothing is compared with the limits MV_CC_GetIntValue
    // reports.
    setFeature(*s->device, key, value);
    return MV_OK;
}

int MV_CC_GetFloatValue(void* handle, const char* key, MVCC_FLOATVALUE* value)
{
    auto s = session(handle);
    if (!s || !value || !key)
        return MV_E_HANDLE;
    const std::string k(key);
    value->fCurValue = float(feature(*s->device, k));
    value->fMin = float(feature(*s->device, k + ".min"));
    value->fMax = float(feature(*s->device, k + ".max"));
    return MV_OK;
}

int MV_CC_SetFloatValue(void* handle, const char* key, float value)
{
    auto s = session(handle);
    if (!s || !key)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_SetFloatValue %1 %2").arg(keyText(key)).arg(double(value), 0, 'g', 8));
    setFeature(*s->device, key, double(value));
    return MV_OK;
}

int MV_CC_SetEnumValue(void* handle, const char* key, unsigned int value)
{
    auto s = session(handle);
    if (!s || !key)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_SetEnumValue %1 %2").arg(keyText(key)).arg(value));
    // The usual way for "PixelFormat" and "TriggerMode", whose effects beyond the stored number
    // are in setFeature.
    setFeature(*s->device, key, value);
    return MV_OK;
}

int MV_CC_SetBoolValue(void* handle, const char* key, bool value)
{
    auto s = session(handle);
    if (!s || !key)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_SetBoolValue %1 %2").arg(keyText(key)).arg(value ? 1 : 0));
    setFeature(*s->device, key, value ? 1.0 : 0.0);
    return MV_OK;
}

int MV_CC_SetCommandValue(void* handle, const char* key)
{
    auto s = session(handle);
    if (!s || !key)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_CC_SetCommandValue %1").arg(keyText(key)));
    // The one command with an effect; others are recorded and succeed.
    if (std::string(key) == "UserSetLoad")
        loadUserSet(*s->device);
    return MV_OK;
}

int MV_CC_GetPixelFormat(void* handle, MVCC_ENUMVALUE* value)
{
    auto s = session(handle);
    if (!s || !value)
        return MV_E_HANDLE;
    // Besides clearing the list this sets nSupportedNum to 0, which serves as the write index
    // below: a monochrome sensor ends with one entry, a colour sensor with two.
    std::memset(value, 0, sizeof *value);
    value->nCurValue = unsigned(s->device->value("PixelFormat", PixelType_Gvsp_Mono8));
    value->nSupportValue[value->nSupportedNum++] = PixelType_Gvsp_Mono8;
    if (s->device->config().colourSensor)
        value->nSupportValue[value->nSupportedNum++] = PixelType_Gvsp_BayerRG8;
    return MV_OK;
}

int MV_CC_GetGain(void* handle, MVCC_FLOATVALUE* value) { return MV_CC_GetFloatValue(handle, "Gain", value); }
int MV_CC_GetSharpness(void* handle, MVCC_INTVALUE* value) { return MV_CC_GetIntValue(handle, "Sharpness", value); }
int MV_CC_GetGamma(void* handle, MVCC_FLOATVALUE* value) { return MV_CC_GetFloatValue(handle, "Gamma", value); }
int MV_CC_GetExposureTime(void* handle, MVCC_FLOATVALUE* value) { return MV_CC_GetFloatValue(handle, "ExposureTime", value); }

// Bayer RG8 or Mono8 to RGB8.
int MV_CC_ConvertPixelType(void* handle, MV_CC_PIXEL_CONVERT_PARAM* p)
{
    // The handle only has to exist; the device need not be open.
    if (!session(handle) || !p || !p->pSrcData || !p->pDstBuffer)
        return MV_E_PARAMETER;
    if (p->enDstPixelType != PixelType_Gvsp_RGB8_Packed)
        return MV_E_SUPPORT;
    // Counted in size_t, as three bytes per pixel at the largest 16-bit sizes exceed 32 bits. A
    // 1920 x 1080 image needs 2073600 source bytes and 6220800 for the result.
    const size_t pixels = size_t(p->nWidth) * p->nHeight;
    if (p->nSrcDataLen < pixels || p->nDstBufferSize < pixels * 3)
        return MV_E_PARAMETER;
    // Both matrices wrap the caller's buffers without copying. `dst` already has the size and type
    // of the result, so cvtColor writes into the caller's memory instead of allocating its own.
    const cv::Mat src(p->nHeight, p->nWidth, CV_8UC1, p->pSrcData);
    cv::Mat dst(p->nHeight, p->nWidth, CV_8UC3, p->pDstBuffer);
    // OpenCV names a mosaic by the cell at (1,1): an R G / G B mosaic is its "BG".
    cv::cvtColor(src, dst, p->enSrcPixelType == PixelType_Gvsp_Mono8 ? cv::COLOR_GRAY2RGB : cv::COLOR_BayerBG2RGB);
    p->nDstLen = unsigned(pixels * 3);
    return MV_OK;
}

int MV_GIGE_ForceIpEx(void* handle, unsigned int ip, unsigned int mask, unsigned int gateway)
{
    auto s = session(handle);
    if (!s)
        return MV_E_HANDLE;
    s->record(QStringLiteral("MV_GIGE_ForceIpEx %1 %2 %3").arg(ip).arg(mask).arg(gateway));
    // A simulated failure leaves the earlier address in place.
    if (s->device->value("fail.ForceIpEx") != 0.0)
        return MV_E_NETER;
    // Read back by fillRecord: records show the new address after the next MV_CC_EnumDevices, not
    // before. The numbers are in host order, like the record's fields.
    s->device->setValue("ip", ip);
    s->device->setValue("mask", mask);
    s->device->setValue("gateway", gateway);
    return MV_OK;
}
