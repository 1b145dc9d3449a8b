#pragma once
// Writes all of a buffer to a descriptor that may wait as long as its reader
// does (a standard error): only for a thread that is allowed to wait. A
// descriptor that does not wait is waited for (poll); one whose reader is
// gone (closed, ended) takes the rest away. Plain C library calls: the
// sentinel and the monitor both use it.

#include <cstddef>

namespace sentinel {

void writeAll(int fd, const char* bytes, size_t size);

} // namespace sentinel
