#pragma once
// Host side of the camera discovery protocol: broadcasts discovery, force-IP
// and private commands from every local card and collects the cameras'
// acknowledges in a map keyed by device id. Every operation that sends blocks
// its caller for a fixed collection window (a nested event loop), during which
// the acknowledges arrive. All operations run on the thread that owns the
// client.

#include "NetCore/GvcpPacket.h"
#include "NetCore/UDP_Core.h"

#include <QList>
#include <QMap>

class UDP_ACam_Client : public UDP_Core {
    Q_OBJECT
public:
    explicit UDP_ACam_Client(QObject* parent = nullptr);
    ~UDP_ACam_Client() override;

    // Newest discovery acknowledge per device id, with the addresses that
    // later force-IP acknowledges reported.
    QMap<QString, gvcp_discover_ack_payload> cameraMap;

    QMap<QString, gvcp_discover_ack_payload> findCamera();
    void ActForceIP();
    void ActUpdateTime();
    void ActRebootDaemon(const QString& deviceId);

    std::string gvcp_cmd_discover();
    std::string gvcp_cmd_forceip(char* ip, char* mask, char* gateway, char* deviceId);
    std::string gvcp_cmd_uptime();
    std::string gvcp_cmd_rebootdaemon();

    // One camera that ActForceIP moves (or leaves) and the address it gets.
    struct ForceIpTarget {
        QString hostIp;
        QString deviceId;
        QString ip;
        QString mask;
        QString gateway;
    };
    // The cameras of `acks` that must move to a free address, with that
    // address, given the host's cards.
    static QList<ForceIpTarget> planForceIP(const QMap<QString, gvcp_discover_ack_payload>& acks,
                                            const QMap<QString, NetBase>& cards);

public slots:
    QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf) override;

private:
    void broadcastFrom(const QString& localIp, const std::string& packet, const char* what);
    static void collect(int windowMs);
};
