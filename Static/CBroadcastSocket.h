#pragma once
// The socket pair of one GigE control exchange on one network interface:
// commands leave from port P of the interface's address towards the
// broadcast destination, and answers, which cameras broadcast back, arrive
// on a second socket bound to the broadcast address and the same port P.
// The destination and the target port come from NetPolicy; the guard is
// asked before anything is bound or sent.

#include <netinet/in.h>

class CBroadcastSocket {
public:
    // localIp in host order. Opens the pair at once (Init).
    CBroadcastSocket(unsigned int localIp, unsigned short port);
    ~CBroadcastSocket();
    CBroadcastSocket(const CBroadcastSocket&) = delete;
    CBroadcastSocket& operator=(const CBroadcastSocket&) = delete;

    // Binds the pair on a random port above 10000; after 1000 failed
    // attempts (or a refusal of the guard) the object keeps no socket.
    // Always true.
    bool Init();

    // sendto on the send socket; -1 without socket or when the guard refuses.
    int send(const void* data, int len);
    // Waits up to the receive slice (or waitMs) for a datagram; its byte
    // count, 0 on a time-out or error, -1 without socket.
    int recv(void* buf, int size);
    int recv(void* buf, int size, int waitMs);

    bool isOpen() const { return sendSock_ > 0 && recvSock_ > 0; }
    // The shared local port P (0 without sockets).
    unsigned short localPort() const { return isOpen() ? boundPort_ : 0; }

private:
    int sendSock_ = 0;
    int recvSock_ = 0;
    sockaddr_in dest_;
    unsigned int localIp_ = 0;
    unsigned short port_ = 0;
    unsigned short boundPort_ = 0;
};
