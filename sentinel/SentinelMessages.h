#pragma once
// One message of the socket pair between the monitor and its sentinel
// (SOCK_SEQPACKET: one packet each), with a descriptor attached where the
// message carries one (SCM_RIGHTS). Plain C library calls: both sides use
// them, the sentinel without Qt.

namespace sentinel {

// Sends `kind` (and `fd` when >= 0) without waiting and without SIGPIPE.
// False when the packet did not go.
bool sendMessage(int socket, char kind, int fd = -1);

enum class Received { Message, Nothing, HangUp };

// Takes one waiting packet without waiting: its kind and the descriptor it
// carried (-1: none; a descriptor that came with another kind is closed).
// Nothing: no packet waits; HangUp: the peer closed its end.
Received receiveMessage(int socket, char* kind, int* fd);

} // namespace sentinel
