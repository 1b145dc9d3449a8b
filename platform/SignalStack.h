#pragma once
// An alternate signal stack for the calling thread. The crash handler
// (CrashWrite) is installed with SA_ONSTACK: with this stack it still runs
// when the thread's own stack is used up (an unbounded recursion reaches the
// guard page and the fault comes with no stack left to handle it), and
// writes the IO board's safe word.
//
// Each stack is mapped on its own, kBytes (or the system's SIGSTKSZ when
// that is larger) between two guards of kGuardBytes, so that a handler that
// runs out of it faults instead of writing into other memory, and an
// overflow of a thread's stack mapped right above it faults before it
// reaches the stack a crash handler needs. A thread's stack is released
// when the thread ends (a thread-specific key's destructor switches it off
// first); the main thread's stays until the process ends. A thread that has
// an alternate stack already keeps it: the sanitizers' runtimes give threads
// one of their own (AddressSanitizer every thread, ThreadSanitizer the main
// thread), sized for their handlers, and release it themselves.

#include <cstddef>

class SignalStack {
public:
    // Enough for the crash handler and glog's crash report (its stack trace
    // and symbol names) behind it.
    static constexpr size_t kBytes = 64 * 1024;
    // The guards below and above it (address space only).
    static constexpr size_t kGuardBytes = 1024 * 1024;

    // Gives the calling thread its alternate signal stack unless it has one.
    // False when it has none (nothing could be mapped).
    static bool giveThisThread();

    // The calling thread has an alternate signal stack; its size in `bytes`.
    static bool present(size_t* bytes = nullptr);

    // The size of the stacks given, guards left out.
    static size_t usableBytes();
};
