/*
 * Finds GigE cameras on one interface and keeps a table of them. The constructor starts a receive
 * thread that filters what arrives and files it under mutex_, so the table fills while callers do
 * other work. In one-shot use a caller runs SendDiscovery, waits for the answers and copies the
 * table with GetDiscoveryList; with the periodic flag two more threads repeat the command and
 * retire silent cameras. All threads end through stop_, and the destructor joins them before the
 * members go.
 */
#include "Static/CGevDiscovery.h"

#include "platform/Clock.h"
#include "platform/NetPolicy.h"

#include <chrono>
#include <cstring>

namespace {
constexpr std::uint32_t kSilentMs = 3000;
constexpr int kPeriodStepMs = 100;
constexpr int kPeriodSteps = 10;
} // namespace

CGevDiscovery::CGevDiscovery(const char* filter, unsigned int localIp, bool periodic)
    : socket_(localIp, NetPolicy::instance().gvcpCameraPort), filter_(filter), periodic_(periodic)
{
    std::memset(devices_, 0, sizeof(devices_));
    std::memset(valid_, 0, sizeof(valid_));
    std::memset(seen_, 0, sizeof(seen_));
    // Started in the body, not in the initializer list: the thread reads stop_ at once, and stop_
    // is declared after the thread members, so it is constructed later than they are.
    revThread_ = std::thread([this] { RevThread(); });
    if (periodic_) {
        sendThread_ = std::thread([this] { SendThread(); });
        chkThread_ = std::thread([this] { ChkThread(); });
    }
}

CGevDiscovery::~CGevDiscovery()
{
    stop_ = 1;
    if (revThread_.joinable())
        revThread_.join();
    if (sendThread_.joinable())
        sendThread_.join();
    if (chkThread_.joinable())
        chkThread_.join();
}

std::uint32_t CGevDiscovery::nowMs()
{
    return static_cast<std::uint32_t>(Clock::instance().monotonicMs());
}

void CGevDiscovery::MakeDiscoveryCmd(unsigned char* buf, unsigned short requestId)
{
    buf[0] = kGvcpCmdKey;
    buf[1] = kGvcpFlagBroadcastAck | kGvcpFlagAck;
    gvcpPut16(buf + 2, GEV_DISCOVERY_CMD);
    gvcpPut16(buf + 4, 0);
    gvcpPut16(buf + 6, requestId);
}

int CGevDiscovery::SendDiscovery()
{
    unsigned short id;
    {
        // Reset and id are done under the lock, the send after it, so the receive thread can file
        // answers while the command goes out.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!periodic_) {
            count_ = 0;
            std::memset(valid_, 0, sizeof(valid_));
            std::memset(seen_, 0, sizeof(seen_));
        }
        id = requestIds_.next();
    }
    unsigned char cmd[kGvcpHeadSize];
    MakeDiscoveryCmd(cmd, id);
    socket_.send(cmd, sizeof(cmd));
    return 0;
}

bool CGevDiscovery::DiscoveryReceive(gvcp_discovery_ack_s* ack)
{
    std::memset(ack, 0, sizeof(*ack));
    const int n = socket_.recv(ack, int(sizeof(*ack)));
    return n >= 4 && ack->answer[0] == 0x00 && ack->answer[1] == 0x03;
}

void CGevDiscovery::DeviceListAdd(gvcp_discovery_ack_s ack)
{
    if (filter_) {
        const size_t len = std::strlen(filter_);
        if (len > sizeof(ack.manufacturer_info) || std::memcmp(ack.manufacturer_info, filter_, len) != 0)
            return;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Both MAC and address must match, so a camera that answers from a new address gets a new
    // slot; a repeated answer only renews the time.
    for (unsigned int i = 0; i < count_; ++i) {
        if (valid_[i] && std::memcmp(devices_[i].mac, ack.mac, sizeof(ack.mac)) == 0
            && std::memcmp(devices_[i].current_ip, ack.current_ip, sizeof(ack.current_ip)) == 0) {
            seen_[i] = nowMs();
            return;
        }
    }
    if (count_ >= unsigned(kMaxDevices))
        return;
    devices_[count_] = ack;
    valid_[count_] = 1;
    seen_[count_] = nowMs();
    ++count_;
}

void CGevDiscovery::DeviceListChk()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::uint32_t now = nowMs();
    for (unsigned int i = 0; i < count_; ++i) {
        // Unsigned subtraction survives the wrap of the 32-bit clock: seen at 4294967000 and
        // checked at 704, a camera has been silent for 1000 ms and stays valid.
        if (valid_[i] && std::uint32_t(now - seen_[i]) > kSilentMs)
            valid_[i] = 0;
    }
}

int CGevDiscovery::GetDiscoveryList(gvcp_discovery_ack_s* out)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    int n = 0;
    for (unsigned int i = 0; i < count_; ++i) {
        if (valid_[i])
            out[n++] = devices_[i];
    }
    return n;
}

bool CGevDiscovery::BroadCastSend(unsigned char* data, int len)
{
    return socket_.send(data, len) > 0;
}

int CGevDiscovery::BroadCastRecv(char* buf, int size)
{
    return socket_.recv(buf, size);
}

void CGevDiscovery::RevThread()
{
    // Without sockets the receive returns at once, so the sleep below keeps this loop from
    // spinning.
    while (!stop_) {
        gvcp_discovery_ack_s ack;
        if (DiscoveryReceive(&ack)) {
            DeviceListAdd(ack);
        } else if (!socket_.isOpen()) {
            // No sockets: nothing can arrive; only wait for the stop flag.
            std::this_thread::sleep_for(std::chrono::milliseconds(gevLimits().receiveSliceMs));
        }
    }
}

void CGevDiscovery::Periodically(void (CGevDiscovery::*action)())
{
    int step = 0;
    while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodStepMs));
        // Acts on steps 10, 20 and so on, so first after about 1 s; the short steps let a stop be
        // noticed within about 100 ms.
        if (++step % kPeriodSteps == 0 && !stop_)
            (this->*action)();
    }
}

void CGevDiscovery::SendThread()
{
    Periodically(&CGevDiscovery::SendOnce);
}

void CGevDiscovery::ChkThread()
{
    Periodically(&CGevDiscovery::DeviceListChk);
}

void CGevDiscovery::SendOnce()
{
    SendDiscovery();
}
