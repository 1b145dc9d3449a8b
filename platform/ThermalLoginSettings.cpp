/*
 * Takes the camera login from the platform settings and works out the camera's address from a
 * local one.
 */
#include "platform/ThermalLoginSettings.h"

#include "platform/PlatformPaths.h"

#include <QHostAddress>
#include <QStringList>

ThermalLoginSettings ThermalLoginSettings::current()
{
    const PlatformPaths& paths = PlatformPaths::instance();
    ThermalLoginSettings s;
    s.addressPattern = paths.value(QStringLiteral("thermalAddressPattern"));
    bool ok = false;
    const uint port = paths.value(QStringLiteral("thermalPort")).toUInt(&ok);
    // Otherwise the default port stays. "70000" parses, but would be cut to 4464 in a quint16.
    if (ok && port > 0 && port <= 65535)
        s.port = quint16(port);
    s.user = paths.value(QStringLiteral("thermalUser"));
    s.password = paths.value(QStringLiteral("thermalPassword"));
    return s;
}

bool ThermalLoginSettings::usable() const
{
    return addressPattern.contains(QLatin1String("%1")) && !user.isEmpty();
}

QString ThermalLoginSettings::deviceAddress(const QString& localAddress) const
{
    QHostAddress local;
    if (!local.setAddress(localAddress) || local.protocol() != QAbstractSocket::IPv4Protocol)
        return QString();
    const QStringList parts = localAddress.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return QString();
    return addressPattern.arg(parts[2].toInt());
}
