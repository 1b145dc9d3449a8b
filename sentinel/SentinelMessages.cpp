/*
 * Passes one-byte messages over a socket, each able to carry an open descriptor as control data.
 * sendMessage() attaches at most one, and receiveMessage() hands the first it finds to the caller,
 * who then owns it and must close it. Neither call blocks, and both retry when a signal interrupts
 * them.
 */
#include "sentinel/SentinelMessages.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace sentinel {

bool sendMessage(int socket, char kind, int fd)
{
    char byte = kind;
    iovec data{&byte, 1};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    for (;;) {
        const ssize_t n = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        // A full socket buffer ends here as well as a closed peer, since only an interrupted call
        // is tried again.
        return false;
    }
}

Received receiveMessage(int socket, char* kind, int* fd)
{
    *fd = -1;
    char byte = 0;
    iovec data{&byte, 1};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t n;
    do {
        n = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // Any error but an empty socket counts as a hang-up; *kind then stays as the caller had it.
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? Received::Nothing : Received::HangUp;
    // Every descriptor that came along is taken: the first one is the
    // message's, any other is closed.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len counts the header too: where CMSG_LEN(0) is 16 and an int has 4 bytes, a length
        // of 24 means (24 - 16) / 4 = 2 descriptors.
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (*fd < 0)
                *fd = received;
            else
                ::close(received);
        }
    }
    if (n == 0)
        return Received::HangUp;
    *kind = byte;
    return Received::Message;
}

} // namespace sentinel
