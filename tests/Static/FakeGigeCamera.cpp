/*
 * Plays a link of GigE Vision cameras on real sockets so that discovery, force-IP and ARP code can
 * be tested without hardware. The constructor opens the sockets and then starts one thread, whose
 * loop polls them and hands each readable one to the UDP or the ARP handler. A command is recorded
 * and applied to the camera with the matching MAC, and its answer, bent by the current mode, goes
 * out through one reply function. Tests read the cameras and the recorded datagrams as copies
 * taken under the mutex that the handlers also hold while touching them.
 */
#include "tests/Static/FakeGigeCamera.h"

#include "NetCore/NetAddress.h"
#include "Static/GvcpHead.h"
#include "platform/NetPolicy.h"

#include <QString>

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// All extra neighbours share this MAC. It differs from the default camera MAC, so an ARP answer
// shows which kind of address was hit.
const unsigned char kNeighbourMac[6] = {0x02, 0x4e, 0x42, 0x00, 0x00, 0x01};

// Text longer than the field is cut, and text that fills it gets no terminating zero. Shorter text
// relies on the caller having zeroed the buffer.
void putText(unsigned char* field, size_t width, const std::string& text)
{
    std::memcpy(field, text.data(), std::min(width, text.size()));
}
} // namespace

// Gateway, model and serial keep the defaults of the struct.
FakeGigeCamera::Camera FakeGigeCamera::camera(const char* mac, const char* ip, const char* mask, const char* info)
{
    Camera c;
    string2ethaddr(QString::fromLatin1(mac), c.mac);
    ::inet_pton(AF_INET, ip, c.ip);
    ::inet_pton(AF_INET, mask, c.mask);
    c.info = info;
    return c;
}

FakeGigeCamera::FakeGigeCamera(const Link& link, std::vector<Camera> cameras)
    : link_(link), cameras_(std::move(cameras))
{
    // The socket options have to be set before the bind to have an effect on it. If the bind
    // fails, udp_ returns to -1, which is what ok() and port() go by.
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(udp_, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    ::setsockopt(udp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (!link_.device.empty())
        ::setsockopt(udp_, SOL_SOCKET, SO_BINDTODEVICE, link_.device.c_str(), socklen_t(link_.device.size()));
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(link_.port);
    ::inet_pton(AF_INET, link_.bindIp.c_str(), &a.sin_addr);
    if (udp_ >= 0 && ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(udp_);
        udp_ = -1;
    }
    if (!link_.device.empty()) {
        ifindex_ = int(::if_nametoindex(link_.device.c_str()));
        arp_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
        sockaddr_ll ll;
        std::memset(&ll, 0, sizeof(ll));
        ll.sll_family = AF_PACKET;
        ll.sll_protocol = htons(ETH_P_ARP);
        ll.sll_ifindex = ifindex_;
        if (arp_ >= 0 && ::bind(arp_, reinterpret_cast<sockaddr*>(&ll), sizeof(ll)) != 0) {
            ::close(arp_);
            arp_ = -1;
        }
    }
    // Started last because the loop reads the descriptors and the interface index without a lock;
    // they must not change once it runs.
    thread_ = std::thread([this] { loop(); });
}

FakeGigeCamera::~FakeGigeCamera()
{
    // The thread must be gone before the descriptors are closed, since it still polls and reads
    // them. It notices the flag after at most one poll timeout of 20 ms plus the work in hand.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (udp_ >= 0)
        ::close(udp_);
    if (arp_ >= 0)
        ::close(arp_);
}

// Asks the kernel instead of returning link_.port, because a configured port of 0 means that the
// system chose one. Returns 0 when there is no bound socket.
unsigned short FakeGigeCamera::port() const
{
    sockaddr_in a;
    socklen_t len = sizeof(a);
    if (udp_ < 0 || ::getsockname(udp_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

void FakeGigeCamera::addArpNeighbour(const unsigned char* ip)
{
    std::lock_guard<std::mutex> lock(mutex_);
    neighbours_.emplace_back(ip, ip + 4);
}

// The copy shows the addresses as changed by any force-IP command handled so far.
std::vector<FakeGigeCamera::Camera> FakeGigeCamera::cameras() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cameras_;
}

std::vector<std::vector<unsigned char>> FakeGigeCamera::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// The command code is the big-endian pair at bytes 2 and 3. Datagrams that handleUdp() rejects by
// size or key were never recorded and so do not count.
int FakeGigeCamera::receivedCount(unsigned short code) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& d : received_)
        n += d.size() >= 4 && gvcpGet16(d.data() + 2) == code;
    return n;
}

// Offsets count from the start of the datagram, so they include the 8-byte head: the current
// address at 44 is byte 36 of the payload. The status stays 0 from the zero fill.
std::vector<unsigned char> FakeGigeCamera::discoveryAck(const Camera& c, unsigned short requestId)
{
    std::vector<unsigned char> a(256, 0);
    gvcpPut16(a.data() + 2, GEV_DISCOVERY_ACK);
    // Payload length without the head: 256 - 8.
    gvcpPut16(a.data() + 4, 248);
    gvcpPut16(a.data() + 6, requestId);
    std::memcpy(a.data() + 18, c.mac, 6);
    std::memcpy(a.data() + 44, c.ip, 4);
    std::memcpy(a.data() + 60, c.mask, 4);
    std::memcpy(a.data() + 76, c.gateway, 4);
    putText(a.data() + 80, 32, "Fake Vision");
    putText(a.data() + 112, 32, c.model);
    putText(a.data() + 144, 32, "1.0");
    putText(a.data() + 176, 48, c.info);
    putText(a.data() + 224, 16, c.serial);
    return a;
}

void FakeGigeCamera::loop()
{
    while (!stop_) {
        pollfd p[2];
        int n = 0;
        // If the UDP socket could not be opened this entry is -1, which poll() ignores, so the
        // loop still idles and can be stopped.
        p[n++] = {udp_, POLLIN, 0};
        if (arp_ >= 0)
            p[n++] = {arp_, POLLIN, 0};
        // The timeout bounds how long a set stop_ goes unseen; timeouts and errors both lead back
        // to that test.
        if (::poll(p, nfds_t(n), 20) <= 0)
            continue;
        if (p[0].revents & POLLIN)
            handleUdp();
        // Without an ARP socket p[1] was never filled in, so n has to be tested first.
        if (n > 1 && (p[1].revents & POLLIN))
            handleArp();
    }
}

std::vector<unsigned char> FakeGigeCamera::answerFor(const unsigned char* request, unsigned short code,
                                                     unsigned short status)
{
    std::vector<unsigned char> a(8, 0);
    // Read once, because a test may call setMode() from its own thread while the answer is being
    // built.
    const Mode mode = mode_;
    gvcpPut16(a.data(), mode == Mode::Refuse ? 0x8006 : status);
    gvcpPut16(a.data() + 2, mode == Mode::WrongCode ? static_cast<unsigned short>(code + 0x10) : code);
    const unsigned short id = gvcpGet16(request + 6);
    // A request with id 1 is answered with id 2 in this mode, while code and status stay right, so
    // only the id check of the caller can reject it.
    gvcpPut16(a.data() + 6, mode == Mode::WrongId ? static_cast<unsigned short>(id + 1) : id);
    return a;
}

void FakeGigeCamera::reply(const unsigned char* request, const std::vector<unsigned char>& answer, const void* from)
{
    if (!(request[1] & kGvcpFlagAck))
        return;
    // Silence covers commands only; discovery is still answered.
    if (mode_ == Mode::Silent && gvcpGet16(request + 2) != GEV_DISCOVERY_CMD)
        return;
    // Only the address is replaced for a broadcast acknowledge; the port remains the one the
    // request came from.
    sockaddr_in to = *static_cast<const sockaddr_in*>(from);
    if (request[1] & kGvcpFlagBroadcastAck)
        ::inet_pton(AF_INET, link_.broadcast.c_str(), &to.sin_addr);
    // Test traffic obeys the same guard as the program.
    if (!NetPolicy::instance().permits(QHostAddress(nint2string(to.sin_addr.s_addr)), "send"))
        return;
    ::sendto(udp_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

void FakeGigeCamera::handleUdp()
{
    unsigned char buf[1500];
    sockaddr_in from;
    socklen_t fromLen = sizeof(from);
    const ssize_t n = ::recvfrom(udp_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < kGvcpHeadSize || buf[0] != kGvcpCmdKey)
        return;
    // Answers are collected under the lock and sent after its release, so a test thread reading
    // the state does not wait for the sending.
    std::vector<Camera> answering;
    std::vector<unsigned char> answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.emplace_back(buf, buf + n);
        const unsigned short code = gvcpGet16(buf + 2);
        const unsigned char* p = buf + kGvcpHeadSize;
        auto byMac = [&](const unsigned char* mac) -> Camera* {
            for (Camera& c : cameras_)
                if (std::memcmp(c.mac, mac, 6) == 0)
                    return &c;
            return nullptr;
        };
        if (code == GEV_DISCOVERY_CMD) {
            answering = cameras_;
        } else if (code == GEV_FORCEIP_CMD && n >= kGvcpHeadSize + 56) {
            // In the standard layout the gateway at 52 ends at byte 56, the length tested above.
            // The change is made whatever the mode is, so a silent or refusing camera has moved
            // all the same. An unknown MAC leaves the answer empty and nothing is sent.
            if (Camera* c = byMac(p + 2)) {
                std::memcpy(c->ip, p + 20, 4);
                std::memcpy(c->mask, p + 36, 4);
                std::memcpy(c->gateway, p + 52, 4);
                answer = answerFor(buf, GEV_FORCEIP_ACK, 0);
            }
        } else if (code == GEV_VENDOR_FORCEIP_CMD && n >= kGvcpHeadSize + 56) {
            // The vendor layout packs MAC, address, mask and gateway without gaps, ending at byte
            // 18.
            if (Camera* c = byMac(p)) {
                std::memcpy(c->ip, p + 6, 4);
                std::memcpy(c->mask, p + 10, 4);
                std::memcpy(c->gateway, p + 14, 4);
                answer = answerFor(buf, GEV_VENDOR_FORCEIP_ACK, 0);
            }
        } else if (code == GEV_VENDOR_BOOTLOADER_CMD && n >= kGvcpHeadSize + 40) {
            if (byMac(p))
                answer = answerFor(buf, GEV_VENDOR_BOOTLOADER_ACK, 0);
        }
    }
    for (const Camera& c : answering)
        reply(buf, discoveryAck(c, gvcpGet16(buf + 6)), &from);
    if (!answer.empty())
        reply(buf, answer, &from);
}

void FakeGigeCamera::handleArp()
{
    unsigned char f[128];
    const ssize_t n = ::recv(arp_, f, sizeof(f), 0);
    // An Ethernet head of 14 bytes and an ARP body of 28 make 42. Bytes 20 and 21 hold the
    // operation, where 1 is a request.
    if (n < 42 || f[20] != 0 || f[21] != 1)
        return;
    ++arpRequests_;
    const unsigned char* target = f + 38;
    // Used after the lock is released. That holds because cameras_ is never resized and no handler
    // changes a MAC.
    const unsigned char* mac = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Camera& c : cameras_)
            if (std::memcmp(c.ip, target, 4) == 0)
                mac = c.mac;
        // A camera that has the address wins over a neighbour entry for it.
        for (const auto& ip : neighbours_)
            if (!mac && std::memcmp(ip.data(), target, 4) == 0)
                mac = kNeighbourMac;
    }
    if (!mac)
        return;
    // 60 bytes is the smallest Ethernet frame without its checksum; the 18 after the ARP body stay
    // zero as padding.
    unsigned char r[60];
    std::memset(r, 0, sizeof(r));
    std::memcpy(r, f + 22, 6);       // to the asking host
    std::memcpy(r + 6, mac, 6);
    r[12] = 0x08; r[13] = 0x06;
    r[14] = 0; r[15] = 1;
    r[16] = 0x08; r[17] = 0x00;
    r[18] = 6; r[19] = 4;
    r[20] = 0; r[21] = 2;            // reply
    std::memcpy(r + 22, mac, 6);
    // Sender and target swap roles: the address asked for becomes the sender, and the asking
    // host's MAC and address become the target.
    std::memcpy(r + 28, target, 4);
    std::memcpy(r + 32, f + 22, 6);
    std::memcpy(r + 38, f + 28, 4);
    sockaddr_ll ll;
    std::memset(&ll, 0, sizeof(ll));
    ll.sll_family = AF_PACKET;
    ll.sll_ifindex = ifindex_;
    ll.sll_halen = 6;
    std::memcpy(ll.sll_addr, f + 22, 6);
    ::sendto(arp_, r, sizeof(r), 0, reinterpret_cast<sockaddr*>(&ll), sizeof(ll));
}
