/*
 * Finds cameras whose address does not fit the interface they were heard on and moves them to
 * another one. RepairAllCameraIP drives a CIpConfig in a fixed order: Init reads the interfaces
 * and starts a discovery on each accepted one, RefreshDevList fills devices_, then IsDevIPValid
 * and AutoSetIpAddr work on it by index. A camera's index leads through devInterface_ to its
 * interface record, which shares its own index with the discovery, so these tables must stay in
 * step. Addresses and masks are kept in network byte order and converted only for the socket
 * classes, which expect host order.
 */
#include "Static/CIpConfig.h"

#include "NetCore/NetAddress.h"
#include "Static/ArpProbe.h"
#include "Static/NetIfProvider.h"
#include "platform/Clock.h"

#include <QDebug>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {
const char* const kCameraFilter = "F622";
constexpr int kAddressAttempts = 5;
constexpr int kDrawsPerAttempt = 100;

std::mutex gRandomMutex;
std::function<int()> gRandomSource;

unsigned int word(const unsigned char* bytes)
{
    unsigned int v;
    std::memcpy(&v, bytes, 4);
    return v;
}

QString macText(const unsigned char* mac)
{
    return ethaddr2string(mac);
}

// One candidate: the interface's network part with a random host part whose
// bytes lie in 10..254, never the interface's own address; 0 when 100 draws
// all hit it.
unsigned int drawCandidate(unsigned int address, unsigned int mask, const std::function<int()>& next)
{
    for (int draw = 0; draw < kDrawsPerAttempt; ++draw) {
        unsigned char bytes[4];
        // The cast to unsigned comes first, so a negative draw cannot give a negative remainder:
        // the remainder is 0..244, plus 10.
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(unsigned(next()) % 245u + 10u);
        const unsigned int candidate = (address & mask) | (word(bytes) & ~mask);
        if (candidate != address)
            return candidate;
    }
    return 0;
}

void warnUntestedOnce()
{
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        qWarning() << "GigE address repair: ARP probe unavailable, new camera addresses are not tested";
}
} // namespace

CIpConfig::CIpConfig()
    : devices_(size_t(kMaxDevices)), devInterface_(size_t(kMaxDevices), 0)
{
    std::memset(discoveries_, 0, sizeof(discoveries_));
    std::memset(devices_.data(), 0, devices_.size() * sizeof(gvcp_discovery_ack_s));
    std::memset(interfaces_, 0, sizeof(interfaces_));
}

CIpConfig::~CIpConfig()
{
    deleteDiscoveries();
    delete forceIp_;
}

void CIpConfig::deleteDiscoveries()
{
    // Stop every receive thread first so that they end together.
    for (CGevDiscovery* d : discoveries_) {
        if (d)
            d->requestStop();
    }
    // The reference clears the array entry itself, so a second call, from the destructor or a new
    // DeviceEnumeInit, finds null and deletes nothing twice.
    for (CGevDiscovery*& d : discoveries_) {
        delete d;
        d = nullptr;
    }
}

std::function<int()> CIpConfig::installRandomSource(std::function<int()> source)
{
    std::lock_guard<std::mutex> lock(gRandomMutex);
    auto previous = gRandomSource;
    gRandomSource = std::move(source);
    return previous;
}

bool CIpConfig::Init()
{
    return DeviceEnumeInit() > 0;
}

int CIpConfig::DeviceEnumeInit()
{
    ifCount_ = 0;
    deleteDiscoveries();
    const std::vector<NetIfEntry> list = NetIfProvider::current()->interfaces();
    if (list.empty())
        return 0;
    const unsigned char loopback[4] = {127, 0, 0, 1};
    const unsigned char allHosts[4] = {224, 0, 0, 1};
    for (const NetIfEntry& e : list) {
        if (ifCount_ >= kMaxInterfaces)
            break;
        // Filled in place before the address is checked; a rejected entry does not raise ifCount_,
        // so the next one overwrites it and the memset clears what it left.
        IpConfigInterface& r = interfaces_[ifCount_];
        std::memset(&r, 0, sizeof(r));
        std::strncpy(r.name, e.name.c_str(), sizeof(r.name) - 1);
        std::memcpy(r.mac, e.mac, 6);
        std::memcpy(r.ip, e.ip, 4);
        std::memcpy(r.mask, e.mask, 4);
        if (r.ip[0] == 0 || r.ip[0] == 255 || std::memcmp(r.ip, loopback, 4) == 0
            || std::memcmp(r.ip, allHosts, 4) == 0)
            continue;
        ++ifCount_;
    }
    for (int k = 0; k < ifCount_; ++k)
        discoveries_[k] = new CGevDiscovery(kCameraFilter, ntohl(word(interfaces_[k].ip)), false);
    return ifCount_;
}

int CIpConfig::GetDeviceList(gvcp_discovery_ack_s* out)
{
    // All interfaces are asked before one common wait, so the wait stays discoveryWaitMs however
    // many there are.
    for (int k = 0; k < ifCount_; ++k)
        discoveries_[k]->SendDiscovery();
    // Real time: the answers arrive on real sockets.
    std::this_thread::sleep_for(std::chrono::milliseconds(gevLimits().discoveryWaitMs));
    std::unique_ptr<gvcp_discovery_ack_s[]> found(new gvcp_discovery_ack_s[CGevDiscovery::kMaxDevices]);
    int n = 0;
    for (int k = 0; k < ifCount_; ++k) {
        const int c = discoveries_[k]->GetDiscoveryList(found.get());
        for (int j = 0; j < c && n < kMaxDevices; ++j) {
            out[n] = found[size_t(j)];
            // Remembers the interface that heard the camera; a camera heard on two interfaces gets
            // two entries.
            devInterface_[size_t(n)] = k;
            ++n;
        }
    }
    return n;
}

int CIpConfig::RefreshDevList()
{
    devCount_ = GetDeviceList(devices_.data());
    return devCount_;
}

bool CIpConfig::IsDevIPValid(int i)
{
    if (i < 0 || i >= devCount_)
        return false;
    const gvcp_discovery_ack_s& d = devices_[size_t(i)];
    const IpConfigInterface& f = interfaces_[devInterface_[size_t(i)]];
    const unsigned int deviceIp = word(d.current_ip);
    const unsigned int interfaceIp = word(f.ip);
    if (deviceIp == interfaceIp)
        return false;
    return (deviceIp & word(d.current_mask)) == (interfaceIp & word(f.mask));
}

// No range check here: the callers have tested i. The exchange object is rebuilt for each call
// because the camera may sit on another interface; the last 1 asks for the acknowledge, so true
// means that the camera answered with status 0.
bool CIpConfig::forceIp(int i, const unsigned char* ip, const unsigned char* mask, const unsigned char* gateway)
{
    const IpConfigInterface& f = interfaces_[devInterface_[size_t(i)]];
    delete forceIp_;
    forceIp_ = new CGevForceIp(ntohl(word(f.ip)));
    return forceIp_->GevSetForceIpCustom(devices_[size_t(i)].mac, ip, mask, gateway, 0, 1, 1);
}

bool CIpConfig::AutoSetIpAddr(int i)
{
    if (i < 0 || i >= devCount_)
        return false;
    IpConfigInterface& f = interfaces_[devInterface_[size_t(i)]];
    const unsigned int address = word(f.ip);
    const unsigned int mask = word(f.mask);
    const unsigned char gateway[4] = {0, 0, 0, 0};
    const QString camera = macText(devices_[size_t(i)].mac);

    std::function<int()> next;
    {
        std::lock_guard<std::mutex> lock(gRandomMutex);
        next = gRandomSource;
    }
    if (!next) {
        std::srand(unsigned(Clock::instance().monotonicMs()));
        next = [] { return std::rand(); };
    }

    std::shared_ptr<ArpProbe> probe = ArpProbe::current();
    unsigned int candidate = 0;
    bool taken = false;
    // Tries up to five candidates. A failed draw or an address in use (answer 0) costs an attempt;
    // a negative answer means that no test was possible, and the candidate is used all the same,
    // since a system without ARP probing could otherwise repair nothing.
    for (int attempt = 0; attempt < kAddressAttempts && !taken; ++attempt) {
        candidate = drawCandidate(address, mask, next);
        if (candidate == 0)
            continue;
        const int answer = probe->probe(candidate, address, f.mac, f.name);
        if (answer == 0) {
            qInfo().noquote() << "GigE address repair:" << nint2string(candidate) << "is in use on" << f.name;
            continue;
        }
        if (answer < 0)
            warnUntestedOnce();
        taken = true;
    }
    // Forcing an address another host answers for, or 0.0.0.0, would take
    // the camera (and that host) off the network: leave the camera as it is.
    if (!taken) {
        qWarning().noquote() << "GigE address repair: no free address for camera" << camera << "on" << f.name
                             << "- camera left unchanged";
        return false;
    }
    unsigned char ip[4];
    std::memcpy(ip, &candidate, 4);
    // The camera also gets the interface's mask, so both sides compute the same subnet afterwards,
    // and a zero gateway.
    const bool ok = forceIp(i, ip, f.mask, gateway);
    qInfo().noquote() << "GigE address repair: camera" << camera << "on" << f.name << "->" << nint2string(candidate)
                      << (ok ? "acknowledged" : "not acknowledged");
    return ok;
}

bool CIpConfig::SetIpAddr(int i, const char* ip, const char* mask, const char* gateway)
{
    if (i < 0 || i >= devCount_)
        return false;
    // All three texts must parse before anything is sent; the address goes out as given, without
    // the ARP test of AutoSetIpAddr.
    unsigned char a[4], m[4], g[4];
    if (!GetIpFromString(ip, a) || !GetIpFromString(mask, m) || !GetIpFromString(gateway, g))
        return false;
    return forceIp(i, a, m, g);
}

bool CIpConfig::GetDevInfo(int i, MV_GE_DEV_INF_* out)
{
    if (i < 0 || i >= devCount_ || !out)
        return false;
    gvcp_discovery_ack_s& d = devices_[size_t(i)];
    // These texts come from the network and may fill their fields without a zero; the %s formats
    // below would then read on. The stored record itself is changed.
    d.model_name[sizeof(d.model_name) - 1] = 0;
    d.device_version[sizeof(d.device_version) - 1] = 0;
    d.manufacturer_info[sizeof(d.manufacturer_info) - 1] = 0;
    d.serial_number[sizeof(d.serial_number) - 1] = 0;
    std::memset(out, 0, sizeof(*out));
    auto dotted = [](char* text, const unsigned char* b) {
        std::snprintf(text, 64, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    };
    dotted(out->ip, d.current_ip);
    dotted(out->mask, d.current_mask);
    dotted(out->gateway, d.default_gateway);
    std::snprintf(out->mac, sizeof(out->mac), "%02X-%02X-%02X-%02X-%02X-%02X", d.mac[0], d.mac[1], d.mac[2],
                  d.mac[3], d.mac[4], d.mac[5]);
    std::snprintf(out->info, sizeof(out->info), "%s", d.manufacturer_info + 12);
    std::snprintf(out->model, sizeof(out->model), "%s", d.model_name);
    std::snprintf(out->serial, sizeof(out->serial), "%s", d.serial_number);
    const char speed = d.manufacturer_info[9];
    std::snprintf(out->speed, sizeof(out->speed), "%s", speed == 'C' ? "1000M" : speed == 'B' ? "100M" : "10M");
    std::snprintf(out->state, sizeof(out->state), "%s", d.manufacturer_info[8] == 'I' ? "IDLE" : "BUSY");
    return true;
}

int RepairAllCameraIP()
{
    std::unique_ptr<CIpConfig> config(new CIpConfig);
    if (!config->Init())
        return -1;
    if (config->RefreshDevList() <= 0)
        return 0;
    int changed = 0;
    for (int i = 0; i < config->deviceCount(); ++i) {
        // AutoSetIpAddr runs only for a camera that fails the check; one that got no free address
        // or did not acknowledge is left out of the count.
        if (!config->IsDevIPValid(i) && config->AutoSetIpAddr(i))
            ++changed;
    }
    return changed;
}

bool GetIpFromString(const char* text, unsigned char* out)
{
    if (!text || !out)
        return false;
    int v[4];
    if (std::sscanf(text, "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]) != 4)
        return false;
    for (int x : v) {
        if (x < 0 || x > 255)
            return false;
    }
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<unsigned char>(v[k]);
    return true;
}
