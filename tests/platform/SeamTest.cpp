/*
 * Exercises the layer between the program and the machine: system actions, network permission,
 * configurable paths and time. Actions sent through SystemPort::instance() land in a recording
 * fake, which a test scripts with expect and allow before the call and reads back with calls()
 * afterwards. The dry-run and real ports are built as local objects instead, to see how each
 * answers under a dry run. NetPolicy and PlatformPaths are shared instances, so a value loaded by
 * one step is still there for the next. Cases that need files work in a ScopedInstallDir.
 */
#include "platform/Clock.h"
#include "platform/NetPolicy.h"
#include "platform/PlatformPaths.h"
#include "platform/SystemPort.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ZoneLayout.h"

#include <QUdpSocket>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

// Precondition for the rest: other tests hand commands such as reboot to the port, so the shared
// instance must be the fake and the dry run must be on.
TEST(SystemPortTest, TestsRunOnTheRecordingFake)
{
    EXPECT_NE(dynamic_cast<RecordingSystemPort*>(&SystemPort::instance()), nullptr);
    EXPECT_TRUE(SystemPort::dryRunRequested());
}

TEST(SystemPortTest, UnexpectedActionFailsTheTest)
{
    // The fake does two things with an action nobody announced: it returns a failed result and
    // reports a test failure. The macro absorbs that one failure and checks that its message
    // contains the given text.
    EXPECT_NONFATAL_FAILURE(
        {
            SystemResult r = SystemPort::instance().shell(QStringLiteral("reboot"));
            EXPECT_FALSE(r.ok());
        },
        "unexpected system action: shell: reboot");
}

TEST(SystemPortTest, ScriptedAnswersAndOrder)
{
    auto& port = RecordingSystemPort::current();
    SystemResult blkid;
    blkid.output = "/dev/sdb1: TYPE=\"vfat\"\n";
    // expect pairs one exact action with the answer to return, while allow takes a pattern after
    // "re:" and here admits the same umount twice.
    port.expect(QStringLiteral("shell: blkid"), blkid)
        .allow(QStringLiteral("re:exec: umount .*"));
    EXPECT_EQ(SystemPort::instance().shell(QStringLiteral("blkid")).output, blkid.output);
    EXPECT_TRUE(SystemPort::instance().exec(QStringLiteral("umount"), {QStringLiteral("/mnt")}).ok());
    EXPECT_TRUE(SystemPort::instance().exec(QStringLiteral("umount"), {QStringLiteral("/mnt")}).ok());
    // Expected and allowed actions share one list in call order, and a repeated action is listed
    // again.
    EXPECT_EQ(port.calls(), (QStringList{"shell: blkid", "exec: umount /mnt", "exec: umount /mnt"}));
    EXPECT_TRUE(port.unmetExpectations().isEmpty());
}

TEST(SystemPortTest, DescribeNamesEveryKind)
{
    struct Case { SystemAction action; const char* text; };
    // The action's fields change meaning with its kind: program holds the interface for a route
    // and the path for a write. The texts fix the format too, with the request in lower-case hex
    // and the line end of the written data left out.
    SystemAction io; io.kind = SystemAction::Ioctl; io.number = 3; io.request = 0x5A0180BF;
    SystemAction st; st.kind = SystemAction::StartDetached; st.program = "./helper"; st.args = QStringList{"a"};
    SystemAction rt; rt.kind = SystemAction::AddRoute; rt.program = "eth0"; rt.text = "10.0.0.5";
    SystemAction wr; wr.kind = SystemAction::WriteFile; wr.program = "/sys/x"; wr.data = "1\n";
    const Case cases[] = {{io, "ioctl: 3 0x5a0180bf"}, {st, "start: ./helper a"},
                          {rt, "route add: eth0 10.0.0.5"}, {wr, "write: /sys/x 1"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.action.describe().toStdString(), c.text);
}

TEST(SystemPortTest, DryRunChangesNothingAndReportsNoDevice)
{
    DryRunSystemPort dry;
    // A dry run claims success for a command, so callers carry on, but a device cannot be opened
    // and they get the usual -1.
    EXPECT_TRUE(dry.shell(QStringLiteral("reboot")).ok());
    EXPECT_EQ(dry.openDevice(QStringLiteral("/dev/led")), -1);
}

TEST(SystemPortTest, RealPortRefusesUnderDryRun)
{
    RealSystemPort real;
    // The command true would succeed if it ran, so a failed result shows the refusal.
    EXPECT_FALSE(real.shell(QStringLiteral("true")).ok());
    // Not even a time zone inside the installation folder.
    ScopedInstallDir install;
    const ZoneLayout zones(install.path());
    ASSERT_TRUE(zones.ok());
    SystemAction a;
    a.kind = SystemAction::SetTimeZone;
    a.program = zones.localtime();
    a.text = zones.zoneFile(QStringLiteral("Asia/Shanghai"));
    EXPECT_FALSE(real.run(a).ok());
    // The zone asked for is an ordinary one inside the test's folder, yet the link still points to
    // the zone it started with.
    EXPECT_EQ(ZoneLayout::linkTarget(zones.localtime()), zones.zoneFile(QStringLiteral("Europe/Berlin")));
}

// A zone is a name of the zone database: one that could name a file outside
// it reaches no port.
TEST(SystemPortTest, ATimeZoneThatIsNoZoneNameIsRefused)
{
    ScopedInstallDir install;
    const ZoneLayout zones(install.path());
    ASSERT_TRUE(zones.ok());
    zones.useInSettings();
    // Each name is malformed in its own way: a step to the parent folder at the start or in the
    // middle, an absolute path, nothing at all, an empty part, a blank, a trailing slash.
    for (const char* zone : {"../../etc/passwd", "/etc/passwd", "Asia/../../x", "", "Asia//Shanghai", "Asia/Shang hai",
                             "Asia/Shanghai/"})
        EXPECT_EQ(SystemPort::instance().setTimeZone(QString::fromUtf8(zone)), ZoneLink::Result::Unchanged) << zone;
    // No recorded call means the name was turned down before any action reached the port.
    EXPECT_TRUE(RecordingSystemPort::current().calls().isEmpty());
    EXPECT_EQ(ZoneLayout::linkTarget(zones.localtime()).toStdString(),
              zones.zoneFile(QStringLiteral("Europe/Berlin")).toStdString());
}

TEST(NetPolicyTest, GuardRefusesAddressesOutsideLoopback)
{
    NetPolicy& p = NetPolicy::instance();
    EXPECT_TRUE(p.permits(QStringLiteral("127.0.0.5"), "send"));
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(p.permits(QStringLiteral("255.255.255.255"), "send")),
                            "refused outside loopback");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(p.permits(QStringLiteral("192.168.1.10"), "connect")),
                            "refused outside loopback");
}

TEST(NetPolicyTest, SubnetBroadcast)
{
    NetPolicy& p = NetPolicy::instance();
    EXPECT_EQ(p.subnetBroadcast("192.168.3.7", "255.255.255.0"), "192.168.3.255");
    EXPECT_EQ(p.subnetBroadcast("127.0.0.2", "255.255.255.0"), "127.0.0.255");
    EXPECT_EQ(p.subnetBroadcast("10.1.2.3", "255.255.0.0"), "10.1.255.255");
    EXPECT_EQ(p.subnetBroadcast("bad", "255.255.0.0"), "");
}

TEST(PlatformPathsTest, DefaultsAndOverrides)
{
    ScopedInstallDir dir;
    PlatformPaths& paths = PlatformPaths::instance();
    // The default is checked before the first load, because load changes the shared instance.
    EXPECT_EQ(paths.serialDevicePattern(), "/dev/ttyS%1");
    ASSERT_TRUE(dir.write("platform.json", R"({"serialDevicePattern":"/tmp/pty%1","procRoot":"./proc"})"));
    EXPECT_TRUE(paths.load(dir.path()));
    EXPECT_EQ(paths.serialDevicePattern(), "/tmp/pty%1");
    EXPECT_EQ(paths.proc("mounts"), "./proc/mounts");
    // The file did not name this path, so it keeps its default.
    EXPECT_EQ(paths.netplanDir(), "/etc/netplan");

    ASSERT_TRUE(dir.write("platform.json", "{not json"));
    EXPECT_FALSE(paths.load(dir.path()));
    EXPECT_EQ(paths.serialDevicePattern(), "/tmp/pty%1");  // the earlier values stay

    ASSERT_TRUE(dir.write("platform.json", R"({"serialDevicePattern":"/a%1","serialDevicePattern":"/b%1"})"));
    EXPECT_FALSE(paths.load(dir.path())) << "a repeated key makes the file unreadable";
    EXPECT_EQ(paths.serialDevicePattern(), "/tmp/pty%1");
}

TEST(ClockTest, ManualClockMovesOnlyWhenTold)
{
    ManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
    const qint64 t0 = clock.monotonicMs();
    // Sleeping on this clock moves it forward just as advanceMs does: 1000 + 500 gives 1500 ms,
    // and the wall time reads 12:00:01.500.
    clock.sleepMs(1000);
    clock.advanceMs(500);
    EXPECT_EQ(clock.monotonicMs() - t0, 1500);
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 3, 1), QTime(12, 0, 1, 500)));
    clock.setWallTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    EXPECT_EQ(clock.monotonicMs() - t0, 1500);  // a clock change never moves the monotonic time
    // Only sleepMs is counted; the advance and the new wall time are not.
    EXPECT_EQ(clock.sleepCount(), 1);
}
