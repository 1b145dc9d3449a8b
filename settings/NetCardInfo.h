#pragma once
// One network card as the card files describe it, and the measured state of
// one interface. Plain values, copied freely into dialogs and list items.

#include <QString>

#include <cstdint>

struct stu_netinfo {
    bool isdhcp = false;     // address obtained automatically
    bool iswifi = false;     // kept in the Wi-Fi file, carries the Wi-Fi fields
    bool ispriority = false; // the preferred card
    QString name;            // kernel interface name
    QString address;
    QString netmask;
    QString gateway;
    QString mac;             // shown and written back unchanged
    QString dns;
    QString status;          // the card script's status text, written back unchanged
    QString describe;        // description as stored under "describe"
    bool use = true;         // Wi-Fi only: the card is enabled
    QString hotname;         // Wi-Fi only: network name
    QString passwd;          // Wi-Fi only: passphrase
    // The card script's own note on the card ("describe_netplan"). Shown after
    // the description in round brackets, never written back, so the stored
    // description stays what it was.
    QString describe_netplan;

    // The description as shown under the card.
    QString shownDescribe() const
    {
        return describe_netplan.isEmpty() ? describe : describe + QLatin1Char('(') + describe_netplan + QLatin1Char(')');
    }
};

struct stu_speedinfo {
    bool active = false;      // link up and data received in the last window
    std::uint64_t lastbytes = 0; // received-byte count at the last reading
    QString speed = QStringLiteral("0 kb/s");
};
