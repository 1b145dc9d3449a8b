// Built into the test programs of the ThreadSanitizer build only. Qt's
// locks live in the uninstrumented Qt library and wait on the futex directly,
// so ThreadSanitizer does not see that a lock orders what two threads do and
// reports every access under a contended QMutex as a race. The test program
// defines the lock functions itself: each calls Qt's own (found with
// dlsym(RTLD_NEXT)) and tells ThreadSanitizer what it acquired or released.
// The names are the functions' link names, so Qt's headers are not needed.

#include <dlfcn.h>

extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
}

namespace {
template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

// NOLINTBEGIN: the link names of Qt's functions
extern "C" {

#define MM_TSAN_LOCK(name)                                                      \
    void name(void* self)                                                       \
    {                                                                           \
        static auto f = real<void (*)(void*)>(#name);                           \
        f(self);                                                                \
        __tsan_acquire(self);                                                   \
    }
#define MM_TSAN_TRYLOCK(name)                                                   \
    bool name(void* self)                                                       \
    {                                                                           \
        static auto f = real<bool (*)(void*)>(#name);                           \
        const bool locked = f(self);                                            \
        if (locked)                                                             \
            __tsan_acquire(self);                                               \
        return locked;                                                          \
    }
#define MM_TSAN_TRYLOCK_FOR(name)                                               \
    bool name(void* self, int timeout)                                          \
    {                                                                           \
        static auto f = real<bool (*)(void*, int)>(#name);                      \
        const bool locked = f(self, timeout);                                   \
        if (locked)                                                             \
            __tsan_acquire(self);                                               \
        return locked;                                                          \
    }
#define MM_TSAN_UNLOCK(name)                                                    \
    void name(void* self)                                                       \
    {                                                                           \
        static auto f = real<void (*)(void*)>(#name);                           \
        __tsan_release(self);                                                   \
        f(self);                                                                \
    }

// QMutex::lock(), tryLock(int), unlock()
MM_TSAN_LOCK(_ZN6QMutex4lockEv)
MM_TSAN_TRYLOCK_FOR(_ZN6QMutex7tryLockEi)
MM_TSAN_UNLOCK(_ZN6QMutex6unlockEv)
// QBasicMutex::lockInternal(), lockInternal(int), unlockInternal()
MM_TSAN_LOCK(_ZN11QBasicMutex12lockInternalEv)
MM_TSAN_TRYLOCK_FOR(_ZN11QBasicMutex12lockInternalEi)
MM_TSAN_UNLOCK(_ZN11QBasicMutex14unlockInternalEv)
// QReadWriteLock
MM_TSAN_LOCK(_ZN14QReadWriteLock11lockForReadEv)
MM_TSAN_LOCK(_ZN14QReadWriteLock12lockForWriteEv)
MM_TSAN_TRYLOCK(_ZN14QReadWriteLock14tryLockForReadEv)
MM_TSAN_TRYLOCK(_ZN14QReadWriteLock15tryLockForWriteEv)
MM_TSAN_TRYLOCK_FOR(_ZN14QReadWriteLock14tryLockForReadEi)
MM_TSAN_TRYLOCK_FOR(_ZN14QReadWriteLock15tryLockForWriteEi)
MM_TSAN_UNLOCK(_ZN14QReadWriteLock6unlockEv)

// QSemaphore::acquire(int), tryAcquire(int), tryAcquire(int, int), release(int)
void _ZN10QSemaphore7acquireEi(void* self, int n)
{
    static auto f = real<void (*)(void*, int)>("_ZN10QSemaphore7acquireEi");
    f(self, n);
    __tsan_acquire(self);
}
bool _ZN10QSemaphore10tryAcquireEi(void* self, int n)
{
    static auto f = real<bool (*)(void*, int)>("_ZN10QSemaphore10tryAcquireEi");
    const bool got = f(self, n);
    if (got)
        __tsan_acquire(self);
    return got;
}
bool _ZN10QSemaphore10tryAcquireEii(void* self, int n, int timeout)
{
    static auto f = real<bool (*)(void*, int, int)>("_ZN10QSemaphore10tryAcquireEii");
    const bool got = f(self, n, timeout);
    if (got)
        __tsan_acquire(self);
    return got;
}
void _ZN10QSemaphore7releaseEi(void* self, int n)
{
    static auto f = real<void (*)(void*, int)>("_ZN10QSemaphore7releaseEi");
    __tsan_release(self);
    f(self, n);
}

// QWaitCondition::wait(QMutex*, unsigned long): the mutex is given up and
// taken again inside Qt.
bool _ZN14QWaitCondition4waitEP6QMutexm(void* self, void* mutex, unsigned long ms)
{
    static auto f = real<bool (*)(void*, void*, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(mutex);
    const bool woken = f(self, mutex, ms);
    __tsan_acquire(mutex);
    return woken;
}
}
// NOLINTEND
