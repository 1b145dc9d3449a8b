/*
 * Serves one loopback client from a background thread: one receive, a 200 header, then blocks of
 * zeros until a send fails or the total is reached. finish() joins that thread before closing the
 * listener, which serve() still uses, and a repeated call just returns the same total.
 */
#include "tests/support/EndlessHttpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

EndlessHttpPeer::EndlessHttpPeer(QByteArray bodyStart) : bodyStart_(std::move(bodyStart))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The zeroed port lets the kernel pick a free one, which getsockname() writes back into a.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0
        || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
}

EndlessHttpPeer::~EndlessHttpPeer()
{
    finish();
}

long long EndlessHttpPeer::finish()
{
    if (listener_ >= 0)
        ::shutdown(listener_, SHUT_RDWR); // ends an accept still waiting
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
    return sent_;
}

void EndlessHttpPeer::serve()
{
    const int s = ::accept(listener_, nullptr, nullptr);
    if (s < 0)
        return;
    // A client that stays connected but stops reading makes send() fail after 3 seconds, so the
    // join in finish() can end.
    timeval limit{3, 0};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    char head[4096];
    (void)::recv(s, head, sizeof head, 0);
    const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + bodyStart_;
    (void)::send(s, start.constData(), size_t(start.size()), MSG_NOSIGNAL);
    const std::string digits(65536, '0');
    // Counts only the digits, not bodyStart_; 65536 full blocks of 65536 bytes make 4 GiB.
    while (sent_ < (4LL << 30)) {
        const ssize_t n = ::send(s, digits.data(), digits.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent_ += n;
    }
    ::close(s);
}
