#pragma once
// The network-card manager, one per process: loads the two card files
// (wired and Wi-Fi) of the netplan folder, keeps the cards that exist on this
// PC, writes the cards back and runs the card script that applies them, and
// watches the interfaces while the network dialog is open (link state and
// receive rate, Wi-Fi scan). Every folder comes from PlatformPaths and every
// program runs through the machine seam with an argument vector.

#include "settings/NetCardInfo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

class NetworkManager : public QObject {
    Q_OBJECT
public:
    static NetworkManager* getInstance();

    // (Re)loads `cards` from the card files; runs the card script first when
    // the wired file is missing or force is set. True when at least one wired
    // card exists on the PC.
    bool initnetcard(bool force);
    // Every card of `cards`, by name.
    QMap<QString, stu_netinfo> readNetInfo() const;
    // Strict conversions: a key is taken only from a JSON value of its type.
    stu_netinfo json2stu(const QJsonObject& object) const;
    QJsonObject stu2json(const stu_netinfo& info) const;
    // Runs the card script and returns its status.
    int run_upnetcard();
    // An IPv6 address, or an IPv4 address in strict dotted decimal (no
    // leading zeros, which would be read as octal).
    static bool chkIPformat(const QString& text);

    // Writes the one card the operator edited into its card file (the Wi-Fi
    // or the wired one, mode 0600, replaced whole). Only that card is
    // checked: every other entry of the files stays as the files hold it,
    // but for the priority rule (only priorityCard leaves as preferred).
    // Returns 0, or the text id of the refusal, and then writes nothing.
    int writeCard(const stu_netinfo& edited);

    // Measuring of link state and receive rate while the network dialog is open.
    void NDSpeed_Touch(bool enable, int periodMs);
    // One period of the measuring (the timer's slot).
    void speedTick();
    QMap<QString, stu_speedinfo> speedInfo() const { return speeds; }

    // Wi-Fi networks in reach of the card (scans in the wait dialog).
    QStringList getHotPoints(const QString& card);
    void run_wireless();
    // Interfaces grouped by IPv4 /24 prefix: prefix -> "name;name;".
    QMap<QString, QString> NetInfoChk() const;
    static bool isWifi(const QString& name);
    static bool getProcessAlive(const QString& name);

    // Interfaces listed in the proc folder's net/dev, without "lo".
    static QStringList presentInterfaces();
    // The rate text of the card item: "800.00b/s", "1.00kb/s", "1.00mb/s".
    static QString formatRate(float bytesPerSecond);
    // What an iwlist scan reports, once each, in their order. iwlist writes
    // a name's bytes that are not printable ASCII as "\\xHH" (and a
    // backslash before an x doubled); the bytes are read back from that.
    // A name whose bytes are valid UTF-8 (and usable, NetCardCheck) is
    // offered; a hidden network (no name, or NULs only) and a name of other
    // bytes are only shown: the hidden text, and the name's hex form.
    struct ScanResult {
        QStringList names;
        QStringList shownOnly;
    };
    static ScanResult parseEssids(const QByteArray& output);
    // "0x" and the bytes in hex: how a name that is no text is shown.
    static QString hexForm(const QByteArray& ssid);

    QString wiredFile() const;
    QString wifiFile() const;

    QJsonArray cards;
    QString message;
    QString priorityCard;
    QTimer* speedTimer = nullptr;
    QMap<QString, stu_speedinfo> speeds;
    int tickCount = 0;
    QString wifiCard;
    QStringList hotPoints;
    // Networks of the last scan that are shown but cannot be chosen.
    QStringList otherNetworks;

private:
    NetworkManager();
    // The card objects of one card file as stored; the cards loaded of that
    // kind when the file exists but cannot be read.
    QJsonArray storedCards(const QString& path, bool wifi) const;
    static NetworkManager* instance_;
};
