#include "platform/SignalStack.h"

#include <algorithm>
#include <csignal>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t signalStackPageBytes()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? size_t(page) : 4096;
}

// Released at the thread's end: the start of the mapping (the lower guard).
pthread_key_t gKey;
pthread_once_t gKeyOnce = PTHREAD_ONCE_INIT;

size_t mappingBytes()
{
    return 2 * SignalStack::kGuardBytes + SignalStack::usableBytes();
}

extern "C" void releaseStack(void* mapping)
{
    // Switched off before it goes: no signal may land on unmapped memory.
    // A thread that ends while it runs on it (from a signal handler) cannot
    // switch it off: it is left mapped.
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    if (::sigaltstack(&off, nullptr) != 0)
        return;
    ::munmap(mapping, mappingBytes());
}

extern "C" void makeKey()
{
    ::pthread_key_create(&gKey, &releaseStack);
}

} // namespace

size_t SignalStack::usableBytes()
{
    const size_t page = signalStackPageBytes();
    const size_t wanted = std::max<size_t>(kBytes, size_t(SIGSTKSZ));
    return (wanted + page - 1) / page * page;
}

bool SignalStack::present(size_t* bytes)
{
    stack_t current = {};
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) != 0)
        return false;
    if (bytes)
        *bytes = current.ss_size;
    return true;
}

bool SignalStack::giveThisThread()
{
    if (present())
        return true;
    ::pthread_once(&gKeyOnce, &makeKey);
    const size_t guard = kGuardBytes;
    const size_t usable = usableBytes();
    // Reserved whole without access, the stack opened in its middle: a
    // handler that runs out of it, and an overflow of a stack mapped right
    // above it, fault in a guard.
    void* mapping = ::mmap(nullptr, mappingBytes(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return false;
    char* const bottom = static_cast<char*>(mapping) + guard;
    if (::mprotect(bottom, usable, PROT_READ | PROT_WRITE) != 0) {
        ::munmap(mapping, mappingBytes());
        return false;
    }
    stack_t stack = {};
    stack.ss_sp = bottom;
    stack.ss_size = usable;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(mapping, mappingBytes());
        return false;
    }
    ::pthread_setspecific(gKey, mapping);
    return true;
}
