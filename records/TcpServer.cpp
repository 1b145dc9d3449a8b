/*
 * Runs a listening socket inside an event loop on one pool thread. initialize posts the worker and
 * blocks until onStart has tried to listen; deinitialize ends the loop through readyToClose and
 * waits until onFinish has torn the state down. In between, tcpServer and worker_ belong to that
 * thread, and the owner sees its progress through the atomics. acceptPending enters a socket in
 * peers, serve passes its bytes through the framer and answers the complete requests, and closing
 * a served connection goes through forget, which keeps connections_ in step.
 */
#include "records/TcpServer.h"

#include "NetCore/ModbusFramer.h"
#include "NetCore/ModbusPdu.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"
#include "records/ModbusRegisters.h"

#include <QDebug>
#include <QEventLoop>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <unordered_map>
#include <vector>

namespace {

QString peerName(const QTcpSocket* socket)
{
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

} // namespace

// What the server thread keeps per running server.
struct TcpServer::Worker {
    struct Peer {
        ModbusFramer framer;
        qint64 lastMs = 0; // monotonic time of the last bytes received (or of the connection)
    };
    std::unordered_map<QTcpSocket*, Peer> peers;
};

TcpServer::TcpServer() : socketThreadPool(QSharedPointer<QThreadPool>::create())
{
    socketThreadPool->setMaxThreadCount(1);
}

TcpServer::~TcpServer()
{
    // The worker's lambda uses this object, so it has to end before the members go.
    deinitialize();
}

bool TcpServer::reAction(const QHostAddress& address, quint16 port)
{
    // Checked before the stop below, so a refused address leaves a running server as it was.
    if (!NetPolicy::instance().permits(address, "bind")) {
        qWarning().noquote() << QStringLiteral("register server: %1:%2 not permitted, not started")
                                    .arg(address.toString())
                                    .arg(port);
        return false;
    }
    // onStart reads address_ and port_ on the pool thread, so they change only after the old
    // worker has ended.
    deinitialize();
    address_ = address;
    port_ = port;
    const bool listening = initialize();
    if (listening)
        qInfo().noquote() << QStringLiteral("register server on %1:%2").arg(address.toString()).arg(listeningPort());
    return listening;
}

bool TcpServer::initialize()
{
    if (isRunning())
        return true;
    QSemaphore started(0);
    socketThreadPool->start([this, &started] {
        QEventLoop loop;
        // Queued, because the signal comes from another thread and a direct quit before exec would
        // be lost; a queued one waits until the loop runs.
        connect(this, &TcpServer::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        const bool listening = onStart();
        // Released after a failed listen too, or initialize would block for good. The semaphore
        // lives on the caller's stack and must not be touched after this.
        started.release();
        if (listening)
            loop.exec();
        disconnect(this, &TcpServer::readyToClose, &loop, nullptr);
        if (listening)
            onFinish();
    });
    started.acquire();
    return isRunning();
}

void TcpServer::deinitialize()
{
    if (isRunning())
        emit readyToClose();
    // Waits without a time limit, also for a worker whose listen failed and which is still on its
    // way out.
    if (socketThreadPool->activeThreadCount() > 0 && !socketThreadPool->waitForDone())
        qWarning() << "socketThreadPool_->waitForDone error!";
}

// ---- the server thread ------------------------------------------------------------------

bool TcpServer::onStart()
{
    auto server = QSharedPointer<QTcpServer>::create();
    if (!server->listen(address_, port_)) {
        qWarning().noquote() << QStringLiteral("register server: cannot listen on %1:%2: %3; not serving")
                                    .arg(address_.toString())
                                    .arg(port_)
                                    .arg(server->errorString());
        return false;
    }
    QTcpServer* s = server.data();
    // With the server object as context, the handlers run on the thread that made it, not on the
    // owner's thread.
    connect(s, &QTcpServer::newConnection, s, [this] { acceptPending(); });
    auto* idleTimer = new QTimer(s);
    connect(idleTimer, &QTimer::timeout, s, [this] { closeIdle(); });
    idleTimer->start(kIdleCheckMs);
    tcpServer = server;
    worker_ = std::make_unique<Worker>();
    boundPort_ = s->serverPort();
    running_ = true;
    return true;
}

void TcpServer::onFinish()
{
    running_ = false;
    boundPort_ = 0;
    // Goes before the sockets do: a disconnected signal sent while they are destroyed reaches
    // forget, which then finds no worker_ and does nothing.
    worker_.reset();
    // The client sockets are children of the listening server.
    tcpServer.reset();
    connections_ = 0;
}

void TcpServer::acceptPending()
{
    while (QTcpSocket* socket = tcpServer->nextPendingConnection()) {
        ++sockets_;
        connect(socket, &QObject::destroyed, [this] { --sockets_; });
        // With 8 peers the ninth client is turned away here; it never enters peers, so
        // connections_ stays at 8.
        if (int(worker_->peers.size()) >= kMaxConnections) {
            qWarning().noquote() << QStringLiteral("register server: %1 clients connected already; %2 closed")
                                        .arg(kMaxConnections)
                                        .arg(peerName(socket));
            socket->close();
            socket->deleteLater();
            continue;
        }
        qDebug().noquote()
            << QStringLiteral("connect ip: %1, port:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        Worker::Peer& peer = worker_->peers[socket];
        // Left at 0, this would make a new client look idle at the next check once the clock is
        // past kIdleMs.
        peer.lastMs = Clock::instance().monotonicMs();
        connections_ = int(worker_->peers.size());
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            forget(socket);
            socket->deleteLater();
        });
    }
}

void TcpServer::serve(QTcpSocket* socket)
{
    // A socket already forgotten may still deliver data while it closes; that data is ignored.
    auto it = worker_->peers.find(socket);
    if (it == worker_->peers.end())
        return;
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    Worker::Peer& peer = it->second;
    peer.lastMs = Clock::instance().monotonicMs();
    peer.framer.append(bytes);

    ModbusRegisters& registers = ModbusRegisters::instance();
    QByteArray replies;
    QByteArray request;
    for (;;) {
        const ModbusFramer::Status status = peer.framer.next(&request);
        if (status == ModbusFramer::Status::NeedMore)
            break;
        if (status == ModbusFramer::Status::Broken) {
            qWarning().noquote() << QStringLiteral("register server: request from %1 with a length outside %2 to %3; "
                                                   "connection closed")
                                        .arg(peerName(socket))
                                        .arg(ModbusPdu::kMinLength)
                                        .arg(ModbusPdu::kMaxLength);
            // After a bad length the start of the next request is unknown, so the stream is given
            // up. Requests answered before it still get their replies. drop erases the entry
            // behind peer, hence the return at once.
            socket->write(replies);
            drop(socket);
            return;
        }
        // The snapshot is taken anew for each request, so one pipelined behind a clear does not
        // reuse the registers read before it.
        const ModbusPdu::Answer answer = ModbusPdu::answer(request, registers.snapshot());
        if (answer.problem)
            qDebug().noquote() << QStringLiteral("register server: request from %1 refused: %2")
                                      .arg(peerName(socket), QLatin1String(answer.problem));
        if (answer.clearCounters) {
            // Replies are written after the loop, so the counters are cleared before the client
            // can see its confirmation.
            ModbusRegisters::clearCounters();
            qInfo().noquote() << QStringLiteral("register server: counters cleared by %1").arg(peerName(socket));
            emit modifyData();
        }
        replies += answer.reply;
    }
    if (!replies.isEmpty()) {
        // Sent now rather than on the next pass of the loop.
        socket->write(replies);
        socket->flush();
    }
    if (socket->bytesToWrite() > kMaxUnsentBytes) {
        qWarning().noquote() << QStringLiteral("register server: %1 does not read its replies; connection closed")
                                    .arg(peerName(socket));
        forget(socket);
        // abort discards the unsent replies; close would wait for a client that does not read.
        socket->abort();
        socket->deleteLater();
    }
}

void TcpServer::closeIdle()
{
    const qint64 now = Clock::instance().monotonicMs();
    // Collected first, because drop erases from peers and would invalidate the iterator of the
    // loop over it.
    std::vector<QTcpSocket*> idle;
    for (const auto& p : worker_->peers) {
        // A client last heard at 1000 ms is due from 61000 ms and goes at the first check after
        // that.
        if (now - p.second.lastMs >= kIdleMs)
            idle.push_back(p.first);
    }
    for (QTcpSocket* socket : idle) {
        qInfo().noquote() << QStringLiteral("register server: %1 sent nothing for %2 s; connection closed")
                                 .arg(peerName(socket))
                                 .arg(kIdleMs / 1000);
        drop(socket);
    }
}

void TcpServer::drop(QTcpSocket* socket)
{
    forget(socket);
    socket->close();
    // With replies still unsent, close only begins the closing and the disconnected handler frees
    // the socket later. A socket already unconnected may send no such signal, so it is freed here;
    // a second deleteLater does no harm.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void TcpServer::forget(QTcpSocket* socket)
{
    // May run twice for one socket, from drop and then from the disconnected handler; the second
    // erase finds nothing and leaves the count alone.
    if (worker_ && worker_->peers.erase(socket) > 0)
        connections_ = int(worker_->peers.size());
}
