/*
 * Broadcasts camera commands from the host's cards and gathers the acknowledges in cameraMap.
 * broadcastFrom sends without waiting for an answer; collect then runs an event loop in which the
 * listener's queued calls of AnalysisRecvMessage fill the map. findCamera has to run first, since
 * ActForceIP plans from the map and ActRebootDaemon looks its device up there.
 */
#include "NetCore/UDP_ACam_Client.h"

#include "NetCore/NetAddress.h"
#include "NetCore/RateLimitedLog.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"

#include <QDebug>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

namespace {
const QString kSeparator53 = QString(53, QLatin1Char('-'));
}

UDP_ACam_Client::UDP_ACam_Client(QObject* parent) : UDP_Core(parent)
{
    // Construction already sends the set-time command and blocks for its 200 ms window. The
    // listener is added first, so that the acknowledges find an open socket.
    const NetPolicy& policy = NetPolicy::instance();
    addListen(policy.limitedBroadcast.toStdString(), policy.gvcpHostPort);
    ActUpdateTime();
}

UDP_ACam_Client::~UDP_ACam_Client()
{
    // The listener calls the virtual AnalysisRecvMessage, which writes cameraMap, so it has to end
    // while this part of the object still exists; the base destructor would be too late.
    stopListen();
}

std::string UDP_ACam_Client::gvcp_cmd_discover()
{
    return gvcpBuildDiscover();
}

std::string UDP_ACam_Client::gvcp_cmd_forceip(char* ip, char* mask, char* gateway, char* deviceId)
{
    return gvcpBuildForceIp(ip, mask, gateway, deviceId);
}

std::string UDP_ACam_Client::gvcp_cmd_uptime()
{
    return gvcpBuildPrivate(GVCP_PRIVATE_UPDATETIME, Clock::instance().wallMs());
}

std::string UDP_ACam_Client::gvcp_cmd_rebootdaemon()
{
    return gvcpBuildPrivate(GVCP_PRIVATE_REBOOTDAEMON, 0);
}

void UDP_ACam_Client::broadcastFrom(const QString& localIp, const std::string& packet, const char* what)
{
    qDebug().noquote() << QStringLiteral("AppCli-Send(%1) by:").arg(QLatin1String(what)) << localIp;
    const NetPolicy& policy = NetPolicy::instance();
    // With a zero wait the result is a timeout code even when the datagram has left, so it says
    // nothing about delivery and is dropped.
    sendOnce(policy.limitedBroadcast, policy.gvcpCameraPort, localIp, packet, 0);
}

void UDP_ACam_Client::collect(int windowMs)
{
    QEventLoop loop;
    // The window runs its full length however many cameras answer. Other events of this thread are
    // handled in it too, so a slot can call back into the client meanwhile.
    QTimer::singleShot(windowMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

QMap<QString, gvcp_discover_ack_payload> UDP_ACam_Client::findCamera()
{
    cameraMap.clear();
    const QList<NetBase> cards = netbaseMap.values();
    for (const NetBase& card : cards)
        broadcastFrom(card.ip, gvcp_cmd_discover(), "gvcp_cmd_discover");
    collect(500);
    return cameraMap;
}

void UDP_ACam_Client::ActUpdateTime()
{
    const QList<NetBase> cards = netbaseMap.values();
    for (const NetBase& card : cards)
        broadcastFrom(card.ip, gvcp_cmd_uptime(), "gvcp_cmd_uptime");
    collect(200);
}

void UDP_ACam_Client::ActRebootDaemon(const QString& deviceId)
{
    if (!cameraMap.contains(deviceId)) {
        qInfo() << "Reboot ZuvoCamera error!";
        return;
    }
    // deviceId only selects the card to send from; the packet is built without it.
    const QString camera = nint2string(cameraMap.value(deviceId).ip);
    const QString local = getSameUseNet(camera);
    if (local.isEmpty())
        return;
    broadcastFrom(local, gvcp_cmd_rebootdaemon(), "gvcp_cmd_rebootdaemon");
    collect(200);
}

// The first pass picks a wanted address: the camera's own if it shares the subnet of its host
// card, otherwise the host's address and mask as a starting point. The second pass keeps a wanted
// address that is still free and searches another for the rest. Both go in device id order, so of
// two cameras with one address the lower id keeps it.
QList<UDP_ACam_Client::ForceIpTarget> UDP_ACam_Client::planForceIP(
    const QMap<QString, gvcp_discover_ack_payload>& acks, const QMap<QString, NetBase>& cards)
{
    auto cardByIp = [&](const QString& ip) {
        for (auto it = cards.cbegin(); it != cards.cend(); ++it)
            if (it->ip == ip)
                return *it;
        return NetBase();
    };

    QList<ForceIpTarget> targets;
    for (auto it = acks.cbegin(); it != acks.cend(); ++it) {
        const QString host = nint2string(it->host_ip);
        const QString camera = nint2string(it->ip);
        const QString cameraMask = nint2string(it->netmask);
        const NetBase card = cardByIp(host);
        if (card.name.isEmpty())
            continue;
        const QString s1 = getSubNet(camera, cameraMask);
        const QString s2 = getSubNet(host, card.mask);
        if (s1.isEmpty() || s2.isEmpty())
            continue;
        ForceIpTarget t;
        t.hostIp = host;
        t.deviceId = it.key();
        t.ip = s1 == s2 ? camera : host;
        t.mask = s1 == s2 ? cameraMask : card.mask;
        targets << t;
    }

    QStringList used;
    for (const NetBase& c : cards)
        used << c.ip;

    QList<ForceIpTarget> force;
    for (ForceIpTarget t : targets) {
        if (!used.contains(t.ip)) {
            used << t.ip;
            continue;
        }
        const QStringList parts = t.ip.split(QLatin1Char('.'));
        if (parts.size() != 4)
            continue;
        const int v = parts.at(3).toInt();
        // Starts one above the wanted last number and wraps inside 1 to 253: 20 gives (20 + 0) %
        // 253 + 1 = 21 as the first try, 253 gives 1. A camera for which 250 tries find nothing
        // free is left out of the plan.
        for (int i = 0; i < 250; ++i) {
            QString candidate = t.ip;
            if (!setIPLast(candidate, ((v + i) % 253) + 1))
                break;
            if (used.contains(candidate))
                continue;
            t.ip = candidate;
            t.gateway = candidate;
            force << t;
            // A later camera that already has this address now finds it taken and is moved in its
            // turn.
            used << candidate;
            break;
        }
    }
    return force;
}

void UDP_ACam_Client::ActForceIP()
{
    const QList<ForceIpTarget> force = planForceIP(cameraMap, netbaseMap);
    if (force.isEmpty())
        return;
    for (const ForceIpTarget& t : force) {
        QByteArray ip = t.ip.toLatin1();
        QByteArray mask = t.mask.toLatin1();
        QByteArray gateway = t.gateway.toLatin1();
        QByteArray id = t.deviceId.toLatin1();
        broadcastFrom(t.hostIp, gvcp_cmd_forceip(ip.data(), mask.data(), gateway.data(), id.data()),
                      "gvcp_cmd_forceip");
    }
    collect(1000);
}

QString UDP_ACam_Client::AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf)
{
    Q_UNUSED(saclient);
    const GvcpMessage m = gvcpRead(recvbuf);
    if (m.malformed && (m.code == GVCP_DISCOVERY_ACK || m.code == GVCP_FORCEIP_ACK)) {
        datagramLog().warning(QStringLiteral("malformed acknowledge"),
                              QStringLiteral("AppCli: acknowledge %1 dropped: device id without end").arg(m.code));
    } else if (m.code == GVCP_DISCOVERY_ACK) {
        // A camera answers once per card under one device id, so the last acknowledge to arrive
        // replaces the others.
        cameraMap.insert(m.deviceId, m.discoverAck);
        QString model;
        gvcpReadText(m.discoverAck.model, int(sizeof(m.discoverAck.model)), &model);
        qInfo().noquote() << "AppCli-Recv(GVCP_DISCOVERY_ACK):" << model << m.deviceId
                          << nint2string(m.discoverAck.ip) << nint2string(m.discoverAck.netmask) << "->"
                          << nint2string(m.discoverAck.host_ip);
    } else if (m.code == GVCP_FORCEIP_ACK) {
        auto it = cameraMap.find(m.deviceId);
        if (it != cameraMap.end()) {
            it->host_ip = m.forceIp.host_ip;
            it->ip = m.forceIp.ip;
            it->netmask = m.forceIp.netmask;
            it->gateway = m.forceIp.gateway;
            qInfo().noquote() << "AppCli-Recv(GVCP_FORCEIP_ACK) found:" << m.deviceId
                              << nint2string(m.forceIp.ip) << nint2string(m.forceIp.netmask) << "->"
                              << nint2string(m.forceIp.host_ip);
        }
    }
    qInfo().noquote() << kSeparator53;
    return QStringLiteral("success");
}
