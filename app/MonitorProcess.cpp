#include "app/MonitorProcess.h"

#include "platform/ProgramSignals.h"
#include "platform/SignalStack.h"

#include <QDebug>

#include <cerrno>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

namespace {

using ThreadStart = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct StartRoutine {
    void* (*routine)(void*);
    void* argument;
};

// Not noexcept: a thread's cancellation unwinds through it.
extern "C" void* startWithSignalStack(void* start)
{
    const StartRoutine s = *static_cast<StartRoutine*>(start);
    delete static_cast<StartRoutine*>(start);
    if (!SignalStack::giveThisThread())
        qWarning() << "a thread started without an alternate signal stack: none could be mapped";
    return s.routine(s.argument);
}

} // namespace

// The sanitizers' runtimes take pthread_create themselves to follow each
// thread. ThreadSanitizer (and clang's AddressSanitizer) are linked into the
// program, where their pthread_create is a weak alias that gives way to the
// one below: their interceptor is called by its own name. gcc's
// AddressSanitizer is a shared library whose interceptor is the next
// definition, found by that name as well. Either keeps the thread's start
// routine, ours, which runs inside the runtime's own start of the thread.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

namespace {

ThreadStart nextThreadStart()
{
    static const ThreadStart next = [] {
        if (&__interceptor_pthread_create != nullptr)
            return &__interceptor_pthread_create;
        return reinterpret_cast<ThreadStart>(::dlsym(RTLD_NEXT, "pthread_create"));
    }();
    return next;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                                     void* (*routine)(void*), void* argument) noexcept
{
    const ThreadStart next = nextThreadStart();
    if (!next)
        return EAGAIN;
    auto* start = new (std::nothrow) StartRoutine{routine, argument};
    if (!start)
        return next(thread, attributes, routine, argument);
    const int result = next(thread, attributes, &startWithSignalStack, start);
    if (result != 0)
        delete start;
    return result;
}

void MonitorProcess::prepare()
{
    if (!SignalStack::giveThisThread())
        qWarning() << "the main thread runs without an alternate signal stack: none could be mapped";
    ProgramSignals::ignore();
}
