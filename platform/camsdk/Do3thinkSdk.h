#pragma once
// A simulated Do3think camera SDK: the dvp* calls of the Do3think driver,
// over the virtual devices of the Do3think bus. Status 1 is success.

#include <cstddef>

typedef unsigned int dvpHandle;
typedef int dvpStatus;

enum : int {
    DVP_STATUS_OK = 1,
    DVP_STATUS_UNKNOW = 0,
    DVP_STATUS_FAILED = -1,
    DVP_STATUS_INVALID_HANDLE = -3,
    DVP_STATUS_TIME_OUT = -12,
    DVP_STATUS_NOT_FOUND = -16,
    DVP_STATUS_BUSY = -18,
};

constexpr int DVP_FORMAT_RGB24 = 10;   // 3 bytes per pixel, R, G, B
constexpr int DVP_FORMAT_MONO8 = 30;
constexpr int DVP_OPEN_NORMAL = 33;
constexpr int DVP_EVENT_LINK_LOST = 7;
constexpr int DVP_STREAM_STOPPED = 0;
constexpr int DVP_STREAM_RUNNING = 2;

// A camera record of 1216 bytes: the name it is opened by at byte 640, the
// identity text (64 bytes) at byte 1088.
struct dvpCameraInfo {
    char Describe[640];
    char FriendlyName[64];
    char Reserved[384];
    char UserID[64];
    char Tail[64];
};
static_assert(sizeof(dvpCameraInfo) == 1216, "camera record is 1216 bytes");
static_assert(offsetof(dvpCameraInfo, FriendlyName) == 640, "name at byte 640");
static_assert(offsetof(dvpCameraInfo, UserID) == 1088, "identity at byte 1088");

struct dvpRegion {
    int X;
    int Y;
    int W;
    int H;
};

struct dvpFrame {
    int format;
    int iWidth;
    int iHeight;
    unsigned int uBytes;
    unsigned int uFrameID;
};

struct dvpFloatDescr {
    float fMin;
    float fMax;
    float fStep;
    float fDefault;
};

struct dvpInt32Descr {
    int iMin;
    int iMax;
    int iStep;
    int iDefault;
};

typedef int (*dvpEventCallback_t)(dvpHandle handle, int event, void* context, int param, void* variant);

dvpStatus dvpRefresh(unsigned int* count);
dvpStatus dvpEnum(unsigned int index, dvpCameraInfo* info);
dvpStatus dvpOpenByName(const char* name, int mode, dvpHandle* handle);
dvpStatus dvpClose(dvpHandle handle);
dvpStatus dvpIsValid(dvpHandle handle, bool* valid);
dvpStatus dvpGetStreamState(dvpHandle handle, int* state);
dvpStatus dvpStart(dvpHandle handle);
dvpStatus dvpStop(dvpHandle handle);
dvpStatus dvpSetExposure(dvpHandle handle, double us);
dvpStatus dvpGetAnalogGainDescr(dvpHandle handle, dvpFloatDescr* descr);
dvpStatus dvpSetAnalogGain(dvpHandle handle, float gain);
dvpStatus dvpGetSharpnessDescr(dvpHandle handle, dvpInt32Descr* descr);
dvpStatus dvpSetSharpness(dvpHandle handle, int value);
dvpStatus dvpGetContrastDescr(dvpHandle handle, dvpInt32Descr* descr);
dvpStatus dvpSetContrast(dvpHandle handle, int value);
dvpStatus dvpGetGammaDescr(dvpHandle handle, dvpInt32Descr* descr);
dvpStatus dvpSetGamma(dvpHandle handle, int value);
dvpStatus dvpSetConfigString(dvpHandle handle, const char* name, const char* value);
dvpStatus dvpSetTriggerState(dvpHandle handle, bool on);
dvpStatus dvpSetTriggerSource(dvpHandle handle, int source);
dvpStatus dvpSetGammaState(dvpHandle handle, bool on);
dvpStatus dvpSetContrastState(dvpHandle handle, bool on);
dvpStatus dvpSetSharpnessState(dvpHandle handle, bool on);
dvpStatus dvpSetTargetFormat(dvpHandle handle, int format);
// The format the frames come in: the one set, or DVP_FORMAT_MONO8 where the
// sensor is monochrome.
dvpStatus dvpGetTargetFormat(dvpHandle handle, int* format);
dvpStatus dvpSetAeOperation(dvpHandle handle, int operation);
dvpStatus dvpGetRoi(dvpHandle handle, dvpRegion* region);
dvpStatus dvpSetLinkTimeout(dvpHandle handle, unsigned int ms);
dvpStatus dvpRegisterEventCallback(dvpHandle handle, dvpEventCallback_t cb, int event, void* context);
dvpStatus dvpGetFrame(dvpHandle handle, dvpFrame* frame, void** data, unsigned int timeoutMs);
