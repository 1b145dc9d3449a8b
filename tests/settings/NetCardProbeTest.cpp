// Probing the cards: the rate text, link state and receive rate from the
// kernel's interface folders, the Wi-Fi scan and its parse, and the queries,
// all against a fake sys and proc tree with the machine seam recording.

#include "tests/settings/NetworkTestSupport.h"

#include "settings/NetworkTexts.h"
#include "startup/Globals.h"
#include "tests/support/ScopedValue.h"

#include <QTest>

namespace {
constexpr unsigned kUpBroadcastRunning = 0x1003; // IFF_UP | IFF_BROADCAST | IFF_MULTICAST
// The same flags with only the up bit (0x1) cleared.
constexpr unsigned kDown = 0x1002;

// Sets the text only; the other fields of the result keep their defaults.
SystemResult output(const char* text)
{
    SystemResult r;
    r.output = text;
    return r;
}
} // namespace

using NetCardProbeTest = NetworkFixture;

// Steps of 1024 with two decimals, tested on both sides of each boundary. The unit is chosen
// before rounding: 1048575 / 1024 is 1023.999, which prints as "1024.00kb/s" and does not move up
// to "1.00mb/s".
TEST_F(NetCardProbeTest, RateTextTable)
{
    const struct {
        float bytesPerSecond;
        const char* text;
    } cases[] = {
        {0.0f, "0.00b/s"},          {2000.0f / 2.5f, "800.00b/s"}, {1023.0f, "1023.00b/s"},
        {1024.0f, "1.00kb/s"},      {12800.0f, "12.50kb/s"},       {1048575.0f, "1024.00kb/s"},
        {1048576.0f, "1.00mb/s"},   {5.5f * 1048576.0f, "5.50mb/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkManager::formatRate(c.bytesPerSecond), QLatin1String(c.text)) << c.bytesPerSecond;
}

// Every tick follows the carrier; every fifth reads the received bytes and
// averages them over 2.5 s.
TEST_F(NetCardProbeTest, LinkStateAndRateFollowTheKernelCounters)
{
    writeSysInterface(QStringLiteral("eth0"), kUpBroadcastRunning, true, 1000);
    writeSysInterface(QStringLiteral("eth1"), kDown, false, 0);
    // 0x9 is up and loopback. With a carrier and many bytes, nothing but being the loopback
    // interface can keep it out of the list.
    writeSysInterface(QStringLiteral("lo"), 0x9, true, 99999);
    NetworkManager& m = manager();

    m.speedTick(); // first tick: counters read from 0
    ASSERT_TRUE(m.speeds.contains(QStringLiteral("eth0")));
    EXPECT_FALSE(m.speeds.contains(QStringLiteral("eth1"))) << "down interfaces get no entry";
    EXPECT_FALSE(m.speeds.contains(QStringLiteral("lo")));
    // (1000 - 0) bytes / 2.5 s = 400.
    EXPECT_EQ(m.speeds[QStringLiteral("eth0")].speed, QStringLiteral("400.00b/s"));
    EXPECT_TRUE(m.speeds[QStringLiteral("eth0")].active);

    // The counter is a running total, so the next reading sees 3000 - 1000 = 2000 bytes, or 800
    // b/s. Ticks 2 to 5 must still show the old rate; tick 6 reads.
    setRxBytes(QStringLiteral("eth0"), 1000 + 2000);
    for (int i = 0; i < 4; ++i)
        m.speedTick();
    EXPECT_EQ(m.speeds[QStringLiteral("eth0")].speed, QStringLiteral("400.00b/s")) << "read only every fifth tick";
    m.speedTick();
    EXPECT_EQ(m.speeds[QStringLiteral("eth0")].speed, QStringLiteral("800.00b/s"));
    EXPECT_TRUE(m.speeds[QStringLiteral("eth0")].active);

    // Ticks 7 to 11: the last one reads the same total of 3000 again, a difference of 0.
    for (int i = 0; i < 5; ++i)
        m.speedTick();
    EXPECT_EQ(m.speeds[QStringLiteral("eth0")].speed, QStringLiteral("0.00b/s"));
    EXPECT_FALSE(m.speeds[QStringLiteral("eth0")].active) << "no bytes: inactive";

    // Cable out: up but without carrier is inactive at every tick, even
    // right after a fifth tick found bytes.
    setRxBytes(QStringLiteral("eth0"), 10000);
    // Ticks 12 to 16, so the last one reads and finds 7000 new bytes. The carrier is then removed
    // before tick 17, which reads no counters, so the change to inactive can come from the carrier
    // alone.
    for (int i = 0; i < 5; ++i)
        m.speedTick();
    EXPECT_TRUE(m.speeds[QStringLiteral("eth0")].active);
    writeSysInterface(QStringLiteral("eth0"), kUpBroadcastRunning, false, 10000);
    m.speedTick();
    EXPECT_FALSE(m.speeds[QStringLiteral("eth0")].active);
    // The rates must come from the interface files alone; a call to a tool such as ifconfig would
    // be recorded here.
    EXPECT_TRUE(port().calls().isEmpty()) << "no program runs for the measuring";
}

TEST_F(NetCardProbeTest, MeasuringTimerRunsOnlyWhileSwitchedOn)
{
    writeSysInterface(QStringLiteral("eth0"), kUpBroadcastRunning, true, 5000);
    NetworkManager& m = manager();
    m.NDSpeed_Touch(true, 10);
    ASSERT_NE(m.speedTimer, nullptr);
    // Waiting runs the event loop, which lets the timer fire, and ends as soon as the entry
    // appears; the long limit only matters on failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.speeds.contains(QStringLiteral("eth0")); }, 30000));
    // Switched on again without switching off first. The count is checked before the event loop
    // runs again.
    m.NDSpeed_Touch(true, 10);
    EXPECT_EQ(m.tickCount, 0) << "a new timer starts counting again";
    m.NDSpeed_Touch(false, 10);
    EXPECT_EQ(m.speedTimer, nullptr);
}

TEST_F(NetCardProbeTest, EssidParse)
{
    // The doubled backslashes put the escapes into the text as iwlist prints them, not as bytes.
    // Expected are the names in order of first appearance: the repeat, the empty name and the line
    // without leading space drop out, inner quotes stay, and the escaped bytes are decoded.
    const QByteArray scan = "          Cell 01 - Address: 00:11:22:33:44:55\n"
                            "                    ESSID:\"plant-wifi\"\n"
                            "                    ESSID:\"\"\n"
                            "                    ESSID:\"office \"quoted\"\"\n"
                            "                    ESSID:\"plant-wifi\"\n"
                            "ESSID:\"no leading space\"\n"
                            "                    ESSID:\"\\xE8\\xBD\\xA6\\xE9\\x97\\xB4\"\n";
    const NetworkManager::ScanResult found = NetworkManager::parseEssids(scan);
    EXPECT_EQ(found.names, (QStringList{QStringLiteral("plant-wifi"), QStringLiteral("office \"quoted\""),
                                        QStringLiteral("车间")}));
}

// A name is offered only when its bytes (as iwlist escapes them) are UTF-8
// text; a hidden network is shown once as hidden, in the screen's language;
// any other name is shown as its hex form, never as replacement characters
// or the scanner's escapes.
TEST_F(NetCardProbeTest, WifiNamesOfferedOnlyAsUtf8HiddenAndOtherBytesShown)
{
    // The texts must be in place before the loop compares against gaLanStr.
    installNetworkTexts();
    // The hex form lists every byte of the name: "caf" and E9 give 0x636166e9. E8 BD lacks the
    // third byte of its sequence, and ED A0 80 would encode U+D800, which UTF-8 forbids. In the
    // doubled backslash row, "\\" stands for one backslash, so the "xb" after it must not be taken
    // for an escape.
    const struct {
        const char* what;
        QByteArray essid; // as iwlist writes it
        QString offered;  // empty: not offered
        QString shown;    // empty: not shown apart (or shown as hidden)
        bool hidden;
    } cases[] = {
        {"plain ASCII", "plant", QStringLiteral("plant"), QString(), false},
        {"escaped UTF-8", "\\xE8\\xBD\\xA6\\xE9\\x97\\xB4", QStringLiteral("车间"), QString(), false},
        {"raw UTF-8", "\xe8\xbd\xa6", QStringLiteral("车"), QString(), false},
        {"a doubled backslash", "a\\\\xb", QStringLiteral("a\\xb"), QString(), false},
        {"Latin-1 bytes", "caf\\xE9", QString(), QStringLiteral("0x636166e9"), false},
        {"a cut UTF-8 sequence", "\\xE8\\xBD", QString(), QStringLiteral("0xe8bd"), false},
        {"an encoded surrogate", "\\xED\\xA0\\x80", QString(), QStringLiteral("0xeda080"), false},
        {"two NULs", "\\x00\\x00", QString(), QString(), true},
        {"no name", "", QString(), QString(), true},
    };
    // Run in each language because the hidden entry's text depends on it, while the other rows
    // must come out the same in all four.
    for (int lang = 0; lang < 4; ++lang) {
        ScopedValue<int> language(gLan, lang);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", language " << lang);
            const NetworkManager::ScanResult found =
                NetworkManager::parseEssids("          ESSID:\"" + c.essid + "\"\n");
            // Both lists are compared in full, so a name that is offered must not turn up among
            // the shown ones as well, nor the other way round.
            EXPECT_EQ(found.names, c.offered.isEmpty() ? QStringList() : QStringList{c.offered});
            QStringList shown;
            if (!c.shown.isEmpty())
                shown << c.shown;
            if (c.hidden)
                shown << gaLanStr[kTextNetHidden][lang];
            EXPECT_EQ(found.shownOnly, shown);
        }
    }
    // Three spellings of a hidden name: one NUL, nothing at all and two NULs.
    const NetworkManager::ScanResult twice =
        NetworkManager::parseEssids("  ESSID:\"\\x00\"\n  ESSID:\"\"\n  ESSID:\"\\x00\\x00\"\n");
    EXPECT_EQ(twice.shownOnly.size(), 1) << "one hidden entry however many hidden networks";
    // With an empty text, the comparisons above could pass without showing the user anything.
    EXPECT_FALSE(gaLanStr[kTextNetHidden][1].isEmpty());
}

// The scan runs the three preparation steps and iwlist with argument
// vectors; a name that is no present interface runs nothing.
TEST_F(NetCardProbeTest, WifiScanRunsToolsWithArgumentVectors)
{
    // wlan0 has to be listed here, since getHotPoints runs no tool for an interface that is not
    // present.
    writeProcNetDev({QStringLiteral("eth0"), QStringLiteral("wlan0")});
    port().expect(QStringLiteral("exec: ifconfig wlan0 down"));
    port().expect(QStringLiteral("exec: iwconfig wlan0 mode managed"));
    port().expect(QStringLiteral("exec: ifconfig wlan0 up"));
    port().expect(QStringLiteral("exec: iwlist wlan0 scan"),
                  output("  ESSID:\"plant-wifi\"\n  ESSID:\"\"\n  ESSID:\"guest\"\n"));
    // The empty name between the two others is hidden and therefore not returned.
    EXPECT_EQ(manager().getHotPoints(QStringLiteral("wlan0")),
              (QStringList{QStringLiteral("plant-wifi"), QStringLiteral("guest")}));
    EXPECT_TRUE(port().unmetExpectations().isEmpty()) << port().unmetExpectations().join('|').toStdString();
    // Together with the met expectations this proves that no fifth program ran.
    EXPECT_EQ(port().calls().size(), 4);

    // Forgets the four calls above, so that the final check covers the refused names alone.
    port().clear();
    // In turn: no name, shell syntax, something that reads as an option, a well-formed name that
    // is not present, and a path.
    for (const QString& hostile : {QString(), QStringLiteral("wlan0; reboot"), QStringLiteral("-a"),
                                   QStringLiteral("wlan9"), QStringLiteral("../../etc")}) {
        EXPECT_TRUE(manager().getHotPoints(hostile).isEmpty()) << hostile.toStdString();
        // wifiCard takes the requested name even when the scan is refused, so its value does not
        // prove that such a card exists.
        EXPECT_EQ(manager().wifiCard, hostile);
    }
    EXPECT_TRUE(port().calls().isEmpty()) << port().calls().join('|').toStdString();
}

TEST_F(NetCardProbeTest, Queries)
{
    writeProcNetDev({QStringLiteral("eth0"), QStringLiteral("wlan0")});
    writeSysInterface(QStringLiteral("eth0"), kUpBroadcastRunning, true, 0);
    writeSysInterface(QStringLiteral("wlan0"), kUpBroadcastRunning, true, 0, true);
    // wlan9 gets the same interface folder as wlan0 but is absent from the /proc list, so the
    // folder alone must not make it a Wi-Fi card.
    writeSysInterface(QStringLiteral("wlan9"), kUpBroadcastRunning, true, 0, true);
    EXPECT_TRUE(NetworkManager::isWifi(QStringLiteral("wlan0")));
    EXPECT_FALSE(NetworkManager::isWifi(QStringLiteral("eth0")));
    EXPECT_FALSE(NetworkManager::isWifi(QStringLiteral("wlan9"))) << "not listed by the kernel";
    EXPECT_FALSE(NetworkManager::isWifi(QString()));
    EXPECT_EQ(NetworkManager::presentInterfaces(), (QStringList{QStringLiteral("eth0"), QStringLiteral("wlan0")}));

    // One listing serves the three searches below. The first name is found inside a longer path,
    // so the match is not on the whole command.
    port().allow(QStringLiteral("exec: ps -aux"),
                 output("root 10 0.0 ./cnt_net/pynet_monitor_dir/pynet_monitor cfg\nroot 11 grep pynet\n"));
    EXPECT_TRUE(NetworkManager::getProcessAlive(QStringLiteral("pynet_monitor")));
    // "grep" occurs only in the row of the search itself, which must not count as a running
    // process.
    EXPECT_FALSE(NetworkManager::getProcessAlive(QStringLiteral("grep"))) << "the search's own line";
    EXPECT_FALSE(NetworkManager::getProcessAlive(QStringLiteral("hls_avmn")));
    // Taken here because the searches above did run ps; the refused names must leave the number
    // unchanged.
    const int calls = port().calls().size();
    EXPECT_FALSE(NetworkManager::getProcessAlive(QStringLiteral("x; reboot")));
    EXPECT_FALSE(NetworkManager::getProcessAlive(QString()));
    EXPECT_EQ(port().calls().size(), calls) << "refused names run nothing";

    // Every /24 group lists its interfaces, each followed by ";".
    const QMap<QString, QString> groups = manager().NetInfoChk();
    // An empty map passes too: the loop checks the form of the groups, not that there are any.
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        // Two dots mean three octets, as in "192.168.1".
        EXPECT_EQ(it.key().count(QLatin1Char('.')), 2);
        EXPECT_TRUE(it.value().endsWith(QLatin1Char(';')));
        // Splitting compares whole names, so an interface whose name merely contains "lo" does not
        // fail the check.
        EXPECT_FALSE(it.value().split(QLatin1Char(';')).contains(QStringLiteral("lo")));
    }
}
