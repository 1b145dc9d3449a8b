/*
 * Runs the sessions of one endpoint in an event loop on a single worker thread and matches their
 * replies to waiting tasks. A sent message is registered under its task id and queued to its
 * session; routeReply() later looks up the id of the reply and emits the synchronous or the
 * asynchronous signal. Other threads share the session table under sessionMutex_ and the two task
 * tables under taskMutex_. initialize() has to succeed before there are sessions to send to, and
 * deinitialize() waits until the worker has destroyed them.
 */
#include "NetCore/TcpReactor.h"

#include "NetCore/RateLimitedLog.h"
#include "NetCore/Session.h"
#include "NetCore/TcpReceiveBudget.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"

#include <QDebug>
#include <QEventLoop>
#include <QMetaMethod>
#include <QSemaphore>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace ZAFC {

// Static, so task and session numbers are not repeated between reactors of the process.
QAtomicInt TcpReactor::_increase_index_task(0);
QAtomicInt TcpReactor::_increase_index_session(0);

namespace {
// post_sync looks at the clock at least this often while it waits.
constexpr qint64 kSyncTickMs = 50;
} // namespace

TcpReactor::TcpReactor()
    : socketThreadPool_(new QThreadPool),
      receiveBudget_(std::make_shared<TcpReceiveBudget>(NetPolicy::instance().tcpReceiveBudgetBytes)),
      peerLog_(std::make_unique<RateLimitedLog>())
{
    // One thread for all sessions; a restarted worker also cannot begin before the old one has
    // ended.
    socketThreadPool_->setMaxThreadCount(1);
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    connect(&taskTimeoutTimer_, &QTimer::timeout, this, &TcpReactor::checkTaskTimeout);
    connect(&sessionCheckTimer_, &QTimer::timeout, this, &TcpReactor::checkSessions);
    taskTimeoutTimer_.start(kTaskTimeoutPeriodMs);
    sessionCheckTimer_.start(kSessionCheckPeriodMs);
}

TcpReactor::~TcpReactor()
{
    // A worker that failed to start may still be ending.
    socketThreadPool_->waitForDone();
    taskTimeoutTimer_.stop();
    sessionCheckTimer_.stop();
}

void TcpReactor::setReceiveBudget(qint64 bytes)
{
    receiveBudget_->setLimit(bytes);
}

bool TcpReactor::reAction(const QHostAddress& address, quint16 port)
{
    // The worker is stopped before the address changes, because onStart() reads it on that thread.
    deinitialize();
    hostAddress_ = address;
    hostPort_ = port;
    return initialize();
}

void TcpReactor::blockAllRecvSIG()
{
    // This cuts off every receiver, including a post_sync() that is waiting; it then runs into its
    // timeout.
    disconnect(this, &TcpReactor::sigResponse_sync, nullptr, nullptr);
    disconnect(this, &TcpReactor::sigRequest, nullptr, nullptr);
}

bool TcpReactor::initialize()
{
    if (isRunning())
        return false;
    if (onWorkerThread()) {
        qWarning() << "tcp reactor: initialize refused on its own worker thread";
        return false;
    }
    // The worker gets pointers to these two locals. They stay valid because acquire() waits for
    // its release(), after which the worker no longer touches them.
    QSemaphore started(0);
    std::atomic<bool> ok{false};
    QtConcurrent::run(socketThreadPool_.data(), [this, &started, &ok] { workerTask(&started, &ok); });
    started.acquire();
    return ok.load();
}

void TcpReactor::workerTask(QSemaphore* started, std::atomic<bool>* ok)
{
    workerThread_ = QThread::currentThread();
    QEventLoop loop;
    // Queued, because the loop belongs to the worker thread. It is connected before the start is
    // reported, so a close request that comes before exec() waits as an event and is not lost.
    const auto quit = connect(this, &TcpReactor::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (!onStart()) {
        disconnect(quit);
        workerThread_ = nullptr;
        *ok = false;
        started->release();
        return;
    }
    // Set before the release, so that initialize() returns with the reactor already marked as
    // running.
    loopRunning_ = true;
    *ok = true;
    started->release();
    loop.exec();
    disconnect(quit);
    // Still on the worker thread, so sockets are destroyed where they live. The running flag drops
    // only after this cleanup.
    onFinish();
    loopRunning_ = false;
    workerThread_ = nullptr;
}

void TcpReactor::deinitialize()
{
    if (!isRunning())
        return;
    // The worker would wait for its own end here and never reach it.
    if (onWorkerThread()) {
        qWarning() << "tcp reactor: deinitialize refused on its own worker thread";
        return;
    }
    emit readyToClose();
    if (socketThreadPool_->activeThreadCount() > 0 && !socketThreadPool_->waitForDone())
        qInfo() << "socketThreadPool_->waitForDone error!";
}

bool TcpReactor::onWorkerThread() const
{
    return QThread::currentThread() == workerThread_.load();
}

void TcpReactor::InitSession(Session* session)
{
    // The handlers run directly in the thread that emits, so a reply is routed before the session
    // goes on to the next message.
    connect(session, &Session::sigRequest, session,
            [this](const CTask_FormData& obj) {
                updateSoftCnted();
                emit sigRequest(obj);
            },
            Qt::DirectConnection);
    connect(session, &Session::sigResponse_sync, session,
            [this](const CTask_FormData& obj) {
                updateSoftCnted();
                routeReply(obj);
            },
            Qt::DirectConnection);
    // A peer that sends what cannot be read still talks.
    connect(session, &Session::sigUnreadable, session,
            [this](const QString& taskid, bool reply) {
                updateSoftCnted();
                if (reply)
                    emit sigUnreadableReply(taskid);
            },
            Qt::DirectConnection);
    // deleteLater() is used because this runs inside a signal of the socket that the session owns.
    // A normal close passes through both states, and asking twice does no harm.
    if (QTcpSocket* socket = session->getSocket()) {
        // A closing or reset connection ends its session; its table entry
        // goes with it.
        connect(socket, &QAbstractSocket::stateChanged, session,
                [session](QAbstractSocket::SocketState state) {
                    if (state == QAbstractSocket::ClosingState || state == QAbstractSocket::UnconnectedState)
                        session->deleteLater();
                },
                Qt::DirectConnection);
    }
}

void TcpReactor::routeReply(const CTask_FormData& reply)
{
    TcpTsk_Info info;
    // Taking the task removes it, so a second reply with the same id goes out as asynchronous, as
    // does a reply whose id is not in the synchronous table. The asynchronous table is not touched
    // here.
    if (!takeTask(syncTaskMap_, reply.taskid, &info)) {
        emit sigResponse_async(reply);
        return;
    }
    CTask_FormData out = reply;
    out.tskinfo = info;
    emit sigResponse_sync(out);
}

void TcpReactor::addSendQueue(CTask_FormData& msg)
{
    // The new id is written back to the caller's message, which lets the caller recognise the
    // reply.
    if (msg.taskid.isEmpty())
        msg.taskid = generateTaskId();
    const SCI_ExecObj_Send send(msg);
    // A target of -2 sends nothing, -1 sends to every session, and another value picks the session
    // with that number. An unknown number is ignored without an error.
    const int target = msg.sessionid;
    if (target == -2)
        return;
    // Sessions leave the table under this lock before they are destroyed, so
    // every session reached here is alive; the write itself is queued to the
    // session's thread.
    QMutexLocker lock(&sessionMutex_);
    if (target == -1) {
        for (const QPointer<Session>& s : qAsConst(sessionMap_))
            if (s)
                s->SlotSendAction(send);
        return;
    }
    const auto it = sessionMap_.constFind(target);
    if (it != sessionMap_.cend() && it.value())
        it.value()->SlotSendAction(send);
}

// Sends a request and waits in a nested event loop for the reply with the same task id. Other
// events of the calling thread are still handled during the wait, so its objects may change before
// this returns. It returns false on a timeout, on a wait time out of range or when no session is
// alive, and rsp is then left as it was.
bool TcpReactor::post_sync(CTask_FormData& req, CTask_FormData& rsp, int ms)
{
    if (ms < 1 || ms > kMaxSyncWaitMs)
        return false;
    // A virtual call: a client endpoint may reconnect here, before the wait time starts to count.
    if (getAliveSession().isEmpty())
        return false;
    if (req.taskid.isEmpty())
        req.taskid = generateTaskId();
    const QString want = req.taskid;

    QEventLoop loop;
    const qint64 start = Clock::instance().monotonicMs();
    const qint64 deadline = start + ms;
    QTimer tick;
    tick.setSingleShot(true);
    connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = Clock::instance().monotonicMs();
        if (now >= deadline) {
            qDebug() << "*timer timeout" << req.url << req.taskid << double(now - start) / 1000.0;
            loop.exit(0);
            return;
        }
        // The wait is cut into short ticks: with ms = 120 they last 50, 50 and 20 ms.
        tick.start(int(qMin(deadline - now, kSyncTickMs)));
    });
    tick.start(int(qMin<qint64>(ms, kSyncTickMs)));
    // Queued to the calling thread, so rsp is written there and not on the worker. A reply that
    // arrives before exec() stays in the event queue until the loop runs.
    const auto take = connect(this, &TcpReactor::sigResponse_sync, &loop,
                              [&rsp, &loop, want](const CTask_FormData& obj) {
                                  if (obj.taskid != want)
                                      return;
                                  rsp = obj;
                                  loop.exit(1);
                              },
                              Qt::QueuedConnection);
    // Registered before it is sent, so that however fast the reply comes it
    // finds its task.
    append_TcpTask(req);
    addSendQueue(req);
    // The code is 1 for a reply and 0 for a timeout. After a timeout the task stays in the table
    // until a late reply or checkTaskTimeout() removes it.
    const int code = loop.exec();
    disconnect(take);
    tick.stop();
    return code != 0;
}

// Returns true even if no session took the message. The reply is announced by sigResponse_async,
// and the task stays listed until remove_TaskAsync_FromList() or its expiry.
bool TcpReactor::post_async(CTask_FormData& msg)
{
    if (msg.taskid.isEmpty())
        msg.taskid = generateTaskId();
    append_TcpTask_Async(msg);
    addSendQueue(msg);
    return true;
}

QList<int> TcpReactor::getAliveSession()
{
    QList<int> ids;
    QMutexLocker lock(&sessionMutex_);
    for (auto it = sessionMap_.cbegin(); it != sessionMap_.cend(); ++it)
        if (it.value() && it.value()->isWorking())
            ids << it.key();
    return ids;
}

qint64 TcpReactor::getActFinallyTime()
{
    return actFinallyTime_.load();
}

void TcpReactor::updateSoftCnted()
{
    actFinallyTime_ = TcpTsk_Info::nowMs();
    actFinallyMono_ = Clock::instance().monotonicMs();
}

void TcpReactor::append_ClientSession(Session* session)
{
    QMutexLocker lock(&sessionMutex_);
    sessionMap_.insert(session->sessionid, session);
}

// Removes the session with this number, or all of them for -1. Entries whose session is already
// gone are swept out whatever the key is.
void TcpReactor::remove_ClientSession(int key)
{
    QMutexLocker lock(&sessionMutex_);
    for (auto it = sessionMap_.begin(); it != sessionMap_.end();) {
        if (!it.value()) {
            it = sessionMap_.erase(it);
        } else if (key == -1 || key == it.key()) {
            // The caller may be on another thread, so the deletion is left to the session's own
            // event loop.
            it.value()->deleteLater();
            it = sessionMap_.erase(it);
        } else {
            ++it;
        }
    }
}

void TcpReactor::dropAllSessionsNow()
{
    // The pointers are collected first and deleted after the lock is released, because ~Session()
    // calls sessionDestroyed(), which takes the same mutex. This must run on the thread of the
    // sessions.
    QList<Session*> doomed;
    {
        QMutexLocker lock(&sessionMutex_);
        for (const QPointer<Session>& s : qAsConst(sessionMap_))
            if (s)
                doomed << s.data();
        sessionMap_.clear();
    }
    qDeleteAll(doomed);
}

void TcpReactor::sessionDestroyed(int id, Session* session)
{
    QMutexLocker lock(&sessionMutex_);
    const auto it = sessionMap_.find(id);
    // The pointer is compared too, so that an entry now held by a different session survives.
    if (it != sessionMap_.end() && (it.value().isNull() || it.value().data() == session))
        sessionMap_.erase(it);
}

QList<int> TcpReactor::sessionIds()
{
    QMutexLocker lock(&sessionMutex_);
    return sessionMap_.keys();
}

void TcpReactor::registerTask(QMap<QString, PendingTask>& table, const CTask_FormData& msg)
{
    if (msg.taskid.isEmpty())
        return;
    // The creation time comes from the monotonic clock, so setting the system time does not change
    // when a task expires. Registering an id again replaces the entry and starts its lifetime
    // anew.
    PendingTask task{TcpTsk_Info(msg.taskid), Clock::instance().monotonicMs()};
    task.info.url = msg.url;
    QMutexLocker lock(&taskMutex_);
    table.insert(msg.taskid, task);
}

void TcpReactor::append_TcpTask(const CTask_FormData& msg)
{
    registerTask(syncTaskMap_, msg);
}

void TcpReactor::append_TcpTask_Async(const CTask_FormData& msg)
{
    registerTask(asyncTaskMap_, msg);
}

bool TcpReactor::isAliveTcpTask(QString taskid)
{
    QMutexLocker lock(&taskMutex_);
    return syncTaskMap_.contains(taskid);
}

bool TcpReactor::isAliveTcpTask_Async(QString taskid, TcpTsk_Info& info)
{
    QMutexLocker lock(&taskMutex_);
    const auto it = asyncTaskMap_.constFind(taskid);
    if (it == asyncTaskMap_.cend())
        return false;
    info = it->info;
    return true;
}

bool TcpReactor::takeTask(QMap<QString, PendingTask>& table, const QString& taskid, TcpTsk_Info* info)
{
    // Lookup and removal share one lock, so two threads cannot both take the same task. If the id
    // is unknown, info keeps its value, and the remove functions below return a default one.
    QMutexLocker lock(&taskMutex_);
    const auto it = table.find(taskid);
    if (it == table.end())
        return false;
    *info = it->info;
    table.erase(it);
    info->finishact_timing = TcpTsk_Info::nowMs();
    return true;
}

TcpTsk_Info TcpReactor::remove_TaskFromList(QString taskid)
{
    TcpTsk_Info info;
    takeTask(syncTaskMap_, taskid, &info);
    return info;
}

TcpTsk_Info TcpReactor::remove_TaskAsync_FromList(QString taskid)
{
    TcpTsk_Info info;
    takeTask(asyncTaskMap_, taskid, &info);
    return info;
}

// Calls a slot of the waiting task by its name, which is how a session reports the progress of a
// reply. Unknown tasks and unknown slots are ignored, and asynchronous tasks get no reports.
void TcpReactor::getTcpTask_dofunc(QString taskid, QString name, QList<QVariant> args)
{
    // A name such as "step" becomes "step()" without arguments and "step(QVariantList)" with them;
    // the slot must be declared in exactly one of these forms to be found.
    const QByteArray signature = QMetaObject::normalizedSignature(
        (name.toLatin1() + (args.isEmpty() ? "()" : "(QVariantList)")).constData());
    // Held during the call as well, so the task cannot be removed while its slot runs. The slot
    // therefore has to be short.
    QMutexLocker lock(&taskMutex_);
    const auto it = syncTaskMap_.find(taskid);
    if (it == syncTaskMap_.end())
        return;
    TcpTsk_Info& info = it->info;
    const int index = info.metaObject()->indexOfSlot(signature.constData());
    if (index < 0)
        return;
    const QMetaMethod slot = info.metaObject()->method(index);
    if (args.isEmpty())
        slot.invoke(&info, Qt::DirectConnection);
    else
        slot.invoke(&info, Qt::DirectConnection, Q_ARG(QVariantList, args));
}

void TcpReactor::checkTaskTimeout()
{
    QMutexLocker lock(&taskMutex_);
    const qint64 now = Clock::instance().monotonicMs();
    for (QMap<QString, PendingTask>* table : {&syncTaskMap_, &asyncTaskMap_}) {
        for (auto it = table->begin(); it != table->end();) {
            // An expired task is dropped without a signal; a reply that comes later is treated as
            // asynchronous.
            if (now - it->createdMono > kTaskLifetimeMs)
                it = table->erase(it);
            else
                ++it;
        }
    }
}

void TcpReactor::checkSessions()
{
    // Session numbers start at 1, so -2 matches none of them and only the dead entries are swept
    // out.
    remove_ClientSession(-2);
}

int TcpReactor::syncTaskCount()
{
    QMutexLocker lock(&taskMutex_);
    return syncTaskMap_.size();
}

int TcpReactor::asyncTaskCount()
{
    QMutexLocker lock(&taskMutex_);
    return asyncTaskMap_.size();
}

QHostAddress TcpReactor::hostAddress() const
{
    return hostAddress_;
}

quint16 TcpReactor::hostPort() const
{
    return hostPort_;
}

QString TcpReactor::generateTaskId()
{
    // The counter keeps ids apart that are made within the same millisecond. fetchAndAddOrdered
    // returns the old value, so the first number is 1.
    return QStringLiteral("vivadozo#") + Clock::instance().now().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz_"))
           + QString::number(_increase_index_task.fetchAndAddOrdered(1) + 1);
}

int TcpReactor::nextSessionId()
{
    return _increase_index_session.fetchAndAddOrdered(1) + 1;
}

} // namespace ZAFC
