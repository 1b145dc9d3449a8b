#pragma once
// Writes all of a buffer to a descriptor. Where the descriptor takes no more
// for now (it does not wait: EAGAIN), its room is waited for (poll), each
// time at most `waitMs` (-1: without bound) and at most `waits` times; a
// descriptor whose reader is gone (closed, ended) or that fails takes the
// rest away. Only write and poll: safe in a signal handler. Used by the
// monitor (the crash's bytes, its standard error's pump) and the sentinel
// (the safe word's frame, its log lines).

#include <climits>
#include <cstddef>

namespace sentinel {

// True when every byte is out.
bool writeAll(int fd, const void* bytes, size_t size, int waitMs = -1, int waits = INT_MAX);

} // namespace sentinel
