/*
 * Asks the local link whether an IPv4 address is taken, by broadcasting one ARP request and
 * watching for a matching reply. arpping builds the frame with MakeArpRequest, sends it and passes
 * each received frame to IsArpReplyFrom until a match or the deadline. Callers reach it through
 * the shared ArpProbe object, which a mutex guards and install can replace.
 */
#include "Static/ArpProbe.h"

#include "NetCore/NetAddress.h"
#include "Static/GvcpHead.h"
#include "platform/NetPolicy.h"

#include <QDebug>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <net/ethernet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kInterfaceNameChars = 13;

std::mutex gProbeMutex;
std::shared_ptr<ArpProbe> gProbe;

// Writes the high byte first, as network order requires: 0x0806 becomes 08 06.
void put16(unsigned char* p, unsigned short v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v & 0xFF);
}
} // namespace

void MakeArpRequest(unsigned char* frame, unsigned int targetIp, unsigned int sourceIp, const unsigned char* mac)
{
    std::memset(frame, 0, kArpFrameSize);
    std::memset(frame, 0xFF, 6);            // destination: broadcast
    std::memcpy(frame + 6, mac, 6);         // source
    put16(frame + 12, ETHERTYPE_ARP);
    put16(frame + 14, 1);                   // hardware: Ethernet
    put16(frame + 16, ETHERTYPE_IP);
    frame[18] = 6;
    frame[19] = 4;
    put16(frame + 20, 1);                   // request
    std::memcpy(frame + 22, mac, 6);        // sender MAC
    std::memcpy(frame + 28, &sourceIp, 4);  // sender address
    // target MAC stays zero
    std::memcpy(frame + 38, &targetIp, 4);  // target address
}

// The shortest valid frame is 42 bytes: 14 of Ethernet header and 28 of ARP. In a reply the sender
// is the probed host, so its address stands at 28 and our MAC, now the target, at 32.
bool IsArpReplyFrom(const unsigned char* frame, int len, unsigned int targetIp, const unsigned char* mac)
{
    if (len < 42)
        return false;
    return frame[20] == 0 && frame[21] == 2 && std::memcmp(frame + 32, mac, 6) == 0
           && std::memcmp(frame + 28, &targetIp, 4) == 0;
}

int arpping(unsigned int targetIp, unsigned int sourceIp, unsigned char* mac, char* interfaceName)
{
    if (!NetPolicy::instance().permits(QHostAddress(nint2string(targetIp)), "arp probe"))
        return -1;
    const int fd = ::socket(AF_PACKET, SOCK_PACKET | SOCK_CLOEXEC, htons(ETH_P_ARP));
    if (fd < 0) {
        qWarning().noquote() << "ARP probe: no packet socket:" << QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));

    unsigned char frame[kArpFrameSize];
    MakeArpRequest(frame, targetIp, sourceIp, mac);
    sockaddr to;
    std::memset(&to, 0, sizeof(to));
    to.sa_family = AF_INET;
    // At most 13 of the 14 bytes are copied, so the zeroed last byte always ends the name.
    if (interfaceName)
        std::strncpy(to.sa_data, interfaceName, kInterfaceNameChars);
    // Starts as "free" once the request is out; later steps can only lower it to 0. A failed send
    // gives 0 at once, so an address is not reported free without a request sent.
    int result = ::sendto(fd, frame, sizeof(frame), 0, &to, sizeof(to)) > 0 ? 1 : 0;

    // Real time: the wait is on a real socket, whatever clock the program's
    // timers run on.
    using Steady = std::chrono::steady_clock;
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(gevLimits().arpWaitMs);
    auto remaining = [&] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count());
    };
    // The time left is computed anew each round, so unrelated ARP traffic cannot stretch the wait:
    // with a 500 ms limit, a foreign frame after 200 ms leaves 300.
    for (qint64 left = remaining(); left > 0; left = remaining()) {
        pollfd p;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        const int ready = ::poll(&p, 1, int(left));
        // An interrupted poll is simply repeated; another error makes the answer 0, because
        // silence no longer proves the address free.
        if (ready < 0) {
            if (errno != EINTR)
                result = 0;
            continue;
        }
        if (ready == 0)
            break;
        unsigned char answer[kArpFrameSize];
        const ssize_t n = ::recv(fd, answer, sizeof(answer), 0);
        if (n < 0) {
            result = 0;
            continue;
        }
        if (IsArpReplyFrom(answer, int(n), targetIp, mac)) {
            result = 0;
            break;
        }
    }
    ::close(fd);
    return result;
}

ArpProbe::~ArpProbe() = default;

// The default probe is created on first use, and again after install was given null. The returned
// shared pointer keeps a probe alive for its caller even if it is replaced meanwhile.
std::shared_ptr<ArpProbe> ArpProbe::current()
{
    std::lock_guard<std::mutex> lock(gProbeMutex);
    if (!gProbe)
        gProbe = std::make_shared<PacketArpProbe>();
    return gProbe;
}

// Returns null when no probe had been created yet; passing that back later restores the default.
std::shared_ptr<ArpProbe> ArpProbe::install(std::shared_ptr<ArpProbe> probe)
{
    std::lock_guard<std::mutex> lock(gProbeMutex);
    auto previous = gProbe;
    gProbe = std::move(probe);
    return previous;
}

int PacketArpProbe::probe(unsigned int targetIp, unsigned int sourceIp, unsigned char* mac, char* interfaceName)
{
    return arpping(targetIp, sourceIp, mac, interfaceName);
}
