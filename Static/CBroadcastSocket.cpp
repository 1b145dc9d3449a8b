/*
 * Provides a pair of UDP sockets on one common random port, one for sending broadcasts and one for
 * receiving them. Init, run by the constructor, binds the receiver to the limited broadcast
 * address and the sender to the local address. The pair is stored only when both binds succeed,
 * and send and recv return -1 without it. The destructor closes both.
 */
#include "Static/CBroadcastSocket.h"

#include "NetCore/NetAddress.h"
#include "Static/GvcpHead.h"
#include "platform/NetPolicy.h"

#include <QDebug>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kBindAttempts = 1000;

// A UDP socket with the broadcast option, non-blocking, never descriptor 0
// (0 reads as "no socket"); -1 on failure.
int openBroadcastUdp()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The duplicate takes the lowest free descriptor from 1 upward, after which 0 is released.
    if (fd == 0) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        fd = moved;
        if (fd < 0)
            return -1;
    }
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0 || set_socket_nonblock(fd) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Expects the address in network order but the port in host order.
bool bindTo(int fd, in_addr_t address, unsigned short port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
}
} // namespace

CBroadcastSocket::CBroadcastSocket(unsigned int localIp, unsigned short port) : localIp_(localIp), port_(port)
{
    std::memset(&dest_, 0, sizeof(dest_));
    Init();
}

CBroadcastSocket::~CBroadcastSocket()
{
    if (sendSock_ > 0)
        ::close(sendSock_);
    if (recvSock_ > 0)
        ::close(recvSock_);
}

bool CBroadcastSocket::Init()
{
    const NetPolicy& policy = NetPolicy::instance();
    const in_addr_t broadcast = string2nint(policy.limitedBroadcast);
    // localIp_ is kept in host order, unlike the policy address converted above.
    const in_addr_t local = htonl(localIp_);
    dest_.sin_family = AF_INET;
    dest_.sin_addr.s_addr = broadcast;
    dest_.sin_port = htons(port_);

    if (!policy.permits(QHostAddress(nint2string(broadcast)), "bind")
        || !policy.permits(QHostAddress(nint2string(local)), "bind"))
        return true;

    // One budget covers failed opens and port tries together, so both loops end after at most 1000
    // attempts.
    int attempts = 0;
    while (attempts < kBindAttempts) {
        int first = openBroadcastUdp();
        int second = openBroadcastUdp();
        if (first < 0 || second < 0) {
            if (first >= 0)
                ::close(first);
            if (second >= 0)
                ::close(second);
            ++attempts;
            continue;
        }
        bool restart = false;
        while (attempts < kBindAttempts && !restart) {
            ++attempts;
            const unsigned short p = RandPort();
            if (!bindTo(first, broadcast, p))
                continue;   // another port, same sockets
            // The first socket is now bound and cannot be bound to another port, so both are
            // closed and a new pair is opened. When the first bind fails, neither socket is bound
            // yet and the same pair can try again.
            if (!bindTo(second, local, p)) {
                restart = true;
                break;
            }
            recvSock_ = first;
            sendSock_ = second;
            boundPort_ = p;
            return true;
        }
        ::close(first);
        ::close(second);
    }
    qWarning().noquote() << "GigE: no socket pair could be bound on" << nint2string(local);
    return true;
}

// Returns the byte count from sendto, or -1 when there is no socket, the length is negative, the
// policy refuses or the send fails.
int CBroadcastSocket::send(const void* data, int len)
{
    if (sendSock_ <= 0 || len < 0)
        return -1;
    if (!NetPolicy::instance().permits(QHostAddress(nint2string(dest_.sin_addr.s_addr)), "send"))
        return -1;
    return int(::sendto(sendSock_, data, size_t(len), 0, reinterpret_cast<const sockaddr*>(&dest_), sizeof(dest_)));
}

int CBroadcastSocket::recv(void* buf, int size)
{
    return recv(buf, size, gevLimits().receiveSliceMs);
}

// Returns -1 only when there is no receiving socket. A time-out, a poll or receive error and an
// empty datagram all give 0, so callers cannot tell them apart. A negative wait checks once
// without blocking, and a datagram longer than size loses its tail.
int CBroadcastSocket::recv(void* buf, int size, int waitMs)
{
    if (recvSock_ <= 0)
        return -1;
    if (size <= 0)
        return 0;
    pollfd p;
    p.fd = recvSock_;
    p.events = POLLIN;
    p.revents = 0;
    if (::poll(&p, 1, waitMs < 0 ? 0 : waitMs) <= 0)
        return 0;
    sockaddr_in from;
    socklen_t fromLen = sizeof(from);
    const ssize_t n = ::recvfrom(recvSock_, buf, size_t(size), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    return n > 0 ? int(n) : 0;
}
