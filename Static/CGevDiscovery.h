#pragma once
// GigE camera discovery on one network interface: a discovery command
// broadcast from the interface's address, and a receive thread that keeps
// every acknowledge in a list of 250 slots, one slot per camera MAC and
// address. With the periodic flag a send thread repeats the command about
// once a second and a check thread marks cameras silent for 3 s invalid;
// without it each SendDiscovery starts the list from empty.

#include "Static/CBroadcastSocket.h"
#include "Static/GvcpHead.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CGevDiscovery {
public:
    static constexpr int kMaxDevices = 250;

    // filter: acknowledges whose manufacturer information does not begin
    // with it are dropped (not owned; null keeps every camera). localIp in
    // host order.
    CGevDiscovery(const char* filter, unsigned int localIp, bool periodic);
    ~CGevDiscovery();
    CGevDiscovery(const CGevDiscovery&) = delete;
    CGevDiscovery& operator=(const CGevDiscovery&) = delete;

    // Empties the list (without the periodic flag) and sends one discovery
    // command. Returns 0.
    int SendDiscovery();
    // One receive into ack; true for a discovery acknowledge (bytes 2-3 are
    // 00 03), whatever its status.
    bool DiscoveryReceive(gvcp_discovery_ack_s* ack);
    void DeviceListAdd(gvcp_discovery_ack_s ack);
    // Marks invalid every camera not heard for more than 3000 ms.
    void DeviceListChk();
    // Copies every valid slot to out (room for kMaxDevices) in slot order;
    // returns the number copied.
    int GetDiscoveryList(gvcp_discovery_ack_s* out);

    bool BroadCastSend(unsigned char* data, int len);
    int BroadCastRecv(char* buf, int size);

    // Sets the stop flag without waiting: the threads end within one
    // receive slice (the destructor joins them).
    void requestStop() { stop_ = 1; }

    // Port P of the socket pair (0 without sockets).
    unsigned short localPort() const { return socket_.localPort(); }

    // The discovery command with the given request id (8 bytes).
    static void MakeDiscoveryCmd(unsigned char* buf, unsigned short requestId);

private:
    void RevThread();
    void SendThread();
    void ChkThread();
    // Runs action about once a second until the stop flag is set.
    void Periodically(void (CGevDiscovery::*action)());
    void SendOnce();
    static std::uint32_t nowMs();

    CBroadcastSocket socket_;
    std::recursive_mutex mutex_;
    GvcpRequestIds requestIds_;
    const char* filter_;
    bool periodic_;
    gvcp_discovery_ack_s devices_[kMaxDevices];
    unsigned int count_ = 0;
    int valid_[kMaxDevices];
    std::uint32_t seen_[kMaxDevices];
    std::thread sendThread_;
    std::thread revThread_;
    std::thread chkThread_;
    std::atomic<int> stop_{0};
};
