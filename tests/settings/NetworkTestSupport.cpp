/*
 * Builds a small fake machine for the network tests: SetUp() saves the real paths, points them
 * into a temporary folder and empties the card manager, and TearDown() puts the paths back. The
 * write helpers then create the files that the manager reads under those paths, the card files as
 * JSON and the interfaces as proc and sys text. The manager is one object shared by all tests, so
 * its state has to be cleared by hand. A test writes its cards after SetUp(), which leaves no
 * wired card file behind.
 */
#include "tests/settings/NetworkTestSupport.h"

#include "platform/PlatformPaths.h"
#include "settings/NetworkTexts.h"
#include "startup/TextTable.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QStringList kPathKeys = {QStringLiteral("netplanDir"), QStringLiteral("networkDir"), QStringLiteral("procRoot"),
                               QStringLiteral("sysRoot")};
}

void NetworkFixture::SetUp()
{
    fillTextTable();
    installNetworkTexts();
    PlatformPaths& paths = PlatformPaths::instance();
    // Saved before the first set(), so that TearDown() can restore exactly these values.
    for (const QString& key : kPathKeys)
        savedPaths_.insert(key, paths.value(key));
    paths.set(QStringLiteral("netplanDir"), dir.file(QStringLiteral("etc/netplan")));
    paths.set(QStringLiteral("networkDir"), dir.file(QStringLiteral("etc/network")));
    paths.set(QStringLiteral("procRoot"), dir.file(QStringLiteral("proc")));
    paths.set(QStringLiteral("sysRoot"), dir.file(QStringLiteral("sys")));
    QDir().mkpath(dir.file(QStringLiteral("etc/netplan")));
    QDir().mkpath(dir.file(QStringLiteral("etc/network")));
    QDir().mkpath(dir.file(QStringLiteral("sys/class/net")));
    // The manager loads once when it is first made: give it a file to load.
    writeWired("[]");
    NetworkManager& m = manager();
    // Measuring is switched off before the lists are emptied, so no tick from an earlier test
    // fills them again.
    m.NDSpeed_Touch(false, 500);
    m.cards = QJsonArray();
    m.message.clear();
    m.priorityCard.clear();
    m.speeds.clear();
    m.hotPoints.clear();
    m.wifiCard.clear();
    // Removes the placeholder file, so a test that writes no cards finds none.
    QFile::remove(dir.file(QStringLiteral("etc/netplan/netplan_prejson.txt")));
}

void NetworkFixture::TearDown()
{
    // Stopped while the paths still lead to the temporary folder, so no tick reads the real
    // system's counters.
    manager().NDSpeed_Touch(false, 500);
    for (auto it = savedPaths_.begin(); it != savedPaths_.end(); ++it)
        PlatformPaths::instance().set(it.key(), it.value());
}

void NetworkFixture::writeProcNetDev(const QStringList& names, quint64 rxBytes)
{
    QByteArray text = "Inter-|   Receive                                                |  Transmit\n"
                      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets\n"
                      "    lo:  123456     100    0    0    0     0          0         0   123456     100\n";
    // The name is right-aligned to six places as in the kernel's table: eth0 becomes "  eth0:".
    for (const QString& name : names)
        text += QStringLiteral("%1: %2      10    0    0    0     0          0         0     2000      20\n")
                    .arg(name, 6)
                    .arg(rxBytes)
                    .toUtf8();
    ASSERT_TRUE(dir.write(QStringLiteral("proc/net/dev"), text));
}

void NetworkFixture::writeSysInterface(const QString& name, unsigned flags, bool carrier, quint64 rxBytes,
                                       bool wireless)
{
    const QString base = QStringLiteral("sys/class/net/") + name + QLatin1Char('/');
    // Written as hex text with a line end, as sysfs does: 0x1003 becomes "0x1003".
    ASSERT_TRUE(dir.write(base + QStringLiteral("flags"), "0x" + QByteArray::number(flags, 16) + "\n"));
    ASSERT_TRUE(dir.write(base + QStringLiteral("carrier"), carrier ? "1\n" : "0\n"));
    setRxBytes(name, rxBytes);
    if (wireless)
        QDir().mkpath(dir.file(base + QStringLiteral("wireless")));
}

void NetworkFixture::setRxBytes(const QString& name, quint64 rxBytes)
{
    // A separate step, so that a test can raise the counter between two ticks and produce a rate.
    ASSERT_TRUE(dir.write(QStringLiteral("sys/class/net/%1/statistics/rx_bytes").arg(name),
                          QByteArray::number(rxBytes) + "\n"));
}

void NetworkFixture::writeWired(const QByteArray& arrayJson)
{
    // The array text goes in unchecked and replaces the whole file, so a test can also write odd
    // content.
    ASSERT_TRUE(dir.write(QStringLiteral("etc/netplan/netplan_prejson.txt"), "{\"netcard_info\": " + arrayJson + "}"));
}

void NetworkFixture::writeWifi(const QByteArray& arrayJson)
{
    ASSERT_TRUE(dir.write(QStringLiteral("etc/netplan/wifi_prejson.txt"), "{\"netcard_info\": " + arrayJson + "}"));
}

QByteArray NetworkFixture::wiredText() const
{
    return dir.read(QStringLiteral("etc/netplan/netplan_prejson.txt"));
}

QByteArray NetworkFixture::wifiText() const
{
    return dir.read(QStringLiteral("etc/netplan/wifi_prejson.txt"));
}

QJsonArray NetworkFixture::cardArray(const QByteArray& text) const
{
    // Text that does not parse, or that lacks the key, gives an empty array.
    return QJsonDocument::fromJson(text).object().value(QStringLiteral("netcard_info")).toArray();
}

stu_netinfo NetworkFixture::wiredCard(const QString& name)
{
    stu_netinfo c;
    c.name = name;
    c.address = QStringLiteral("192.168.10.20");
    c.netmask = QStringLiteral("255.255.255.0");
    c.gateway = QStringLiteral("192.168.10.1");
    c.dns = QStringLiteral("192.168.10.1");
    c.mac = QStringLiteral("00:11:22:33:44:55");
    c.describe = QStringLiteral("camera network");
    return c;
}

stu_netinfo NetworkFixture::wifiCard(const QString& name)
{
    // Keeps the wired card's addresses although DHCP is on.
    stu_netinfo c = wiredCard(name);
    c.iswifi = true;
    c.isdhcp = true;
    c.hotname = QStringLiteral("plant-wifi");
    c.passwd = QStringLiteral("secret-pass-1");
    return c;
}
