/*
 * Turns the bytes of one socket into request and reply signals and writes outgoing messages back
 * on it. A readyRead feeds the framer, which passes a complete message to analyseBuffer_Setup2_5,
 * and that step parses it and emits a signal. In the other direction SlotSendAction moves to the
 * object's own thread, appends to sendqueue_ and lets pumpSendQueue write until a file starts
 * streaming. The send queue has no lock, because it is changed on that thread only.
 */
#include "NetCore/Session.h"

#include "NetCore/RateLimitedLog.h"
#include "NetCore/TcpFileStreamer.h"
#include "NetCore/TcpReactor.h"
#include "NetCore/zaf_debugreport.h"
#include "platform/Clock.h"

#include <QDebug>

Session::Session(ZAFC::TcpReactor* reactor_, QTcpSocket* socket_, int sessionid_)
    : QThread(nullptr), sessionid(sessionid_), framer_(sessionid_), reactor(reactor_)
{
    ++zaf_debugreport::remainSession;
    // Needed by the queued call in SlotSendAction, which copies the message into an event.
    qRegisterMetaType<SCI_ExecObj_Send>("SCI_ExecObj_Send");
    lastMessageMs_ = Clock::instance().monotonicMs();
    if (reactor) {
        framer_.setBudget(reactor->receiveBudget());
        framer_.setLog(&reactor->peerLog());
    }
    if (!socket_)
        return;
    socket = QSharedPointer<QTcpSocket>(socket_);
    connected_ = socket_->state() == QAbstractSocket::ConnectedState;
    // Both slots run inside the socket's own signal, so the state is up to date before control
    // returns to the event loop.
    connect(socket_, &QTcpSocket::readyRead, this, &Session::analyseBuffer_Setup1, Qt::DirectConnection);
    connect(socket_, &QAbstractSocket::stateChanged, this, &Session::onStateChanged, Qt::DirectConnection);
    framer_.setReporter([this](const QString& taskid, const char* slot, const QVariantList& args) {
        if (reactor)
            reactor->getTcpTask_dofunc(taskid, QString::fromLatin1(slot), args);
    });
    framer_.setDispatcher([this](SCI_ExecObj_Recv& reader) { analyseBuffer_Setup2_5(reader); });
}

Session::~Session()
{
    --zaf_debugreport::remainSession;
    // Leave the reactor's table first, so that no other thread reaches this
    // session while it is being destroyed.
    if (reactor)
        reactor->sessionDestroyed(sessionid, this);
    // Disconnecting first keeps the closing socket from calling onStateChanged on a session that
    // is half destroyed.
    if (socket) {
        socket->disconnect();
        socket.reset();
    }
    {
        QMutexLocker lock(&mutex);
        recvqueue.clear();
    }
    // A QThread must not be destroyed while its thread runs, so this waits in steps of 100 ms
    // until run() has returned.
    while (isRunning()) {
        running = false;
        wait(100);
    }
}

void Session::onStateChanged(QAbstractSocket::SocketState state)
{
    connected_ = state == QAbstractSocket::ConnectedState;
    if (state != QAbstractSocket::UnconnectedState)
        return;
    const QString left = framer_.unfinished();
    if (!left.isEmpty())
        warn(QStringLiteral("ended mid-message"),
             QStringLiteral("tcp session %1: connection ended in the middle of a message, %2 dropped")
                 .arg(sessionid)
                 .arg(left));
}

void Session::warn(const QString& cause, const QString& line)
{
    if (reactor)
        reactor->peerLog().warning(cause, line);
    else
        qWarning().noquote() << line;
}

void Session::closeConnection(const QString& cause, const QString& why)
{
    if (!socket)
        return;
    warn(cause,
         QStringLiteral("tcp session %1 (%2:%3): %4; closing the connection")
             .arg(sessionid)
             .arg(socket->peerAddress().toString())
             .arg(socket->peerPort())
             .arg(why));
    // abort() changes the socket state at once, so onStateChanged runs before this call returns.
    socket->abort();
}

void Session::analyseBuffer_Setup1()
{
    if (!socket)
        return;
    if (framer_.broken()) {
        socket->readAll(); // dropped: the stream is closing
        return;
    }
    if (!framer_.feedFrom(*socket))
        closeConnection(QStringLiteral("broken stream"), framer_.error());
}

void Session::analyseBuffer_Setup2_5(SCI_ExecObj_Recv& reader)
{
    // Set before the content is checked, so a complete but unreadable message also counts as
    // activity.
    lastMessageMs_ = Clock::instance().monotonicMs();
    if (!reader.analysisIntegrality()) {
        warn(QStringLiteral("unreadable message"),
             QStringLiteral("tcp session %1: dropped a message that cannot be read: %2")
                 .arg(sessionid)
                 .arg(reader.describe()));
        emit sigUnreadable(reader.taskid, reader.method == QLatin1String("Response"));
        return;
    }
    // A message with a url is a request; one without is taken as a reply.
    const CTask_FormData form = reader.getFormData();
    if (!form.url.isEmpty())
        emit sigRequest(form);
    else
        emit sigResponse_sync(form);
}

void Session::analyseBuffer_Setup2()
{
    if (!isRunning()) {
        running = true;
        start(QThread::InheritPriority);
    }
}

void Session::run()
{
    while (running) {
        QThread::msleep(1);
        mutex.lock();
        if (recvqueue.isEmpty()) {
            mutex.unlock();
            break;
        }
        // The message is taken out under the lock but dispatched after it is released, so the
        // handlers do not hold up the queue.
        SCI_ExecObj_Recv reader = recvqueue.takeFirst();
        mutex.unlock();
        analyseBuffer_Setup2_5(reader);
    }
    running = false;
}

void Session::SlotSendAction(SCI_ExecObj_Send send)
{
    // Called from another thread, the slot posts itself to the session's thread and returns; the
    // second call then takes the path below.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "SlotSendAction", Qt::QueuedConnection, Q_ARG(SCI_ExecObj_Send, send));
        return;
    }
    sendqueue_.append(send);
    pumpSendQueue();
}

void Session::pumpSendQueue()
{
    // With JSON, file, JSON queued, the first is written, the file starts and sets streaming_, and
    // the last waits for finished(). After a failed transfer the socket is closed, so the rest of
    // the queue is drained without being written.
    while (!streaming_ && !sendqueue_.isEmpty()) {
        SCI_ExecObj_Send next = sendqueue_.takeFirst();
        TcpFileStreamer* file = next.SerializeWrite(socket.data());
        if (!file)
            continue;
        streaming_ = file;
        connect(file, &TcpFileStreamer::finished, this, [this] {
            // Cleared by hand because the streamer still exists while it emits finished(), and
            // pumpSendQueue would otherwise see it as busy.
            streaming_ = nullptr;
            pumpSendQueue();
        });
    }
}
