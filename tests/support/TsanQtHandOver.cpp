// Built into the test programs of the ThreadSanitizer build only, beside
// TsanQtLocks.cpp. Qt hands work from one thread to another through its own
// queues: a queued signal or invokeMethod is posted to the receiver's thread,
// a runnable goes to a pool thread, a future is finished on a pool thread and
// a QThread's end wakes its waiter. Qt is not instrumented, and the queues
// are guarded by its futex locks, so ThreadSanitizer sees none of these
// orders. The hooks in TsanQtLocks.cpp mark the handing side at Qt's entry
// points (release on the receiver, sender, runnable, future or thread); this
// file marks the taking side:
//  - each event delivery (Qt's event notify callback) acquires what was
//    released for its receiver and, for a queued call, its sender, and
//    releases the receiver when the event is done (a blocking queued call
//    waits for that);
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

extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void* mm_tsan_posted();
}

namespace {

using Notify = bool (*)(QObject*, QEvent*);

Notify realNotify()
{
    static const Notify f = reinterpret_cast<Notify>(
        dlsym(RTLD_NEXT, "_ZN16QCoreApplication15notifyInternal2EP7QObjectP6QEvent"));
    return f;
}

// Set just before the callback delivers an event itself through Qt, so that
// the nested call of the callback lets Qt deliver it.
thread_local bool deliverNow = false;

// The sender of a queued call: the first member of Qt's meta call event,
// right after QEvent.
QObject* metaCallSender(QEvent* event)
{
    return *reinterpret_cast<QObject**>(reinterpret_cast<char*>(event) + sizeof(QEvent));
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
    QObject* sender = type == QEvent::MetaCall ? metaCallSender(event) : nullptr;
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    __tsan_acquire(receiver);
    if (sender)
        __tsan_acquire(sender);
    // What Qt did inside its post (a queued call's arguments copied, an
    // internal signal's event made) is released when it wakes the
    // receiving thread.
    if (type == QEvent::MetaCall || type == QEvent::DeferredDelete || type == QEvent::FutureCallOut)
        __tsan_acquire(mm_tsan_posted());
    deliverNow = true;
    *result = notify(receiver, event);
    deliverNow = false;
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
        __tsan_acquire(inner_);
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

} // namespace

extern "C" {

void* mm_tsan_hand_runnable(void* pool, void* runnable)
{
    __tsan_release(runnable);
    return static_cast<QRunnable*>(new Handed(pool, static_cast<QRunnable*>(runnable)));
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
