#pragma once
// The thermal network camera's SDK as the thermal driver calls it: C-style
// functions for initialisation, login, configuration requests by command
// number and the live stream. This is our own in-process simulation: every
// call is answered by the fake devices of ThermalSimulation.h. The records
// carry only the fields the driver uses; configuration payloads are plain
// byte records whose layouts the driver and the fake device agree on.
//
// Results: true (or a handle >= 0) on success; on failure
// NET_DVR_GetLastError() tells why (ThermalSdkError).

#include <cstdint>
#include <cstring>

enum ThermalSdkError : unsigned {
    kDvrNoError = 0,
    kDvrPasswordError = 1,
    kDvrNotInitialised = 3,
    kDvrNetworkFailConnect = 7,
    kDvrParameterError = 17,
    kDvrNotSupported = 23,
    kDvrUserNotLoggedIn = 47,
    kDvrIllegalHandle = 50,
};

// Command numbers of the configuration requests.
enum ThermalCommand : unsigned {
    kCmdDeviceConfig = 100,   // device configuration (channel count)
    kCmdCompression = 3216,   // compression settings of a stream (resolution code)
    kCmdFocusGet = 3305,
    kCmdFocusSet = 3306,
    kCmdImageGet = 3368,      // image parameters
    kCmdImageSet = 3369,
    kCmdBasicGet = 3621,      // basic thermometry parameters
    kCmdBasicSet = 3622,
    kCmdRulesGet = 3624,      // measuring rules of a preset
    kCmdRulesSet = 3625,
    kCmdMeasuringMode = 6766,
    kCmdTemperature = 23001,  // maximum, minimum, average of a rule
};

// Byte records of the configuration requests (little-endian fields at
// fixed offsets): their sizes, and reading and writing a field.
constexpr int kDvrDeviceConfigSize = 132;
constexpr int kDvrCompressionConditionSize = 112;
constexpr int kDvrCompressionSize = 116;
constexpr int kDvrImageParametersSize = 492;
constexpr int kDvrFocusSize = 76;
constexpr int kDvrMeasuringModeSize = 68;
constexpr int kDvrBasicThermometrySize = 136;
constexpr int kDvrRuleConditionSize = 72;
constexpr int kDvrRuleSetSize = 8168;   // size, preset, then the rule entries
constexpr int kDvrRuleEntriesAt = 8;
constexpr int kDvrRuleEntrySize = 204;
constexpr int kDvrRuleCount = 40;       // entry j: rule number j + 1
constexpr int kDvrTemperatureSize = 44; // float maximum, minimum, average

template <class T>
void DvrPut(unsigned char* record, int offset, T value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

template <class T>
T DvrGet(const unsigned char* record, int offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// Login request (synchronous login only).
struct DvrLoginInfo {
    char deviceAddress[129];
    std::uint16_t port;
    char userName[64];
    char password[64];
    bool asyncLogin;
};

// What a successful login reports about the device.
struct DvrDeviceInfo {
    unsigned char serialNumber[48]; // zero-terminated
    unsigned char channelCount;
    unsigned char reserved[207];
};

// Live-view request.
struct DvrPreviewInfo {
    int channel;
    unsigned streamType; // 0 main stream
    unsigned linkMode;   // 0 TCP
    void* playWindow;    // null: no window, data callback only
    unsigned blocked;    // 1: the call returns when the stream is set up
    unsigned char reserved[256];
};

// A standard-configuration request: each buffer null with size 0 when the
// command does not use it.
struct DvrStdConfig {
    void* condition;
    unsigned conditionSize;
    void* input;
    unsigned inputSize;
    void* output;
    unsigned outputSize;
    char* status;
    unsigned statusSize;
};

// Data types of the live-stream callback.
enum : unsigned {
    kDvrStreamHead = 1, // the stream head: open the player with it
    kDvrStreamData = 2, // stream data: feed the player
};

using DvrRealDataCallBack = void (*)(int previewHandle, unsigned dataType, unsigned char* data, unsigned size,
                                     void* user);

bool NET_DVR_Init();
bool NET_DVR_Cleanup();
unsigned NET_DVR_GetLastError();
bool NET_DVR_SetLogToFile(int level, const char* directory, bool autoDelete);
bool NET_DVR_SetLogPrint(bool on);
bool NET_DVR_SetConnectTime(unsigned waitMs, unsigned tries);
bool NET_DVR_SetReconnect(unsigned intervalMs, bool enable);

// Up to 16 local IPv4 addresses as texts; validNum receives how many.
bool NET_DVR_GetLocalIP(char addresses[16][16], unsigned* validNum, int* enableBind);
// Following logins leave through local address `index`.
bool NET_DVR_SetValidIP(unsigned index, bool enableBind);

// A user id >= 0, or -1.
int NET_DVR_Login_V40(DvrLoginInfo* login, DvrDeviceInfo* device);
bool NET_DVR_Logout(int userId);

bool NET_DVR_GetDVRConfig(int userId, unsigned command, int channel, void* out, unsigned outSize, unsigned* returned);
bool NET_DVR_SetDVRConfig(int userId, unsigned command, int channel, void* in, unsigned inSize);
bool NET_DVR_GetDeviceConfig(int userId, unsigned command, unsigned count, void* condition, unsigned conditionSize,
                             void* statusList, void* out, unsigned outSize);
bool NET_DVR_GetSTDConfig(int userId, unsigned command, DvrStdConfig* request);
bool NET_DVR_SetSTDConfig(int userId, unsigned command, DvrStdConfig* request);

// Starts the live stream; the callback runs on a thread of the SDK. A
// preview handle >= 0, or -1.
int NET_DVR_RealPlay_V40(int userId, DvrPreviewInfo* preview, DvrRealDataCallBack callback, void* user);
// After it returns the callback of that stream is not called again.
bool NET_DVR_StopRealPlay(int previewHandle);
bool NET_DVR_FocusOnePush(int userId, int channel);
