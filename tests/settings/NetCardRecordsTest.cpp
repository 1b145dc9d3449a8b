// The card records and the two card files: strict reading, the description
// that keeps its length over any number of applies, which cards are kept,
// the priority rule, the card script through the machine seam, and files
// written whole and for their owner only.

#include "tests/settings/NetworkTestSupport.h"

#include "settings/NetCardCheck.h"
#include "settings/NetworkTexts.h"

#include "startup/Globals.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <iterator>

namespace {
// Drives the network card manager with card files, an interface list and a script report laid out
// under the fixture's directory, then judges it by what it returns, the message it sets and the
// text it leaves in those files. A test first puts the interface list and card files in place,
// then calls initnetcard to load them, and takes records from readNetInfo to change and hand to
// writeCard. The files themselves carry the state between a write and the next load. Commands for
// the machine go to a recording port, so a test can require the card script or prove that nothing
// ran.
const QString kScript = QStringLiteral("shell: python3 ./cnt_net/zuvomv20_upnetcard.py");
// Expected in full as the manager's message when a load ends with no usable wired card. It takes
// precedence over kChanged: a wired file holding nothing but "lo" gives this text, although an
// entry was skipped there too.
const QString kNoCards = QStringLiteral("无法找到网卡信息 请联系开发人员!!");
// Expected when a wired entry was skipped but another one survived, so the load still succeeds.
// Entries dropped from the Wi-Fi file do not raise it.
const QString kChanged = QStringLiteral("Warning: Number of nics Changed");

// Text that does not parse gives an empty object and no error, so a mistyped case would silently
// test a record of defaults.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

using NetCardRecordsTest = NetworkFixture;

// Each key is taken only from a JSON value of its own type.
TEST_F(NetCardRecordsTest, ReadingTakesOnlyValuesOfTheirType)
{
    // The predicate looks at one record read from the JSON, and the label is what a failure
    // prints, since a lambda cannot describe itself.
    struct Case {
        const char* json;
        std::function<bool(const stu_netinfo&)> holds;
        const char* what;
    };
    // Refusals are paired with a value that is taken, so that a reader ignoring everything would
    // fail: "true" as a string leaves isdhcp false, while the boolean sets it. In the wired case
    // "use" is false in the JSON but must stay true in the record, which shows that the Wi-Fi keys
    // are not looked at unless iswifi is true.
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

    // The round trip checks the writing side as well. A wired record still holds use as true, yet
    // neither that key nor hotname may appear in the JSON made from it.
    const QJsonObject wired = manager().stu2json(manager().json2stu(object(R"({"name":"w","iswifi":false,"hotname":"x"})")));
    EXPECT_FALSE(wired.contains(QStringLiteral("hotname")));
    EXPECT_FALSE(wired.contains(QStringLiteral("use")));
}

// The script's note is shown after the description and never written back:
// the stored description is the same after any number of applies.
TEST_F(NetCardRecordsTest, DescriptionDoesNotGrowAtEachApply)
{
    // The interface has to be listed, or the load would drop eth0 as absent and there would be no
    // card to apply.
    writeProcNetDev({QStringLiteral("eth0")});
    writeWired(R"([{"name":"eth0","address":"192.168.10.20","netmask":"255.255.255.0","gateway":"192.168.10.1",
                   "dns":"192.168.10.1","describe":"line 1","describe_netplan":"netplan eth0"}])");
    for (int apply = 0; apply < 3; ++apply) {
        ASSERT_TRUE(manager().initnetcard(false));
        const stu_netinfo card = manager().readNetInfo().value(QStringLiteral("eth0"));
        EXPECT_EQ(card.shownDescribe(), QStringLiteral("line 1(netplan eth0)")) << "apply " << apply;
        // writeCard returns 0 when the card was written and a text number when it was refused. A
        // refusal ends the test here, as the checks below would then read the old file.
        ASSERT_EQ(manager().writeCard(card), 0);
        const QJsonObject written = cardArray(wiredText()).at(0).toObject();
        EXPECT_EQ(written.value(QStringLiteral("describe")).toString(), QStringLiteral("line 1"));
        // The note is dropped from the entry of the card being edited. Entries of other cards keep
        // theirs, as the test of the unconfigured card shows.
        EXPECT_FALSE(written.contains(QStringLiteral("describe_netplan")));
        // The script keeps its note in the file it rewrites.
        QJsonObject rewritten = written;
        rewritten.insert(QStringLiteral("describe_netplan"), QStringLiteral("netplan eth0"));
        // Puts the note back for the next round. Without it the following load would have nothing
        // to append, and the loop would no longer exercise the growth.
        writeWired(QJsonDocument(QJsonArray{rewritten}).toJson());
    }
}

// Which entries become cards: present interfaces only, each once, never
// "lo", wired ones first; a wired entry naming an absent or repeated card is
// skipped with the warning.
TEST_F(NetCardRecordsTest, OnlyPresentCardsAreKeptOnce)
{
    // The table below relies on this list: eth9 and wlan9 are left out of it and so count as
    // absent.
    writeProcNetDev({QStringLiteral("eth0"), QStringLiteral("eth1"), QStringLiteral("wlan0")});
    // The expected cards are in order, since the comparison is between lists. The message must
    // match exactly, and an empty one means that the load had nothing to report.
    struct Case {
        const char* wired;
        const char* wifi;
        QStringList cards;
        QString message;
        bool result;
    };
    // The first case lists eth1 before eth0 and expects that order back, so the order is that of
    // the file and not of the interface list. In the fifth, eth0 stands in both files: the wired
    // entry wins and the Wi-Fi one goes without a warning. An unreadable Wi-Fi file adds no cards
    // but does not fail the load, whereas a wired file that yields none does.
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
        // A file that names a key twice in an object is not read at all.
        {R"([{"name":"eth9","name":"eth0"}])", "[]", {}, kNoCards, false},
        {R"([{"name":"eth0"}])", R"([{"name":"wlan9","name":"wlan0"}])", {"eth0"}, QString(), true},
    };
    // The same manager serves all cases, so each load must also clear what the previous one left.
    // The fifth case expects an empty message right after a warning, and the first failing case
    // expects no cards after one that kept eth0.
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
    // With the wired file present and no forced load, the script has no reason to run. This also
    // shows that the name "eth0; reboot" did not reach a command.
    EXPECT_TRUE(port().calls().isEmpty()) << port().calls().join('|').toStdString();
}

// No card of the wired file exists: the script's report goes and the load fails.
TEST_F(NetCardRecordsTest, NoPresentCardRemovesTheScriptReport)
{
    writeProcNetDev({QStringLiteral("eth0")});
    // The report has to exist beforehand, otherwise its absence after the load would prove
    // nothing.
    ASSERT_TRUE(dir.write(QStringLiteral("etc/network/pyreport.txt"), "report"));
    // The file is well formed and names a plausible card, so the failure comes from eth7 not being
    // listed and not from a reading error.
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
    // No wired file has been written yet, which is what makes this unforced load call the script.
    // The port only records the command and creates no file, so the load still finds no card.
    port().expect(kScript);
    EXPECT_FALSE(manager().initnetcard(false));
    EXPECT_EQ(manager().message, kNoCards);
    EXPECT_TRUE(port().unmetExpectations().isEmpty());

    writeWired(R"([{"name":"eth0"}])");
    // The second run needs its own expectation. With the file now in place, only the forced flag
    // can cause it, and the load then succeeds on the file that was already there.
    port().expect(kScript);
    EXPECT_TRUE(manager().initnetcard(true));
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    // The count runs over the whole test: one run for the missing file and one for the forced
    // load. The unforced load that follows must leave it at 2.
    EXPECT_EQ(port().count(kScript), 2);
    EXPECT_TRUE(manager().initnetcard(false));
    EXPECT_EQ(port().count(kScript), 2) << "a present file is not regenerated";
}

// Only the card named as the priority card leaves with the priority, in
// whichever card file the other one stands.
TEST_F(NetCardRecordsTest, OnlyThePriorityCardIsWrittenPreferred)
{
    // The edited record claims the priority for itself. The second round shows that this claim
    // does not count when the manager names no priority card.
    stu_netinfo b = wiredCard(QStringLiteral("eth1"));
    b.ispriority = true;
    // The first round names eth1 and the second names nobody. The empty name must match no card,
    // so the second round ends with the flag false on all three.
    for (const QString& priority : {QStringLiteral("eth1"), QString()}) {
        // Both files are laid out again in each round with the flag set on all their cards,
        // because the write of the previous round has already cleared some of them.
        writeWired(R"([{"name":"eth0","ispriority":true},{"name":"eth1","ispriority":true}])");
        writeWifi(R"([{"name":"wlan0","iswifi":true,"ispriority":true}])");
        // Has to be set before the write, since writeCard settles the flags from this name.
        manager().priorityCard = priority;
        ASSERT_EQ(manager().writeCard(b), 0);
        const QJsonArray written = cardArray(wiredText());
        ASSERT_EQ(written.size(), 2);
        EXPECT_FALSE(written.at(0).toObject().value(QStringLiteral("ispriority")).toBool());
        // The expected value follows the round: true while eth1 is the named card, false when the
        // name is empty. Index 1 is still eth1 because an edited entry is replaced in its place.
        EXPECT_EQ(written.at(1).toObject().value(QStringLiteral("ispriority")).toBool(), !priority.isEmpty());
        // The edited card is a wired one, yet the Wi-Fi file changes too, as a flag in it has to
        // be cleared. Where there is no such flag, the other file must stay untouched, which the
        // test of the unconfigured card checks.
        EXPECT_FALSE(cardArray(wifiText()).at(0).toObject().value(QStringLiteral("ispriority")).toBool());
    }
}

// The edited card's file is replaced whole, readable by its owner only; a
// Wi-Fi card goes to the Wi-Fi file with its three keys.
TEST_F(NetCardRecordsTest, CardFilesAreWrittenForTheOwnerOnly)
{
    ASSERT_EQ(manager().writeCard(wiredCard(QStringLiteral("eth0"))), 0);
    ASSERT_EQ(manager().writeCard(wifiCard(QStringLiteral("wlan0"))), 0);
    for (const char* file : {"etc/netplan/netplan_prejson.txt", "etc/netplan/wifi_prejson.txt"}) {
        const QFileInfo info(dir.file(QLatin1String(file)));
        ASSERT_TRUE(info.exists()) << file;
        // The mask picks out the six group and other bits, and none of them may be set. The
        // owner's own bits are left out of the comparison.
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther |
                                        QFile::ExeGroup | QFile::ExeOther),
                  QFile::Permissions()) << file;
    }
    // One entry only: the Wi-Fi card written second must not have landed in the wired file as
    // well.
    EXPECT_EQ(cardArray(wiredText()).size(), 1);
    const QJsonObject wifi = cardArray(wifiText()).at(0).toObject();
    EXPECT_EQ(wifi.value(QStringLiteral("hotname")).toString(), QStringLiteral("plant-wifi"));
    EXPECT_EQ(wifi.value(QStringLiteral("passwd")).toString(), QStringLiteral("secret-pass-1"));
    EXPECT_TRUE(wifi.value(QStringLiteral("use")).toBool());
    // A line break followed by four spaces appears in the indented form of the JSON but not in the
    // compact one.
    EXPECT_TRUE(wiredText().contains("\n    ")) << "indented";
}

// An edit writes the edited card only: cards the script listed without
// their settings (a Wi-Fi card without a network name, a fixed-address card
// without an address) and keys only the script knows stay as they were,
// and they do not block the edit. The unconfigured card itself is refused
// under its own name.
TEST_F(NetCardRecordsTest, AnUnconfiguredCardDoesNotBlockAnEditOfAnother)
{
    // eth1 could not pass the checks as it stands, with a fixed address setting and no address.
    // Its script_key has no field in the record, so converting the entry to a record and back
    // would lose it.
    writeWired(R"([{"name":"eth1","isdhcp":false,"address":"","netmask":"","describe_netplan":"static",
                    "script_key":[1,2]},
                   {"name":"eth0","address":"192.168.10.20","netmask":"255.255.255.0","gateway":"192.168.10.1"}])");
    writeWifi(R"([{"name":"wlan0","iswifi":true,"isdhcp":true,"use":true,"hotname":"","passwd":""}])");
    // Raw bytes are kept here, so that even a rewrite with the same content but another layout
    // would be noticed.
    const QByteArray wifiBefore = wifiText();
    // The wired file is rewritten by the edit and its layout may change, so this entry is compared
    // as an object and not as text.
    const QJsonObject eth1Before = cardArray(wiredText()).at(0).toObject();

    stu_netinfo eth0 = wiredCard(QStringLiteral("eth0"));
    eth0.address = QStringLiteral("192.168.10.30");
    ASSERT_EQ(manager().writeCard(eth0), 0);
    const QJsonArray wired = cardArray(wiredText());
    ASSERT_EQ(wired.size(), 2);
    // Equality covers describe_netplan and script_key too. An entry sent through json2stu and
    // stu2json would come back without them, so this holds only if unedited entries are carried
    // over as JSON.
    EXPECT_EQ(wired.at(0).toObject(), eth1Before) << "the unconfigured card is left as it was";
    EXPECT_EQ(wired.at(1).toObject().value(QStringLiteral("address")).toString(), QStringLiteral("192.168.10.30"));
    EXPECT_EQ(wifiText(), wifiBefore) << "the Wi-Fi file is not rewritten";

    // Taken again after the successful edit, as the baseline for the two refusals that follow.
    const QByteArray wiredBefore = wiredText();
    stu_netinfo eth1 = manager().json2stu(eth1Before);
    // Both the address and the mask are empty, and the address is the one reported.
    EXPECT_EQ(manager().writeCard(eth1), kTextNetBadAddress);
    stu_netinfo wlan0 = manager().json2stu(cardArray(wifiBefore).at(0).toObject());
    EXPECT_EQ(manager().writeCard(wlan0), kTextNetBadSsid);
    EXPECT_EQ(wiredText(), wiredBefore);
    EXPECT_EQ(wifiText(), wifiBefore);
    // The expected text below is the English one, so the language is set before the texts are
    // installed and looked up.
    ScopedValue<int> english(gLan, 1);
    installNetworkTexts();
    EXPECT_EQ(cardRefusal(QStringLiteral("wlan0"), kTextNetBadSsid), QStringLiteral("wlan0: Invalid Wi-Fi name"));
}

// Hostile or harmful values are refused with their message; nothing is
// written and no command runs.
TEST_F(NetCardRecordsTest, HostileCardsAreRefusedAndNothingIsWritten)
{
    writeWired(R"([{"name":"eth0","describe":"as it was"}])");
    writeWifi("[]");
    const QByteArray wiredBefore = wiredText();
    const QByteArray wifiBefore = wifiText();
    // Each change is made to a fresh, sound Wi-Fi card, so the refusal can be put down to the
    // field that was touched.
    struct Case {
        const char* what;
        std::function<void(stu_netinfo&)> change;
        int message;
    };
    auto fixed = [](const char* address, const char* mask, const char* gateway) {
        return [=](stu_netinfo& c) {
            c.isdhcp = false;
            c.address = QLatin1String(address);
            c.netmask = QLatin1String(mask);
            c.gateway = QLatin1String(gateway);
        };
    };
    // Name lengths count UTF-8 bytes, not characters: 11 times U+8F66 is 3 bytes each, 33 in all,
    // one over the limit of 32. U+1FFFE is given as the pair D83F DFFE, so a check of single
    // 16-bit units would miss it. A passphrase of 64 characters must be hex digits, and 65 is too
    // long even when it is. Address text is checked on automatic cards as well, since it would
    // still go into the file.
    const Case cases[] = {
        {"SSID with a newline", [](stu_netinfo& c) { c.hotname = "plant\n  password: x"; }, kTextNetBadSsid},
        {"SSID with a carriage return", [](stu_netinfo& c) { c.hotname = "plant\rwifi"; }, kTextNetBadSsid},
        {"SSID with a tab", [](stu_netinfo& c) { c.hotname = "plant\twifi"; }, kTextNetBadSsid},
        {"SSID with a NUL", [](stu_netinfo& c) { c.hotname = QString("plant") + QChar(0) + "wifi"; }, kTextNetBadSsid},
        {"SSID with a line separator", [](stu_netinfo& c) { c.hotname = QString("a") + QChar(0x2028) + "b"; },
         kTextNetBadSsid},
        // Noncharacters and surrogates without their partner: text that no
        // YAML reader takes, and with it the whole card file.
        {"SSID with U+FFFE", [](stu_netinfo& c) { c.hotname = QString("plant") + QChar(0xFFFE); }, kTextNetBadSsid},
        {"SSID with U+FFFF", [](stu_netinfo& c) { c.hotname = QChar(0xFFFF) + QString("plant"); }, kTextNetBadSsid},
        {"SSID with U+FDD0", [](stu_netinfo& c) { c.hotname = QString("a") + QChar(0xFDD0) + "b"; }, kTextNetBadSsid},
        {"SSID with U+FDEF", [](stu_netinfo& c) { c.hotname = QString("a") + QChar(0xFDEF) + "b"; }, kTextNetBadSsid},
        {"SSID with U+1FFFE", [](stu_netinfo& c) { c.hotname = QString("a") + QChar(0xD83F) + QChar(0xDFFE); },
         kTextNetBadSsid},
        {"SSID with U+10FFFF", [](stu_netinfo& c) { c.hotname = QString("a") + QChar(0xDBFF) + QChar(0xDFFF); },
         kTextNetBadSsid},
        {"SSID with a lone high surrogate", [](stu_netinfo& c) { c.hotname = QString("a") + QChar(0xD800) + "b"; },
         kTextNetBadSsid},
        {"SSID ending in a high surrogate", [](stu_netinfo& c) { c.hotname = QString("plant") + QChar(0xDBFF); },
         kTextNetBadSsid},
        {"SSID with a lone low surrogate", [](stu_netinfo& c) { c.hotname = QChar(0xDC00) + QString("plant"); },
         kTextNetBadSsid},
        {"SSID with a surrogate pair reversed",
         [](stu_netinfo& c) { c.hotname = QString("a") + QChar(0xDE00) + QChar(0xD83D); }, kTextNetBadSsid},
        {"SSID of 33 bytes", [](stu_netinfo& c) { c.hotname = QString(33, 'a'); }, kTextNetBadSsid},
        {"SSID of 33 UTF-8 bytes", [](stu_netinfo& c) { c.hotname = QString(11, QChar(0x8f66)); }, kTextNetBadSsid},
        {"empty SSID of an enabled card", [](stu_netinfo& c) { c.hotname.clear(); }, kTextNetBadSsid},
        {"passphrase with a newline", [](stu_netinfo& c) { c.passwd = "password\n1"; }, kTextNetBadPassword},
        {"passphrase with a DEL", [](stu_netinfo& c) { c.passwd = "password\x7f"; }, kTextNetBadPassword},
        {"passphrase not ASCII", [](stu_netinfo& c) { c.passwd = QString("passwörd1"); }, kTextNetBadPassword},
        {"passphrase of 7", [](stu_netinfo& c) { c.passwd = "1234567"; }, kTextNetBadPassword},
        {"passphrase of 64 non-hex", [](stu_netinfo& c) { c.passwd = QString(64, 'z'); }, kTextNetBadPassword},
        {"passphrase of 65 hex", [](stu_netinfo& c) { c.passwd = QString(65, 'a'); }, kTextNetBadPassword},
        {"mask 255.0.255.0", [](stu_netinfo& c) { c.isdhcp = false; c.netmask = "255.0.255.0"; }, kTextNetBadMask},
        {"mask 0.0.0.0", [](stu_netinfo& c) { c.isdhcp = false; c.netmask = "0.0.0.0"; }, kTextNetBadMask},
        {"gateway outside the subnet",
         [](stu_netinfo& c) { c.isdhcp = false; c.gateway = "192.168.11.1"; }, kTextNetBadGateway},
        {"address 0.0.0.0", [](stu_netinfo& c) { c.isdhcp = false; c.address = "0.0.0.0"; }, kTextNetBadAddress},
        {"address 1.2.3", [](stu_netinfo& c) { c.isdhcp = false; c.address = "1.2.3"; }, kTextNetBadAddress},
        {"address with a line feed", [](stu_netinfo& c) { c.address = "1.2.3.4\nx"; }, kTextNetBadAddress},
        {"broadcast address 192.168.1.255/24", fixed("192.168.1.255", "255.255.255.0", "192.168.1.1"),
         kTextNetBadAddress},
        {"network address 192.168.1.0/24", fixed("192.168.1.0", "255.255.255.0", "192.168.1.1"), kTextNetBadAddress},
        {"broadcast address 10.0.3.255/22", fixed("10.0.3.255", "255.255.252.0", "10.0.0.1"), kTextNetBadAddress},
        {"broadcast gateway 192.168.1.255/24", fixed("192.168.1.20", "255.255.255.0", "192.168.1.255"),
         kTextNetBadGateway},
        {"network gateway 192.168.1.0/24", fixed("192.168.1.20", "255.255.255.0", "192.168.1.0"),
         kTextNetBadGateway},
        {"network gateway 172.16.0.0/12", fixed("172.20.1.2", "255.240.0.0", "172.16.0.0"), kTextNetBadGateway},
        {"DNS 300.1.1.1", [](stu_netinfo& c) { c.dns = "300.1.1.1"; }, kTextNetBadDns},
        // Leading zeros: the C library reads "010" as octal 8.
        {"address 192.168.001.010", fixed("192.168.001.010", "255.255.255.0", "192.168.1.1"), kTextNetBadAddress},
        {"address 192.168.1.010", fixed("192.168.1.010", "255.255.255.0", "192.168.1.1"), kTextNetBadAddress},
        {"address 010.0.0.2 of an automatic card", [](stu_netinfo& c) { c.address = "010.0.0.2"; },
         kTextNetBadAddress},
        {"mask 255.255.255.000", fixed("192.168.1.20", "255.255.255.000", "192.168.1.1"), kTextNetBadMask},
        {"mask 0255.255.255.0", fixed("192.168.1.20", "0255.255.255.0", "192.168.1.1"), kTextNetBadMask},
        {"gateway 192.168.1.01", fixed("192.168.1.20", "255.255.255.0", "192.168.1.01"), kTextNetBadGateway},
        {"gateway 00.0.0.0", fixed("192.168.1.20", "255.255.255.0", "00.0.0.0"), kTextNetBadGateway},
        {"DNS 08.8.8.8", [](stu_netinfo& c) { c.dns = "08.8.8.8"; }, kTextNetBadDns},
        {"DNS 8.8.8.08", [](stu_netinfo& c) { c.dns = "8.8.8.08"; }, kTextNetBadDns},
        {"card name with a space", [](stu_netinfo& c) { c.name = "wlan0 down"; }, kTextNetBadCardName},
    };
    for (const Case& c : cases) {
        stu_netinfo card = wifiCard(QStringLiteral("wlan0"));
        c.change(card);
        EXPECT_EQ(manager().writeCard(card), c.message) << c.what;
        // Both files are compared after every case, so a refusal that had already written part of
        // the change would show.
        EXPECT_EQ(wiredText(), wiredBefore) << c.what;
        EXPECT_EQ(wifiText(), wifiBefore) << c.what;
    }
    EXPECT_TRUE(port().calls().isEmpty()) << port().calls().join('|').toStdString();

    // The same card with sound values is written.
    EXPECT_EQ(manager().writeCard(wifiCard(QStringLiteral("wlan0"))), 0);
    EXPECT_NE(wifiText(), wifiBefore);
}

// Text that a card file cannot carry (a noncharacter, a surrogate without
// its partner), left in the Wi-Fi file by another writer, is not taken: the
// records read it as empty, and the file written for an edit of another card
// holds it no more and reads as YAML.
TEST_F(NetCardRecordsTest, StoredTextACardFileCannotCarryIsNeitherTakenNorWrittenBack)
{
    // The stored text includes its own quotation marks, because it is spliced into the JSON below
    // as it stands.
    struct Case {
        const char* what;
        const char* stored;  // the JSON string as the file holds it
    };
    // The same kind of character comes both as a JSON escape and as raw UTF-8 bytes, since a
    // parser takes them in by different paths. The U+FDEF literal is split in two because a hex
    // escape in C++ runs on over following hex digits and would swallow the "a" of "ant".
    const Case cases[] = {
        {"U+FFFE escaped", R"("plant\ufffe")"},
        {"U+FFFF in UTF-8", "\"plant\xef\xbf\xbf\""},
        {"U+FDD0 escaped", R"("\ufdd0plant")"},
        {"U+FDEF in UTF-8", "\"pl\xef\xb7\xaf" "ant\""},
        {"U+1FFFE as an escaped pair", R"("plant\ud83f\udffe")"},
        {"a lone high surrogate", R"("plant\ud800")"},
        {"a lone low surrogate", R"("\udc00plant")"},
    };
    // eth0 gives the load the wired card it needs, and wlan9 is the sound Wi-Fi card edited later.
    // The cases take wlan0 to wlan6; a case with index 9 would repeat the name wlan9.
    QStringList names{QStringLiteral("eth0"), QStringLiteral("wlan9")};
    // The array is left open here. Each case adds an entry with a leading comma, and the closing
    // bracket comes when the file is written.
    QByteArray wifi = R"([{"name":"wlan9","iswifi":true,"isdhcp":true,"use":true,"hotname":"plant-wifi","passwd":""})";
    for (int i = 0; i < int(std::size(cases)); ++i) {
        names << QStringLiteral("wlan%1").arg(i);
        // The text goes into two fields the record reads and into script_note, a list in a key
        // outside the record, so that values merely carried over are covered at depth too.
        wifi += QByteArray(R"(,{"name":"wlan)") + QByteArray::number(i) + R"(","iswifi":true,"isdhcp":true,"use":true,)"
                + R"("passwd":"","hotname":)" + cases[i].stored + R"(,"describe":)" + cases[i].stored
                + R"(,"script_note":[)" + cases[i].stored + "]}";
    }
    writeProcNetDev(names);
    writeWired(R"([{"name":"eth0","address":"192.168.10.20","netmask":"255.255.255.0"}])");
    writeWifi(wifi + "]");
    ASSERT_TRUE(manager().initnetcard(false));
    const QMap<QString, stu_netinfo> loaded = manager().readNetInfo();
    // Two sound cards and seven cases make nine. A bad text empties its own value and does not
    // cost the card its place.
    ASSERT_EQ(loaded.size(), names.size());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const stu_netinfo card = loaded.value(QStringLiteral("wlan%1").arg(i));
        EXPECT_TRUE(card.hotname.isEmpty()) << cases[i].what;
        EXPECT_TRUE(card.describe.isEmpty()) << cases[i].what;
    }

    stu_netinfo edited = loaded.value(QStringLiteral("wlan9"));
    // A real change to another card makes the Wi-Fi file be written again, and the seven bad
    // entries pass through that write.
    edited.hotname = QStringLiteral("plant-wifi-2");
    ASSERT_EQ(manager().writeCard(edited), 0);
    const QByteArray written = wifiText();
    EXPECT_TRUE(NetCardCheck::isCharacterText(QString::fromUtf8(written)));
    EXPECT_FALSE(QString::fromUtf8(written).contains(QRegularExpression(QStringLiteral("\\\\u[dD][89a-fA-F]"))))
        << "a surrogate written as an escape: " << written.toStdString();
    const QJsonArray cards = cardArray(written);
    ASSERT_EQ(cards.size(), int(std::size(cases)) + 1);
    EXPECT_EQ(cards.at(0).toObject().value(QStringLiteral("hotname")).toString(), QStringLiteral("plant-wifi-2"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QJsonObject card = cards.at(i + 1).toObject();
        // Compared as a JSON value, so the key must still be there with an empty string. A key
        // that had been removed would give an undefined value and fail.
        EXPECT_EQ(card.value(QStringLiteral("hotname")), QJsonValue(QString())) << cases[i].what;
        EXPECT_EQ(card.value(QStringLiteral("describe")), QJsonValue(QString())) << cases[i].what;
        EXPECT_EQ(card.value(QStringLiteral("script_note")), QJsonValue(QJsonArray{QString()})) << cases[i].what;
    }

    const QString python = QStringLiteral("/usr/bin/python3");
    // What came before has been checked without Python, so the test ends as passed where it is not
    // installed.
    if (!QFileInfo(python).isExecutable())
        return;
    QProcess p;
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import sys, yaml; yaml.safe_load(open(sys.argv[1], encoding='utf-8'))"),
                     dir.file(QStringLiteral("etc/netplan/wifi_prejson.txt"))});
    // Waits at most 30 seconds. Text that the YAML reader rejects raises an error there, which
    // ends Python with a nonzero exit code.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Every network name of 1 to 32 bytes and every passphrase of 8 to 63
// printable ASCII characters (or 64 hex digits) a plant uses is accepted,
// quotes and shell characters included, and comes back identical when the
// written card file is read by Python's JSON and YAML parsers and by the
// monitor itself.
TEST_F(NetCardRecordsTest, LegalWifiNamesAndPassphrasesReadBackIdentical)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable())
        GTEST_SKIP() << python.toStdString() << " is not installed";
    // Ten special characters with nine spaces between them make 19, which fits both limits, so the
    // same string serves as name and as passphrase.
    const QString specials = QStringLiteral("\" ' ` \\ $ ; | & < >");
    struct Case {
        QString ssid;
        QString passwd;
    };
    // The limits are met exactly: a name of 1 byte, one of 32, and ten 3-byte characters plus
    // "ab", again 32; passphrases of 8 spaces, 63 tildes and 64 hex digits. Names such as "yes"
    // and "null" would turn into a boolean and a null in YAML if they were written without quotes.
    const Case cases[] = {
        {QStringLiteral("R&D-WiFi"), QStringLiteral("Pa$$w0rd!")},
        {QStringLiteral("tom&jerry"), QStringLiteral("tom&jerry99")},
        {QStringLiteral("\"quoted\""), QStringLiteral("\"quoted pass\"")},
        {QStringLiteral("it's"), QStringLiteral("it's mine!")},
        {QStringLiteral("`id`"), QStringLiteral("`reboot` now")},
        {QStringLiteral("back\\slash"), QStringLiteral("C:\\wifi\\pass")},
        {QStringLiteral("$(reboot)"), QStringLiteral("$(reboot)${IFS}")},
        {QStringLiteral("a;b|c"), QStringLiteral("a;b|c&&d||e")},
        {QStringLiteral("<html>"), QStringLiteral("<script>alert</script>")},
        {QStringLiteral("x: y # z"), QStringLiteral("key: value # not a comment")},
        {QStringLiteral("- [a, {b}]"), QStringLiteral("- [list], {map}: *alias &anchor !tag")},
        {QStringLiteral(" padded "), QStringLiteral("        ")},
        {QStringLiteral("车间 WiFi-2"), QStringLiteral("12345678")},
        {QStringLiteral("a"), QString(63, QLatin1Char('~'))},
        {QString(32, QLatin1Char('s')), QStringLiteral("0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123")},
        {QString(10, QChar(0x8f66)) + QStringLiteral("ab"), QStringLiteral("%s%n%x%d%%\\n\\u0000")},
        {specials, specials},
        {QStringLiteral("yes"), QStringLiteral("no-12345")},
        {QStringLiteral("null"), QStringLiteral("~~~~~~~~")},
    };
    QStringList names;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        stu_netinfo card = wifiCard(QStringLiteral("wlan%1").arg(i));
        card.hotname = cases[i].ssid;
        card.passwd = cases[i].passwd;
        // Each write adds one more card to the same file, so the later writes also carry the
        // earlier names and passphrases through unchanged.
        ASSERT_EQ(manager().writeCard(card), 0) << cases[i].ssid.toStdString() << " / " << cases[i].passwd.toStdString();
        names << card.name;
    }

    // Python's two parsers, printing what they read in ASCII-escaped JSON.
    const char* script = R"(import json, sys, yaml
text = open(sys.argv[1], encoding="utf-8").read()
print(json.dumps({"json": json.loads(text)["netcard_info"], "yaml": yaml.safe_load(text)["netcard_info"]}))
)";
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QLatin1String(script), dir.file(QStringLiteral("etc/netplan/wifi_prejson.txt"))});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject parsed = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    writeProcNetDev(QStringList{QStringLiteral("eth0")} + names);
    // A load needs a present wired card to succeed, so eth0 is supplied here. The Wi-Fi file is
    // still the one written above, which makes this the monitor's own reading of it.
    writeWired(R"([{"name":"eth0"}])");
    ASSERT_TRUE(manager().initnetcard(false));
    const QMap<QString, stu_netinfo> loaded = manager().readNetInfo();
    for (const char* parser : {"json", "yaml"}) {
        const QJsonArray list = parsed.value(QLatin1String(parser)).toArray();
        // Stops the test on a wrong count, since the loop below uses the list's index to reach
        // into the cases.
        ASSERT_EQ(list.size(), int(std::size(cases))) << parser;
        for (int i = 0; i < list.size(); ++i) {
            const QJsonObject o = list.at(i).toObject();
            EXPECT_EQ(o.value(QStringLiteral("hotname")).toString(), cases[i].ssid) << parser << " case " << i;
            EXPECT_EQ(o.value(QStringLiteral("passwd")).toString(), cases[i].passwd) << parser << " case " << i;
        }
    }
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(loaded.value(names[i]).hotname, cases[i].ssid) << "case " << i;
        EXPECT_EQ(loaded.value(names[i]).passwd, cases[i].passwd) << "case " << i;
    }
}

// What the checks accept: the values a user of such a machine types.
TEST_F(NetCardRecordsTest, SoundValuesAreAccepted)
{
    EXPECT_TRUE(NetCardCheck::isContiguousMask(QStringLiteral("255.255.255.0")));
    EXPECT_TRUE(NetCardCheck::isContiguousMask(QStringLiteral("255.255.240.0")));
    EXPECT_TRUE(NetCardCheck::isContiguousMask(QStringLiteral("255.255.255.255")));
    // 64 characters pass when they are hex digits, while 64 times "z" is refused in the table
    // above.
    EXPECT_EQ(NetCardCheck::checkPassword(QString(64, 'a')), 0);
    EXPECT_EQ(NetCardCheck::checkPassword(QStringLiteral("Plant wifi #2!")), 0);
    EXPECT_EQ(NetCardCheck::checkPassword(QString()), 0) << "an open network";
    stu_netinfo pointToPoint = wiredCard(QStringLiteral("eth0"));
    pointToPoint.address = QStringLiteral("10.0.0.0");
    pointToPoint.netmask = QStringLiteral("255.255.255.254");
    pointToPoint.gateway = QStringLiteral("10.0.0.1");
    EXPECT_EQ(NetCardCheck::checkCard(pointToPoint), 0) << "a /31 link has no network or broadcast address";
    stu_netinfo wide = wiredCard(QStringLiteral("eth0"));
    wide.address = QStringLiteral("10.0.1.0");
    wide.netmask = QStringLiteral("255.255.252.0");
    wide.gateway = QStringLiteral("10.0.3.254");
    EXPECT_EQ(NetCardCheck::checkCard(wide), 0) << "x.x.1.0 is a host of a /22";
    EXPECT_EQ(NetCardCheck::checkSsid(QStringLiteral("车间 WiFi-2")), 0);
    // Characters next to the refused ones, and one beyond the first plane.
    for (const QString& name :
         {QString("a") + QChar(0xFFFD), QString("a") + QChar(0xFDCF), QString("a") + QChar(0xFDF0),
          QString("a") + QChar(0xFFFC), QString("a") + QChar(0xD83D) + QChar(0xDE00),
          QString("a") + QChar(0xDBFF) + QChar(0xDFFD)})
        EXPECT_EQ(NetCardCheck::checkSsid(name), 0) << name.toUtf8().toHex().toStdString();
    for (const char* address : {"0.0.0.0", "10.0.0.100", "192.168.100.200", "255.255.255.255"})
        EXPECT_EQ(NetCardCheck::checkPingTarget(QLatin1String(address)), 0) << address;
    stu_netinfo noGateway = wiredCard(QStringLiteral("eth0"));
    noGateway.gateway = QStringLiteral("0.0.0.0");
    EXPECT_EQ(NetCardCheck::checkCard(noGateway), 0) << "an isolated camera network";
    // Only the name and the automatic flag are set. Empty address fields are accepted on such a
    // card, while filled ones are still checked for their form.
    stu_netinfo automatic;
    automatic.name = QStringLiteral("enp3s0");
    automatic.isdhcp = true;
    EXPECT_EQ(NetCardCheck::checkCard(automatic), 0) << "fields the script left empty";
    // This check also takes IPv6 text, unlike an empty string or the loose IPv4 spellings below:
    // leading zeros, three parts, a hex part or a port.
    EXPECT_TRUE(NetworkManager::chkIPformat(QStringLiteral("fe80::1")));
    EXPECT_TRUE(NetworkManager::chkIPformat(QStringLiteral("192.168.1.10")));
    EXPECT_FALSE(NetworkManager::chkIPformat(QString()));
    for (const char* address : {"192.168.001.010", "010.1.1.1", "1.2.3", "0x7f.0.0.1", "1.2.3.4:80"})
        EXPECT_FALSE(NetworkManager::chkIPformat(QLatin1String(address))) << address;
}
