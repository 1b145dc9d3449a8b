// The card records and the two card files: strict reading, the description
// that keeps its length over any number of applies, which cards are kept,
// the priority rule, the card script through the machine seam, and files
// written whole and for their owner only.

#include "tests/settings/NetworkTestSupport.h"

#include "settings/NetCardCheck.h"
#include "settings/NetworkTexts.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kScript = QStringLiteral("shell: python3 ./cnt_net/zuvomv20_upnetcard.py");
const QString kNoCards = QStringLiteral("无法找到网卡信息 请联系开发人员!!");
const QString kChanged = QStringLiteral("Warning: Number of nics Changed");

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

using NetCardRecordsTest = NetworkFixture;

// Each key is taken only from a JSON value of its own type.
TEST_F(NetCardRecordsTest, ReadingTakesOnlyValuesOfTheirType)
{
    struct Case {
        const char* json;
        std::function<bool(const stu_netinfo&)> holds;
        const char* what;
    };
    const Case cases[] = {
        {R"({"name":"eth0","isdhcp":"true"})", [](const stu_netinfo& c) { return !c.isdhcp; }, "isdhcp as a string"},
        {R"({"name":"eth0","isdhcp":true})", [](const stu_netinfo& c) { return c.isdhcp; }, "isdhcp as a boolean"},
        {R"({"name":5})", [](const stu_netinfo& c) { return c.name.isEmpty(); }, "name as a number"},
        {R"({"name":"eth0","address":["1.2.3.4"]})", [](const stu_netinfo& c) { return c.address.isEmpty(); },
         "address as an array"},
        {R"({"name":"w","iswifi":false,"use":false,"hotname":"x","passwd":"y"})",
         [](const stu_netinfo& c) { return c.use && c.hotname.isEmpty() && c.passwd.isEmpty(); },
         "Wi-Fi keys of a wired card"},
        {R"({"name":"w","iswifi":true,"use":false,"hotname":"x","passwd":"y"})",
         [](const stu_netinfo& c) { return !c.use && c.hotname == "x" && c.passwd == "y"; }, "Wi-Fi keys"},
        {R"({"name":"eth0","ispriority":1})", [](const stu_netinfo& c) { return !c.ispriority; },
         "ispriority as a number"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds(manager().json2stu(object(c.json)))) << c.what;

    const QJsonObject wired = manager().stu2json(manager().json2stu(object(R"({"name":"w","iswifi":false,"hotname":"x"})")));
    EXPECT_FALSE(wired.contains(QStringLiteral("hotname")));
    EXPECT_FALSE(wired.contains(QStringLiteral("use")));
}

// The script's note is shown after the description and never written back:
// the stored description is the same after any number of applies.
TEST_F(NetCardRecordsTest, DescriptionDoesNotGrowAtEachApply)
{
    writeProcNetDev({QStringLiteral("eth0")});
    writeWired(R"([{"name":"eth0","address":"192.168.10.20","netmask":"255.255.255.0","gateway":"192.168.10.1",
                   "dns":"192.168.10.1","describe":"line 1","describe_netplan":"netplan eth0"}])");
    for (int apply = 0; apply < 3; ++apply) {
        ASSERT_TRUE(manager().initnetcard(false));
        const stu_netinfo card = manager().readNetInfo().value(QStringLiteral("eth0"));
        EXPECT_EQ(card.shownDescribe(), QStringLiteral("line 1(netplan eth0)")) << "apply " << apply;
        ASSERT_EQ(manager().writeCards({card}), 0);
        const QJsonObject written = cardArray(wiredText()).at(0).toObject();
        EXPECT_EQ(written.value(QStringLiteral("describe")).toString(), QStringLiteral("line 1"));
        EXPECT_FALSE(written.contains(QStringLiteral("describe_netplan")));
        // The script keeps its note in the file it rewrites.
        QJsonObject rewritten = written;
        rewritten.insert(QStringLiteral("describe_netplan"), QStringLiteral("netplan eth0"));
        writeWired(QJsonDocument(QJsonArray{rewritten}).toJson());
    }
}

// Which entries become cards: present interfaces only, each once, never
// "lo", wired ones first; a wired entry naming an absent or repeated card is
// skipped with the warning.
TEST_F(NetCardRecordsTest, OnlyPresentCardsAreKeptOnce)
{
    writeProcNetDev({QStringLiteral("eth0"), QStringLiteral("eth1"), QStringLiteral("wlan0")});
    struct Case {
        const char* wired;
        const char* wifi;
        QStringList cards;
        QString message;
        bool result;
    };
    const Case cases[] = {
        {R"([{"name":"eth1"},{"name":"eth0"}])", R"([{"name":"wlan0","iswifi":true}])",
         {"eth1", "eth0", "wlan0"}, QString(), true},
        {R"([{"name":"eth0"},{"name":"eth0"}])", "[]", {"eth0"}, kChanged, true},
        {R"([{"name":"lo"},{"name":"eth0"}])", "[]", {"eth0"}, kChanged, true},
        {R"([{"name":"eth9"},{"name":"eth0"}])", "[]", {"eth0"}, kChanged, true},
        {R"([{"name":"eth0"}])", R"([{"name":"eth0","iswifi":true},{"name":"lo"},{"name":"wlan0"}])",
         {"eth0", "wlan0"}, QString(), true},
        {R"([{"name":"eth0"}])", "[not json", {"eth0"}, QString(), true},
        {R"([{"name":"lo"}])", "[]", {}, kNoCards, false},
        {R"([{"name":"eth0; reboot"}])", "[]", {}, kNoCards, false},
    };
    for (const Case& c : cases) {
        writeWired(c.wired);
        writeWifi(c.wifi);
        EXPECT_EQ(manager().initnetcard(false), c.result) << c.wired;
        QStringList names;
        for (const QJsonValue& v : manager().cards)
            names << v.toObject().value(QStringLiteral("name")).toString();
        EXPECT_EQ(names, c.cards) << c.wired << " " << c.wifi;
        EXPECT_EQ(manager().message, c.message) << c.wired;
    }
    EXPECT_TRUE(port().calls().isEmpty()) << port().calls().join('|').toStdString();
}

// No card of the wired file exists: the script's report goes and the load fails.
TEST_F(NetCardRecordsTest, NoPresentCardRemovesTheScriptReport)
{
    writeProcNetDev({QStringLiteral("eth0")});
    ASSERT_TRUE(dir.write(QStringLiteral("etc/network/pyreport.txt"), "report"));
    writeWired(R"([{"name":"eth7"}])");
    EXPECT_FALSE(manager().initnetcard(false));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("etc/network/pyreport.txt"))));
    EXPECT_EQ(manager().message, kNoCards);
}

// A missing wired file runs the card script (through the seam, in the wait
// dialog); so does a forced load. A script that writes nothing leaves the
// message and the previous cards.
TEST_F(NetCardRecordsTest, CardScriptRunsWhenTheFileIsMissingOrForced)
{
    writeProcNetDev({QStringLiteral("eth0")});
    port().expect(kScript);
    EXPECT_FALSE(manager().initnetcard(false));
    EXPECT_EQ(manager().message, kNoCards);
    EXPECT_TRUE(port().unmetExpectations().isEmpty());

    writeWired(R"([{"name":"eth0"}])");
    port().expect(kScript);
    EXPECT_TRUE(manager().initnetcard(true));
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    EXPECT_EQ(port().count(kScript), 2);
    EXPECT_TRUE(manager().initnetcard(false));
    EXPECT_EQ(port().count(kScript), 2) << "a present file is not regenerated";
}

// Only the card named as the priority card leaves with the priority.
TEST_F(NetCardRecordsTest, OnlyThePriorityCardIsWrittenPreferred)
{
    stu_netinfo a = wiredCard(QStringLiteral("eth0"));
    stu_netinfo b = wiredCard(QStringLiteral("eth1"));
    a.ispriority = b.ispriority = true;
    for (const QString& priority : {QStringLiteral("eth1"), QString()}) {
        manager().priorityCard = priority;
        ASSERT_EQ(manager().writeCards({a, b}), 0);
        const QJsonArray written = cardArray(wiredText());
        ASSERT_EQ(written.size(), 2);
        EXPECT_FALSE(written.at(0).toObject().value(QStringLiteral("ispriority")).toBool());
        EXPECT_EQ(written.at(1).toObject().value(QStringLiteral("ispriority")).toBool(), !priority.isEmpty());
    }
}

// Both files are replaced whole, readable by their owner only; Wi-Fi cards
// go to the Wi-Fi file with their three keys.
TEST_F(NetCardRecordsTest, CardFilesAreWrittenForTheOwnerOnly)
{
    ASSERT_EQ(manager().writeCards({wiredCard(QStringLiteral("eth0")), wifiCard(QStringLiteral("wlan0"))}), 0);
    for (const char* file : {"etc/netplan/netplan_prejson.txt", "etc/netplan/wifi_prejson.txt"}) {
        const QFileInfo info(dir.file(QLatin1String(file)));
        ASSERT_TRUE(info.exists()) << file;
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther |
                                        QFile::ExeGroup | QFile::ExeOther),
                  QFile::Permissions()) << file;
    }
    EXPECT_EQ(cardArray(wiredText()).size(), 1);
    const QJsonObject wifi = cardArray(wifiText()).at(0).toObject();
    EXPECT_EQ(wifi.value(QStringLiteral("hotname")).toString(), QStringLiteral("plant-wifi"));
    EXPECT_EQ(wifi.value(QStringLiteral("passwd")).toString(), QStringLiteral("secret-pass-1"));
    EXPECT_TRUE(wifi.value(QStringLiteral("use")).toBool());
    EXPECT_TRUE(wiredText().contains("\n    ")) << "indented";
}

// Hostile or harmful values are refused with their message; nothing is
// written and no command runs.
TEST_F(NetCardRecordsTest, HostileCardsAreRefusedAndNothingIsWritten)
{
    writeWired(R"([{"name":"eth0","describe":"as it was"}])");
    writeWifi("[]");
    const QByteArray wiredBefore = wiredText();
    const QByteArray wifiBefore = wifiText();
    struct Case {
        const char* what;
        std::function<void(stu_netinfo&)> change;
        int message;
    };
    const Case cases[] = {
        {"SSID with a double quote", [](stu_netinfo& c) { c.hotname = "plant\"wifi"; }, kTextNetBadSsid},
        {"SSID with a single quote", [](stu_netinfo& c) { c.hotname = "plant'wifi"; }, kTextNetBadSsid},
        {"SSID with a newline", [](stu_netinfo& c) { c.hotname = "plant\n  password: x"; }, kTextNetBadSsid},
        {"SSID with shell characters", [](stu_netinfo& c) { c.hotname = "a;reboot"; }, kTextNetBadSsid},
        {"SSID with $()", [](stu_netinfo& c) { c.hotname = "$(reboot)"; }, kTextNetBadSsid},
        {"SSID of 33 bytes", [](stu_netinfo& c) { c.hotname = QString(33, 'a'); }, kTextNetBadSsid},
        {"empty SSID of an enabled card", [](stu_netinfo& c) { c.hotname.clear(); }, kTextNetBadSsid},
        {"passphrase with a quote", [](stu_netinfo& c) { c.passwd = "pass\"word1"; }, kTextNetBadPassword},
        {"passphrase with a newline", [](stu_netinfo& c) { c.passwd = "password\n1"; }, kTextNetBadPassword},
        {"passphrase with backticks", [](stu_netinfo& c) { c.passwd = "`reboot`xx"; }, kTextNetBadPassword},
        {"passphrase of 7", [](stu_netinfo& c) { c.passwd = "1234567"; }, kTextNetBadPassword},
        {"passphrase of 64 non-hex", [](stu_netinfo& c) { c.passwd = QString(64, 'z'); }, kTextNetBadPassword},
        {"mask 255.0.255.0", [](stu_netinfo& c) { c.isdhcp = false; c.netmask = "255.0.255.0"; }, kTextNetBadMask},
        {"mask 0.0.0.0", [](stu_netinfo& c) { c.isdhcp = false; c.netmask = "0.0.0.0"; }, kTextNetBadMask},
        {"gateway outside the subnet",
         [](stu_netinfo& c) { c.isdhcp = false; c.gateway = "192.168.11.1"; }, kTextNetBadGateway},
        {"address 0.0.0.0", [](stu_netinfo& c) { c.isdhcp = false; c.address = "0.0.0.0"; }, kTextNetBadAddress},
        {"address 1.2.3", [](stu_netinfo& c) { c.isdhcp = false; c.address = "1.2.3"; }, kTextNetBadAddress},
        {"address with a line feed", [](stu_netinfo& c) { c.address = "1.2.3.4\nx"; }, kTextNetBadAddress},
        {"DNS 300.1.1.1", [](stu_netinfo& c) { c.dns = "300.1.1.1"; }, kTextNetBadDns},
        {"card name with a space", [](stu_netinfo& c) { c.name = "wlan0 down"; }, kTextNetBadCardName},
    };
    for (const Case& c : cases) {
        stu_netinfo card = wifiCard(QStringLiteral("wlan0"));
        c.change(card);
        EXPECT_EQ(manager().writeCards({wiredCard(QStringLiteral("eth0")), card}), c.message) << c.what;
        EXPECT_EQ(wiredText(), wiredBefore) << c.what;
        EXPECT_EQ(wifiText(), wifiBefore) << c.what;
    }
    EXPECT_TRUE(port().calls().isEmpty()) << port().calls().join('|').toStdString();

    // The same card with sound values is written.
    EXPECT_EQ(manager().writeCards({wiredCard(QStringLiteral("eth0")), wifiCard(QStringLiteral("wlan0"))}), 0);
    EXPECT_NE(wiredText(), wiredBefore);
}

// What the checks accept: the values a user of such a machine types.
TEST_F(NetCardRecordsTest, SoundValuesAreAccepted)
{
    EXPECT_TRUE(NetCardCheck::isContiguousMask(QStringLiteral("255.255.255.0")));
    EXPECT_TRUE(NetCardCheck::isContiguousMask(QStringLiteral("255.255.240.0")));
    EXPECT_TRUE(NetCardCheck::isContiguousMask(QStringLiteral("255.255.255.255")));
    EXPECT_EQ(NetCardCheck::checkPassword(QString(64, 'a')), 0);
    EXPECT_EQ(NetCardCheck::checkPassword(QStringLiteral("Plant wifi #2!")), 0);
    EXPECT_EQ(NetCardCheck::checkPassword(QString()), 0) << "an open network";
    EXPECT_EQ(NetCardCheck::checkSsid(QStringLiteral("车间 WiFi-2")), 0);
    stu_netinfo noGateway = wiredCard(QStringLiteral("eth0"));
    noGateway.gateway = QStringLiteral("0.0.0.0");
    EXPECT_EQ(NetCardCheck::checkCard(noGateway), 0) << "an isolated camera network";
    stu_netinfo automatic;
    automatic.name = QStringLiteral("enp3s0");
    automatic.isdhcp = true;
    EXPECT_EQ(NetCardCheck::checkCard(automatic), 0) << "fields the script left empty";
    EXPECT_TRUE(NetworkManager::chkIPformat(QStringLiteral("fe80::1")));
    EXPECT_FALSE(NetworkManager::chkIPformat(QString()));
}
