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
    // The update server: HTTP on updateServerPort under updateServerPath. Its
    // host has no default; the target names it as "updateServerHost" in
    // platform.json. Without a host the server counts as unreachable.
    QString updateServerHost;
    quint16 updateServerPort = 10440;
    QString updateServerPath = QStringLiteral("/monitor/");
    // "http://<host>:<port>/monitor/", or "" without a host.
    QString updateServerUrl() const;
    // Takes the ports that the platform settings name ("helperPort",
    // "modbusPort", "updateServerPort"; a register server port of 0 is any
    // free one); a setting that is no port is logged and the default kept.
    void loadPorts();

    // Limits against peers that hold connections or memory. A TCP server
    // keeps at most tcpMaxSessions connections (a new one closes the longest
    // idle) and closes a connection that completed no message for
    // tcpIdleTimeoutMs; the sessions of a reactor hold at most
    // tcpReceiveBudgetBytes of received data together; a server that runs
    // out of descriptors stops accepting for tcpAcceptPauseMs.
    int tcpMaxSessions = 64;
    int tcpIdleTimeoutMs = 120000;
    qint64 tcpReceiveBudgetBytes = qint64(256) * 1024 * 1024;
    int tcpAcceptPauseMs = 1000;

    // x.y.z.255-style broadcast of a card: the address with every host bit set.
    QString subnetBroadcast(const QString& ip, const QString& mask) const;

    bool loopbackOnly = false;
    std::function<void(const QString&)> onViolation;

    // True when the address may be used for `what` ("bind", "send", "connect").
    // Under loopbackOnly an address outside 127.0.0.0/8 is refused.
    bool permits(const QHostAddress& address, const char* what) const;
    bool permits(const QString& address, const char* what) const;

    static bool isLoopback(const QHostAddress& address);

    // A test that made a network namespace of its own (a thread of it moved
    // there with unshare) vouches for it here, from a thread inside it. From
    // then on threads inside that namespace may use any address; threads
    // anywhere else stay under the loopback rule. Refused (false) when the
    // calling thread is still in the namespace the process started in or in
    // the one of process 1.
    bool trustOwnNamespace();
    // Drops every namespace trusted so far.
    void forgetOwnNamespaces();
    // Identity of the calling thread's network namespace (0 when unknown).
    static quint64 threadNamespace();

private:
    NetPolicy();
    bool inTrustedNamespace() const;

    quint64 startNamespace_ = 0;
};
