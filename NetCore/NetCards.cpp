/*
 * Collects the IPv4 address, mask, MAC and gateway of the network cards. The card data comes from
 * one process-wide NetCards source, created on demand by NetCards::current and replaceable through
 * NetCards::install; GetIfAddr combines it with the default gateway from the route table, and
 * readNetBase and readNetBaseMap pack the result into records. Reading can have a side effect:
 * when the table has no default route, GetIfAddr changes the system's routes. GetIfAddr interprets
 * the negative codes of read, so both implementations must use them alike.
 */
#include "NetCore/NetCards.h"

#include "NetCore/NetAddress.h"
#include "platform/PlatformPaths.h"
#include "platform/SystemPort.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>

#include <cstdio>
#include <cstring>

namespace {
QMutex& cardsMutex()
{
    static QMutex m;
    return m;
}

// Holds the shared source; it may only be touched with cardsMutex held, as current and install do.
std::shared_ptr<NetCards>& cardsSlot()
{
    static std::shared_ptr<NetCards> cards;
    return cards;
}

void putText(char* out, const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    // The whole kIfTextSize is cleared, so `out` must be at least that large; a longer text is cut
    // and stays NUL-terminated.
    std::memset(out, 0, kIfTextSize);
    std::memcpy(out, bytes.constData(), size_t(qMin(bytes.size(), kIfTextSize - 1)));
}

// The gateway of the first default route in the route table, as a
// network-order value. 1 found, 0 none, -1 the table cannot be read.
int firstDefaultGateway(quint32* gateway)
{
    QFile f(PlatformPaths::instance().proc(QStringLiteral("net/route")));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    f.readLine(256); // column titles
    while (!f.atEnd()) {
        const QByteArray line = f.readLine(256);
        char card[64] = {0};
        unsigned long dest = 0;
        unsigned long gw = 0;
        // The table prints the network-order value in hexadecimal, so the gateway needs no byte
        // swap before nint2string. Destination 0 marks a default route; its card name is read but
        // not compared.
        if (std::sscanf(line.constData(), "%63s\t%lX\t%lX", card, &dest, &gw) == 3 && dest == 0) {
            *gateway = quint32(gw);
            return 1;
        }
    }
    return 0;
}
} // namespace

NetCards::~NetCards() = default;

// The returned shared pointer keeps the source alive for its reader even if install replaces it
// meanwhile.
std::shared_ptr<NetCards> NetCards::current()
{
    QMutexLocker l(&cardsMutex());
    auto& slot = cardsSlot();
    if (!slot)
        slot = std::make_shared<SystemNetCards>();
    return slot;
}

std::shared_ptr<NetCards> NetCards::install(std::shared_ptr<NetCards> cards)
{
    QMutexLocker l(&cardsMutex());
    auto previous = cardsSlot();
    cardsSlot() = std::move(cards);
    return previous;
}

QStringList SystemNetCards::names() const
{
    QStringList out;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
        out << i.name();
    return out;
}

// A result of -2 means no such card, -4 no IPv4 address and -5 no mask; the MAC is already set in
// the last two cases. Only the first IPv4 entry counts.
int SystemNetCards::read(const QString& name, QString* ip, QString* mask, QString* mac) const
{
    const QNetworkInterface card = QNetworkInterface::interfaceFromName(name);
    if (!card.isValid())
        return -2;
    const QString hw = card.hardwareAddress().toLower();
    *mac = hw.isEmpty() ? QStringLiteral("00:00:00:00:00:00") : hw;
    for (const QNetworkAddressEntry& e : card.addressEntries()) {
        if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        *ip = e.ip().toString();
        if (e.netmask().protocol() != QAbstractSocket::IPv4Protocol)
            return -5;
        *mask = e.netmask().toString();
        return 0;
    }
    return -4;
}

FixedNetCards::FixedNetCards(const QList<Card>& cards) : cards_(cards) {}

QStringList FixedNetCards::names() const
{
    QStringList out;
    for (const Card& c : cards_)
        out << c.name;
    return out;
}

int FixedNetCards::read(const QString& name, QString* ip, QString* mask, QString* mac) const
{
    for (const Card& c : cards_) {
        if (c.name != name)
            continue;
        if (!c.mac.isEmpty()) {
            *mac = c.mac;
        } else {
            // A card without a MAC gets one built from its address, so a last part of 10 becomes a
            // final 0a. Different addresses thus give different MACs, which matters because
            // readNetBaseMap uses them as keys.
            const quint32 a = QHostAddress(c.ip).toIPv4Address();
            *mac = QStringLiteral("02:00:%1:%2:%3:%4")
                       .arg((a >> 24) & 0xFF, 2, 16, QLatin1Char('0'))
                       .arg((a >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                       .arg((a >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                       .arg(a & 0xFF, 2, 16, QLatin1Char('0'));
        }
        if (c.ip.isEmpty())
            return -4;
        *ip = c.ip;
        if (c.mask.isEmpty())
            return -5;
        *mask = c.mask;
        return 0;
    }
    return -2;
}

int GetIfAddr(const char* name, char* address, char* netmask, char* gateway, char* mac)
{
    const std::shared_ptr<NetCards> cards = NetCards::current();
    if (!cards) {
        qWarning() << "socket error";
        return -1;
    }
    // Linux interface names have at most 15 characters.
    const QString card = QString::fromLatin1(name).left(15);
    QString ip;
    QString mask;
    QString hw;
    const int r = cards->read(card, &ip, &mask, &hw);
    if (r == -2) {
        qWarning() << "ioctl SIOCGIFHWADDR error";
        return -2;
    }
    // The MAC goes out before the address is tested, so a caller getting -4 still has it.
    putText(mac, hw);
    if (r == -4)
        return -4;
    putText(address, ip);
    if (r != 0)
        return -5;
    putText(netmask, mask);

    quint32 gw = 0;
    const int found = firstDefaultGateway(&gw);
    if (found < 0)
        return -6;
    if (found > 0) {
        putText(gateway, nint2string(gw));
        return 0;
    }

    // No default route at all: route everything through this card's own
    // address. A failed delete means there was nothing to delete (the table
    // showed no default route), so the add goes ahead.
    SystemPort& port = SystemPort::instance();
    const bool deleted = port.deleteDefaultRoute(card, QStringLiteral("0.0.0.0"));
    // Without an address there is nothing to route through, so no route is added and the outcome
    // of the delete alone decides.
    if (ip == QLatin1String("0.0.0.0")) {
        if (!deleted)
            return -8;
    } else if (!port.addDefaultRoute(card, ip)) {
        return -8;
    }
    putText(gateway, ip);
    return 0;
}

bool readNetBase(const QString& name, NetBase* out)
{
    char address[kIfTextSize] = {0};
    char netmask[kIfTextSize] = {0};
    char gateway[kIfTextSize] = {0};
    char mac[kIfTextSize] = {0};
    if (!out || GetIfAddr(name.toLatin1().constData(), address, netmask, gateway, mac) < 0)
        return false;
    out->name = name;
    out->ip = QString::fromLatin1(address);
    out->mask = QString::fromLatin1(netmask);
    out->gateway = QString::fromLatin1(gateway);
    out->mac = QString::fromLatin1(mac);
    return true;
}

QMap<QString, NetBase> readNetBaseMap()
{
    QMap<QString, NetBase> map;
    const std::shared_ptr<NetCards> cards = NetCards::current();
    for (const QString& name : cards->names()) {
        NetBase b;
        // The loopback card and cards whose read fails are left out; of two cards with the same
        // MAC the later one replaces the earlier.
        if (name != QLatin1String("lo") && readNetBase(name, &b))
            map.insert(b.mac, b);
    }
    return map;
}
