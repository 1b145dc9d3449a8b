#pragma once
// Camera side of the discovery protocol: answers discovery commands with one
// acknowledge per card, re-addresses its first card on a force-IP command that
// names its own device id, sets the clock on a set-time command and announces
// a reboot-daemon command. The network and clock changes go through the
// machine seam, and only after the command's values have been checked.

#include "NetCore/GvcpPacket.h"
#include "NetCore/UDP_Core.h"

#include <QTimeZone>

class UDP_ACam_Server : public UDP_Core {
    Q_OBJECT
public:
    explicit UDP_ACam_Server(QObject* parent = nullptr);
    ~UDP_ACam_Server() override;

    std::string gvcp_ack_discover(char* deviceId, char* hostIp, char* ip, char* mask, char* gateway, char* mac);
    std::string gvcp_ack_forceip(char* deviceId, char* hostIp, char* ip, char* mask, char* gateway, char* mac);
    std::string gvcp_ack_updatetime();
    std::string gvcp_ack_rebootdaemon();

    // True when ip/mask/gateway may be given to a card: ip a unicast host
    // address (loopback only where the policy keeps every socket on
    // loopback), mask contiguous and not empty, gateway 0.0.0.0 or inside
    // ip/mask. `why` names the first value refused.
    static bool acceptableAddress(const QString& ip, const QString& mask, const QString& gateway, QString* why);
    // "yyyyMMdd hh:mm:ss" in `zone` (invalid: this process's local time), or
    // an empty text for a time that cannot be given to the clock.
    static QString clockText(qint64 msSinceEpoch, const QTimeZone& zone = QTimeZone());

public slots:
    QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf) override;

signals:
    void sig_updatetime();
    void sig_rebootdaemon();

private:
    void answer(const QString& localIp, const std::string& packet);
    void forceIp(const QString& requester, const GvcpMessage& m);
    void setClock(qint64 msSinceEpoch);
};
