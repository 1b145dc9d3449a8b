/*
 * Points the process-wide settings that the UDP nodes use at loopback while a bench lives, and
 * records what a test's socket receives. The bench's constructor swaps in free ports, a loopback
 * broadcast, a proc folder it fills and an empty set of cards; its destructor puts back the ports,
 * the broadcast and the cards. Nodes are to be built while the bench exists, after the cards and
 * serial they need are set. Addresses go out through lo() and come back through canonical(), so
 * tests compare 127.0.x.y texts. Probes collect datagrams only while the event loop runs.
 */
#include "tests/NetCore/UdpTestEnv.h"

#include "NetCore/UDP_Core.h"
#include "platform/NetPolicy.h"
#include "platform/PlatformPaths.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QMutexLocker>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {
QString processNet()
{
    // The remainder plus one keeps N within 1 to 253: process id 1000 leaves 241 and gives
    // "127.242.".
    static const QString net = QStringLiteral("127.%1.").arg(QCoreApplication::applicationPid() % 253 + 1);
    return net;
}

} // namespace

QString lo(const QString& text)
{
    return QString(text).replace(QStringLiteral("127.0."), processNet());
}

QString lo(const char* text)
{
    return lo(QString::fromLatin1(text));
}

QByteArray lo(const QByteArray& text)
{
    return QByteArray(text).replace("127.0.", processNet().toLatin1());
}

std::string los(const char* text)
{
    return lo(QString::fromLatin1(text)).toStdString();
}

QString canonical(const QString& text)
{
    return QString(text).replace(processNet(), QStringLiteral("127.0."));
}

quint16 freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress(lo(QStringLiteral("127.0.0.1"))), 0);
    return s.localPort();
}

// `ip` is used as given, so callers map it with los() first. The new socket is taken to be the
// last in the list, so nothing else may add a listener to the node during this call.
quint16 listenOnFreePort(UDP_Core& node, const std::string& ip)
{
    if (node.addListen(ip, 0) != KREL_INTER_SUCCESS)
        return 0;
    int fd;
    {
        QMutexLocker lock(&node.listenMutex);
        fd = node.listenSockets.last();
    }
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

UdpTestEnv::UdpTestEnv()
{
    NetPolicy& policy = NetPolicy::instance();
    savedBroadcast_ = policy.limitedBroadcast;
    quint16* ports[5] = {&policy.gvcpCameraPort, &policy.gvcpHostPort, &policy.krelAppPort, &policy.krelIoPort,
                         &policy.krelCamPort};
    // The system chooses each port free on an address of this process's net
    // that no test binds; the socket stays bound there, so the five differ
    // and no socket bound to any address gets one of them later.
    for (int i = 0; i < 5; ++i) {
        savedPorts_[i] = *ports[i];
        auto* s = new QUdpSocket;
        s->bind(QHostAddress(lo(QStringLiteral("127.0.255.254"))), 0);
        *ports[i] = s->localPort();
        portHolders_ << s;
    }
    policy.limitedBroadcast = lo(QStringLiteral("127.0.0.1"));

    PlatformPaths::instance().set(QStringLiteral("procRoot"), dir.file(QStringLiteral("proc")));
    // The table holds the gateway with its bytes reversed: 0100007F is 127.0.0.1.
    writeRouteTable(routeTableWithDefault(QStringLiteral("eth9"), QStringLiteral("0100007F")));
    useSerial(QStringLiteral("tst-0001"));
    // Nodes find no card until useCards() or useCard() is called; install() hands back the set it
    // replaced, which the destructor needs.
    previousCards_ = NetCards::install(std::make_shared<FixedNetCards>(QList<FixedNetCards::Card>{}));
}

UdpTestEnv::~UdpTestEnv()
{
    qDeleteAll(portHolders_);
    NetCards::install(previousCards_);
    NetPolicy& policy = NetPolicy::instance();
    policy.limitedBroadcast = savedBroadcast_;
    // Same order as in the constructor, since savedPorts_ is matched by index alone.
    quint16* ports[5] = {&policy.gvcpCameraPort, &policy.gvcpHostPort, &policy.krelAppPort, &policy.krelIoPort,
                         &policy.krelCamPort};
    for (int i = 0; i < 5; ++i)
        *ports[i] = savedPorts_[i];
}

void UdpTestEnv::useCards(const QList<FixedNetCards::Card>& cards)
{
    QList<FixedNetCards::Card> local = cards;
    for (FixedNetCards::Card& c : local)
        c.ip = lo(c.ip);
    // Replaces the whole set. The returned one is dropped on purpose: previousCards_ must keep the
    // set from before the bench.
    NetCards::install(std::make_shared<FixedNetCards>(local));
}

void UdpTestEnv::useCard(const QString& name, const QString& ip, const QString& mask)
{
    useCards({{name, ip, mask, QString()}});
}

void UdpTestEnv::useSerial(const QString& serial)
{
    dir.write(QStringLiteral("proc/cpuinfo"),
              QStringLiteral("processor\t: 0\nmodel name\t: test\n\nSerial\t\t: %1\n").arg(serial).toUtf8());
}

void UdpTestEnv::writeRouteTable(const QByteArray& text)
{
    dir.write(QStringLiteral("proc/net/route"), text);
}

QByteArray UdpTestEnv::routeTableWithDefault(const QString& card, const QString& gatewayHex)
{
    // The second row is the default route: its destination and mask are both zero, and it alone
    // names the gateway.
    return QStringLiteral(
               "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
               "%1\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
               "%1\t00000000\t%2\t0003\t0\t0\t0\t00000000\t0\t0\t0\n")
        .arg(card, gatewayHex)
        .toLatin1();
}

QByteArray UdpTestEnv::routeTableWithoutDefault(const QString& card)
{
    return QStringLiteral(
               "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
               "%1\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n")
        .arg(card)
        .toLatin1();
}

DatagramProbe::DatagramProbe(const QString& ip, quint16 port)
{
    // Port 0 lets the system choose one, which port() then tells. A failed bind shows only in
    // isBound().
    socket_.bind(QHostAddress(lo(ip)), port);
    connect(&socket_, &QUdpSocket::readyRead, this, &DatagramProbe::readAll);
}

bool DatagramProbe::isBound() const
{
    return socket_.state() == QAbstractSocket::BoundState;
}

void DatagramProbe::readAll()
{
    // Drains the socket, because Qt does not signal readyRead again while an earlier datagram is
    // left unread.
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_.receiveDatagram();
        got_ << Datagram{d.data(), canonical(d.senderAddress().toString()), quint16(d.senderPort())};
    }
}

bool DatagramProbe::waitFor(int count, int timeoutMs)
{
    // Counts everything kept since the last clear(), not just what arrives during the wait.
    return QTest::qWaitFor([&] { return got_.size() >= count; }, timeoutMs);
}

bool DatagramProbe::waitForText(const QString& text, int timeoutMs)
{
    return QTest::qWaitFor([&] { return texts().contains(text); }, timeoutMs);
}

QStringList DatagramProbe::textsBefore(const QString& marker) const
{
    const QStringList all = texts();
    const int at = all.indexOf(marker);
    return at < 0 ? all : QStringList(all.mid(0, at));
}

QStringList DatagramProbe::textsBeforeMarker()
{
    // Shared by all probes, so a marker left over from an earlier call never matches.
    static int markers = 0;
    const QString marker = QStringLiteral("marker-%1").arg(++markers);
    QUdpSocket sender;
    sender.writeDatagram(marker.toLatin1(), socket_.localAddress(), socket_.localPort());
    if (!waitForText(marker))
        return QStringList{QStringLiteral("(the marker never came)")};
    const QStringList before = textsBefore(marker);
    // With two texts before it the marker sits at index 2, the size of `before`. Those two stay
    // kept, so a later call returns them again unless clear() is called.
    got_.removeAt(before.size());
    return before;
}

QList<DatagramProbe::Datagram> DatagramProbe::datagrams() const
{
    return got_;
}

QStringList DatagramProbe::texts() const
{
    QStringList out;
    for (const Datagram& d : got_)
        out << canonical(QString::fromLatin1(d.data));
    return out;
}

int DatagramProbe::count() const
{
    return got_.size();
}

void DatagramProbe::clear()
{
    got_.clear();
}

bool DatagramProbe::sendTo(const QByteArray& data, const QString& ip, quint16 port)
{
    const QByteArray local = lo(data);
    return socket_.writeDatagram(local, QHostAddress(lo(ip)), port) == local.size();
}
