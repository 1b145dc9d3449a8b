/*
 * Loads the PC's network cards from two JSON files, writes edited cards back, scans for Wi-Fi
 * networks and measures receive speed. Loading keeps in `cards` just the entries whose interface
 * the kernel lists, while writing starts again from the files, so entries of absent cards survive
 * an edit. A scan passes its card and its results through members, because the work runs as a job
 * of the wait dialog. Speed readings are driven by a timer and gathered per interface in `speeds`.
 * Interface names are checked before they enter a path or a command.
 */
#include "settings/NetworkManager.h"

#include "platform/JsonReader.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"
#include "platform/SystemPort.h"
#include "settings/NetCardCheck.h"
#include "settings/NetworkTexts.h"
#include "startup/Globals.h"
#include "startup/StartupSequence.h"
#include "widgets/CComp_DiaWait.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

const QString kNoCards = QStringLiteral("无法找到网卡信息 请联系开发人员!!");
const QString kCardsChanged = QStringLiteral("Warning: Number of nics Changed");
const QString kCardList = QStringLiteral("netcard_info");
constexpr int kScanWaitMs = 30000;
constexpr int kToolWaitMs = 10000;
constexpr int kMostHotPoints = 128;
// Kernel interface flags: IFF_UP | IFF_BROADCAST.
constexpr uint kUpBroadcast = 0x1 | 0x2;

// Text of a file up to its first NUL byte; empty when it cannot be read.
QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Reads 4 MiB at most, so a longer file is cut there.
    QByteArray data = f.read(4 << 20);
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    return QString::fromUtf8(data);
}

QString netFile(const QString& name, const QString& rel)
{
    // The name goes into the path unchanged, so callers pass it through isInterfaceName first.
    return PlatformPaths::instance().sys(QStringLiteral("class/net/%1/%2").arg(name, rel));
}

// Replaces the file as a whole, readable by its owner only (it holds the
// Wi-Fi passphrases). A file that cannot be written is skipped.
void writeCardFile(const QString& path, const QJsonArray& cards)
{
    QJsonObject top;
    top.insert(kCardList, cards);
    SmallFile::write(path, QJsonDocument(top).toJson(QJsonDocument::Indented),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A stored value with every text that a card file cannot carry (a Unicode
// noncharacter, a surrogate without its partner) made empty; `where` names
// the value for the log line of each.
QJsonValue characterTextOnly(const QJsonValue& value, const QString& where)
{
    if (value.isString()) {
        if (NetCardCheck::isCharacterText(value.toString()))
            return value;
        qWarning().noquote() << "card file:" << where
                             << "holds a noncharacter or a lone surrogate; it is written empty";
        return QString();
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        // The recursion extends `where` at each level, so a log line can name the exact value,
        // such as "wifi_prejson.txt[1].hotname".
        for (int i = 0; i < array.size(); ++i)
            array.replace(i, characterTextOnly(array.at(i), QStringLiteral("%1[%2]").arg(where).arg(i)));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = characterTextOnly(it.value(), QStringLiteral("%1.%2").arg(where, it.key()));
        return object;
    }
    // Numbers, booleans and null hold no text and pass unchanged.
    return value;
}

} // namespace

NetworkManager* NetworkManager::instance_ = nullptr;

NetworkManager* NetworkManager::getInstance()
{
    // The first call also loads the cards through the constructor, so it may run the card command
    // and take as long as that does.
    if (!instance_)
        instance_ = new NetworkManager;
    return instance_;
}

NetworkManager::NetworkManager()
{
    initnetcard(false);
}

QString NetworkManager::wiredFile() const
{
    return PlatformPaths::instance().netplanDir() + QStringLiteral("/netplan_prejson.txt");
}

QString NetworkManager::wifiFile() const
{
    return PlatformPaths::instance().netplanDir() + QStringLiteral("/wifi_prejson.txt");
}

QStringList NetworkManager::presentInterfaces()
{
    QStringList names;
    const QString text = readText(PlatformPaths::instance().proc(QStringLiteral("net/dev")));
    // The pattern needs white space before the name and after its colon. The line break before an
    // entry counts too, so a name that starts its line is found, while the heading lines have no
    // colon and give nothing.
    static const QRegularExpression kEntry(QStringLiteral("\\s+(\\S+):\\s+"));
    auto it = kEntry.globalMatch(text);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (name != QLatin1String("lo"))
            names << name;
    }
    return names;
}

bool NetworkManager::initnetcard(bool force)
{
    message.clear();
    // The card command is what provides the wired file, so it runs when that file is missing or a
    // fresh one is demanded. Its exit code is not used: whether the file exists afterwards
    // decides.
    if (!QFileInfo::exists(wiredFile()) || force) {
        CComp_DiaWait wait([this] { run_upnetcard(); }, nullptr);
        wait.exec();
        if (!QFileInfo::exists(wiredFile())) {
            message = kNoCards;
            return false;
        }
    }
    // This list is used up while loading: each accepted card takes its name out. A name that
    // appears twice, or in both files, is therefore loaded once, from the place read first.
    QStringList present = presentInterfaces();

    cards = QJsonArray();
    const JsonReader::Result wiredJson = JsonReader::read(readText(wiredFile()).toUtf8());
    if (!wiredJson.ok())
        qWarning().noquote() << "card file" << wiredFile() << "cannot be read:" << wiredJson.error;
    const QJsonValue wired = wiredJson.object().value(kCardList);
    if (wired.isArray()) {
        for (const QJsonValue& entry : wired.toArray()) {
            const QString name = entry.toObject().value(QStringLiteral("name")).toString();
            if (NetCardCheck::isInterfaceName(name) && present.removeOne(name)) {
                cards.append(entry);
            } else {
                qWarning().noquote() << "card file names a card this PC does not have:" << name;
                // Loading goes on and can still return true, so a caller has to look at message as
                // well as the result.
                message = kCardsChanged;
            }
        }
    }
    // The Wi-Fi file is not read without at least one usable wired entry.
    if (cards.isEmpty()) {
        QFile::remove(PlatformPaths::instance().networkDir() + QStringLiteral("/pyreport.txt"));
        message = kNoCards;
        return false;
    }

    const JsonReader::Result wifi = JsonReader::read(readText(wifiFile()).toUtf8());
    // A missing Wi-Fi file is an ordinary state and is not logged; an unreadable one is logged,
    // and the wired cards are still usable.
    if (!wifi.ok()) {
        if (QFileInfo::exists(wifiFile()))
            qWarning().noquote() << "card file" << wifiFile() << "cannot be read:" << wifi.error;
        return true;
    }
    const QJsonValue list = wifi.object().value(kCardList);
    if (list.isArray()) {
        for (const QJsonValue& entry : list.toArray()) {
            const QJsonObject object = entry.toObject();
            const QString name = object.value(QStringLiteral("name")).toString();
            // Unlike a wired entry, a Wi-Fi entry without its interface is dropped with no
            // message.
            if (NetCardCheck::isInterfaceName(name) && present.removeOne(name))
                cards.append(object);
        }
    }
    return true;
}

QMap<QString, stu_netinfo> NetworkManager::readNetInfo() const
{
    QMap<QString, stu_netinfo> map;
    for (const QJsonValue& entry : cards) {
        const stu_netinfo info = json2stu(entry.toObject());
        // The map is ordered by interface name, so the order of the files is not kept.
        map.insert(info.name, info);
    }
    return map;
}

stu_netinfo NetworkManager::json2stu(const QJsonObject& o) const
{
    stu_netinfo info;
    // Text a card file cannot carry (a noncharacter, a lone surrogate) is
    // not taken: it never reaches a dialog or, written back, the files.
    auto text = [&o](const char* key, QString& field) {
        const QJsonValue v = o.value(QLatin1String(key));
        // A missing key or a value of another type leaves the default of stu_netinfo in place.
        if (!v.isString())
            return;
        if (NetCardCheck::isCharacterText(v.toString()))
            field = v.toString();
        else
            qWarning().noquote() << "card file: the" << key << "of card" << o.value(QStringLiteral("name")).toString()
                                 << "holds a noncharacter or a lone surrogate; it is read as empty";
    };
    auto flag = [&o](const char* key, bool& field) {
        const QJsonValue v = o.value(QLatin1String(key));
        // The string "true" is not accepted for a flag. As `use` defaults to true, a Wi-Fi entry
        // without that key counts as enabled.
        if (v.isBool())
            field = v.toBool();
    };
    text("mac", info.mac);
    text("name", info.name);
    text("address", info.address);
    text("netmask", info.netmask);
    text("gateway", info.gateway);
    text("dns", info.dns);
    flag("isdhcp", info.isdhcp);
    text("describe", info.describe);
    text("status", info.status);
    flag("iswifi", info.iswifi);
    flag("ispriority", info.ispriority);
    text("describe_netplan", info.describe_netplan);
    // Depends on iswifi having been read above; for a wired card these keys are ignored even if
    // present.
    if (info.iswifi) {
        flag("use", info.use);
        text("hotname", info.hotname);
        text("passwd", info.passwd);
    }
    return info;
}

QJsonObject NetworkManager::stu2json(const stu_netinfo& info) const
{
    // The object is built from nothing, so a key that is not inserted here is gone from the entry
    // once writeCard puts this one in its place.
    QJsonObject o;
    o.insert(QStringLiteral("name"), info.name);
    o.insert(QStringLiteral("dns"), info.dns);
    o.insert(QStringLiteral("gateway"), info.gateway);
    o.insert(QStringLiteral("netmask"), info.netmask);
    o.insert(QStringLiteral("address"), info.address);
    o.insert(QStringLiteral("mac"), info.mac);
    o.insert(QStringLiteral("isdhcp"), info.isdhcp);
    o.insert(QStringLiteral("describe"), info.describe);
    o.insert(QStringLiteral("status"), info.status);
    o.insert(QStringLiteral("iswifi"), info.iswifi);
    // Both conditions are needed: with priorityCard "eth0", an edited "eth1" marked as preferred
    // is written as false. priorityCard therefore has to be set before writeCard is called.
    o.insert(QStringLiteral("ispriority"), info.ispriority && info.name == priorityCard);
    if (info.iswifi) {
        o.insert(QStringLiteral("use"), info.use);
        o.insert(QStringLiteral("hotname"), info.hotname);
        o.insert(QStringLiteral("passwd"), info.passwd);
    }
    return o;
}

QJsonArray NetworkManager::storedCards(const QString& path, bool wifi) const
{
    QFile f(path);
    // A file that does not exist yet is simply an empty list, which writeCard can fill.
    if (!f.exists())
        return QJsonArray();
    // A file that cannot be opened is handled like one with no content.
    const JsonReader::Result json =
        f.open(QIODevice::ReadOnly) ? JsonReader::read(f.readAll()) : JsonReader::read(QByteArray());
    const QJsonValue list = json.object().value(kCardList);
    // The stored list is preferred to `cards`, which lacks the cards this PC does not have at the
    // moment.
    if (json.ok() && list.isArray())
        return characterTextOnly(list, QFileInfo(path).fileName()).toArray();
    qWarning().noquote() << "card file" << path << "cannot be read (" << json.error
                         << "); it is written anew from the cards loaded";
    QJsonArray loaded;
    for (const QJsonValue& entry : cards) {
        // `cards` mixes both kinds, so the flag picks those that belong to this file.
        if (json2stu(entry.toObject()).iswifi == wifi)
            loaded.append(entry);
    }
    return loaded;
}

int NetworkManager::writeCard(const stu_netinfo& edited)
{
    // Refusing before either file is read or written means a bad record changes nothing.
    if (const int refused = NetCardCheck::checkCard(edited)) {
        qWarning().noquote() << "card" << edited.name << "refused (text" << refused
                             << "), the card files are left as they are";
        return refused;
    }
    struct CardFile {
        QString path;
        QJsonArray entries;
        bool changed;
    };
    // Both files are loaded even though the card belongs to one, since the preferred mark may have
    // to be cleared in the other. The order matters: index 0 is wired and index 1 is Wi-Fi.
    CardFile files[] = {{wiredFile(), storedCards(wiredFile(), false), false},
                        {wifiFile(), storedCards(wifiFile(), true), false}};
    CardFile& own = files[edited.iswifi ? 1 : 0];
    const QJsonObject written = stu2json(edited);
    auto named = [](const QJsonValue& entry) { return entry.toObject().value(QStringLiteral("name")).toString(); };
    int at = 0;
    // Ends at the first entry of that name, or at the list's size when there is none; the card
    // then goes to the end.
    while (at < own.entries.size() && named(own.entries.at(at)) != edited.name)
        ++at;
    if (at < own.entries.size())
        own.entries.replace(at, written);
    else
        own.entries.append(written);
    own.changed = true;
    // At most one card leaves as preferred: the one named by priorityCard.
    const QString priority = QStringLiteral("ispriority");
    for (CardFile& file : files) {
        for (int i = 0; i < file.entries.size(); ++i) {
            QJsonObject entry = file.entries.at(i).toObject();
            // Marks are only cleared here, never set. With priorityCard "wlan0", a stored "eth0"
            // still marked as preferred is changed to false, and the wired file is then written
            // too although the Wi-Fi card was edited.
            if (entry.value(priority).toBool() && named(entry) != priorityCard) {
                entry.insert(priority, false);
                file.entries.replace(i, entry);
                file.changed = true;
            }
        }
    }
    for (const CardFile& file : files) {
        if (file.changed)
            writeCardFile(file.path, file.entries);
    }
    return 0;
}

int NetworkManager::run_upnetcard()
{
    return SystemPort::instance().shell(StartupSequence::networkCardCommand()).exitCode;
}

bool NetworkManager::chkIPformat(const QString& text)
{
    // An IPv4 address in strict dotted decimal: Qt's parser, like the C
    // library, also takes "010" as octal 8, "1.2.3" and hexadecimal parts.
    if (!text.contains(QLatin1Char(':')))
        return NetCardCheck::parseIPv4(text);
    // Text with a colon can only be IPv6 here, and Qt's parser decides on it.
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

void NetworkManager::NDSpeed_Touch(bool enable, int periodMs)
{
    // Starting from 0 makes the first tick after a restart take a reading.
    tickCount = 0;
    if (speedTimer) {
        // Deleting later rather than at once allows this call to come from the timer's own
        // timeout.
        speedTimer->deleteLater();
        speedTimer = nullptr;
    }
    if (!enable)
        return;
    speedTimer = new QTimer(this);
    connect(speedTimer, &QTimer::timeout, this, &NetworkManager::speedTick);
    speedTimer->start(periodMs);
}

void NetworkManager::speedTick()
{
    // Link state from the kernel's interface folders: an interface that is up
    // with broadcast gets an entry; one without carrier is inactive.
    const QStringList names =
        QDir(PlatformPaths::instance().sys(QStringLiteral("class/net"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        if (name == QLatin1String("lo") || !NetCardCheck::isInterfaceName(name))
            continue;
        bool ok = false;
        // The kernel writes the flags in hexadecimal: "0x1003" has both low bits set and passes,
        // "0x1002" is down and is skipped.
        const uint flags = readText(netFile(name, QStringLiteral("flags"))).trimmed().toUInt(&ok, 16);
        if (!ok || (flags & kUpBroadcast) != kUpBroadcast)
            continue;
        // Working on a copy of the earlier entry carries its byte count and speed over to this
        // tick.
        stu_speedinfo entry = speeds.value(name);
        // A carrier file that cannot be read gives empty text and so counts as no link.
        if (readText(netFile(name, QStringLiteral("carrier"))).trimmed() != QLatin1String("1"))
            entry.active = false;
        speeds.insert(name, entry);
    }

    // The link state is refreshed on each tick, the speed on ticks 0, 5, 10 and so on.
    const int n = tickCount++;
    if (n % 5 != 0)
        return;
    for (auto it = speeds.begin(); it != speeds.end(); ++it) {
        const QString bytes = readText(netFile(it.key(), QStringLiteral("statistics/rx_bytes"))).trimmed();
        // A failed reading keeps the last count and speed, so the next difference starts from a
        // real count.
        if (bytes.isEmpty())
            continue;
        const std::uint64_t value = bytes.toULongLong();
        const std::uint64_t diff = value - it->lastbytes;
        it->lastbytes = value;
        // 2.5 seconds is five ticks of 500 ms, so the divisor belongs to that timer period. A
        // difference of 256000 bytes gives 102400, shown as "100.00kb/s".
        const float rate = float(diff) / 2.5f;
        it->active = rate != 0.0f;
        it->speed = formatRate(rate);
    }
}

QString NetworkManager::formatRate(float rate)
{
    // The unit depends on the whole part of the quotient: 1023 gives "1023.00b/s" and 1024 gives
    // "1.00kb/s". Just under the next unit, rounding shows "1024.00kb/s" for 1048575.
    if (qint64(rate / 1048576.0f) > 0)
        return QString::number(double(rate / 1048576.0f), 'f', 2) + QStringLiteral("mb/s");
    if (qint64(rate / 1024.0f) == 0)
        return QString::number(double(rate), 'f', 2) + QStringLiteral("b/s");
    return QString::number(double(rate / 1024.0f), 'f', 2) + QStringLiteral("kb/s");
}

QStringList NetworkManager::getHotPoints(const QString& card)
{
    // Clearing first means a refused scan returns an empty list, not the networks of the last one.
    hotPoints.clear();
    otherNetworks.clear();
    wifiCard = card;
    if (!NetCardCheck::isInterfaceName(card) || !presentInterfaces().contains(card)) {
        qWarning().noquote() << "Wi-Fi scan refused: no interface of this PC is named" << card;
        return hotPoints;
    }
    CComp_DiaWait wait(
        [this, card] {
            SystemPort& port = SystemPort::instance();
            // The order matters: wireless drivers commonly refuse a change of mode while the
            // interface is up, and the scan needs it up again. The results are not checked, so a
            // failed step shows only in what the scan finds.
            port.exec(QStringLiteral("ifconfig"), {card, QStringLiteral("down")}, kToolWaitMs);
            port.exec(QStringLiteral("iwconfig"), {card, QStringLiteral("mode"), QStringLiteral("managed")}, kToolWaitMs);
            port.exec(QStringLiteral("ifconfig"), {card, QStringLiteral("up")}, kToolWaitMs);
            run_wireless();
        },
        nullptr);
    wait.exec();
    // Relies on the job having finished when exec() returns, since run_wireless fills hotPoints.
    return hotPoints;
}

void NetworkManager::run_wireless()
{
    // The name check also keeps out a leading "-", which iwlist would take for an option.
    if (!NetCardCheck::isInterfaceName(wifiCard))
        return;
    const SystemResult r =
        SystemPort::instance().exec(QStringLiteral("iwlist"), {wifiCard, QStringLiteral("scan")}, kScanWaitMs);
    const ScanResult found = parseEssids(r.output);
    hotPoints = found.names;
    otherNetworks = found.shownOnly;
}

namespace {

// The bytes of a name as iwlist writes it ("\\xHH" for a byte that is no
// printable ASCII, "\\\\" for a backslash).
QByteArray unescapeEssid(const QByteArray& written)
{
    QByteArray bytes;
    for (int i = 0; i < written.size(); ++i) {
        // mid() returns fewer bytes, or none, near the end, so a name cut off in the middle of an
        // escape is not read past its end.
        if (written[i] == '\\' && written.mid(i + 1, 1) == "x") {
            bool ok = false;
            const QByteArray digits = written.mid(i + 2, 2);
            const int value = digits.toInt(&ok, 16);
            if (ok && digits.size() == 2) {
                bytes.append(char(value));
                // Together with the loop's own step this passes the four characters of one escape:
                // "\xE4\xB8\xAD" becomes three bytes, the UTF-8 form of "中".
                i += 3;
                continue;
            }
        }
        // Of a doubled backslash the second is kept. An "x" after such a pair is plain text, so a
        // network really named "\x41" keeps that name instead of becoming "A".
        if (written[i] == '\\' && written.mid(i + 1, 1) == "\\")
            ++i;
        bytes.append(written[i]);
    }
    return bytes;
}

// The text of bytes that are valid UTF-8 throughout; nothing otherwise.
std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // remainingChars catches a sequence cut off at the end, such as E4 B8 without its third byte,
    // which is not counted as invalid.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    return text;
}

} // namespace

QString NetworkManager::hexForm(const QByteArray& ssid)
{
    // The bytes FF FE are shown as "0xfffe".
    return QStringLiteral("0x") + QString::fromLatin1(ssid.toHex());
}

NetworkManager::ScanResult NetworkManager::parseEssids(const QByteArray& output)
{
    // The match is greedy up to the last quote of the line, so a quote inside the name stays part
    // of it.
    static const QRegularExpression kEssid(QStringLiteral("^\\s+ESSID:\"(.*)\"$"));
    ScanResult found;
    QList<QByteArray> seen;
    bool hiddenShown = false;
    for (const QByteArray& line : output.split('\n')) {
        // The line itself is ASCII where iwlist escaped the name.
        const QRegularExpressionMatch m = kEssid.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        // Latin-1 maps each byte to one character and back, so bytes that iwlist left unescaped
        // come through unchanged.
        const QByteArray ssid = unescapeEssid(m.captured(1).toLatin1());
        // Several access points of one network report the same name, which is listed once. The
        // limit counts distinct names of every kind, hidden and unusable ones included.
        if (seen.contains(ssid) || seen.size() >= kMostHotPoints)
            continue;
        seen << ssid;
        // True for an empty name as well as for one of zero bytes. These differ as bytes and pass
        // the check for repeats, so hiddenShown keeps them to a single line.
        if (std::all_of(ssid.cbegin(), ssid.cend(), [](char c) { return c == 0; })) {
            if (!hiddenShown) {
                // Has to come before tr_id, which looks up one of the texts it installs.
                installNetworkTexts();
                found.shownOnly << tr_id(kTextNetHidden);
            }
            hiddenShown = true;
            continue;
        }
        const std::optional<QString> name = strictUtf8(ssid);
        if (!name) {
            qWarning().noquote() << "Wi-Fi scan: a network name that is no UTF-8 text is shown as" << hexForm(ssid);
            found.shownOnly << hexForm(ssid);
            continue;
        }
        // A name can be valid UTF-8 and still be refused, for example for a control character;
        // offering it would lead to a card that writeCard rejects.
        if (NetCardCheck::checkSsid(*name) != 0) {
            qWarning().noquote() << "Wi-Fi scan: a network name that cannot be used is not offered:"
                                 << ssid.toPercentEncoding(" ");
            found.shownOnly << hexForm(ssid);
            continue;
        }
        found.names << *name;
    }
    return found;
}

QMap<QString, QString> NetworkManager::NetInfoChk() const
{
    QMap<QString, QString> groups;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.name() == QLatin1String("lo"))
            continue;
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        if (entries.isEmpty())
            continue;
        // Just the first address of an interface counts. An IPv6 address such as fe80::1 has no
        // dots, gives one part and is skipped.
        QStringList parts = entries.first().ip().toString().split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (parts.size() != 4)
            continue;
        parts.removeLast();
        groups[parts.join(QLatin1Char('.'))] += iface.name() + QLatin1Char(';');
    }
    return groups;
}

bool NetworkManager::isWifi(const QString& name)
{
    if (name.isEmpty() || !NetCardCheck::isInterfaceName(name) || !presentInterfaces().contains(name))
        return false;
    // The answer comes from the kernel's folder for the interface, not from the iswifi flag in the
    // card files.
    return QFileInfo(netFile(name, QStringLiteral("wireless"))).isDir();
}

bool NetworkManager::getProcessAlive(const QString& name)
{
    if (name.isEmpty() || !NetCardCheck::isPlainText(name))
        return false;
    const SystemResult r = SystemPort::instance().exec(QStringLiteral("ps"), {QStringLiteral("-aux")}, kScanWaitMs);
    for (const QString& line : QString::fromUtf8(r.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The name may match anywhere in the line, path and arguments included, so a short name
        // can match another process.
        if (!line.contains(name))
            continue;
        // "grep" has to be a word of its own to rule a line out. Empty parts are skipped because
        // ps pads its columns with several blanks.
        if (!line.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QStringLiteral("grep")))
            return true;
    }
    return false;
}
