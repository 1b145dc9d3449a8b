#pragma once
// Camera address repair: GigE cameras answer discovery even when their
// address lies outside the subnet of the interface they are attached to.
// RepairAllCameraIP finds the cameras on every IPv4 interface and gives each
// one outside its interface's subnet a free random address of that subnet
// (tested by ARP), with the vendor force-IP command. A CIpConfig lives for
// one such call.

#include "Static/CGevDiscovery.h"
#include "Static/CGevForceIp.h"
#include "Static/GvcpHead.h"

#include <functional>
#include <vector>

// One interface address as the repair keeps it.
struct IpConfigInterface {
    char name[256];
    unsigned char mac[6];
    unsigned char ip[4];      // network order
    unsigned char mask[4];    // network order
    unsigned char spare[4];
};

// A discovered camera as a display would show it: nine texts.
struct MV_GE_DEV_INF_ {
    char ip[64];
    char mask[64];
    char gateway[64];
    char mac[64];
    char info[64];
    char model[64];
    char serial[64];
    char speed[64];
    char state[64];
};

class CIpConfig {
public:
    static constexpr int kMaxInterfaces = 32;
    static constexpr int kMaxDevices = kMaxInterfaces * CGevDiscovery::kMaxDevices;

    CIpConfig();
    ~CIpConfig();
    CIpConfig(const CIpConfig&) = delete;
    CIpConfig& operator=(const CIpConfig&) = delete;

    // DeviceEnumeInit found at least one interface.
    bool Init();
    // Reads the interfaces and starts one discovery per accepted one;
    // returns their number.
    int DeviceEnumeInit();
    // One discovery pass into the device list; returns the device count.
    int RefreshDevList();
    // One discovery pass over all interfaces into out (room for kMaxDevices).
    int GetDeviceList(gvcp_discovery_ack_s* out);
    // Whether device i is reachable where it is: inside its interface's
    // subnet and not on the interface's own address.
    bool IsDevIPValid(int i);
    // Gives device i a free address of its interface's subnet; true when
    // the camera acknowledged. Sends nothing when no free address was found.
    bool AutoSetIpAddr(int i);
    // Manual change of device i (dotted texts).
    bool SetIpAddr(int i, const char* ip, const char* mask, const char* gateway);
    // Texts of device i for a display.
    bool GetDevInfo(int i, MV_GE_DEV_INF_* out);

    int deviceCount() const { return devCount_; }
    int interfaceCount() const { return ifCount_; }
    const gvcp_discovery_ack_s& device(int i) const { return devices_[size_t(i)]; }
    int deviceInterface(int i) const { return devInterface_[size_t(i)]; }
    const IpConfigInterface& interfaceRecord(int i) const { return interfaces_[i]; }

    // The source of the random host bytes (rand() after srand of the
    // monotonic clock unless a test installed another); returns the previous.
    static std::function<int()> installRandomSource(std::function<int()> source);

private:
    void deleteDiscoveries();
    bool forceIp(int i, const unsigned char* ip, const unsigned char* mask, const unsigned char* gateway);

    CGevDiscovery* discoveries_[kMaxInterfaces];
    CGevForceIp* forceIp_ = nullptr;
    std::vector<gvcp_discovery_ack_s> devices_;
    std::vector<int> devInterface_;
    int devCount_ = 0;
    IpConfigInterface interfaces_[kMaxInterfaces];
    int ifCount_ = 0;
};

// Number of cameras given a new address that acknowledged it; 0 when none
// was found or none needed a change; -1 without a usable IPv4 interface.
int RepairAllCameraIP();

// Parses "%d.%d.%d.%d" into four bytes; false unless exactly four numbers in
// 0..255 were read.
bool GetIpFromString(const char* text, unsigned char* out);
