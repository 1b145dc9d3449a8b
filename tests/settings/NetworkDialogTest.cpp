// The network dialog and its card items against the fake card tree: the
// card list, link state and rate on the items, the remote-monitor settings
// and link state, the ping tool, editing a card through the card dialog up
// to the written files and the card script, and the settings screen's
// network button.

#include "tests/settings/NetworkTestSupport.h"

#include "platform/PlatformPaths.h"
#include "records/RemoteLinkState.h"
#include "records/ZAF_NETMN.h"
#include "settings/NetCardCheck.h"
#include "settings/NetworkSettingDialog.h"
#include "settings/NetworkTexts.h"
#include "settings/Network_CardItem.h"
#include "settings/Network_CardItem_SetDia.h"
#include "startup/Globals.h"
#include "tests/settings/ScreenFixture.h"
#include "tests/support/LinkedHelper.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"
#include "widgets/Edit.h"
#include "widgets/EditIP.h"
#include "widgets/KitGlobals.h"
#include "widgets/TextShowWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

namespace {

// The port records a shell run as "shell: " plus the command and a direct process as "exec: ". The
// tests rely on that prefix to tell the card script from a scan or a ping.
const QString kScript = QStringLiteral("shell: python3 ./cnt_net/zuvomv20_upnetcard.py");

// Column 1 matches the language that the fixture sets in gLan, so an expected text and the text
// shown come from the same column.
QString en(int id)
{
    return gaLanStr[id][1];
}

// A missing or unreadable file gives an empty object, so a test then fails on its values and does
// not crash.
QJsonObject readConfig(const ScopedInstallDir& dir)
{
    return QJsonDocument::fromJson(dir.read(QStringLiteral("cnt_net/config.json"))).object();
}

class NetworkDialogTest : public NetworkFixture {
protected:
    void SetUp() override
    {
        // The base comes first: it points the paths at the temporary folder and ends by removing
        // the wired card file, so cards written earlier would be lost.
        NetworkFixture::SetUp();
        auto boxes = std::make_unique<ScriptedBoxResponder>();
        // install() takes over the responder; this plain pointer is for scripting it and is usable
        // only until TearDown() installs null.
        boxes_ = boxes.get();
        boxes_->onUnexpected = [](const QString& m) { ADD_FAILURE() << "unexpected prompt: " << m.toStdString(); };
        BoxResponder::install(std::move(boxes));
        writeProcNetDev({QStringLiteral("eth0"), QStringLiteral("eth1"), QStringLiteral("wlan0")});
        // The two wired cards differ only in their carrier: eth0 has a link, eth1 has none.
        writeSysInterface(QStringLiteral("eth0"), 0x1003, true, 0);
        writeSysInterface(QStringLiteral("eth1"), 0x1003, false, 0);
        // eth1 stands before eth0 on purpose. The list test can then tell name order from file
        // order, and the edit test can see that a rewrite keeps the file's order. Only eth0
        // carries the priority mark.
        writeWired(R"([{"name":"eth1","address":"10.0.0.2","netmask":"255.255.255.0","gateway":"10.0.0.1",
                        "dns":"10.0.0.1","describe":"cameras","describe_netplan":"static"},
                       {"name":"eth0","address":"192.168.10.20","netmask":"255.255.255.0",
                        "gateway":"192.168.10.1","dns":"192.168.10.1","mac":"00:11:22:33:44:55",
                        "isdhcp":false,"ispriority":true,"describe":"plant"}])");
        writeWifi(R"([{"name":"wlan0","iswifi":true,"isdhcp":true,"use":false,"hotname":"plant-wifi",
                       "passwd":"secret-pass-1"}])");
    }
    void TearDown() override
    {
        // The dialog goes first, while the link object and the box responder it worked with still
        // exist.
        dialog.reset();
        // Either a test or the dialog may have made the link. Deleting null does nothing, and
        // clearing the pointer keeps the next test from finding a dead object.
        delete ZAF_NETMN::__instance;
        ZAF_NETMN::__instance = nullptr;
        BoxResponder::install(nullptr);
        NetworkFixture::TearDown();
    }
    void open()
    {
        // The constructor already reads the card files and the configuration, so a test must write
        // its own versions before it calls open(). The dialog is never shown here, which is why
        // visibility is asked with isVisibleTo().
        dialog = std::make_unique<NetworkSettingDialog>(nullptr);
        gpNetDialog = dialog.get();
    }
    Network_CardItem* item(const QString& name) const
    {
        // An unknown name gives null, and the callers use the result unchecked, so they must name
        // a card that is in the list.
        return qobject_cast<Network_CardItem*>(dialog->cardItems.value(name));
    }
    // An accepted card dialog hands the cards on 100 ms after it closed; a
    // timer as long, started after the last dialog closed, ends after that
    // moment. Nothing handed on by then was not handed on at all.
    static bool waitPastTheHandOn()
    {
        QTimer past;
        past.setSingleShot(true);
        // A coarse timer may be off by five percent and could end after 95 ms, before the hand-on
        // it has to outlast.
        past.setTimerType(Qt::PreciseTimer);
        past.start(100);
        return QTest::qWaitFor([&] { return !past.isActive(); }, 30000);
    }
    // Runs `drive` on the card dialog once the item has shown it. A Wi-Fi
    // card's dialog scans while it is built, before its controls exist; it is
    // no window of its own, so it is shown, not visible, while the network
    // dialog is not shown.
    void editCard(const QString& name, const std::function<void(Network_CardItem_SetDia*)>& drive)
    {
        // The timer must run before slotChgCardInfo() is called, because that call holds the test
        // in the card dialog's own event loop until the dialog closes. For the same reason `drive`
        // has to end the dialog, by an accepted OK or by reject().
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* card = dialog->findChild<Network_CardItem_SetDia*>();
            // The DNS editor serves as the sign that the controls have been built. Without that
            // test, a poll that fires during the scan would drive a half-built dialog.
            if (!card || !card->findChild<EditIP*>(QStringLiteral("IPAddressEdite_DNS")) || card->isHidden())
                return;
            // Stopping first keeps `drive` from being entered again if it runs an event loop, and
            // leaves the timer's state as the record that the dialog was seen.
            poll.stop();
            drive(card);
        });
        poll.start();
        item(name)->slotChgCardInfo();
        EXPECT_FALSE(poll.isActive()) << "the card dialog was not shown";
    }

    ScriptedBoxResponder* boxes_ = nullptr;
    ScopedValue<int> lan_{gLan, 1};
    // A fixed screen size, put back afterwards, under which the pixel heights in the tests are
    // checked.
    ScopedValue<int> w_{gShowW, 1920};
    ScopedValue<int> h_{gShowH, 1080};
    std::unique_ptr<NetworkSettingDialog> dialog;
};

} // namespace

TEST_F(NetworkDialogTest, ListsTheCardsByNameAndFollowsTheirLinks)
{
    open();
    // The names come from both card files, and eth1 is the first one in the wired file, so this
    // order is by name.
    EXPECT_EQ(dialog->cardItems.keys(),
              (QStringList{QStringLiteral("eth0"), QStringLiteral("eth1"), QStringLiteral("wlan0")}));
    // Each card takes a row of 130 pixels, so three cards make 390.
    EXPECT_EQ(dialog->cardList->height(), 3 * 130);
    EXPECT_EQ(manager().priorityCard, QStringLiteral("eth0"));
    // The label joins two fields of the record: describe "cameras" and describe_netplan "static"
    // give "cameras(static)".
    EXPECT_EQ(item(QStringLiteral("eth1"))->findChild<QLabel*>(QStringLiteral("labtip"))->text(),
              QStringLiteral("cameras(static)"));
    // The mark belongs to a card whose "use" is false, as on wlan0. The eth0 record has no such
    // key and shows no mark.
    EXPECT_TRUE(item(QStringLiteral("wlan0"))->findChild<QLabel*>(QStringLiteral("labuse"))->isVisibleTo(dialog.get()));
    EXPECT_FALSE(item(QStringLiteral("eth0"))->findChild<QLabel*>(QStringLiteral("labuse"))->isVisibleTo(dialog.get()));
    EXPECT_EQ(item(QStringLiteral("eth0"))->findChild<QLabel*>(QStringLiteral("labpriority"))->text(),
              en(kTextNetPreferred));
    // eth0 has its carrier from the start, yet its border begins red and is green only after the
    // tick and the state check below.
    EXPECT_TRUE(item(QStringLiteral("eth0"))->styleSheet().contains(QLatin1String("solid red")));

    // The counter grows from 0 to 25000. The tick and the state check are then called by hand, in
    // this order, so that the rate is measured before the items show it.
    setRxBytes(QStringLiteral("eth0"), 25000);
    manager().speedTick();
    dialog->slotTimeout_ChKState();
    EXPECT_TRUE(item(QStringLiteral("eth0"))->styleSheet().contains(QLatin1String("solid green")));
    EXPECT_EQ(item(QStringLiteral("eth0"))->speedText()->text(), QStringLiteral("9.77kb/s"));
    EXPECT_TRUE(item(QStringLiteral("eth1"))->styleSheet().contains(QLatin1String("solid red")));
    EXPECT_NE(manager().speedTimer, nullptr);
    dialog.reset();
    EXPECT_EQ(manager().speedTimer, nullptr) << "measuring stops with the dialog";
}

TEST_F(NetworkDialogTest, NoCardGivesAnEmptyList)
{
    // This replaces only the wired file. The Wi-Fi file still names wlan0, and the list is
    // expected to be empty all the same.
    writeWired("[]");
    open();
    EXPECT_TRUE(dialog->cardItems.isEmpty());
    EXPECT_EQ(dialog->cardList->height(), 0);
}

TEST_F(NetworkDialogTest, JapaneseHidesTheDescription)
{
    // Overrides the fixture's language for this test only; leaving the scope puts 1 back.
    ScopedValue<int> ja(gLan, 3);
    open();
    EXPECT_FALSE(item(QStringLiteral("eth0"))->findChild<QLabel*>(QStringLiteral("labtip"))->isVisibleTo(dialog.get()));
}

// The state label shows the send gate of the link.
TEST_F(NetworkDialogTest, LinkStateLabelShowsTheGate)
{
    auto* link = new ZAF_NETMN();
    // The link is put in place before the dialog is built, so the dialog shows this object's
    // state. TearDown() deletes it.
    ZAF_NETMN::__instance = link;
    open();
    EXPECT_EQ(dialog->stateLabel->text(), en(605));
    LinkedHelper linked;
    ASSERT_TRUE(linked.started());
    ASSERT_TRUE(linked.open(*link));
    // Calling the slot directly refreshes the label at once, with no wait for a timer.
    dialog->slotTimeout_PPYState();
    EXPECT_EQ(dialog->stateLabel->text(), en(607));
    // The helper is still in scope. Switching both tasks off and starting the link anew is enough
    // to bring the first text back.
    link->setWorkTask(false, false);
    link->InitStart();
    dialog->slotTimeout_PPYState();
    EXPECT_EQ(dialog->stateLabel->text(), en(605));
}

// Apply keeps every other key, forces the port, adds the two folders only
// when absent, and switches the link.
TEST_F(NetworkDialogTest, ApplyKeepsUnknownKeysAndForcesTheServerPort)
{
    // Each key has its part: serverport must be replaced, custom and version must survive,
    // workspace is present and must stay, videoapp_dir is absent and must be added. The string
    // "yes" must not count as true.
    ASSERT_TRUE(dir.write(QStringLiteral("cnt_net/config.json"),
                          R"({"serverport":"9999","custom":42,"version":"v1","workspace":"/w/",
                              "devicename":"old","serveraddr":"10.1.1.1","device_worknetfunc":"yes"})"));
    open();
    EXPECT_EQ(dialog->deviceNameEdit->text(), QStringLiteral("old"));
    EXPECT_EQ(dialog->serverAddrEdit->getAddress(), QStringLiteral("10.1.1.1"));
    EXPECT_FALSE(dialog->netFuncBox->isChecked()) << "only a JSON boolean switches";
    // The ping field starts with the server address from the configuration.
    EXPECT_EQ(dialog->pingEdit->text(), QStringLiteral("10.1.1.1"));

    dialog->deviceNameEdit->setText(QStringLiteral("press-7"));
    dialog->serverAddrEdit->setAddress(QStringLiteral("10.2.3.4"));
    dialog->videoBox->setChecked(true);
    dialog->applyButton->click();
    // The first round checks what the Apply button wrote. The file's port is then changed to "1"
    // and saved again through the slot, so the second round shows that the port is forced on every
    // save and that repeated saving loses no key.
    for (int round = 0; round < 2; ++round) {
        const QJsonObject o = readConfig(dir);
        // Comparing whole JSON values checks the type too: the port has to be a string, and the
        // number 10432 would fail.
        EXPECT_EQ(o.value(QStringLiteral("serverport")), QJsonValue(QStringLiteral("10432")));
        EXPECT_EQ(o.value(QStringLiteral("custom")).toInt(), 42);
        EXPECT_EQ(o.value(QStringLiteral("version")).toString(), QStringLiteral("v1"));
        EXPECT_EQ(o.value(QStringLiteral("workspace")).toString(), QStringLiteral("/w/"));
        EXPECT_EQ(o.value(QStringLiteral("videoapp_dir")).toString(), QStringLiteral("/root/bin-ZAD/cnt_net/"));
        EXPECT_EQ(o.value(QStringLiteral("devicename")).toString(), QStringLiteral("press-7"));
        EXPECT_EQ(o.value(QStringLiteral("serveraddr")).toString(), QStringLiteral("10.2.3.4"));
        // toBool() would not do here, since it returns false for a missing key and for the old
        // string "yes" as well.
        EXPECT_EQ(o.value(QStringLiteral("device_worknetfunc")), QJsonValue(false));
        EXPECT_EQ(o.value(QStringLiteral("device_workvideo")), QJsonValue(true));
        ASSERT_TRUE(dir.write(QStringLiteral("cnt_net/config.json"),
                              QJsonDocument(QJsonObject(o)).toJson().replace("10432", "1")));
        dialog->slotUpdatePPY();
    }
    // No link was put in place by the test, so the dialog made this one. Its two switches follow
    // the boxes: video was ticked, the net function was not.
    ASSERT_NE(ZAF_NETMN::__instance, nullptr);
    EXPECT_TRUE(ZAF_NETMN::__instance->__WorkVideo);
    EXPECT_FALSE(ZAF_NETMN::__instance->__WorkNetFunc);
}

TEST_F(NetworkDialogTest, MissingConfigurationWritesOnlyTheDialogKeys)
{
    // The folder has to exist for the save to succeed; config.json itself stays absent.
    QDir().mkpath(dir.file(QStringLiteral("cnt_net")));
    open();
    EXPECT_TRUE(dialog->deviceNameEdit->text().isEmpty());
    EXPECT_FALSE(dialog->netFuncBox->isChecked());
    dialog->slotUpdatePPY();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. The underscore
    // sorts before lower-case letters, which puts "device_workvideo" ahead of "devicename".
    EXPECT_EQ(readConfig(dir).keys(),
              (QStringList{"device_worknetfunc", "device_workvideo", "devicename", "serveraddr", "serverport",
                           "videoapp_dir", "workspace"}));
}

// A configuration file that names a key twice is not read: the controls
// keep their initial values.
TEST_F(NetworkDialogTest, ConfigurationWithARepeatedKeyIsNotRead)
{
    ASSERT_TRUE(dir.write(QStringLiteral("cnt_net/config.json"),
                          R"({"devicename": "press-1", "devicename": "press-2", "device_worknetfunc": true})"));
    open();
    EXPECT_FALSE(dialog->ininconfig());
    EXPECT_TRUE(dialog->configuration().devicename.isEmpty());
    // device_worknetfunc appears only once and is true, yet the box stays clear: the repeated name
    // rejects the whole file, not just its own value.
    EXPECT_FALSE(dialog->netFuncBox->isChecked());
}

// A ping target must be a dotted IPv4 address; the ping is bounded.
TEST_F(NetworkDialogTest, PingRefusesHostileTargetsAndRunsABoundedPing)
{
    open();
    // Leading zeros too: ping reads "010" as octal 8.
    for (const char* target : {"-f", "1.2.3.4; reboot", "-s 65507 1.2.3.4", "1.2.3.4 -f", "-i 0.002 1.2.3.4",
                               "host.example", "", "256.1.1.1", "$(reboot)", "1.2.3", "192.168.001.010",
                               "127.0.0.01", "010.0.0.1", "00.0.0.0"}) {
        // One warning is scripted for each target. A second one would fail as unexpected, and a
        // missing one would leave remaining() at 1.
        boxes_->expect(QStringLiteral("WarnBox"), 1, en(kTextNetBadPingTarget));
        dialog->pingEdit->setText(QLatin1String(target));
        dialog->pingButton->click();
        EXPECT_EQ(boxes_->remaining(), 0) << target;
        EXPECT_FALSE(dialog->pingView->isVisibleTo(dialog.get())) << target;
    }
    // Asked after the whole loop: none of the targets may have started a process.
    EXPECT_TRUE(port().calls().isEmpty()) << port().calls().join('|').toStdString();

    SystemResult reply;
    reply.output = "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n4 packets transmitted, 4 received\n";
    // Four packets with at most two seconds of waiting for a reply let ping end by itself. The
    // target is the last argument, on its own.
    port().expect(QStringLiteral("exec: ping -c 4 -W 2 127.0.0.1"), reply);
    // The spy exists before the click, so the signal cannot be missed. The view opens at once, but
    // its text may be read only after pingFinished.
    QSignalSpy finished(dialog.get(), &NetworkSettingDialog::pingFinished);
    dialog->pingEdit->setText(QStringLiteral("127.0.0.1"));
    dialog->pingButton->click();
    EXPECT_TRUE(dialog->pingView->isVisibleTo(dialog.get()));
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(dialog->pingView->textBrowser()->toPlainText().contains(QLatin1String("4 received")));
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
}

// The card dialog's controls map onto the record; controls a wired card
// lacks leave their fields alone.
TEST_F(NetworkDialogTest, CardDialogMapsItsControlsOntoTheRecord)
{
    stu_netinfo wired = wiredCard(QStringLiteral("eth0"));
    // A wired card's dialog has no control for these two fields. Giving them values shows that
    // getNetINfo() starts from the record it was given and does not blank what it cannot edit.
    wired.hotname = QStringLiteral("kept");
    wired.status = QStringLiteral("ok");
    Network_CardItem_SetDia card(wired, nullptr);
    EXPECT_EQ(card.findChild<QComboBox*>(QStringLiteral("QComboBox_pComUse")), nullptr);
    // Index 1 selects DHCP and index 0 a static address, as the last check of this test shows.
    card.findChild<QComboBox*>(QStringLiteral("QComboBox_pComTool"))->setCurrentIndex(1);
    card.findChild<EditIP*>(QStringLiteral("IPAddressEdite_IP"))->setAddress(QStringLiteral("172.16.0.9"));
    card.findChild<EditIP*>(QStringLiteral("IPAddressEdite_Mask"))->setAddress(QStringLiteral("255.255.0.0"));
    for (int i = 0; i < 4; ++i)
        card.findChild<EditIP*>(QStringLiteral("IPAddressEdite_Route"))->field(i)->clear();
    card.findChild<EditIP*>(QStringLiteral("IPAddressEdite_DNS"))->setAddress(QStringLiteral("8.8.8.8"));
    card.findChild<QCheckBox*>(QStringLiteral("RouteMetric"))->setChecked(true);
    const stu_netinfo out = card.getNetINfo();
    EXPECT_TRUE(out.isdhcp);
    EXPECT_EQ(out.address, QStringLiteral("172.16.0.9"));
    EXPECT_EQ(out.netmask, QStringLiteral("255.255.0.0"));
    EXPECT_EQ(out.gateway, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(out.dns, QStringLiteral("8.8.8.8"));
    EXPECT_TRUE(out.ispriority);
    EXPECT_EQ(out.hotname, QStringLiteral("kept"));
    EXPECT_EQ(out.name, wired.name);
    EXPECT_EQ(out.mac, wired.mac);
    EXPECT_EQ(out.status, wired.status);
    EXPECT_EQ(out.describe, wired.describe);
    card.findChild<QComboBox*>(QStringLiteral("QComboBox_pComTool"))->setCurrentIndex(0);
    EXPECT_FALSE(card.getNetINfo().isdhcp);
}

// Wi-Fi names that a card file cannot carry (noncharacters, surrogates
// without their partner) are refused by the card dialog with its message,
// nothing is written; a scanned one is not offered, and one stored by
// another writer is neither shown nor offered.
TEST_F(NetworkDialogTest, CardDialogRefusesWifiNamesACardFileCannotCarry)
{
    writeWifi(R"([{"name":"wlan0","iswifi":true,"isdhcp":true,"use":true,"hotname":"plant\ufffe",
                   "passwd":"secret-pass-1"}])");
    port().allow(QStringLiteral("re:^exec: (ifconfig|iwconfig) wlan0 .*$"));
    SystemResult scan;
    // The bytes ef bf be are U+FFFE in UTF-8 and ef b7 90 are U+FDD0, so only "office" is a name
    // that may be chosen. The answer is allowed, not expected once, because the dialog scans anew
    // for each case.
    scan.output = "  ESSID:\"guest\xef\xbf\xbe\"\n  ESSID:\"office\"\n  ESSID:\"\xef\xb7\x90lab\"\n";
    port().allow(QStringLiteral("exec: iwlist wlan0 scan"), scan);
    open();
    const QByteArray before = wifiText();
    EXPECT_TRUE(item(QStringLiteral("wlan0"))->cardInfo().hotname.isEmpty()) << "the stored name is not taken";
    QSignalSpy handedOn(item(QStringLiteral("wlan0")), &Network_CardItem::sigUpdateAll);
    // U+FDD0 and U+FDEF are the two ends of one noncharacter range. U+2FFFF needs a surrogate
    // pair: 0x10000 + 0x7F * 0x400 + 0x3FF is 0x2FFFF, so both halves are valid and the character
    // itself must be refused.
    const struct {
        const char* what;
        QString name;
    } cases[] = {
        {"U+FFFE", QString("plant") + QChar(0xFFFE)},
        {"U+FFFF", QChar(0xFFFF) + QString("plant")},
        {"U+FDD0", QString("pl") + QChar(0xFDD0) + "ant"},
        {"U+FDEF", QString("pl") + QChar(0xFDEF) + "ant"},
        {"U+2FFFF", QString("plant") + QChar(0xD87F) + QChar(0xDFFF)},
        {"a lone high surrogate", QString("plant") + QChar(0xD800)},
        {"a lone low surrogate", QChar(0xDFFF) + QString("plant")},
    };
    for (const auto& c : cases) {
        boxes_->expect(QStringLiteral("WarnBox"), 1, QStringLiteral("wlan0: ") + en(kTextNetBadSsid));
        bool stayedOpen = false;
        editCard(QStringLiteral("wlan0"), [&](Network_CardItem_SetDia* card) {
            auto* name = card->findChild<Edit*>(QStringLiteral("Edit_editHotName"));
            auto* networks = card->findChild<QComboBox*>(QStringLiteral("QComboBox_pLabHotName"));
            if (!name || !networks) {
                // An ASSERT would leave the lambda with the dialog still open, and editCard()
                // would then never return. So the failure is only recorded and the dialog
                // rejected.
                ADD_FAILURE() << "no Wi-Fi controls";
                card->reject();
                return;
            }
            EXPECT_TRUE(name->text().isEmpty()) << c.what;
            QStringList offered, shownOnly;
            for (int i = 0; i < networks->count(); ++i) {
                // An entry that is shown but cannot be chosen lacks the enabled flag in the model.
                const bool choosable = networks->model()->flags(networks->model()->index(i, 0)) & Qt::ItemIsEnabled;
                (choosable ? offered : shownOnly) << networks->itemText(i);
            }
            EXPECT_EQ(offered, QStringList{QStringLiteral("office")}) << c.what;
            // The hex form is the name's UTF-8 bytes: 6775657374 is "guest" followed by efbfbe,
            // and efb790 is followed by 6c6162, "lab".
            EXPECT_EQ(shownOnly, (QStringList{QStringLiteral("0x6775657374efbfbe"), QStringLiteral("0xefb7906c6162")}))
                << c.what << ": shown in their hex form, not to be chosen";
            name->setText(c.name);
            card->okButton()->pressed();
            // This must be read before reject(), which hides the dialog whatever OK did.
            stayedOpen = !card->isHidden() && card->result() != QDialog::Accepted;
            card->reject();
        });
        EXPECT_TRUE(stayedOpen) << c.what;
        EXPECT_EQ(boxes_->remaining(), 0) << c.what;
    }
    // Without this wait the signal count would be 0 even for an accepted dialog, whose hand-on
    // comes later.
    ASSERT_TRUE(waitPastTheHandOn());
    EXPECT_EQ(handedOn.size(), 0);
    EXPECT_EQ(wifiText(), before);
    // Scans are recorded as "exec:" calls and are expected here, so only the shell calls are
    // looked at.
    EXPECT_TRUE(port().calls().filter(QStringLiteral("shell:")).isEmpty()) << "the card script did not run";
}

// The card dialog's address editors hand on no leading zeros (a number is
// shown as the number it is), so that no address leaves it to be read as
// octal.
TEST_F(NetworkDialogTest, CardDialogAddressesCarryNoLeadingZeros)
{
    Network_CardItem_SetDia card(wiredCard(QStringLiteral("eth0")), nullptr);
    const char* editors[] = {"IPAddressEdite_IP", "IPAddressEdite_Mask", "IPAddressEdite_Route", "IPAddressEdite_DNS"};
    const char* typed[] = {"192.168.001.010", "255.255.255.000", "192.168.01.001", "008.008.08.8"};
    const char* handed[] = {"192.168.1.10", "255.255.255.0", "192.168.1.1", "8.8.8.8"};
    for (int i = 0; i < 4; ++i)
        card.findChild<EditIP*>(QLatin1String(editors[i]))->setAddress(QLatin1String(typed[i]));
    const stu_netinfo out = card.getNetINfo();
    EXPECT_EQ(out.address, QLatin1String(handed[0]));
    EXPECT_EQ(out.netmask, QLatin1String(handed[1]));
    EXPECT_EQ(out.gateway, QLatin1String(handed[2]));
    EXPECT_EQ(out.dns, QLatin1String(handed[3]));
    EXPECT_EQ(NetCardCheck::checkCard(out), 0);
}

// A Wi-Fi card scans before its dialog shows; a saved name the scan did not
// find is offered too, and choosing a network fills the name field.
TEST_F(NetworkDialogTest, WifiCardDialogOffersTheScannedNetworks)
{
    port().allow(QStringLiteral("re:^exec: (ifconfig|iwconfig) wlan0 .*$"));
    SystemResult scan;
    scan.output = "  ESSID:\"guest\"\n  ESSID:\"office\"\n";
    // The answer has to be scripted before the dialog is constructed, because the scan runs inside
    // the constructor.
    port().expect(QStringLiteral("exec: iwlist wlan0 scan"), scan);
    stu_netinfo wifi = wifiCard(QStringLiteral("wlan0"));
    Network_CardItem_SetDia card(wifi, nullptr);
    auto* networks = card.findChild<QComboBox*>(QStringLiteral("QComboBox_pLabHotName"));
    ASSERT_NE(networks, nullptr);
    // Two scanned names plus the saved "plant-wifi" make three, and the saved one is selected.
    EXPECT_EQ(networks->count(), 3);
    EXPECT_EQ(networks->currentText(), QStringLiteral("plant-wifi"));
    auto* name = card.findChild<Edit*>(QStringLiteral("Edit_editHotName"));
    // Qt emits activated() only for a user's choice, not for setCurrentIndex(), so the signal is
    // emitted by hand. Entry 1 is "office".
    emit networks->activated(1);
    EXPECT_EQ(name->text(), QStringLiteral("office"));
    // Index 1 of this box means that the card is not used.
    card.findChild<QComboBox*>(QStringLiteral("QComboBox_pComUse"))->setCurrentIndex(1);
    card.findChild<Edit*>(QStringLiteral("Edit_editPasswd"))->setText(QStringLiteral("another-pass"));
    const stu_netinfo out = card.getNetINfo();
    EXPECT_FALSE(out.use);
    EXPECT_EQ(out.hotname, QStringLiteral("office"));
    EXPECT_EQ(out.passwd, QStringLiteral("another-pass"));
    EXPECT_EQ(card.height(), 800);
}

// An accepted edit writes the edited card and runs the script; marking
// another card moves the priority; a Wi-Fi card listed without its network
// name neither blocks the edit nor is rewritten; the items show what the
// files then hold.
TEST_F(NetworkDialogTest, AcceptedEditWritesTheCardsAndRunsTheScript)
{
    writeWifi(R"([{"name":"wlan0","iswifi":true,"isdhcp":true,"use":true,"hotname":"","passwd":""}])");
    const QByteArray wifiBefore = wifiText();
    open();
    // The script call is scripted before the edit; the wait below ends once it has been made.
    port().expect(kScript);
    QSignalSpy updated(item(QStringLiteral("eth1")), &Network_CardItem::sigUpdateAll);
    editCard(QStringLiteral("eth1"), [](Network_CardItem_SetDia* card) {
        card->findChild<EditIP*>(QStringLiteral("IPAddressEdite_IP"))->setAddress(QStringLiteral("10.0.0.7"));
        card->findChild<QCheckBox*>(QStringLiteral("RouteMetric"))->setChecked(true);
        card->okButton()->pressed();
    });
    // The priority has moved as soon as the dialog is closed, before the cards are handed on and
    // the files written.
    EXPECT_EQ(manager().priorityCard, QStringLiteral("eth1"));
    // wait() sees only signals that arrive after it has started. That works because the hand-on
    // comes 100 ms after the dialog closed.
    ASSERT_TRUE(updated.wait(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port().unmetExpectations().isEmpty(); }, 30000));
    const QJsonArray wired = cardArray(wiredText());
    ASSERT_EQ(wired.size(), 2);
    // The file's order stays: eth1, then eth0.
    const QJsonObject eth1 = wired.at(0).toObject();
    const QJsonObject eth0 = wired.at(1).toObject();
    EXPECT_EQ(eth0.value(QStringLiteral("name")).toString(), QStringLiteral("eth0"));
    // Only one card may hold the priority, so eth0 loses its mark although it was not edited; its
    // other values, such as the mac, stay.
    EXPECT_FALSE(eth0.value(QStringLiteral("ispriority")).toBool());
    EXPECT_EQ(eth0.value(QStringLiteral("mac")).toString(), QStringLiteral("00:11:22:33:44:55"));
    EXPECT_TRUE(eth1.value(QStringLiteral("ispriority")).toBool());
    EXPECT_EQ(eth1.value(QStringLiteral("address")).toString(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(eth1.value(QStringLiteral("describe")).toString(), QStringLiteral("cameras"));
    EXPECT_EQ(wifiText(), wifiBefore);
    // The items show what the files hold once they have read them again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return item(QStringLiteral("eth1"))->findChild<QLabel*>(QStringLiteral("labip"))->text()
                       == QStringLiteral("10.0.0.7")
                   && item(QStringLiteral("eth0"))->findChild<QLabel*>(QStringLiteral("labpriority"))->text().isEmpty();
        },
        30000));
    // Repeats the condition so that a timeout also reports the texts that were shown.
    EXPECT_EQ(item(QStringLiteral("eth1"))->findChild<QLabel*>(QStringLiteral("labip"))->text(),
              QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(item(QStringLiteral("eth0"))->findChild<QLabel*>(QStringLiteral("labpriority"))->text().isEmpty());
}

// A refused value keeps the card dialog open with its message; cancelling
// then leaves the record, the files and the priority untouched.
TEST_F(NetworkDialogTest, RefusedEditKeepsTheDialogOpenAndWritesNothing)
{
    open();
    const QByteArray before = wiredText();
    QSignalSpy handedOn(item(QStringLiteral("eth1")), &Network_CardItem::sigUpdateAll);
    const struct {
        const char* editor;
        const char* value;
        int message;
    } cases[] = {
        {"IPAddressEdite_Mask", "255.0.255.0", kTextNetBadMask},
        {"IPAddressEdite_Route", "10.9.0.1", kTextNetBadGateway},
        {"IPAddressEdite_IP", "0.0.0.0", kTextNetBadAddress},
        {"IPAddressEdite_IP", "10.0.0.255", kTextNetBadAddress},
        {"IPAddressEdite_Route", "10.0.0.0", kTextNetBadGateway},
    };
    for (const auto& c : cases) {
        boxes_->expect(QStringLiteral("WarnBox"), 1, QStringLiteral("eth1: ") + en(c.message));
        bool stayedOpen = false;
        editCard(QStringLiteral("eth1"), [&](Network_CardItem_SetDia* card) {
            const bool shown = card->isVisible();
            // Ticking the priority in each case shows that a refused edit does not move it either.
            card->findChild<QCheckBox*>(QStringLiteral("RouteMetric"))->setChecked(true);
            card->findChild<EditIP*>(QLatin1String(c.editor))->setAddress(QLatin1String(c.value));
            card->okButton()->pressed();
            // The network dialog is not shown, so isVisible() may be false all along. What counts
            // is that OK did not change it and did not accept.
            stayedOpen = shown == card->isVisible() && card->result() != QDialog::Accepted;
            if (!stayedOpen)
                ADD_FAILURE() << "visible " << shown << card->isVisible() << " result " << card->result();
            card->reject();
        });
        EXPECT_TRUE(stayedOpen) << c.editor;
        EXPECT_EQ(boxes_->remaining(), 0) << c.editor;
    }
    ASSERT_TRUE(waitPastTheHandOn());
    EXPECT_EQ(handedOn.size(), 0);
    EXPECT_EQ(item(QStringLiteral("eth1"))->cardInfo().netmask, QStringLiteral("255.255.255.0"));
    EXPECT_EQ(manager().priorityCard, QStringLiteral("eth0"));
    EXPECT_EQ(wiredText(), before);
    // A wired card's dialog does not scan, so here no call of either kind may be recorded.
    EXPECT_TRUE(port().calls().isEmpty()) << port().calls().join('|').toStdString();
}

// The settings screen's network button opens the dialog; confirming it
// saves the remote-monitor settings.
class NetworkButtonTest : public ScreenFixture {};

TEST_F(NetworkButtonTest, NetworkButtonOpensTheDialogAndConfirmSaves)
{
    PlatformPaths& paths = PlatformPaths::instance();
    const QString netplan = paths.netplanDir();
    // This fixture does not redirect the netplan folder, so the test does it and puts the old path
    // back once the click has returned.
    paths.set(QStringLiteral("netplanDir"), dir_.file(QStringLiteral("etc/netplan")));
    ASSERT_TRUE(dir_.write(QStringLiteral("etc/netplan/netplan_prejson.txt"), R"({"netcard_info": []})"));
    QDir().mkpath(dir_.file(QStringLiteral("cnt_net")));
    bool opened = false;
    // click() returns only after the dialog has closed. The zero timer is therefore queued first
    // and runs inside the dialog's event loop, where it fills in the name and confirms.
    QTimer::singleShot(0, [&] {
        NetworkSettingDialog* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<NetworkSettingDialog*>(top); d && d->isVisible())
                dialog = d;
        }
        // The global pointer must name this very dialog while it is open and be null once it has
        // closed.
        opened = dialog && gpNetDialog == dialog;
        if (dialog) {
            dialog->deviceNameEdit->setText(QStringLiteral("line-3"));
            dialog->okButton()->pressed();
        }
    });
    screen->button(262)->click();
    paths.set(QStringLiteral("netplanDir"), netplan);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(gpNetDialog.isNull());
    EXPECT_EQ(QJsonDocument::fromJson(dir_.read(QStringLiteral("cnt_net/config.json")))
                  .object()
                  .value(QStringLiteral("devicename"))
                  .toString(),
              QStringLiteral("line-3"));
    // Confirming may have made a link, and this fixture does not clear it away as
    // NetworkDialogTest does.
    delete ZAF_NETMN::__instance;
    ZAF_NETMN::__instance = nullptr;
}
