/*
 * Opens one UDP socket for one request and sends that request's datagrams through it. The
 * constructor fixes the destination, asks the policy about the local address and tries random
 * ports until a bind succeeds. socket_ carries the outcome: 0 means no socket, and every other
 * method tests it before use.
 */
#include "NetCore/KREL_BroadcastSocket.h"

#include "NetCore/NetAddress.h"
#include "platform/NetPolicy.h"

#include <QDebug>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// inet_addr of the local address; an empty text means any local address.
in_addr_t localBindAddress(const std::string& ip)
{
    return ip.empty() ? htonl(INADDR_ANY) : ::inet_addr(ip.c_str());
}
} // namespace

KREL_BroadcastSocket::KREL_BroadcastSocket(const Udpsend_Cond& cond)
    : dstIP_(cond.dstIP), dstPort_(cond.dstPort), srcIP_(cond.srcIP),
      waitMs_(cond.waitMs), resendMs_(cond.resendMs)
{
    std::memset(&dst_, 0, sizeof(dst_));
    dst_.sin_family = AF_INET;
    dst_.sin_port = htons(quint16(dstPort_));
    dst_.sin_addr.s_addr = ::inet_addr(dstIP_.c_str());

    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = localBindAddress(srcIP_);
    // A refusal returns with socket_ still 0, so isOpen() is false and send() gives -1.
    if (!NetPolicy::instance().permits(QHostAddress(nint2string(local.sin_addr.s_addr)), "bind"))
        return;

    // A random port may be taken, so each try starts over with a new socket and a new port, up to
    // 1000 times.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        const int on = 1;
        local.sin_port = htons(RandPort());
        if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0
            && set_socket_nonblock(fd) >= 0
            && ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0) {
            // A descriptor 0 would read as "no socket": keep it out of the way.
            socket_ = fd;
            if (socket_ == 0) {
                // Asks for the lowest free descriptor from 1 upward; descriptor 0 is closed only
                // after the duplicate has been made.
                socket_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
                ::close(fd);
                if (socket_ < 0)
                    socket_ = 0;
            }
            return;
        }
        ::close(fd);
    }
    qWarning().noquote() << "no send socket could be bound on" << QString::fromStdString(srcIP_);
}

KREL_BroadcastSocket::~KREL_BroadcastSocket()
{
    if (socket_ > 0)
        ::close(socket_);
}

int KREL_BroadcastSocket::send(const std::string& bytes)
{
    return send(bytes.data(), int(bytes.size()));
}

int KREL_BroadcastSocket::send(const void* data, int size)
{
    if (socket_ <= 0 || size < 0)
        return -1;
    // The constructor checked only the local address; the destination is checked here, for each
    // datagram.
    if (!NetPolicy::instance().permits(QHostAddress(nint2string(dst_.sin_addr.s_addr)), "send"))
        return -1;
    // The socket is non-blocking, so a full send buffer gives -1 at once instead of waiting.
    return int(::sendto(socket_, data, size_t(size), 0, reinterpret_cast<const sockaddr*>(&dst_),
                        sizeof(dst_)));
}

QString KREL_BroadcastSocket::localAddress() const
{
    sockaddr_in a;
    socklen_t len = sizeof(a);
    // The bound port is not stored, so the kernel is asked for it.
    if (socket_ <= 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return QStringLiteral("0.0.0.0");
    return nint2string(a.sin_addr.s_addr);
}

int KREL_BroadcastSocket::localPort() const
{
    sockaddr_in a;
    socklen_t len = sizeof(a);
    if (socket_ <= 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}
