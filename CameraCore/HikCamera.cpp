/*
 * Finds the accepted devices, opens one by its serial and turns the library's frame callbacks into
 * frames for the view. FindCameras fills the shared device list, CreateNewCamera looks its record
 * up there, and CameraOpen fixes size, pixel format and buffers before CameraStart lets frames
 * flow. Each frame is checked first, then converted from Bayer or handed over as grey. After a
 * disconnection the exception callback clears the connected flag, and CameraRestart searches again
 * for the same serial.
 */
#include "CameraCore/HikCamera.h"

#include "CameraCore/ParameterScale.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QtDebug>

#include <algorithm>
#include <cstring>

MV_CC_DEVICE_INFO_LIST m_stDevList;

namespace {
// This is 1/64, so a gain setting of 64 spans the device's range from minimum to maximum.
constexpr float kGainStep = 0.015625f;
constexpr unsigned int kTransportGigeAndUsb = 5;
}

HikCamera::HikCamera() = default;

// A driver that goes before the end of the program stops the callbacks
// first, so that none runs into a freed object.
HikCamera::~HikCamera()
{
    // CameraClose resets the handle to null, so a camera that was closed or did not open is
    // skipped here.
    if (handle) {
        MV_CC_StopGrabbing(handle);
        MV_CC_CloseDevice(handle);
        MV_CC_DestroyHandle(handle);
    }
}

bool HikCamera::fromAcceptedMaker(const MV_CC_DEVICE_INFO* device)
{
    // The name is a fixed-size field, so its length is bounded by the field in case no terminating
    // zero is found. The match below is a case-sensitive substring search.
    const QByteArray maker(device->chManufacturerName,
                           int(strnlen(device->chManufacturerName, sizeof device->chManufacturerName)));
    return maker.contains("Hik") || maker.contains("GEV");
}

QByteArray HikCamera::serialOf(const MV_CC_DEVICE_INFO* device)
{
    return QByteArray(device->chSerialNumber, int(strnlen(device->chSerialNumber, sizeof device->chSerialNumber)));
}

void HikCamera::getDeviceInfoBySn()
{
    deviceInfo = nullptr;
    // A serial of 8 characters or fewer is not looked up. deviceInfo then stays null, and
    // CameraOpen takes the first listed camera that opens.
    if (serialText.size() <= 8)
        return;
    const QByteArray serial = serialText.toUtf8();
    for (unsigned int i = 0; i < m_stDevList.nDeviceNum; ++i) {
        MV_CC_DEVICE_INFO* device = m_stDevList.pDeviceInfo[i];
        // The loop runs on after a match, so the last of several equal serials counts.
        if (device && serialOf(device) == serial)
            deviceInfo = device;
    }
}

// The member handle is set after both creation and opening succeed, so a failed attempt leaves it
// as it was. A handle that was created but could not be opened is destroyed here, which lets
// CameraOpen go on to the next device.
bool HikCamera::openHandle(MV_CC_DEVICE_INFO* device)
{
    void* created = nullptr;
    if (MV_CC_CreateHandle(&created, device) != MV_OK)
        return false;
    const int status = MV_CC_OpenDevice(created, MV_ACCESS_Exclusive, 0);
    if (status != MV_OK) {
        qInfo().noquote() << QStringLiteral("camera open error : %1").arg(unsigned(status), 8, 16, QLatin1Char('0'));
        MV_CC_DestroyHandle(created);
        return false;
    }
    handle = created;
    return true;
}

void HikCamera::initImage()
{
    frames.allocate(frameBytes);
    // The RGB conversion needs 3 bytes a pixel and a colour frame has 4, so frameBytes is enough:
    // at 1920 x 1080, 8294400 bytes are held for 6220800 needed.
    conversionBuffer.assign(size_t(frameBytes), 0);
}

bool HikCamera::CameraOpen()
{
    if (deviceInfo) {
        if (!openHandle(deviceInfo))
            return false;
    } else {
        // No known serial: the first camera of the list that opens.
        for (unsigned int i = 0; i < m_stDevList.nDeviceNum && !handle; ++i) {
            if (openHandle(m_stDevList.pDeviceInfo[i])) {
                deviceInfo = m_stDevList.pDeviceInfo[i];
                // The serial is taken over from the device found, because CameraRestart searches
                // by it.
                serialText = QString::fromUtf8(serialOf(deviceInfo));
            }
        }
        if (!handle)
            return false;
    }
    // Both callbacks get this object as their context, so it must outlive the open handle.
    MV_CC_RegisterImageCallBack(handle, ImageCallBack, this);
    MV_CC_RegisterExceptionCallBack(handle, ExceptionImageCallBack, this);
    MVCC_INTVALUE value{};
    MV_CC_GetIntValue(handle, "Width", &value);
    width = int(value.nCurValue);
    MV_CC_GetIntValue(handle, "Height", &value);
    height = int(value.nCurValue);
    MVCC_ENUMVALUE formats{};
    MV_CC_GetPixelFormat(handle, &formats);
    // Reset at each open, then the first supported format between the two 8-bit Bayer constants is
    // kept. It stays -1 for a sensor that offers none of them.
    bayerFormat = -1;
    for (unsigned int i = 0; i < formats.nSupportedNum && i < 64 && bayerFormat < 0; ++i) {
        const unsigned int f = formats.nSupportValue[i];
        if (f >= PixelType_Gvsp_BayerGR8 && f <= PixelType_Gvsp_BayerBG8)
            bayerFormat = int(f);
    }
    // A camera that offers a Bayer format has a colour sensor; with the
    // colour flag it delivers that format and the frames are converted.
    colourSensor = bayerFormat >= 0;
    // Loading a user set replaces feature values, so pixel format, sharpness and gamma are written
    // after it; written earlier, they could be lost.
    MV_CC_SetEnumValue(handle, "UserSetSelector", 0);
    MV_CC_SetCommandValue(handle, "UserSetLoad");
    if (colourSensor)
        MV_CC_SetEnumValue(handle, "PixelFormat", colour ? unsigned(bayerFormat) : PixelType_Gvsp_Mono8);
    MV_CC_SetBoolValue(handle, "SharpnessEnable", true);
    MV_CC_SetBoolValue(handle, "GammaEnable", true);
    MV_CC_SetIntValue(handle, "GevHeartbeatTimeout", 1000);
    // The order counts: the frame length follows from size and colour flag, and initImage
    // allocates both buffers by that length.
    fixFrameLength();
    // Bayer frames for a colour sensor with the colour flag, else grey ones.
    expectFrames(colourSensor && colour ? unsigned(bayerFormat) : PixelType_Gvsp_Mono8, 1);
    initImage();
    return true;
}

void HikCamera::CameraClose()
{
    MV_CC_CloseDevice(handle);
    MV_CC_DestroyHandle(handle);
    // The null handle keeps the destructor from closing the device a second time and lets the
    // search loop in CameraOpen run again.
    handle = nullptr;
}

bool HikCamera::CameraStart()
{
    return MV_CC_StartGrabbing(handle) == MV_OK;
}

void HikCamera::CameraStop()
{
    MV_CC_StopGrabbing(handle);
}

void HikCamera::ImageCallBack(unsigned char* data, MV_FRAME_OUT_INFO_EX* info, void* context)
{
    if (!context)
        return;
    // A frame without its description is an empty one.
    static const MV_FRAME_OUT_INFO_EX none{};
    static_cast<HikCamera*>(context)->onFrame(info ? data : nullptr, info ? *info : none);
}

// Frames come on the library's thread, one at a time; the conversion
// buffer is this thread's alone.
void HikCamera::onFrame(unsigned char* data, const MV_FRAME_OUT_INFO_EX& info)
{
    const LibraryFrame frame{info.nWidth, info.nHeight, info.enPixelType, qint64(info.nFrameLen), data};
    // The check comes before any use of the pixels, because the conversion below works with the
    // opened width and height, not with those of the frame.
    if (!frameCheck.accept(frame))
        return;
    if (colourSensor && colour) {
        convertParam.nWidth = static_cast<unsigned short>(width);
        convertParam.nHeight = static_cast<unsigned short>(height);
        convertParam.enSrcPixelType = info.enPixelType;
        convertParam.pSrcData = data;
        convertParam.nSrcDataLen = info.nFrameLen;
        convertParam.enDstPixelType = PixelType_Gvsp_RGB8_Packed;
        convertParam.pDstBuffer = conversionBuffer.data();
        convertParam.nDstBufferSize = unsigned(conversionBuffer.size());
        if (MV_CC_ConvertPixelType(handle, &convertParam) != MV_OK) {
            // A failed conversion is counted as a dropped frame and nothing is published, so the
            // previous frame and its flag stay as they are.
            frameCheck.dropUnconverted(frame);
            return;
        }
        publishLibraryPixels(conversionBuffer.data(), LibraryPixels::Rgb);
    } else {
        // Grey frames (longer ones cut to the picture), for a colour view too.
        publishLibraryPixels(data, LibraryPixels::Grey);
    }
}

void HikCamera::ExceptionImageCallBack(unsigned int messageType, void* context)
{
    if (messageType != MV_EXCEPTION_DEV_DISCONNECT || !context)
        return;
    auto* camera = static_cast<HikCamera*>(context);
    // This runs on the library's thread and just marks the loss in an atomic flag; the handle
    // stays open until CameraLost or another caller closes it.
    camera->connected = false;
    qInfo().noquote() << QStringLiteral("camera %1 disconnect").arg(camera->GetSN());
}

// Expects the old handle to be closed already, as CameraLost does, because openHandle overwrites
// it. The new search fills a local list and leaves m_stDevList as it was. When no device has the
// serial, the camera stays marked as not connected.
bool HikCamera::CameraRestart()
{
    connected = false;
    MV_CC_DEVICE_INFO_LIST fresh;
    std::memset(&fresh, 0, sizeof fresh);
    MV_CC_EnumDevices(kTransportGigeAndUsb, &fresh);
    const QByteArray serial = serialText.toUtf8();
    for (unsigned int i = 0; i < fresh.nDeviceNum; ++i) {
        MV_CC_DEVICE_INFO* device = fresh.pDeviceInfo[i];
        if (!device || !fromAcceptedMaker(device) || serialOf(device) != serial)
            continue;
        deviceInfo = device;
        connected = CameraOpen();
        // CameraStart stands to the left of the &&, so it is called whatever CameraOpen returned;
        // the result is true when both succeeded.
        connected = CameraStart() && connected;
        return connected;
    }
    return false;
}

void HikCamera::SetExposeTime(int ms)
{
    // The device takes microseconds: 20 ms is written as 20000.
    MV_CC_SetFloatValue(handle, "ExposureTime", float(ms * 1000));
}

void HikCamera::SetAdjustPlus(int gain)
{
    MVCC_FLOATVALUE v{};
    MV_CC_GetGain(handle, &v);
    // Automatic gain is switched off first, since it would otherwise go on changing the value
    // written next. With a range of 0 to 16, a setting of 32 gives 32 * (16 / 64) = 8.
    MV_CC_SetEnumValue(handle, "GainAuto", 0);
    MV_CC_SetFloatValue(handle, "Gain", gain * ((v.fMax - v.fMin) * kGainStep) + v.fMin);
}

void HikCamera::SetSharp(int value)
{
    MVCC_INTVALUE v{};
    MV_CC_GetSharpness(handle, &v);
    // The setting is a percentage of the device's range, and the cast drops the fraction: 50 in a
    // range of 0 to 200 gives 100.
    MV_CC_SetIntValue(handle, "Sharpness", unsigned(float((double(v.nMax) - v.nMin) / 100.0) * value + v.nMin));
}

void HikCamera::SetGamma(int value)
{
    MVCC_FLOATVALUE v{};
    MV_CC_GetGamma(handle, &v);
    // The range is split into 250 steps: 125 in a range of 0 to 4 gives 2.
    MV_CC_SetFloatValue(handle, "Gamma", (v.fMax - v.fMin) / 250 * value + v.fMin);
}

void HikCamera::CameraSetSpeed(int step)
{
    MVCC_FLOATVALUE f{};
    MV_CC_GetFloatValue(handle, "AcquisitionFrameRate", &f);
    const int size = vfSpeedEnum.size();
    // The step is clamped to the table, and an empty table gives full speed. A factor of 0.5 with
    // a maximum of 60 frames a second sets 30.
    const float factor = size > 0 ? vfSpeedEnum[std::clamp(step, 0, size - 1)] : 1.0f;
    MV_CC_SetFloatValue(handle, "AcquisitionFrameRate", factor * f.fMax);
}

void HikCamera::CameraChangeTrig(bool hardwareTrigger)
{
    if (hardwareTrigger) {
        MV_CC_SetEnumValue(handle, "TriggerMode", 1);
        MV_CC_SetEnumValue(handle, "TriggerSource", 0);
    } else {
        MV_CC_SetEnumValue(handle, "TriggerMode", 0);
    }
}

void HikCamera::RestoreDefaultSettings(WizardPara* para, int camera)
{
    // Grabbing stops because the pixel format cannot be changed while frames flow. It starts again
    // before the null check, so a call without para still resets the camera.
    CameraStop();
    MV_CC_SetEnumValue(handle, "UserSetSelector", 0);
    MV_CC_SetCommandValue(handle, "UserSetLoad");
    MV_CC_SetEnumValue(handle, "PixelFormat",
                       colourSensor && colour ? PixelType_Gvsp_BayerRG8 : PixelType_Gvsp_Mono8);
    CameraStart();
    if (!para)
        return;
    MVCC_FLOATVALUE f{};
    MV_CC_GetExposureTime(handle, &f);
    // The values now in the device are read back into the settings, with the same ranges and steps
    // as the setters use. Camera 2 writes the entries 2, 10, 18 and 34.
    para->p(camera) = int(f.fCurValue / 1000);
    MV_CC_GetGain(handle, &f);
    para->p(camera + 8) = scaleBack(f.fCurValue, f.fMin, (f.fMax - f.fMin) * kGainStep);
    MVCC_INTVALUE i{};
    MV_CC_GetSharpness(handle, &i);
    para->p(camera + 16) = scaleBack(double(i.nCurValue), i.nMin, float((double(i.nMax) - i.nMin) / 100.0));
    MV_CC_GetGamma(handle, &f);
    para->p(camera + 32) = scaleBack(f.fCurValue, f.fMin, (f.fMax - f.fMin) / 250);
}

QList<cameraInfo> HikCamera::FindCameras()
{
    std::memset(&m_stDevList, 0, sizeof m_stDevList);
    MV_CC_DEVICE_INFO_LIST all;
    std::memset(&all, 0, sizeof all);
    MV_CC_EnumDevices(kTransportGigeAndUsb, &all);
    QList<cameraInfo> list;
    for (unsigned int i = 0; i < all.nDeviceNum && i < 256; ++i) {
        MV_CC_DEVICE_INFO* device = all.pDeviceInfo[i];
        if (!device || !fromAcceptedMaker(device))
            continue;
        cameraInfo info;
        // The index is the position in m_stDevList, which holds accepted devices without gaps: if
        // the first and third of three are accepted, they get 0 and 1.
        info.index = int(m_stDevList.nDeviceNum);
        info.IID = QString::fromLatin1(kIID);
        std::memcpy(info.identity, device->chSerialNumber, sizeof device->chSerialNumber);
        m_stDevList.pDeviceInfo[m_stDevList.nDeviceNum++] = device;
        list.append(info);
    }
    return list;
}

CameraInterface* HikCamera::CreateNewCamera(cameraInfo info)
{
    auto* camera = new HikCamera;
    // The record comes first, because the lookup reads the serial text that adopt sets. The caller
    // takes over the object, which is not yet open.
    camera->adopt(info);
    camera->getDeviceInfoBySn();
    return camera;
}
