#pragma once
// Loopback test bench for the UDP nodes: a temporary installation folder, a
// proc root with a route table that has a default route, free ports for every
// protocol port, the limited broadcast replaced by 127.0.0.1, and network
// cards on 127.0.0.x supplied through the card seam.
//
// Waits end on the awaited datagrams; their bound (kHangMs) only catches a
// hang. That nothing was sent is checked once a later datagram of the same
// sender has come (waitForText()), never after a pause.

#include "NetCore/NetCards.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallDir.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUdpSocket>

#include "tests/NetCore/QtPrinters.h"

#include <memory>
#include <string>

class UdpTestEnv {
public:
    UdpTestEnv();
    ~UdpTestEnv();

    // Cards for the nodes constructed next (each node reads them once).
    void useCards(const QList<FixedNetCards::Card>& cards);
    void useCard(const QString& name, const QString& ip, const QString& mask = QStringLiteral("255.255.255.0"));
    // Identity of the nodes constructed next: the processor serial number.
    void useSerial(const QString& serial);
    // Replaces the route table ("<procRoot>/net/route").
    void writeRouteTable(const QByteArray& text);

    static QByteArray routeTableWithDefault(const QString& card, const QString& gatewayHex);
    static QByteArray routeTableWithoutDefault(const QString& card);

    ScopedInstallDir dir;

    static constexpr int kHangMs = 30000;

private:
    std::shared_ptr<NetCards> previousCards_;
    QString savedBroadcast_;
    quint16 savedPorts_[5];
    // Hold the protocol ports for the bench's life, bound on an address that
    // no test uses: no other socket of the machine is given them meanwhile.
    QList<QUdpSocket*> portHolders_;
};

// A UDP socket of the test bound to ip:port that keeps every datagram.
class DatagramProbe : public QObject {
    Q_OBJECT
public:
    DatagramProbe(const QString& ip, quint16 port);

    struct Datagram {
        QByteArray data;
        QString from;
        quint16 fromPort = 0;
    };
    bool isBound() const;
    quint16 port() const { return socket_.localPort(); }
    // Runs the event loop until `count` datagrams are in (timeoutMs only
    // catches a hang).
    bool waitFor(int count, int timeoutMs = UdpTestEnv::kHangMs);
    // Runs the event loop until a datagram with this text (as texts() gives
    // it) is in.
    bool waitForText(const QString& text, int timeoutMs = UdpTestEnv::kHangMs);
    // The texts that came before the first one equal to `marker` (all of
    // them when it has not come).
    QStringList textsBefore(const QString& marker) const;
    // Sends a marker from a socket of the test and waits for it: the texts
    // that came before it (the marker itself is not kept).
    QStringList textsBeforeMarker();
    QList<Datagram> datagrams() const;
    QStringList texts() const;
    int count() const;
    void clear();
    // Sends bytes from this probe's socket.
    bool sendTo(const QByteArray& data, const QString& ip, quint16 port);

private:
    void readAll();
    QUdpSocket socket_;
    QList<Datagram> got_;
};

// A free UDP port on this process's loopback net. Closed again when chosen:
// only for a port that nobody is to bind (a destination that never answers).
quint16 freeUdpPort();

class UDP_Core;
// Adds a listening socket of `node` on `ip` and a port the system chooses
// free as it binds; the port, 0 when the node could not listen.
quint16 listenOnFreePort(UDP_Core& node, const std::string& ip);

// Each test process works on loopback addresses of its own, 127.N.x.y with N
// taken from the process id, so that test processes running side by side
// never bind the same address and port. Tests write addresses as 127.0.x.y:
// lo() maps a text to this process's net, canonical() maps it back. The
// environment, the probes and the frame helpers apply them on their own.
QString lo(const QString& text);
QString lo(const char* text);
QByteArray lo(const QByteArray& text);
std::string los(const char* text);
QString canonical(const QString& text);
