#pragma once
// A simulated Hikvision machine-vision SDK: the MV_CC_* calls of the
// Hikvision driver and of the SDK-based address repair, over the virtual
// devices of the Hikvision bus. Status 0 is success. Camera settings are
// features by name; a device reports "Width", "Height", "PixelFormat",
// "ExposureTime", "Gain", "Sharpness", "Gamma", "AcquisitionFrameRate",
// "TriggerMode", "TriggerSource", ... Frames arrive on the device's thread
// through the image callback; a disconnection through the exception callback.

#include <cstddef>

constexpr int MV_OK = 0;
constexpr int MV_E_HANDLE = int(0x80000000);
constexpr int MV_E_SUPPORT = int(0x80000001);
constexpr int MV_E_PARAMETER = int(0x80000004);
constexpr int MV_E_NODATA = int(0x80000007);
constexpr int MV_E_ACCESS_DENIED = int(0x80000203);
constexpr int MV_E_NETER = int(0x80000206);

constexpr unsigned int MV_GIGE_DEVICE = 0x00000001;
constexpr unsigned int MV_USB_DEVICE = 0x00000004;
constexpr unsigned int MV_EXCEPTION_DEV_DISCONNECT = 0x00008001;
constexpr unsigned int MV_ACCESS_Exclusive = 1;

constexpr unsigned int PixelType_Gvsp_Mono8 = 0x01080001;
constexpr unsigned int PixelType_Gvsp_BayerGR8 = 0x01080008;
constexpr unsigned int PixelType_Gvsp_BayerRG8 = 0x01080009;
constexpr unsigned int PixelType_Gvsp_BayerGB8 = 0x0108000A;
constexpr unsigned int PixelType_Gvsp_BayerBG8 = 0x0108000B;
constexpr unsigned int PixelType_Gvsp_RGB8_Packed = 0x02180014;

// A device record. The driver reads the manufacturer name (byte 52) and the
// 16-character serial number (byte 196) of its GigE part; the address repair
// reads the current address, mask and the host interface's address.
struct MV_CC_DEVICE_INFO {
    unsigned int nTLayerType;
    unsigned int nMacAddrHigh;
    unsigned int nMacAddrLow;
    unsigned int nReserved0;
    unsigned int nCurrentIp;          // host order
    unsigned int nCurrentSubNetMask;  // host order
    unsigned int nDefultGateWay;      // host order
    unsigned int nNetExport;          // the PC interface's address, host order
    unsigned char chReserved1[20];
    char chManufacturerName[32];
    char chModelName[32];
    char chDeviceVersion[32];
    char chManufacturerSpecificInfo[48];
    char chSerialNumber[16];
    char chUserDefinedName[16];
    unsigned char chReserved2[44];
};
static_assert(offsetof(MV_CC_DEVICE_INFO, chManufacturerName) == 52, "manufacturer at byte 52");
static_assert(offsetof(MV_CC_DEVICE_INFO, chSerialNumber) == 196, "serial number at byte 196");

struct MV_CC_DEVICE_INFO_LIST {
    unsigned int nDeviceNum;
    MV_CC_DEVICE_INFO* pDeviceInfo[256];
};

struct MV_FRAME_OUT_INFO_EX {
    unsigned short nWidth;
    unsigned short nHeight;
    unsigned int enPixelType;
    unsigned int nFrameNum;
    unsigned int nReserved[7];
    unsigned int nFrameLen;
    unsigned int nReserved2[5];
};
static_assert(offsetof(MV_FRAME_OUT_INFO_EX, nFrameLen) == 40, "frame length at byte 40");

struct MVCC_INTVALUE {
    unsigned int nCurValue;
    unsigned int nMax;
    unsigned int nMin;
    unsigned int nInc;
};

struct MVCC_FLOATVALUE {
    float fCurValue;
    float fMax;
    float fMin;
};

struct MVCC_ENUMVALUE {
    unsigned int nCurValue;
    unsigned int nSupportedNum;
    unsigned int nSupportValue[64];
};

struct MV_CC_PIXEL_CONVERT_PARAM {
    unsigned short nWidth;
    unsigned short nHeight;
    unsigned int enSrcPixelType;
    unsigned char* pSrcData;
    unsigned int nSrcDataLen;
    unsigned int enDstPixelType;
    unsigned char* pDstBuffer;
    unsigned int nDstLen;
    unsigned int nDstBufferSize;
};

typedef void (*MvImageCallBack)(unsigned char* data, MV_FRAME_OUT_INFO_EX* info, void* user);
typedef void (*MvExceptionCallBack)(unsigned int msgType, void* user);

int MV_CC_EnumDevices(unsigned int layers, MV_CC_DEVICE_INFO_LIST* list);
bool MV_CC_IsDeviceAccessible(MV_CC_DEVICE_INFO* info, unsigned int access);
int MV_CC_CreateHandle(void** handle, const MV_CC_DEVICE_INFO* info);
int MV_CC_DestroyHandle(void* handle);
int MV_CC_OpenDevice(void* handle, unsigned int access, unsigned short switchoverKey);
int MV_CC_CloseDevice(void* handle);
int MV_CC_StartGrabbing(void* handle);
int MV_CC_StopGrabbing(void* handle);
int MV_CC_RegisterImageCallBack(void* handle, MvImageCallBack cb, void* user);
int MV_CC_RegisterExceptionCallBack(void* handle, MvExceptionCallBack cb, void* user);
int MV_CC_GetIntValue(void* handle, const char* key, MVCC_INTVALUE* value);
int MV_CC_SetIntValue(void* handle, const char* key, unsigned int value);
int MV_CC_GetFloatValue(void* handle, const char* key, MVCC_FLOATVALUE* value);
int MV_CC_SetFloatValue(void* handle, const char* key, float value);
int MV_CC_SetEnumValue(void* handle, const char* key, unsigned int value);
int MV_CC_SetBoolValue(void* handle, const char* key, bool value);
int MV_CC_SetCommandValue(void* handle, const char* key);
int MV_CC_GetPixelFormat(void* handle, MVCC_ENUMVALUE* value);
int MV_CC_GetGain(void* handle, MVCC_FLOATVALUE* value);
int MV_CC_GetSharpness(void* handle, MVCC_INTVALUE* value);
int MV_CC_GetGamma(void* handle, MVCC_FLOATVALUE* value);
int MV_CC_GetExposureTime(void* handle, MVCC_FLOATVALUE* value);
int MV_CC_ConvertPixelType(void* handle, MV_CC_PIXEL_CONVERT_PARAM* param);
int MV_GIGE_ForceIpEx(void* handle, unsigned int ip, unsigned int mask, unsigned int gateway);
