#pragma once
// Loopback test bench for the UDP nodes: a temporary installation folder, a
// proc root with a route table that has a default route, free ports for every
// protocol port, the limited broadcast replaced by 127.0.0.1, and network
// cards on 127.0.0.x supplied through the card seam.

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

private:
    std::shared_ptr<NetCards> previousCards_;
    QString savedBroadcast_;
    quint16 savedPorts_[5];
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
    // Runs the event loop until `count` datagrams are in, at most timeoutMs.
    bool waitFor(int count, int timeoutMs = 3000);
    // Runs the event loop for ms and returns the number of datagrams.
    int settle(int ms);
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
