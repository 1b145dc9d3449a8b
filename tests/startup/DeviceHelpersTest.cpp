// Backlight, LEDs, watchdog flag, USB drive, timing statistics, version file.

#include "platform/Clock.h"
#include "platform/PlatformPaths.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedInstallDir.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
RecordingSystemPort& port() { return RecordingSystemPort::current(); }

// Makes the scripted reply for an expected command. A non-zero exit code stands for a command that
// ran and failed, as the 32 given to the first mount in FindUAndManualMount.
SystemResult withOutput(const QByteArray& out, int exitCode = 0)
{
    SystemResult r;
    r.output = out;
    r.exitCode = exitCode;
    return r;
}

// A recording port whose mount command changes the mounts table, as the
// kernel would.
class MountingPort : public RecordingSystemPort {
public:
    // Has to name the same file that the code under test reads through the procRoot path, and be
    // set before the port is installed.
    QString mountsFile;
    QByteArray mountsAfterMount;
    SystemResult run(const SystemAction& action) override
    {
        // The base class records and matches the action first, so the table changes only for a
        // mount that the test has allowed and that was answered with success. An umount leaves the
        // table as it was.
        SystemResult r = RecordingSystemPort::run(action);
        if (action.kind == SystemAction::Exec && action.program == QLatin1String("mount") && r.ok()) {
            // The whole table is replaced, not appended to. With empty mountsAfterMount a mount
            // that reports success still leaves no /mnt entry, which is how the "mount did not
            // take" case is played.
            QFile f(mountsFile);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(mountsAfterMount);
        }
        return r;
    }
};
} // namespace

// The sysfs value is the reverse of the argument: LCDOnOff(0) writes 1 and darkens the screen,
// LCDOnOff(1) writes 0 and lights it. The window is not passed in, so it has to exist before the
// calls for its screenDark to follow.
TEST(Backlight, SwitchesThroughTheSysfsFileAndSetsTheScreenFlag)
{
    ViZiDorivoBase window;
    port().expect(QStringLiteral("shell: echo 1 > /sys/class/backlight/intel_backlight/bl_power"))
        .expect(QStringLiteral("shell: echo 0 > /sys/class/backlight/intel_backlight/bl_power"));
    LCDOnOff(0);
    EXPECT_EQ(window.screenDark, 1);
    LCDOnOff(1);
    EXPECT_EQ(window.screenDark, 0);
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
}

TEST(Backlight, PathThatIsNoPlainPathNeverReachesTheShell)
{
    ScopedInstallDir dir;
    // The path becomes part of a shell line, where the semicolon would end the echo command and
    // start a second one.
    PlatformPaths::instance().set(QStringLiteral("backlightPower"), QStringLiteral("/sys/x; reboot"));
    LCDOnOff(0);  // the recording port fails the test on any action
    EXPECT_TRUE(port().calls().isEmpty());
}

TEST(Led, RequestCarriesTheLedByteAndBadBitsAreIgnored)
{
    const int savedFd = gfLED;
    // With -1 the byte is still updated but no ioctl is sent. Switching on bits 0 to 7 brings it
    // to 0xFF whatever an earlier test left in it, which gives the ioctl checks below a known
    // start.
    gfLED = -1;
    for (int bit = 0; bit < 8; ++bit)
        LEDOnOff(bit, 1);  // no device: only the byte changes
    EXPECT_EQ(ledByte(), 0xFF);
    EXPECT_TRUE(port().calls().isEmpty());

    gfLED = 5;
    // The low byte of the request is the LED byte: 0xFF without bit 6 is 0xBF, and without bit 0
    // as well it is 0xBE.
    port().expect(QStringLiteral("ioctl: 5 0x5a0180bf")).expect(QStringLiteral("ioctl: 5 0x5a0180be"));
    LEDOnOff(6, 0);
    LEDOnOff(0, 2);  // only the lowest bit of `on` counts
    // These lie just outside 0 to 7 or far beyond it. From 32 on, shifting a 32-bit int by the bit
    // number would be undefined, so the range has to be checked before the shift. Neither the byte
    // nor the number of calls may change.
    for (int bad : {-1, 8, 31, 32, 1000})
        LEDOnOff(bad, 1);
    EXPECT_EQ(ledByte(), 0xBE);
    EXPECT_EQ(port().calls().size(), 2);
    gfLED = savedFd;
}

TEST(Watchdog, StopClearsTheFlagAndWaitsOneSecondBeforeExit)
{
    auto previous = Clock::install(std::make_unique<ManualClock>());
    // The cast holds because the line above has just installed a ManualClock. The reference is
    // good until the previous clock is put back at the end.
    auto& clock = static_cast<ManualClock&>(Clock::instance());
    gisRunWTD = true;
    // The port records the exit instead of ending the process, so Exit returns here and its
    // effects can be checked. The second of waiting passes on the manual clock, not in real time.
    port().expect(QStringLiteral("exit: 3"));
    Exit(3);
    EXPECT_FALSE(gisRunWTD);
    EXPECT_EQ(clock.sleptMs(), 1000);
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    Clock::install(std::move(previous));
}

namespace {
struct UsbCase {
    const char* name;
    QByteArray blkid;
    QByteArray mountsBefore;  // "" with readable=false: no mounts table
    bool readable;
    // Becomes the mounts table once a mount command succeeds; a case that never mounts leaves it
    // unused.
    QByteArray mountsAfter;
    // The complete list in order, so a missing, extra or swapped command fails the case.
    QStringList calls;
    QString result;
};
} // namespace

// In these cases a FAT, exFAT or similar partition is taken when its blkid line follows the ext4
// line and it sits on another disk: sdb1 after sda2 is mounted, sda1 after sda2 is not. Each
// existing /mnt entry costs one umount first, so the table with sdc1 and sdb1 on /mnt gives two.
// The result is "/mnt" only if the table lists it after the mount.
TEST(UsbDrive, FindAUMountsTheFirstRemovablePartition)
{
    const QByteArray sda = "/dev/sda2: UUID=\"1\" TYPE=\"ext4\" PARTUUID=\"a\"\n";
    const QByteArray sdb = "/dev/sdb1: LABEL=\"USB\" UUID=\"2\" TYPE=\"vfat\"\n";
    const QByteArray twice = "/dev/sdc1 /mnt vfat rw 0 0\n/dev/sdb1 /mnt vfat rw 0 0\nproc /proc proc rw 0 0\n";
    const QString blkid = QStringLiteral("exec: bash -c blkid");
    const QString umount = QStringLiteral("exec: umount /mnt");
    const QString mount = QStringLiteral("exec: mount /dev/sdb1 /mnt");
    const UsbCase cases[] = {
        {"ext4 then vfat, /mnt mounted twice", sda + sdb, twice, true, "/dev/sdb1 /mnt vfat rw 0 0\n",
         {blkid, umount, umount, mount}, QStringLiteral("/mnt")},
        {"nothing mounted yet", sda + sdb, "proc /proc proc rw 0 0\n", true, "/dev/sdb1 /mnt vfat rw 0 0\n",
         {blkid, mount}, QStringLiteral("/mnt")},
        {"vfat listed before ext4", sdb + sda, "", true, "", {blkid}, QString()},
        {"FAT partition on the system disk", sda + "/dev/sda1: TYPE=\"vfat\"\n", "", true, "", {blkid}, QString()},
        {"no blkid output", "", "", true, "", {blkid}, QString()},
        {"mounts table unreadable", sda + sdb, "", false, "", {blkid}, QString()},
        {"mount did not take", sda + sdb, "", true, "", {blkid, mount}, QString()},
        {"ntfs and exfat count too", sda + "/dev/sdd1: TYPE=\"exfat\"\n", "", true, "/dev/sdd1 /mnt exfat rw 0 0\n",
         {blkid, QStringLiteral("exec: mount /dev/sdd1 /mnt")}, QStringLiteral("/mnt")},
        {"a name that is no device node", sda + "x;reboot: TYPE=\"vfat\"\n", "", true, "", {blkid}, QString()},
    };
    for (const UsbCase& c : cases) {
        ScopedInstallDir dir;
        PlatformPaths::instance().set(QStringLiteral("procRoot"), dir.file(QStringLiteral("proc")));
        QDir().mkpath(dir.file(QStringLiteral("proc")));
        // The unreadable case is made by leaving the file out while its folder exists. FindAU then
        // stops after blkid and mounts nothing.
        if (c.readable) {
            ASSERT_TRUE(dir.write(QStringLiteral("proc/mounts"), c.mountsBefore));
        }
        auto fake = std::make_unique<MountingPort>();
        fake->mountsFile = dir.file(QStringLiteral("proc/mounts"));
        fake->mountsAfterMount = c.mountsAfter;
        // Mounts and umounts are allowed in any number here, so that their order and count are
        // judged by the comparison with c.calls, which names the failing case.
        fake->expect(blkid, withOutput(c.blkid)).allow(QStringLiteral("re:exec: (u?mount) .*"));
        // Taken before the port is moved away; it stays valid until the previous port is installed
        // again, so the calls must be read before that.
        MountingPort* recorder = fake.get();
        auto previous = SystemPort::install(std::move(fake));

        EXPECT_EQ(FindAU(), c.result) << c.name;
        EXPECT_EQ(recorder->calls(), c.calls) << c.name;
        SystemPort::install(std::move(previous));
    }
}

TEST(UsbDrive, OnlyPlainDeviceNodesAreMounted)
{
    // Each name would do harm in a command: a substitution, a second command, a path that climbs
    // out of /dev, or a leading dash that mount reads as an option.
    for (const char* name : {"/dev/sdb1 $(reboot)", "/dev/sdb1;reboot", "/dev/../etc/shadow", "-o remount,rw /",
                             "/dev/sdb`id`"}) {
        ScopedInstallDir dir;
        PlatformPaths::instance().set(QStringLiteral("procRoot"), dir.file(QStringLiteral("proc")));
        ASSERT_TRUE(dir.write(QStringLiteral("proc/mounts"), ""));
        // One port serves every round of this loop, so calls of the previous name have to go
        // before the list is compared.
        port().clear();
        // The ext4 line comes first, as in the accepted cases above, so that the odd name is what
        // keeps the partition from being mounted.
        port().expect(QStringLiteral("exec: bash -c blkid"),
                      withOutput("/dev/sda2: TYPE=\"ext4\"\n" + QByteArray(name) + ": TYPE=\"vfat\"\n"));
        EXPECT_EQ(FindAU(), QString()) << name;
        EXPECT_EQ(port().calls(), QStringList{"exec: bash -c blkid"}) << name;
    }
}

TEST(UsbDrive, FindUAndManualMount)
{
    ScopedInstallDir dir;
    PlatformPaths::instance().set(QStringLiteral("procRoot"), dir.file(QStringLiteral("proc")));
    // FindU answers from the mounts table and runs no command: a missing table and a table without
    // /mnt both give false.
    EXPECT_FALSE(FindU());  // no mounts table
    ASSERT_TRUE(dir.write(QStringLiteral("proc/mounts"), "proc /proc proc rw 0 0\n"));
    EXPECT_FALSE(FindU());
    ASSERT_TRUE(dir.write(QStringLiteral("proc/mounts"), "/dev/sdb1 /mnt vfat rw 0 0\n"));
    EXPECT_TRUE(FindU());

    // The manual way frees /mnt, then tries sdb1, and goes on to sdc1 because the first mount
    // exits with 32.
    port().expect(QStringLiteral("exec: umount /mnt"))
        .expect(QStringLiteral("exec: mount /dev/sdb1 /mnt"), withOutput("", 32))
        .expect(QStringLiteral("exec: mount /dev/sdc1 /mnt"));
    EXPECT_TRUE(FindU_ByManual());
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
}

TEST(Timing, CaclTimeKeepsTheStatistics)
{
    auto previous = Clock::install(std::make_unique<ManualClock>());
    auto& clock = static_cast<ManualClock&>(Clock::instance());
    const qint64 start = clock.monotonicMs();
    // CaclTime measures from startT, so the clock's milliseconds are split into its two parts:
    // 12345 ms would become 12 s and 345000 us.
    startT.tv_sec = time_t(start / 1000);
    startT.tv_usec = suseconds_t((start % 1000) * 1000);
    allT = numT = maxT = nextT = lastT = 0;
    // A high start value lets the first measurement, 250, become the minimum.
    minT = 10000;

    clock.advanceMs(250);
    CaclTime();
    // startT is not moved between calls, so the second measurement is 250 + 1100 = 1350 and the
    // total 1600. nextT holds the latest measurement and lastT the one before it.
    clock.advanceMs(1100);
    CaclTime();
    EXPECT_EQ(numT, 2);
    EXPECT_EQ(allT, 250 + 1350);
    EXPECT_EQ(maxT, 1350);
    EXPECT_EQ(minT, 250);
    EXPECT_EQ(nextT, 1350);
    EXPECT_EQ(lastT, 250);
    Clock::install(std::move(previous));
}

TEST(VersionFile, KeepsForeignKeysAndReplacesTheFileAtomically)
{
    struct Case {
        const char* name;
        QByteArray before;  // empty: no file
        QJsonObject expected;
    };
    numCamera = 3;
    const QJsonObject two{{"version", "18.1.0.1"}, {"camcount", 3}};
    QJsonObject kept = two;
    kept.insert(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
    kept.insert(QStringLiteral("netfunc"), 1);
    const Case cases[] = {
        {"no file", "", two},
        {"other keys kept", R"({"server":"127.0.0.1","netfunc":1,"version":"1.0","camcount":8})", kept},
        {"not an object", "[1,2,3]", two},
        {"not JSON", "garbage", two},
        {"repeated key", R"({"server":"127.0.0.1","server":"127.0.0.2"})", two},
    };
    for (const Case& c : cases) {
        ScopedInstallDir dir;
        QDir().mkpath(dir.file(QStringLiteral("cnt_net")));
        // Zero marks the case without a file, where there is no inode to compare.
        ino_t before = 0;
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(dir.write(QStringLiteral("cnt_net/config.json"), c.before));
            struct stat st;
            ASSERT_EQ(::stat(dir.file(QStringLiteral("cnt_net/config.json")).toLocal8Bit().constData(), &st), 0);
            before = st.st_ino;
        }
        ASSERT_TRUE(writeVersionToJson()) << c.name;
        const QByteArray text = dir.read(QStringLiteral("cnt_net/config.json"));
        EXPECT_EQ(QJsonDocument::fromJson(text).object(), c.expected) << c.name;
        EXPECT_TRUE(text.contains("\n    \"version\": \"18.1.0.1\"")) << c.name << ": indented form";
        // A temporary file left beside the finished one would show up in this list.
        EXPECT_EQ(QDir(dir.file(QStringLiteral("cnt_net"))).entryList(QDir::Files), QStringList{"config.json"})
            << c.name;
        if (before != 0) {
            struct stat st;
            ASSERT_EQ(::stat(dir.file(QStringLiteral("cnt_net/config.json")).toLocal8Bit().constData(), &st), 0);
            // Renaming a new file over the old one changes the inode, whereas writing in place
            // would keep it. A reader therefore sees either the old text or the new one, never
            // half of it.
            EXPECT_NE(st.st_ino, before) << c.name << ": the file is replaced, not rewritten in place";
        }
    }
    // numCamera is a global, so the value set for this test must not reach the next.
    numCamera = 0;
}

TEST(VersionFile, MissingFolderIsReportedNotCreated)
{
    ScopedInstallDir dir;
    EXPECT_FALSE(writeVersionToJson());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("cnt_net"))));
}

// The numbers are written as they are, without padding or a range check, so -1 gives "D-1_T0".
TEST(TemperatureKey, DetectAndRegionNumbers)
{
    EXPECT_EQ(funcNumberToQString(0, 3), QStringLiteral("D0_T3"));
    EXPECT_EQ(funcNumberToQString(12, 45), QStringLiteral("D12_T45"));
    EXPECT_EQ(funcNumberToQString(-1, 0), QStringLiteral("D-1_T0"));
}
