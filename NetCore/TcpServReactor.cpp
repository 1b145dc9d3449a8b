#include "NetCore/TcpServReactor.h"

#include "NetCore/CQTcpServer.h"
#include "NetCore/Session.h"
#include "platform/NetPolicy.h"

#include <QDebug>

namespace ZAFC {

TcpServReactor::TcpServReactor() = default;

TcpServReactor::~TcpServReactor()
{
    if (isRunning())
        deinitialize();
    QMutexLocker lock(&sessionMutex_);
    tcpServer_.reset();
}

bool TcpServReactor::isRunning()
{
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
        updateSoftCnted();
        // The session owns the socket from here on, not the server.
        socket->setParent(nullptr);
        auto* session = new Session(this, socket, nextSessionId());
        InitSession(session);
        append_ClientSession(session);
    }
}

void TcpServReactor::onFinish()
{
    dropAllSessionsNow();
    QMutexLocker lock(&sessionMutex_);
    tcpServer_.reset();
}

quint16 TcpServReactor::serverPort()
{
    QMutexLocker lock(&sessionMutex_);
    return tcpServer_ ? tcpServer_->serverPort() : 0;
}

} // namespace ZAFC
