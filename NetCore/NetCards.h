#pragma once
// The network cards of this PC as the UDP nodes see them. The nodes never ask
// the kernel directly: they go through the process-wide NetCards object, which
// on the target reads the real cards and in tests is a fixed list of cards on
// 127.0.0.x.

#include "NetCore/UdpTypes.h"

#include <QList>
#include <QStringList>

#include <memory>

class NetCards {
public:
    virtual ~NetCards();

    // Names of all cards, in the system's order ("lo" included when present).
    virtual QStringList names() const = 0;

    // Reads one card's IPv4 address, netmask and hardware address.
    // 0 success; -2 the hardware address cannot be read (no such card);
    // -4 no IPv4 address (mac is filled); -5 no netmask (mac and ip filled).
    virtual int read(const QString& name, QString* ip, QString* mask, QString* mac) const = 0;

    // The installed cards (the real ones unless a test installed others).
    static std::shared_ptr<NetCards> current();
    static std::shared_ptr<NetCards> install(std::shared_ptr<NetCards> cards);
};

// The cards of this PC, read through Qt's interface list.
class SystemNetCards : public NetCards {
public:
    QStringList names() const override;
    int read(const QString& name, QString* ip, QString* mask, QString* mac) const override;
};

// A fixed list of cards (tests, demo installations).
class FixedNetCards : public NetCards {
public:
    struct Card {
        QString name;
        QString ip;     // empty: the card has no IPv4 address
        QString mask;
        QString mac;    // empty: "02:00:" followed by the four bytes of ip
    };
    explicit FixedNetCards(const QList<Card>& cards);

    QStringList names() const override;
    int read(const QString& name, QString* ip, QString* mask, QString* mac) const override;

private:
    QList<Card> cards_;
};

// Size of each text buffer that GetIfAddr fills.
constexpr int kIfTextSize = 32;

// Reads one card into four zero-terminated buffers of kIfTextSize bytes:
// address, netmask, default gateway and MAC text. The gateway is the first
// default route of "<procRoot>/net/route"; when the table has none, a default
// route through the card's own address is added (through the machine seam).
// 0 success; -1, -2, -4, -5 the card could not be read; -6 the route table
// cannot be read; -7 not used; -8 the route repair failed.
int GetIfAddr(const char* name, char* address, char* netmask, char* gateway, char* mac);

// One card through GetIfAddr, as a NetBase record; false when it cannot be read.
bool readNetBase(const QString& name, NetBase* out);

// Every card but "lo", keyed by MAC text (a later card with the same MAC
// replaces an earlier one).
QMap<QString, NetBase> readNetBaseMap();
