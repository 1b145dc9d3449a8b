#include "records/TcpServer.h"

#include "platform/NetPolicy.h"

#include <QDebug>

TcpServer::TcpServer() = default;

bool TcpServer::reAction(const QHostAddress& address, quint16 port)
{
    if (!NetPolicy::instance().permits(address, "bind")) {
        qWarning().noquote() << QStringLiteral("register server: %1:%2 not permitted, not started")
                                    .arg(address.toString()).arg(port);
        return false;
    }
    address_ = address;
    port_ = port;
    qInfo().noquote() << QStringLiteral("register server on %1:%2").arg(address.toString()).arg(port);
    return true;
}
