#pragma once
// Every address and port the system binds, sends to or connects to. In test
// and dry-run processes the guard refuses anything outside 127.0.0.0/8: the
// call fails, an error is logged and the violation handler runs (tests turn
// it into a failure).

#include <QHostAddress>
#include <QString>

#include <functional>

class NetPolicy {
public:
    static NetPolicy& instance();

    QString limitedBroadcast = QStringLiteral("255.255.255.255");
    quint16 gvcpCameraPort = 3956;
    quint16 gvcpHostPort = 10400;
    quint16 krelAppPort = 10410;
    quint16 krelIoPort = 10411;
    quint16 krelCamPort = 10412;
    quint16 netCameraPort = 10401;
    quint16 netCameraStreamPort = 10402;
    quint16 helperPort = 10431;
    quint16 modbusPort = 8888;
    // Where the register server listens: every address, loopback in a dry run.
    QHostAddress modbusAddress;
    QString helperHost = QStringLiteral("127.0.0.1");

    // x.y.z.255-style broadcast of a card: the address with every host bit set.
    QString subnetBroadcast(const QString& ip, const QString& mask) const;

    bool loopbackOnly = false;
    std::function<void(const QString&)> onViolation;

    // True when the address may be used for `what` ("bind", "send", "connect").
    // Under loopbackOnly an address outside 127.0.0.0/8 is refused.
    bool permits(const QHostAddress& address, const char* what) const;
    bool permits(const QString& address, const char* what) const;

    static bool isLoopback(const QHostAddress& address);

private:
    NetPolicy();
};
