/*
 * Accepts connections in the worker's event loop and turns them into sessions held in the
 * reactor's table. onStart builds the server and its idle timer; newConnection leads to
 * acceptPending, which makes room before it adds a session, and the timer leads to
 * closeIdleSessions. sessionMutex_ guards the server pointer and the table, and is released before
 * a session is closed. onFinish drops the sessions first, then the server.
 */
#include "NetCore/TcpServReactor.h"

#include "NetCore/CQTcpServer.h"
#include "NetCore/RateLimitedLog.h"
#include "NetCore/Session.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"

#include <QDebug>
#include <QTimer>

namespace ZAFC {

TcpServReactor::TcpServReactor()
    : maxSessions_(NetPolicy::instance().tcpMaxSessions),
      idleTimeoutMs_(NetPolicy::instance().tcpIdleTimeoutMs),
      acceptPauseMs_(NetPolicy::instance().tcpAcceptPauseMs)
{
}

void TcpServReactor::setSessionLimits(int maxSessions, int idleTimeoutMs)
{
    maxSessions_ = qMax(1, maxSessions);
    // Zero or less turns the idle check off, since onStart makes the timer only for a positive
    // value.
    idleTimeoutMs_ = idleTimeoutMs;
}

TcpServReactor::~TcpServReactor()
{
    // The worker must stop while this class's overrides still exist: once this destructor ends,
    // isRunning and onFinish are pure virtual again.
    if (isRunning())
        deinitialize();
    QMutexLocker lock(&sessionMutex_);
    tcpServer_.reset();
}

bool TcpServReactor::isRunning()
{
    // onStart holds this lock until listen has succeeded or failed, so another thread cannot see a
    // server that is still being set up.
    QMutexLocker lock(&sessionMutex_);
    return !tcpServer_.isNull();
}

bool TcpServReactor::onStart()
{
    if (!NetPolicy::instance().permits(hostAddress_, "bind"))
        return false;
    QMutexLocker lock(&sessionMutex_);
    tcpServer_.reset(new CQTcpServer);
    CQTcpServer* server = tcpServer_.data();
    connect(server, &QTcpServer::newConnection, server, [this, server] { acceptPending(server); },
            Qt::DirectConnection);
    connect(server, &QTcpServer::acceptError, server, [this, server] { onAcceptError(server); },
            Qt::DirectConnection);
    // A pause cut short by the last stop leaves this true, because its resume timer died with the
    // old server.
    acceptPaused_ = false;
    if (idleTimeoutMs_ > 0) {
        auto* idleTimer = new QTimer(server);
        connect(idleTimer, &QTimer::timeout, server, [this] { closeIdleSessions(); });
        // A quarter of the time-out, kept within 10 to 1000 ms: 400 gives 100, 20 gives 10 and
        // 60000 gives 1000. A session may outlast its time-out by about one period.
        idleTimer->start(qBound(10, idleTimeoutMs_ / 4, 1000));
    }
    if (!server->listen(hostAddress_, hostPort_)) {
        qWarning().noquote() << QStringLiteral("tcp server: cannot listen on %1:%2 (%3)")
                                    .arg(hostAddress_.toString())
                                    .arg(hostPort_)
                                    .arg(server->errorString());
        tcpServer_.reset();
        return false;
    }
    return true;
}

void TcpServReactor::acceptPending(QTcpServer* server)
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        makeRoomForOne();
        updateSoftCnted();
        // The session owns the socket from here on, not the server.
        socket->setParent(nullptr);
        auto* session = new Session(this, socket, nextSessionId());
        InitSession(session);
        append_ClientSession(session);
    }
}

void TcpServReactor::makeRoomForOne()
{
    // Each pass counts afresh. With a cap of 3 and last messages at 100, 50 and 80, the first pass
    // closes the session at 50; the second finds 2 live ones and returns. This relies on
    // closeConnection ending isWorking() or the table entry.
    for (;;) {
        Session* oldest = nullptr;
        int live = 0;
        {
            QMutexLocker lock(&sessionMutex_);
            for (const QPointer<Session>& s : qAsConst(sessionMap_)) {
                if (!s || !s->isWorking())
                    continue;
                ++live;
                if (!oldest || s->lastMessageMs() < oldest->lastMessageMs())
                    oldest = s.data();
            }
        }
        if (live < maxSessions_ || !oldest)
            return;
        ++closedForCap_;
        const qint64 idle = Clock::instance().monotonicMs() - oldest->lastMessageMs();
        // The lock is released by now: QMutex is not recursive, and closing may lead to code that
        // takes it.
        oldest->closeConnection(QStringLiteral("connection cap"),
                                QStringLiteral("%1 connections reached, this one idle for %2 ms gives way to a new one")
                                    .arg(maxSessions_)
                                    .arg(idle));
    }
}

void TcpServReactor::closeIdleSessions()
{
    const qint64 now = Clock::instance().monotonicMs();
    // Guarded pointers, because closing one session may run code that deletes another before its
    // turn.
    QList<QPointer<Session>> idle;
    {
        QMutexLocker lock(&sessionMutex_);
        for (const QPointer<Session>& s : qAsConst(sessionMap_))
            if (s && s->isWorking() && now - s->lastMessageMs() > idleTimeoutMs_)
                idle << s;
    }
    for (const QPointer<Session>& s : qAsConst(idle)) {
        if (!s)
            continue;
        ++closedIdle_;
        s->closeConnection(QStringLiteral("idle time-out"),
                           QStringLiteral("no complete message for %1 ms (time-out %2 ms)")
                               .arg(now - s->lastMessageMs())
                               .arg(idleTimeoutMs_));
    }
}

void TcpServReactor::onAcceptError(QTcpServer* server)
{
    // Qt stops accepting after such an error; accepting resumes after a
    // pause, so a full descriptor table neither spins nor ends the server.
    ++acceptFailures_;
    server->pauseAccepting();
    peerLog().warning(QStringLiteral("accept failed"),
                      QStringLiteral("tcp server %1:%2: cannot accept a connection (%3); accepting pauses for %4 ms")
                          .arg(hostAddress_.toString())
                          .arg(server->serverPort())
                          .arg(server->errorString())
                          .arg(acceptPauseMs_));
    // One resume timer is enough; a further error during the pause is counted and logged but does
    // not lengthen it.
    if (acceptPaused_)
        return;
    acceptPaused_ = true;
    QTimer::singleShot(acceptPauseMs_, server, [this, server] {
        acceptPaused_ = false;
        server->resumeAccepting();
    });
}

void TcpServReactor::onFinish()
{
    dropAllSessionsNow();
    QMutexLocker lock(&sessionMutex_);
    tcpServer_.reset();
}

quint16 TcpServReactor::serverPort()
{
    // Keeps onFinish from deleting the server between the check and the read of its port.
    QMutexLocker lock(&sessionMutex_);
    return tcpServer_ ? tcpServer_->serverPort() : 0;
}

} // namespace ZAFC
