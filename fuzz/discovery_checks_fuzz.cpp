// libFuzzer target of the discovery server's checks of what a peer asks
// for: the address, netmask and gateway of a force-IP command
// (UDP_ACam_Server::acceptableAddress) and the time of a set-time command
// (UDP_ACam_Server::clockText), before either reaches the machine. The input
// is read as a datagram, as the server reads it, and once more as raw values:
// three addresses (12 bytes), a time (8 bytes) and the rest as three lines of
// text given as the addresses.
//
// An accepted address is a unicast IPv4 host address (loopback only where
// every socket stays on loopback), not the network or broadcast address of a
// contiguous netmask, with a gateway of 0.0.0.0 or inside its network; a
// refusal says why. A clock text is empty or "yyyyMMdd hh:mm:ss" that reads
// back as a valid time.

#include "NetCore/GvcpPacket.h"
#include "NetCore/NetAddress.h"
#include "NetCore/UDP_ACam_Server.h"
#include "fuzz/QuietLog.h"
#include "platform/NetPolicy.h"

#include <QDateTime>
#include <QHostAddress>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
quint32 ipv4(const QString& text)
{
    QHostAddress a;
    if (!a.setAddress(text) || a.protocol() != QAbstractSocket::IPv4Protocol)
        __builtin_trap();
    return a.toIPv4Address();
}

void checkAddress(const QString& ip, const QString& mask, const QString& gateway)
{
    QString why;
    if (!UDP_ACam_Server::acceptableAddress(ip, mask, gateway, &why)) {
        if (why.isEmpty())
            __builtin_trap();
        return;
    }
    const quint32 a = ipv4(ip);
    const quint32 m = ipv4(mask);
    const quint32 g = ipv4(gateway);
    const quint32 hostBits = ~m;
    if (m == 0 || (hostBits & (hostBits + 1)) != 0)
        __builtin_trap();
    if ((a >> 24) == 0 || (a >> 24) >= 224 || ((a >> 24) == 127 && !NetPolicy::instance().loopbackOnly))
        __builtin_trap();
    if (hostBits > 1 && ((a & hostBits) == 0 || (a & hostBits) == hostBits))
        __builtin_trap();
    if (g != 0 && ((g & m) != (a & m) || g == (a | hostBits)))
        __builtin_trap();
}

void checkClock(qint64 ms)
{
    const QString text = UDP_ACam_Server::clockText(ms);
    if (text.isEmpty())
        return;
    if (ms < 0 || text.size() != 17
        || !QDateTime::fromString(text, QStringLiteral("yyyyMMdd hh:mm:ss")).isValid())
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QByteArray buffer(2048, '\0');
    std::memcpy(buffer.data(), data, size < 2048 ? size : 2048);
    const GvcpMessage m = gvcpRead(buffer);
    checkAddress(nint2string(m.forceIp.ip), nint2string(m.forceIp.netmask), nint2string(m.forceIp.gateway));
    checkClock(gvcpPrivateTimeOf(m.priv));

    if (size < 20)
        return 0;
    quint32 raw[3];
    qint64 ms = 0;
    std::memcpy(raw, data, sizeof raw);
    std::memcpy(&ms, data + 12, sizeof ms);
    checkAddress(nint2string(raw[0]), nint2string(raw[1]), nint2string(raw[2]));
    checkClock(ms);
    const QList<QByteArray> lines = bytes.mid(20).split('\n');
    checkAddress(QString::fromUtf8(lines.value(0)), QString::fromUtf8(lines.value(1)), QString::fromUtf8(lines.value(2)));
    return 0;
}
