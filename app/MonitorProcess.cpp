#include "app/MonitorProcess.h"

#include "platform/ProgramSignals.h"
#include "platform/SignalStack.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <new>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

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

// `given` (the defaults when null) with a guard of at least
// MonitorProcess::kStackGuardBytes, in `own`; false (and `own` not made) when
// the caller gave a stack of its own, whose guard is the caller's. Every
// attribute is carried over but an affinity to every processor, which is
// what a thread without one has unless its creator is bound to fewer.
bool withStackGuard(const pthread_attr_t* given, pthread_attr_t* own)
{
    if (given) {
        void* stack = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // Null unless the caller set a stack (pthread_attr_getstack gives no
        // such answer).
        if (pthread_attr_getstackaddr(given, &stack) != 0 || stack != nullptr)
            return false;
#pragma GCC diagnostic pop
    }
    if (pthread_attr_init(own) != 0)
        return false;
    bool ok = true;
    size_t guard = 0;
    if (given) {
        int detach = 0, scope = 0, inherit = 0, policy = 0;
        sched_param priority{};
        size_t stackSize = 0;
        ok = pthread_attr_getdetachstate(given, &detach) == 0 && pthread_attr_setdetachstate(own, detach) == 0
             && pthread_attr_getscope(given, &scope) == 0 && pthread_attr_setscope(own, scope) == 0
             && pthread_attr_getinheritsched(given, &inherit) == 0 && pthread_attr_setinheritsched(own, inherit) == 0
             && pthread_attr_getschedpolicy(given, &policy) == 0 && pthread_attr_setschedpolicy(own, policy) == 0
             && pthread_attr_getschedparam(given, &priority) == 0 && pthread_attr_setschedparam(own, &priority) == 0
             && pthread_attr_getstacksize(given, &stackSize) == 0 && pthread_attr_setstacksize(own, stackSize) == 0
             && pthread_attr_getguardsize(given, &guard) == 0;
        cpu_set_t processors;
        if (ok && pthread_attr_getaffinity_np(given, sizeof(processors), &processors) == 0
            && CPU_COUNT(&processors) < CPU_SETSIZE)
            ok = pthread_attr_setaffinity_np(own, sizeof(processors), &processors) == 0;
        sigset_t mask;
        if (ok && pthread_attr_getsigmask_np(given, &mask) == 0)
            ok = pthread_attr_setsigmask_np(own, &mask) == 0;
    }
    ok = ok && pthread_attr_setguardsize(own, std::max(guard, MonitorProcess::kStackGuardBytes)) == 0;
    if (!ok)
        pthread_attr_destroy(own);
    return ok;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                                     void* (*routine)(void*), void* argument) noexcept
{
    const ThreadStart next = nextThreadStart();
    if (!next)
        return EAGAIN;
    pthread_attr_t guarded;
    const bool ownAttributes = withStackGuard(attributes, &guarded);
    const pthread_attr_t* used = ownAttributes ? &guarded : attributes;
    auto* start = new (std::nothrow) StartRoutine{routine, argument};
    const int result = start ? next(thread, used, &startWithSignalStack, start) : next(thread, used, routine, argument);
    if (result != 0)
        delete start;
    if (ownAttributes)
        pthread_attr_destroy(&guarded);
    return result;
}

void MonitorProcess::prepare()
{
    if (!SignalStack::giveThisThread())
        qWarning() << "the main thread runs without an alternate signal stack: none could be mapped";
    ProgramSignals::ignore();
}
