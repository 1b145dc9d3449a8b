#include "platform/NetPolicy.h"

#include "platform/SystemPort.h"

#include <QDebug>

NetPolicy::NetPolicy()
{
    // A dry run (the demo, every test) never reaches past this machine.
    loopbackOnly = SystemPort::dryRunRequested();
    modbusAddress = QHostAddress(loopbackOnly ? QHostAddress::LocalHost : QHostAddress::Any);
}

NetPolicy& NetPolicy::instance()
{
    static NetPolicy policy;
    return policy;
}

QString NetPolicy::subnetBroadcast(const QString& ip, const QString& mask) const
{
    QHostAddress a(ip);
    QHostAddress m(mask);
    if (a.protocol() != QAbstractSocket::IPv4Protocol || m.protocol() != QAbstractSocket::IPv4Protocol)
        return QString();
    return QHostAddress(a.toIPv4Address() | ~m.toIPv4Address()).toString();
}

bool NetPolicy::isLoopback(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return (address.toIPv4Address() >> 24) == 127;
    return address == QHostAddress::LocalHostIPv6;
}

bool NetPolicy::permits(const QHostAddress& address, const char* what) const
{
    if (!loopbackOnly || isLoopback(address))
        return true;
    const QString msg = QStringLiteral("network guard: %1 to %2 refused outside loopback")
                            .arg(QLatin1String(what), address.toString());
    qCritical().noquote() << msg;
    if (onViolation)
        onViolation(msg);
    return false;
}

bool NetPolicy::permits(const QString& address, const char* what) const
{
    return permits(QHostAddress(address), what);
}
