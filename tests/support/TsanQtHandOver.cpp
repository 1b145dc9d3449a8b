// Built into the test programs of the ThreadSanitizer build only, beside
// TsanQtLocks.cpp. Qt hands work from one thread to another through its own
// queues: a queued signal or invokeMethod is posted to the receiver's thread,
// a runnable goes to a pool thread, a future is finished on a pool thread and
// a QThread's end wakes its waiter. Qt is not instrumented, and the queues
// are guarded by its futex locks, so ThreadSanitizer sees none of these
// orders. The hooks in TsanQtLocks.cpp mark the handing side at Qt's entry
// points (release on the receiver, sender, runnable, future, thread or the
// receiving thread's main context); this file marks the taking side:
//  - each event delivery (Qt's event notify callback) acquires what was
//    released for its receiver and, for a queued call, its sender and its
//    thread's main context, and releases the receiver when the event is
//    done (a blocking queued call by name waits for that) and the shared
//    data of a queued call's implicitly shared arguments;
//  - the slot object of a connection or an invokeMethod is wrapped: its
//    calls release, its destruction (on whichever thread lets go last)
//    acquires;
//  - a runnable runs inside a wrapper that acquires what was released when
//    it was started and releases its pool when it ends;
//  - a started QThread releases itself when it finishes (a direct slot of
//    finished(), run on the ending thread before its waiters wake).

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QVariant>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <utility>

extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
}

namespace {

using Notify = bool (*)(QObject*, QEvent*);

Notify realNotify()
{
    static const Notify f = reinterpret_cast<Notify>(
        dlsym(RTLD_NEXT, "_ZN16QCoreApplication15notifyInternal2EP7QObjectP6QEvent"));
    return f;
}

// The glib main context of the calling thread: Qt's event dispatcher makes
// its thread's context the thread's default.
void* ownContext()
{
    using Get = void* (*)();
    static const Get threadDefault = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "g_main_context_get_thread_default"));
    static const Get globalDefault = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "g_main_context_default"));
    void* context = threadDefault ? threadDefault() : nullptr;
    return context || !globalDefault ? context : globalDefault();
}

// Set just before the callback delivers an event itself through Qt, so that
// the nested call of the callback lets Qt deliver it.
thread_local bool deliverNow = false;

// Qt's meta call event (Qt 5.15, x86-64): QEvent's members, the signal's
// index in QEvent's tail padding, then the sender, the semaphore of a
// blocking call, the slot object, the arguments, the static call function
// and the count of arguments. The arguments of a queued call are copies the
// event owns (the count is 0 for a blocking call, whose arguments stay the
// caller's); their type ids follow the argument pointers.
struct MetaCallFields {
    void* sender;
    void* semaphore;
    void* slotObject;
    void** args;
    void* callFunction;
    int nargs;
};
static_assert(sizeof(QEvent) == 24, "the layout of Qt 5.15 on x86-64");

MetaCallFields metaCallFields(QEvent* event)
{
    MetaCallFields f;
    std::memcpy(&f, reinterpret_cast<char*>(event) + sizeof(QEvent), sizeof(f));
    return f;
}

// Implicitly shared values are counted with Qt's atomics: of the two
// threads holding a queued call's argument (the event's copy and the
// sender's), the one that lets go last frees the data, and the receiver's
// count down happens inside Qt, unseen. After the call the receiver
// releases the shared data (the count is its first member), which the
// sender's own count down acquires: what the call read is done before the
// sender frees. The types whose value is one pointer to such data.
bool sharedByCount(int type)
{
    switch (type) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
    case QMetaType::QByteArrayList:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
        return true;
    default:
        return false;
    }
}

bool onEvent(void** data)
{
    if (deliverNow) {
        deliverNow = false;
        return false;
    }
    auto* receiver = static_cast<QObject*>(data[0]);
    auto* event = static_cast<QEvent*>(data[1]);
    auto* result = static_cast<bool*>(data[2]);
    const Notify notify = realNotify();
    if (!receiver || !event || !notify)
        return false;
    // The event was made by the posting thread inside Qt; its fields are
    // read before what that thread did is acquired.
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    const QEvent::Type type = event->type();
    MetaCallFields call{};
    void* args[16];
    int nargs = 0;
    void* shared[16];
    int nshared = 0;
    if (type == QEvent::MetaCall) {
        call = metaCallFields(event);
        if (call.args && call.nargs > 1 && call.nargs <= 16) {
            const int* types = reinterpret_cast<const int*>(call.args + call.nargs);
            for (int i = 1; i < call.nargs; ++i) {
                if (!call.args[i])
                    continue;
                args[nargs++] = call.args[i];
                if (sharedByCount(types[i]))
                    shared[nshared++] = *static_cast<void**>(call.args[i]);
            }
        }
    }
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    __tsan_acquire(receiver);
    if (call.sender)
        __tsan_acquire(call.sender);
    // A queued call's copied arguments: those of registered types were
    // released by their wrapped copy (TsanQtLocks.cpp) when made, which may
    // be after the posting thread's last release and, when this thread
    // takes the event before it is woken, after that wake-up too.
    for (int i = 0; i < nargs; ++i)
        __tsan_acquire(args[i]);
    // What Qt did inside its post (a queued call's arguments copied, an
    // internal signal's event made) is released when it wakes the
    // receiving thread's main context.
    if (type == QEvent::MetaCall || type == QEvent::DeferredDelete || type == QEvent::FutureCallOut) {
        if (void* context = ownContext())
            __tsan_acquire(context);
    }
    deliverNow = true;
    *result = notify(receiver, event);
    deliverNow = false;
    for (int i = 0; i < nshared; ++i)
        __tsan_release(shared[i]);
    if (type != QEvent::DeferredDelete)
        __tsan_release(receiver);
    return true;
}

struct Install {
    Install() { QInternal::registerCallback(QInternal::EventNotifyCallback, onEvent); }
} install;

class Handed : public QRunnable {
public:
    Handed(void* pool, QRunnable* inner) : pool_(pool), inner_(inner) { setAutoDelete(true); }
    void run() override
    {
        // What the starting thread did up to the start, this wrapper made
        // too, was released on it.
        __tsan_acquire(this);
        const bool del = inner_->autoDelete();
        inner_->run();
        if (del)
            delete inner_;
        __tsan_release(pool_);
    }

private:
    void* pool_;
    QRunnable* inner_;
};

// A slot object (a functor or member function) of a connection or an
// invokeMethod: Qt calls it on the receiving thread, through a queued
// call's event too, and destroys it where the last of its holders lets go,
// counted with Qt's atomics (the connection, a queued event after the call,
// invokeMethod once done: after a blocking call always the invoking thread;
// a disconnection or the end of sender or receiver, on their threads). The
// wrapper releases after each call and acquires before the slot object goes.
class HandedSlot : public QtPrivate::QSlotObjectBase {
public:
    explicit HandedSlot(QtPrivate::QSlotObjectBase* inner) : QSlotObjectBase(&impl), inner_(inner) {}

private:
    static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* ret)
    {
        auto* me = static_cast<HandedSlot*>(self);
        switch (which) {
        case Destroy:
            __tsan_acquire(me);
            me->inner_->destroyIfLastRef();
            delete me;
            break;
        case Call:
            me->inner_->call(receiver, args);
            __tsan_release(me);
            break;
        case Compare:
            *ret = me->inner_->compare(args);
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase* inner_;
};

} // namespace

extern "C" {

void* mm_tsan_hand_runnable(void* pool, void* runnable)
{
    // The wrapper is made before the release: the pool thread reads it.
    auto* handed = new Handed(pool, static_cast<QRunnable*>(runnable));
    __tsan_release(handed);
    return static_cast<QRunnable*>(handed);
}

// A function started on a pool (passed by value: the caller's copy, which
// the caller destroys).
void* mm_tsan_runnable_of(void* function)
{
    return QRunnable::create(std::move(*static_cast<std::function<void()>*>(function)));
}

void* mm_tsan_hand_slot(void* slot)
{
    if (!slot)
        return slot;
    return static_cast<QtPrivate::QSlotObjectBase*>(new HandedSlot(static_cast<QtPrivate::QSlotObjectBase*>(slot)));
}

void mm_tsan_watch_thread(void* thread)
{
    auto* t = static_cast<QThread*>(thread);
    static const char* const kWatched = "_mm_tsan_watched";
    if (t->property(kWatched).toBool())
        return;
    t->setProperty(kWatched, true);
    QObject::connect(t, &QThread::finished, t, [t] { __tsan_release(t); }, Qt::DirectConnection);
}
}
