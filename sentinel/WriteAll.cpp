/*
 * Pushes a buffer through write until nothing is left, resuming after partial writes and
 * interrupted calls, and polling while the descriptor is full.
 */
#include "sentinel/WriteAll.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace sentinel {

bool writeAll(int fd, const void* bytes, size_t size, int waitMs, int waits)
{
    const char* next = static_cast<const char*>(bytes);
    int waited = 0;
    while (size > 0) {
        const ssize_t n = ::write(fd, next, size);
        if (n > 0) {
            next += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // `waits` bounds the polls of the whole call; bytes written in between do not reset the
        // count.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waited++ < waits) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, waitMs);
            continue;
        }
        return false;
    }
    return true;
}

} // namespace sentinel
