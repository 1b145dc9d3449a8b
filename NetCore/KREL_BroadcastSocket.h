#pragma once
// The send socket of one UDP request: bound to the request's local address on
// a random port, with the broadcast option, aimed at the request's
// destination. Not copied; closed when destroyed.

#include "NetCore/UdpTypes.h"

#include <netinet/in.h>

#include <string>

class KREL_BroadcastSocket {
public:
    explicit KREL_BroadcastSocket(const Udpsend_Cond& cond);
    ~KREL_BroadcastSocket();
    KREL_BroadcastSocket(const KREL_BroadcastSocket&) = delete;
    KREL_BroadcastSocket& operator=(const KREL_BroadcastSocket&) = delete;

    // Bytes sent, or -1 when there is no socket, the policy refuses the
    // destination or sendto fails.
    int send(const std::string& bytes);
    int send(const void* data, int size);

    bool isOpen() const { return socket_ > 0; }
    // The socket's own address and port ("0.0.0.0" and 0 without socket).
    QString localAddress() const;
    int localPort() const;

private:
    std::string dstIP_;
    int dstPort_;
    std::string srcIP_;
    [[maybe_unused]] int waitMs_;    // kept with the request, not used
    [[maybe_unused]] int resendMs_;
    int socket_ = 0;
    sockaddr_in dst_;
};
