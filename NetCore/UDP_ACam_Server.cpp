/*
 * Answers and carries out the commands that hosts broadcast to cameras. AnalysisRecvMessage drops
 * datagrams with a foreign key and switches on the command code: discovery is answered from
 * netbaseMap, force-IP goes to forceIp, and private commands go to setClock or out as a signal.
 * Replies leave through answer, again as a broadcast. forceIp also renews the card's entry in
 * netbaseMap, so that later answers carry the new address.
 */
#include "NetCore/UDP_ACam_Server.h"

#include "NetCore/NetAddress.h"
#include "NetCore/NetCards.h"
#include "NetCore/RateLimitedLog.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"
#include "platform/SystemPort.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QRegularExpression>

namespace {
const QString kSeparator33 = QString(33, QLatin1Char('-'));
constexpr int kCommandTimeoutMs = 30000;
// The zone the set-time command sets, and its offset from UTC (it keeps no
// summer time) where this PC's Qt has no zone database.
constexpr char kClockZone[] = "Asia/Shanghai";
constexpr int kClockZoneOffsetSeconds = 8 * 3600;

QByteArray latin1(const QString& s)
{
    return s.toLatin1();
}

bool dotted(const QString& text, quint32* value)
{
    static const QRegularExpression form(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    if (!form.match(text).hasMatch())
        return false;
    QHostAddress a;
    if (!a.setAddress(text) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    *value = a.toIPv4Address();
    return true;
}
} // namespace

UDP_ACam_Server::UDP_ACam_Server(QObject* parent) : UDP_Core(parent)
{
    const NetPolicy& policy = NetPolicy::instance();
    addListen(policy.limitedBroadcast.toStdString(), policy.gvcpCameraPort);
}

UDP_ACam_Server::~UDP_ACam_Server()
{
    // The listener must end before this part of the object is gone, because it delivers datagrams
    // to the AnalysisRecvMessage override here.
    stopListen();
}

std::string UDP_ACam_Server::gvcp_ack_discover(char* deviceId, char* hostIp, char* ip, char* mask, char* gateway,
                                               char* mac)
{
    return gvcpBuildDiscoverAck(deviceId, hostIp, ip, mask, gateway, mac);
}

std::string UDP_ACam_Server::gvcp_ack_forceip(char* deviceId, char* hostIp, char* ip, char* mask, char* gateway,
                                              char* mac)
{
    return gvcpBuildForceIpAck(deviceId, hostIp, ip, mask, gateway, mac);
}

std::string UDP_ACam_Server::gvcp_ack_updatetime()
{
    return gvcpBuildPrivateAck(GVCP_PRIVATE_UPDATETIME, Clock::instance().wallMs());
}

std::string UDP_ACam_Server::gvcp_ack_rebootdaemon()
{
    return gvcpBuildPrivateAck(GVCP_PRIVATE_REBOOTDAEMON, Clock::instance().wallMs());
}

bool UDP_ACam_Server::acceptableAddress(const QString& ip, const QString& mask, const QString& gateway,
                                        QString* why)
{
    quint32 a = 0;
    quint32 m = 0;
    quint32 g = 0;
    auto refuse = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (!dotted(ip, &a))
        return refuse(QStringLiteral("address %1 is not an IPv4 address").arg(ip));
    if (!dotted(mask, &m))
        return refuse(QStringLiteral("netmask %1 is not an IPv4 address").arg(mask));
    if (!dotted(gateway, &g))
        return refuse(QStringLiteral("gateway %1 is not an IPv4 address").arg(gateway));
    // A contiguous mask: ones, then zeros, and at least one bit of network.
    if (m == 0 || (~m & (~m + 1)) != 0)
        return refuse(QStringLiteral("netmask %1 is not contiguous").arg(mask));
    const quint32 top = a >> 24;
    const bool loopback = top == 127;
    // A first number of 224 or more is multicast or reserved, which includes the limited broadcast
    // address.
    if (a == 0 || a == 0xFFFFFFFFu || top == 0 || top >= 224
        || (loopback && !NetPolicy::instance().loopbackOnly))
        return refuse(QStringLiteral("address %1 is not a unicast host address").arg(ip));
    const quint32 host = a & ~m;
    if (m != 0xFFFFFFFFu && m != 0xFFFFFFFEu && (host == 0 || host == ~m))
        return refuse(QStringLiteral("address %1 is the network or broadcast address of %2").arg(ip, mask));
    // Zero stands for no gateway. The gateway may equal the address itself, which is what
    // planForceIP sends.
    if (g != 0 && ((g & m) != (a & m) || g == (a | ~m)))
        return refuse(QStringLiteral("gateway %1 is outside %2/%3").arg(gateway, ip, mask));
    return true;
}

// Time 0 in a zone of UTC+8 gives 19700101 08:00:00. A year above 9999 would need a fifth digit
// and break the fixed width, so it yields an empty text like a negative time.
QString UDP_ACam_Server::clockText(qint64 msSinceEpoch, const QTimeZone& zone)
{
    if (msSinceEpoch < 0)
        return QString();
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC);
    const QDateTime t = zone.isValid() ? utc.toTimeZone(zone) : utc.toLocalTime();
    if (!t.isValid() || t.date().year() > 9999)
        return QString();
    const QString text = t.toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
    static const QRegularExpression form(QStringLiteral("^\\d{8} \\d\\d:\\d\\d:\\d\\d$"));
    return form.match(text).hasMatch() ? text : QString();
}

void UDP_ACam_Server::answer(const QString& localIp, const std::string& packet)
{
    const NetPolicy& policy = NetPolicy::instance();
    // Broadcast rather than sent to the requester's address, so that a reply needs no route to a
    // host in another subnet.
    sendOnce(policy.limitedBroadcast, policy.gvcpHostPort, localIp, packet, 0);
}

void UDP_ACam_Server::forceIp(const QString& requester, const GvcpMessage& m)
{
    const QString a = nint2string(m.forceIp.ip);
    const QString mask = nint2string(m.forceIp.netmask);
    const QString g = nint2string(m.forceIp.gateway);
    qInfo().noquote() << "ArmServ-Recv(gvcp_forceip_req):" << m.deviceId << a << mask << g;
    // The command is a broadcast that other cameras can receive as well, so only the one whose own
    // id it names may act. The map must have an entry for first() below.
    if (m.malformed || m.deviceId != systemID || netbaseMap.isEmpty())
        return;
    QString why;
    if (!acceptableAddress(a, mask, g, &why)) {
        datagramLog().warning(QStringLiteral("force-IP refused"), QStringLiteral("ArmServ: force-IP refused: %1").arg(why));
        return;
    }

    // netbaseMap is sorted by its key, the MAC address, so the first card is the one with the
    // lowest key.
    const QString card = netbaseMap.first().name;
    SystemPort& port = SystemPort::instance();
    // Old addresses and routes go before the new address is set, and the default route comes last,
    // because the kernel accepts a gateway only once the card's address makes it reachable.
    port.exec(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("flush"), QStringLiteral("dev"), card},
              kCommandTimeoutMs);
    port.exec(QStringLiteral("ip"),
              {QStringLiteral("route"), QStringLiteral("flush"), QStringLiteral("table"), QStringLiteral("main")},
              kCommandTimeoutMs);
    port.exec(QStringLiteral("ifconfig"), {card, a, QStringLiteral("netmask"), mask}, kCommandTimeoutMs);
    if (g != QLatin1String("0.0.0.0"))
        port.exec(QStringLiteral("route"), {QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("gw"), g},
                  kCommandTimeoutMs);

    // The card is read back, so that the acknowledge reports what is in place after the commands
    // rather than what was asked for. If the reading fails, the map keeps the record it had and
    // that one is sent.
    NetBase b;
    if (readNetBase(card, &b))
        netbaseMap.insert(b.mac, b);

    const NetBase j = netbaseMap.first();
    QByteArray id = latin1(systemID);
    QByteArray host = latin1(requester);
    QByteArray ip = latin1(j.ip);
    QByteArray jm = latin1(j.mask);
    QByteArray jg = latin1(j.gateway);
    QByteArray jmac = latin1(j.mac);
    answer(j.ip, gvcp_ack_forceip(id.data(), host.data(), ip.data(), jm.data(), jg.data(), jmac.data()));
    qInfo().noquote() << "ArmServ-Send(gvcp_forceip_req) response new info:" << systemID << j.ip;
}

void UDP_ACam_Server::setClock(qint64 msSinceEpoch)
{
    // Tested before the zone is touched, so that a refused time changes nothing. The text is built
    // again below, in the zone then in place.
    if (clockText(msSinceEpoch).isEmpty()) {
        datagramLog().warning(QStringLiteral("set-time refused"),
                              QStringLiteral("ArmServ: set-time refused, no valid time: %1").arg(msSinceEpoch));
        return;
    }
    SystemPort& port = SystemPort::instance();
    // The local time file is replaced by a link to the zone, never written
    // through: it is usually itself a link to another zone's file. `date`
    // reads the zone in place when it runs, this process keeps the zone it
    // started with: the time is given in the zone that is in place, the new
    // one as soon as its link is, flushed to the disk or not.
    QTimeZone zone;
    const ZoneLink::Result changed = port.setTimeZone(QString::fromLatin1(kClockZone));
    if (changed == ZoneLink::Result::Unchanged) {
        qWarning().noquote() << "ArmServ: set-time keeps the time zone it had";
    } else {
        zone = QTimeZone(QByteArray(kClockZone));
        if (!zone.isValid())
            zone = QTimeZone(kClockZoneOffsetSeconds);
        if (changed == ZoneLink::Result::NotFlushed)
            qWarning().noquote() << "ArmServ: set-time: the time zone" << kClockZone
                                 << "is in place but not flushed to the disk; the clock is set in it";
    }
    const QString text = clockText(msSinceEpoch, zone);
    // The hardware clock is written only after date succeeded; otherwise it would take over a
    // system time that was not set.
    if (port.exec(QStringLiteral("date"), {QStringLiteral("-s"), text}, kCommandTimeoutMs).ok())
        port.exec(QStringLiteral("hwclock"), {QStringLiteral("--systohc")}, kCommandTimeoutMs);
    emit sig_updatetime();
}

QString UDP_ACam_Server::AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf)
{
    const GvcpMessage m = gvcpRead(recvbuf);
    if (m.key != kGvcpKey)
        return QStringLiteral("success");
    // Goes back in the acknowledge as the host address, by which planForceIP finds the host card
    // the command came from.
    const QString requester = nint2string(saclient.sin_addr.s_addr);

    switch (m.code) {
    case GVCP_DISCOVERY_CMD: {
        const QList<NetBase> cards = netbaseMap.values();
        QByteArray id = latin1(systemID);
        QByteArray host = latin1(requester);
        for (const NetBase& card : cards) {
            QByteArray ip = latin1(card.ip);
            QByteArray mask = latin1(card.mask);
            QByteArray gateway = latin1(card.gateway);
            QByteArray mac = latin1(card.mac);
            answer(card.ip, gvcp_ack_discover(id.data(), host.data(), ip.data(), mask.data(), gateway.data(),
                                              mac.data()));
            qInfo().noquote() << "ArmServ-Send(gvcp_ack_discover) callback from:" << systemID << card.ip << "to"
                              << requester;
        }
        break;
    }
    case GVCP_FORCEIP_CMD:
        forceIp(requester, m);
        qInfo().noquote() << kSeparator33;
        break;
    case GVCP_PRIVATE_CMD: {
        const quint32 command = gvcpPrivateCommandOf(m.priv);
        if (command == GVCP_PRIVATE_UPDATETIME) {
            // The clock is set before the acknowledge is built, so that the time in it is read
            // after the change.
            setClock(gvcpPrivateTimeOf(m.priv));
            if (!netbaseMap.isEmpty())
                answer(netbaseMap.first().ip, gvcp_ack_updatetime());
        } else if (command == GVCP_PRIVATE_REBOOTDAEMON) {
            emit sig_rebootdaemon();
            if (!netbaseMap.isEmpty())
                answer(netbaseMap.first().ip, gvcp_ack_rebootdaemon());
        }
        break;
    }
    default:
        break;
    }
    return QStringLiteral("success");
}
