/*
 * Converts and combines IPv4 and MAC texts and provides the non-blocking mode and local port for
 * sockets. Numeric IPv4 values stay in network byte order, so they fit socket structures without
 * swapping, while the subnet functions work on the dotted text part by part. Malformed subnet
 * input comes back as an empty string, which callers have to test for.
 */
#include "NetCore/NetAddress.h"

#include <QRandomGenerator>
#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>

QString nint2string(quint32 address)
{
    in_addr a;
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {0};
    if (!::inet_ntop(AF_INET, &a, text, sizeof(text)))
        return QString();
    return QString::fromLatin1(text);
}

quint32 string2nint(const QString& text)
{
    // The all-ones result for a malformed text is also the value of the limited broadcast address,
    // so the two cannot be told apart.
    return ::inet_addr(text.toUtf8().constData());
}

QString ethaddr2string(const unsigned char* bytes)
{
    QStringList parts;
    for (int i = 0; i < 6; ++i)
        parts << QStringLiteral("%1").arg(uint(bytes[i]), 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(':'));
}

int string2ethaddr(const QString& text, unsigned char* out)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return 0;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint v = parts.at(i).toUInt(&ok, 16);
        out[i] = ok ? static_cast<unsigned char>(v & 0xFF) : 0;
    }
    return 0;
}

int set_socket_nonblock(int fd)
{
    // The current flags are read first because F_SETFL replaces the whole set.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return -1;
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

quint16 RandPort(QRandomGenerator& generator)
{
    for (;;) {
        // Values outside the permitted ranges are drawn again, leaving 10001 to 10409 and 10420 to
        // 65535.
        const quint16 port = quint16(generator.generate() & 0xFFFF);
        if (port > 10000 && (port < 10410 || port > 10419))
            return port;
    }
}

quint16 RandPort()
{
    return RandPort(*QRandomGenerator::global());
}

bool setIPLast(QString& ip, int value)
{
    QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    parts[3] = QString::number(value);
    ip = parts.join(QLatin1Char('.'));
    return true;
}

QString getSubNet(const QString& address, const QString& netmask)
{
    const QStringList a = address.split(QLatin1Char('.'));
    const QStringList m = netmask.split(QLatin1Char('.'));
    if (a.size() != 4 || m.size() != 4)
        return QString();
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        bool okA = false;
        bool okM = false;
        const int va = a.at(i).toInt(&okA, 10);
        const int vm = m.at(i).toInt(&okM, 10);
        if (!okA || !okM)
            return QString();
        out << QString::number(va & vm);
    }
    return out.join(QLatin1Char('.'));
}

QString subnetLast255(const QString& address, const QString& netmask)
{
    // With a third part of 6 and a mask of 252 there, the subnet keeps 6 & 252 = 4, so the result
    // ends in 4.255.
    QString subnet = getSubNet(address, netmask);
    if (subnet.isEmpty() || !setIPLast(subnet, 255))
        return QString();
    return subnet;
}
