#pragma once
// An HTTP server on 127.0.0.1 that answers its one request with a 200 and a
// body that never ends (digits after `bodyStart`), sending until the client
// closes or 4 GiB went out. `sent()` tells how much the client let through.

#include <QByteArray>

#include <atomic>
#include <thread>

class EndlessHttpPeer {
public:
    explicit EndlessHttpPeer(QByteArray bodyStart = QByteArray());
    ~EndlessHttpPeer();
    EndlessHttpPeer(const EndlessHttpPeer&) = delete;
    EndlessHttpPeer& operator=(const EndlessHttpPeer&) = delete;

    // 0 when no socket could be made.
    int port() const { return port_; }
    // Waits for the peer to finish sending; the bytes of body it sent.
    long long finish();

private:
    void serve();

    QByteArray bodyStart_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<long long> sent_{0};
    std::thread thread_;
};
