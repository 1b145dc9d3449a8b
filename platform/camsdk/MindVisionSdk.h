#pragma once
// A simulated MindVision camera SDK: the Camera* calls the MindVision driver
// makes, over the virtual devices of the MindVision bus. Status 0 is success.
// Ranges a device reports can be set on it by name ("gain.min", "gain.max",
// "sharpness.min", ... "gamma.max"); otherwise the defaults below hold.
// A device delivers its frames in the output format already: the frame
// head's media type names the layout of the frame's bytes, uBytes their
// count, and the image processing copies what the frame holds.

typedef int CameraHandle;
typedef int CameraSdkStatus;
typedef unsigned char BYTE;
typedef unsigned int UINT;

enum : int {
    CAMERA_STATUS_SUCCESS = 0,
    CAMERA_STATUS_FAILED = -1,
    CAMERA_STATUS_TIME_OUT = -12,
    CAMERA_STATUS_NO_DEVICE_FOUND = -16,
    CAMERA_STATUS_DEVICE_IS_OPENED = -18,
    CAMERA_STATUS_INVALID_HANDLE = -34,
};

constexpr UINT MIND_ISP_MONO8 = 0x01080001;
constexpr UINT MIND_ISP_RGB8 = 0x02180014;

// A device record of 260 bytes; the driver reads the serial text at byte 224.
struct tSdkCameraDevInfo {
    char acProductName[64];
    char acFriendlyName[64];
    char acPortType[32];
    char acLinkName[64];
    char acSn[32];
    unsigned int uInstance;
};
static_assert(sizeof(tSdkCameraDevInfo) == 260, "device record is 260 bytes");

struct tSdkRangeInt {
    int iMin;
    int iMax;
};

struct tSdkCameraCapbility {
    struct {
        int iWidthMax;
        int iHeightMax;
        int iWidthMin;
        int iHeightMin;
    } sResolutionRange;
    tSdkRangeInt sGammaRange;
    tSdkRangeInt sContrastRange;
    tSdkRangeInt sSharpnessRange;
    struct {
        int bMonoSensor;
    } sIspCapacity;
};

// A resolution record of 92 bytes.
struct tSdkImageResolution {
    int iIndex;
    char acDescription[32];
    int iReserved[4];
    int iHOffsetFOV;
    int iVOffsetFOV;
    int iWidthFOV;
    int iHeightFOV;
    int iWidth;
    int iHeight;
    int iReserved2[4];
};
static_assert(sizeof(tSdkImageResolution) == 92, "resolution record is 92 bytes");

struct tSdkFrameHead {
    UINT uiMediaType;
    UINT uBytes;
    int iWidth;
    int iHeight;
    UINT uiFrameNumber;
};

typedef void (*CAMERA_CONNECTION_STATUS_CALLBACK)(CameraHandle hCamera, UINT MSG, UINT uParam, void* context);

CameraSdkStatus CameraEnumerateDevice(tSdkCameraDevInfo* list, int* count);
CameraSdkStatus CameraInit(tSdkCameraDevInfo* info, int paramLoad, int team, CameraHandle* handle);
CameraSdkStatus CameraUnInit(CameraHandle h);
CameraSdkStatus CameraGetCapability(CameraHandle h, tSdkCameraCapbility* cap);
CameraSdkStatus CameraGetImageResolution(CameraHandle h, tSdkImageResolution* res);
CameraSdkStatus CameraSetImageResolution(CameraHandle h, tSdkImageResolution* res);
CameraSdkStatus CameraSetIspOutFormat(CameraHandle h, UINT format);
CameraSdkStatus CameraSetMonochrome(CameraHandle h, int enable);
CameraSdkStatus CameraSetMediaType(CameraHandle h, int index);
CameraSdkStatus CameraSetConnectionStatusCallback(CameraHandle h, CAMERA_CONNECTION_STATUS_CALLBACK cb, void* context);
CameraSdkStatus CameraCommonCall(CameraHandle h, const char* command, char* result, UINT resultSize);
CameraSdkStatus CameraSetAeState(CameraHandle h, int automatic);
CameraSdkStatus CameraSetAeTarget(CameraHandle h, int target);
CameraSdkStatus CameraSetAeExposureRange(CameraHandle h, double minUs, double maxUs);
CameraSdkStatus CameraSetAntiFlick(CameraHandle h, int enable);
CameraSdkStatus CameraPlay(CameraHandle h);
CameraSdkStatus CameraStop(CameraHandle h);
CameraSdkStatus CameraGetImageBuffer(CameraHandle h, tSdkFrameHead* head, BYTE** buffer, UINT timeoutMs);
CameraSdkStatus CameraImageProcess(CameraHandle h, BYTE* raw, BYTE* out, tSdkFrameHead* head);
CameraSdkStatus CameraReleaseImageBuffer(CameraHandle h, BYTE* buffer);
CameraSdkStatus CameraSetExposureTime(CameraHandle h, double us);
CameraSdkStatus CameraGetExposureTime(CameraHandle h, double* us);
CameraSdkStatus CameraGetAeAnalogGainRange(CameraHandle h, int* min, int* max);
CameraSdkStatus CameraSetAnalogGain(CameraHandle h, int gain);
CameraSdkStatus CameraGetAnalogGain(CameraHandle h, int* gain);
CameraSdkStatus CameraSetSharpness(CameraHandle h, int value);
CameraSdkStatus CameraGetSharpness(CameraHandle h, int* value);
CameraSdkStatus CameraSetContrast(CameraHandle h, int value);
CameraSdkStatus CameraGetContrast(CameraHandle h, int* value);
CameraSdkStatus CameraSetGamma(CameraHandle h, int value);
CameraSdkStatus CameraGetGamma(CameraHandle h, int* value);
CameraSdkStatus CameraSetOnceWB(CameraHandle h);
CameraSdkStatus CameraSetWbMode(CameraHandle h, int automatic);
CameraSdkStatus CameraSetFrameSpeed(CameraHandle h, int speed);
CameraSdkStatus CameraSetTriggerMode(CameraHandle h, int mode);
CameraSdkStatus CameraLoadParameter(CameraHandle h, int team);
CameraSdkStatus CameraSetMirror(CameraHandle h, int direction, int enable);
