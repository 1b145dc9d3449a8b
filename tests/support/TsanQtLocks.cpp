// Built into the test programs of the ThreadSanitizer build only. Qt's
// locks live in the uninstrumented Qt library and wait on the futex directly,
// so ThreadSanitizer does not see that a lock orders what two threads do and
// reports every access under a contended QMutex as a race. The test program
// defines the lock functions itself: each calls Qt's own (found with
// dlsym(RTLD_NEXT)) and tells ThreadSanitizer what it acquired or released.
// The names are the functions' link names, so Qt's headers are not needed.

#include <dlfcn.h>

#include <mutex>
#include <utility>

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

// ---- hand-overs between threads (the taking side is in TsanQtHandOver.cpp)

void* mm_tsan_hand_runnable(void* pool, void* runnable);
void* mm_tsan_hand_slot(void* slot);
void* mm_tsan_runnable_of(void* function);
void mm_tsan_watch_thread(void* thread);

// Qt's event dispatcher wakes the receiving thread's glib main context
// after each post, when the event (and a queued call's copied arguments) is
// in the receiver's queue; the receiving thread acquires its own context
// before a queued call, a deferred deletion or a future's call-out
// (TsanQtHandOver.cpp).
void g_main_context_wakeup(void* context)
{
    static auto f = real<void (*)(void*)>("g_main_context_wakeup");
    __tsan_release(context);
    f(context);
}

// A queued call's arguments are copied by the posting thread inside Qt with
// the functions registered for their types, and destroyed by the receiving
// thread after the call, or when the event is dropped undelivered. Each
// type's copy and destroy functions are wrapped: a copy releases the new
// value, a destruction acquires the value.
} // extern "C"
namespace {
using Construct = void* (*)(void*, const void*);
using Destruct = void (*)(void*);
constexpr int kWrappedTypes = 1024;
Construct constructs[kWrappedTypes];
Destruct destructs[kWrappedTypes];
int wrappedTypes = 0;

template <int N>
void* wrappedConstruct(void* where, const void* copy)
{
    void* made = constructs[N](where, copy);
    __tsan_release(where);
    return made;
}
template <int N>
void wrappedDestruct(void* where)
{
    __tsan_acquire(where);
    destructs[N](where);
}
template <int... N>
struct WrapperTable {
    static constexpr Construct constructs[] = {wrappedConstruct<N>...};
    static constexpr Destruct destructs[] = {wrappedDestruct<N>...};
};
template <typename Seq>
struct TableOf;
template <int... N>
struct TableOf<std::integer_sequence<int, N...>> {
    using type = WrapperTable<N...>;
};
using Table = TableOf<std::make_integer_sequence<int, kWrappedTypes>>::type;
} // namespace
extern "C" {

int _ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject(
    const void* name, Destruct destruct, Construct construct, int size, int flags, const void* metaObject)
{
    static auto f = real<int (*)(const void*, Destruct, Construct, int, int, const void*)>(
        "_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject");
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (construct && destruct && wrappedTypes < kWrappedTypes) {
        const int n = wrappedTypes++;
        constructs[n] = construct;
        destructs[n] = destruct;
        construct = Table::constructs[n];
        destruct = Table::destructs[n];
    }
    return f(name, destruct, construct, size, flags, metaObject);
}

// The shared state of a future: QFutureInterfaceBase is a vtable and d.
static void* futureState(void* self)
{
    return *reinterpret_cast<void**>(static_cast<char*>(self) + sizeof(void*));
}

// A connection made on one thread and used by a signal emitted on another:
// what the connecting thread did before (the slot's captured state) is seen
// by the emitting thread. The key is next to the sender's, so that emitting
// threads do not order one another. The slot object is wrapped
// (TsanQtHandOver.cpp): its calls on any thread come before its
// destruction.
static void* connected(void* sender)
{
    return static_cast<char*>(sender) + 1;
}
void* _ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
    void* result, const void* sender, void** signal, const void* receiver, void** slotPtr, void* slot, int type,
    const int* types, const void* senderMeta)
{
    static auto f = real<void* (*)(void*, const void*, void**, const void*, void**, void*, int, const int*, const void*)>(
        "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    // The wrapper is made before the release: emitting threads call it.
    void* handed = mm_tsan_hand_slot(slot);
    if (sender)
        __tsan_release(connected(const_cast<void*>(sender)));
    return f(result, sender, signal, receiver, slotPtr, handed, type, types, senderMeta);
}

// QMetaObject::activate: every signal the project's code emits. A queued
// slot's event carries the sender.
void _ZN11QMetaObject8activateEP7QObjectPKS_iPPv(void* sender, const void* meta, int index, void** argv)
{
    static auto f = real<void (*)(void*, const void*, int, void**)>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_acquire(connected(sender));
    __tsan_release(sender);
    f(sender, meta, index, argv);
}
void _ZN11QMetaObject8activateEP7QObjectiPPv(void* sender, int index, void** argv)
{
    static auto f = real<void (*)(void*, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiPPv");
    __tsan_acquire(connected(sender));
    __tsan_release(sender);
    f(sender, index, argv);
}
void _ZN11QMetaObject8activateEP7QObjectiiPPv(void* sender, int offset, int index, void** argv)
{
    static auto f = real<void (*)(void*, int, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
    __tsan_acquire(connected(sender));
    __tsan_release(sender);
    f(sender, offset, index, argv);
}

// QMetaObject::invokeMethod by name and with a functor: posted to the
// receiver; a blocking call returns after the receiver's event is done (and
// only a blocking one: a queued call returns at once, ordered with nothing
// the receiver does).
static constexpr int kBlockingQueued = 3; // Qt::BlockingQueuedConnection
struct MmGenericArgument {
    const void* data;
    const char* name;
};
bool _ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_(
    void* object, const char* member, int type, MmGenericArgument ret, MmGenericArgument a0, MmGenericArgument a1,
    MmGenericArgument a2, MmGenericArgument a3, MmGenericArgument a4, MmGenericArgument a5, MmGenericArgument a6,
    MmGenericArgument a7, MmGenericArgument a8, MmGenericArgument a9)
{
    static auto f = real<bool (*)(void*, const char*, int, MmGenericArgument, MmGenericArgument, MmGenericArgument,
                                  MmGenericArgument, MmGenericArgument, MmGenericArgument, MmGenericArgument,
                                  MmGenericArgument, MmGenericArgument, MmGenericArgument, MmGenericArgument)>(
        "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_S7_"
        "S7_S7_S7_S7_S7_S7_S7_");
    __tsan_release(object);
    const bool ok = f(object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    if (type == kBlockingQueued)
        __tsan_acquire(object);
    return ok;
}
bool _ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    void* object, void* slot, int type, void* ret)
{
    static auto f = real<bool (*)(void*, void*, int, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    slot = mm_tsan_hand_slot(slot);
    __tsan_release(object);
    const bool ok = f(object, slot, type, ret);
    if (type == kBlockingQueued)
        __tsan_acquire(object);
    return ok;
}

// QCoreApplication::postEvent, QObject::deleteLater: posted to the receiver.
void _ZN16QCoreApplication9postEventEP7QObjectP6QEventi(void* receiver, void* event, int priority)
{
    static auto f = real<void (*)(void*, void*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(receiver);
    f(receiver, event, priority);
}
void _ZN7QObject11deleteLaterEv(void* self)
{
    static auto f = real<void (*)(void*)>("_ZN7QObject11deleteLaterEv");
    __tsan_release(self);
    f(self);
}

// QThreadPool::start(QRunnable*, int): the runnable runs in a wrapper that
// takes what the starting thread handed over; waitForDone takes what the
// finished runnables left, and so does an idle pool's count of active threads.
void _ZN11QThreadPool5startEP9QRunnablei(void* self, void* runnable, int priority)
{
    static auto f = real<void (*)(void*, void*, int)>("_ZN11QThreadPool5startEP9QRunnablei");
    f(self, runnable ? mm_tsan_hand_runnable(self, runnable) : runnable, priority);
}
// QThreadPool::start(std::function<void()>, int): Qt makes a runnable of
// the function and starts it inside, unseen; here the function becomes a
// runnable that is started (and wrapped) like any other.
void _ZN11QThreadPool5startESt8functionIFvvEEi(void* self, void* function, int priority)
{
    _ZN11QThreadPool5startEP9QRunnablei(self, mm_tsan_runnable_of(function), priority);
}
bool _ZN11QThreadPool11waitForDoneEi(void* self, int ms)
{
    static auto f = real<bool (*)(void*, int)>("_ZN11QThreadPool11waitForDoneEi");
    const bool done = f(self, ms);
    if (done)
        __tsan_acquire(self);
    return done;
}

int _ZNK11QThreadPool17activeThreadCountEv(const void* self)
{
    static auto f = real<int (*)(const void*)>("_ZNK11QThreadPool17activeThreadCountEv");
    const int active = f(self);
    if (active == 0)
        __tsan_acquire(const_cast<void*>(self));
    return active;
}

// Futures: what the running task did before it reported is seen by whoever
// sees the report.
void _ZN20QFutureInterfaceBase13reportStartedEv(void* self)
{
    static auto f = real<void (*)(void*)>("_ZN20QFutureInterfaceBase13reportStartedEv");
    __tsan_release(futureState(self));
    f(self);
}
void _ZN20QFutureInterfaceBase14reportFinishedEv(void* self)
{
    static auto f = real<void (*)(void*)>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    __tsan_release(futureState(self));
    f(self);
}
void _ZN20QFutureInterfaceBase18reportResultsReadyEii(void* self, int begin, int end)
{
    static auto f = real<void (*)(void*, int, int)>("_ZN20QFutureInterfaceBase18reportResultsReadyEii");
    __tsan_release(futureState(self));
    f(self, begin, end);
}
void _ZN20QFutureInterfaceBase15waitForFinishedEv(void* self)
{
    static auto f = real<void (*)(void*)>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    f(self);
    __tsan_acquire(futureState(self));
}
void _ZN20QFutureInterfaceBase13waitForResultEi(void* self, int index)
{
    static auto f = real<void (*)(void*, int)>("_ZN20QFutureInterfaceBase13waitForResultEi");
    f(self, index);
    __tsan_acquire(futureState(self));
}
bool _ZNK20QFutureInterfaceBase10isFinishedEv(void* self)
{
    static auto f = real<bool (*)(void*)>("_ZNK20QFutureInterfaceBase10isFinishedEv");
    const bool finished = f(self);
    __tsan_acquire(futureState(self));
    return finished;
}
bool _ZNK20QFutureInterfaceBase10isCanceledEv(void* self)
{
    static auto f = real<bool (*)(void*)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    const bool canceled = f(self);
    __tsan_acquire(futureState(self));
    return canceled;
}

// The results of a future are counted by Qt (refT/derefT, called by every
// QFutureInterface<T> of the project's code): whoever lets go last clears
// them, after the others read them.
bool _ZNK20QFutureInterfaceBase6derefTEv(void* self)
{
    static auto f = real<bool (*)(void*)>("_ZNK20QFutureInterfaceBase6derefTEv");
    __tsan_release(futureState(self));
    const bool others = f(self);
    if (!others)
        __tsan_acquire(futureState(self));
    return others;
}

// QThread: a started thread releases itself when it finishes; wait(),
// isFinished() and a false isRunning() take that (a thread started again
// after its end).
void _ZN7QThread5startENS_8PriorityE(void* self, int priority)
{
    static auto f = real<void (*)(void*, int)>("_ZN7QThread5startENS_8PriorityE");
    mm_tsan_watch_thread(self);
    __tsan_release(self);
    f(self, priority);
}
struct MmDeadline {
    long long t1;
    unsigned t2;
    int type;
};
bool _ZN7QThread4waitE14QDeadlineTimer(void* self, MmDeadline deadline)
{
    static auto f = real<bool (*)(void*, MmDeadline)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool done = f(self, deadline);
    if (done)
        __tsan_acquire(self);
    return done;
}
bool _ZN7QThread4waitEm(void* self, unsigned long ms)
{
    static auto f = real<bool (*)(void*, unsigned long)>("_ZN7QThread4waitEm");
    const bool done = f(self, ms);
    if (done)
        __tsan_acquire(self);
    return done;
}
bool _ZNK7QThread9isRunningEv(void* self)
{
    static auto f = real<bool (*)(void*)>("_ZNK7QThread9isRunningEv");
    const bool running = f(self);
    if (!running)
        __tsan_acquire(self);
    return running;
}
bool _ZNK7QThread10isFinishedEv(void* self)
{
    static auto f = real<bool (*)(void*)>("_ZNK7QThread10isFinishedEv");
    const bool finished = f(self);
    if (finished)
        __tsan_acquire(self);
    return finished;
}
}
// NOLINTEND
