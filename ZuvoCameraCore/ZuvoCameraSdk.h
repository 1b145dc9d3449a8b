#pragma once
// Device functions of the network smart camera: discovery into a device
// list, one camera object per opened camera behind an int handle, and
// forwarding of every other call to that object. GUI thread only; the frame
// callback runs on the camera's picture thread.

#include "ZuvoCameraCore/ZuvoCameraDevInfo.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class UDP_ACam_Client;

// Result of every function.
enum ZuvoCameraSdkStatus : int {
    ZUVO_OK = 0,
    ZUVO_NO_PICTURE_CONNECTION = -1,
    ZUVO_NO_CONNECTION = -2,
    ZUVO_NOT_INITIALISED = -3, // discovery asked for before ZuvoCameraSdkInit
    ZUVO_NOT_CONNECTED = -5,
    ZUVO_BAD_HANDLE = -6,
};

// Room of the device list.
constexpr int kZuvoDeviceListSize = 12;
extern tZuvoCameraDevInfo gZuvoCList[kZuvoDeviceListSize];
extern UDP_ACam_Client* ACam_Client;

// Colour and grey picture formats of "ispOutFormat".
constexpr unsigned int kZuvoFormatNV21 = 0x020C0066;
constexpr unsigned int kZuvoFormatMono8 = 0x01080001;

int ZuvoCameraSdkInit(int);
// The program's end: the discovery client goes, its listener thread with it.
void ZuvoCameraSdkRelease();
// Discovery and force-IP, then at most kZuvoDeviceListSize entries in
// identity order; count = entries written.
int ZuvoCameraEnumerateDevice(tZuvoCameraDevInfo* list, int& count);
int ZuvoCameraInit(tZuvoCameraDevInfo* device, int, int, int& handle);
int ZuvoCameraUnInit(int handle);
int ZuvoCameraPlay(int handle);
int ZuvoCameraStop(int handle);
int ZuvoCameraGetImageBuffer(int handle, cv::Mat& image, QJsonObject& imageHead, unsigned int timeout);
int ZuvoCameraImageProcess(int, uchar*, uchar*, tZuvoFrameHead*);
int ZuvoCameraCommonCall(int handle, const char* name, char* data, unsigned int value);
int ZuvoCameraSetHDR(int handle, int on);
int ZuvoCameraRegisterImageCallBack(int handle, ZuvoImageCallback callback, void* user);
int ZuvoCameraRegisterConnectionStatusCallback(int handle, ZuvoStatusCallback callback, void* user);
int ZuvoCameraRebootProcess(int handle);
int ZuvoCameraGetParams(int handle, QStringList keys, QMap<QString, QVariant>& out, bool full);
int ZuvoCameraSetParams(int handle, QMap<QString, QVariant> params);
int ZuvoCameraGetParam(int handle, QString key, QVariant& out, bool full);
int ZuvoCameraSetExposureTime(int handle, double value);
int ZuvoCameraSetAnalogGain(int handle, double value);
int ZuvoCameraSetSharpness(int handle, int value);
int ZuvoCameraSetGamma(int handle, int value);
int ZuvoCameraSetContrast(int handle, int value);
int ZuvoCameraSetIspOutFormat(int handle, unsigned int format);
void CheckEerror(QMap<QString, QVariant> reply);
