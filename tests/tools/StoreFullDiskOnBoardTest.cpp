// The monitor on a full disk: its own start (monitor_start_child: the real
// start and main window, every box answered) with the IO board emulator,
// twenty starts in a row in a mount namespace of the test's own, the
// installation moved onto an ext4 disk of 1 KiB blocks (the log folder bound
// to a folder of the test's, outside that disk). Before each start the disk
// is filled to leave 0, 2, ... 38 blocks, every other start from a
// statistics file an earlier version left in WAL mode; each start counts its
// mould checks in the hourly statistics while the machine cycles (the
// board's mould signal pulsed all along), and its OK pictures take the rest
// of the room. No start ends other than by its own end: the statistics
// store's write-ahead log keeps no shared index ("-shm") that a full disk of
// small blocks cannot back (SIGBUS); the disk's refusals are in the log.

#include "tests/support/StoreFiles.h"
#include "tests/tools/MonitorOnOwnDisk.h"

namespace {

constexpr int kStarts = 20;

// The shell script run as root of a private mount namespace, in the
// installation "$1": the disk made and the installation moved onto it, then
// the starts ("$3", each "$4" milliseconds after its IO thread started),
// each on a disk filled to leave the next number of blocks, every other one
// from the statistics file as an earlier version left it ("$2/earlier": in
// WAL mode with a committed log and its index). The log folder is "$2/log".
QString script()
{
    QString s = QStringLiteral(
        "{ truncate -s $(( $(du -sk \"$1\" | cut -f1) * 2 + 8192 ))k \"$2/ext4.img\" && "
        "mkfs.ext4 -q -F -m 0 -b 1024 \"$2/ext4.img\" && mkdir \"$2/disk\" && "
        "mount -o loop \"$2/ext4.img\" \"$2/disk\" && cp -a \"$1/.\" \"$2/disk/\" && "
        "mount --bind \"$2/disk\" \"$1\"; } >/dev/null 2>&1 || { echo 'no disk of its own can be made here'; exit 0; }\n"
        "mount --bind \"$2/log\" \"$1/cnt_net/workspace/log\" || exit 1\n"
        "cd \"$1\" || exit 1\n");
    for (int i = 1; i <= kStarts; ++i) {
        s += QStringLiteral("rm -f filler\n");
        if (i % 2 == 1)
            s += QStringLiteral("cp -f \"$2/earlier/\"* .\n");
        s += QStringLiteral("sync; dd if=/dev/zero of=filler bs=1k count=$(( $(stat -f -c %a .) - %1 )) 2>/dev/null; sync\n"
                            "echo \"start %2 on $(stat -f -c %a .) free blocks\"\n"
                            "\"$3\" \"$4\"; echo \"start %2 ended with $?\"\n")
                 .arg(2 * (i - 1))
                 .arg(i);
    }
    return s;
}

} // namespace

class StoreFullDiskOnBoard : public ::testing::Test, protected MonitorOnOwnDisk {
protected:
    void SetUp() override
    {
        // The start's mould check passes: each cycle is counted.
        setUpInstallation();
        if (HasFatalFailure())
            return;
        // The statistics file as an earlier version left it, killed with it
        // open: in WAL mode, a committed log of 3 OK results and its index.
        const QString earlier = scratch.filePath(QStringLiteral("earlier/ResStatistics.db"));
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("earlier"))));
        ASSERT_TRUE(QFile::copy(dir.file(QStringLiteral("ResStatisticsNULL.db")), earlier));
        ASSERT_TRUE(StoreFiles::giveCommittedLog(
            earlier, {QStringLiteral("update resstatistics set value1 = '0 0 0 0 0 0 0 0 0 3 ' where name = 'C0_D0'")}));
        ASSERT_TRUE(QFileInfo::exists(earlier + QStringLiteral("-shm")));
    }
    void TearDown() override { tearDownChild(); }
};

TEST_F(StoreFullDiskOnBoard, TwentyStartsWithCyclesOnAFullDiskOfSmallBlocksNeverCrash)
{
    forbidCoreFiles();
    startChild(child, QStringLiteral("unshare"),
               {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
                QStringLiteral("-c"), script(), QStringLiteral("sh"), dir.path(), scratch.path(),
                QStringLiteral(MONITOR_START_CHILD), QStringLiteral("1500")});
    if (!child.waitForStarted(10000))
        GTEST_SKIP() << "unshare cannot be started: " << child.errorString().toStdString();
    // The machine cycles all along: the mould signal pulsed, a check each time.
    QElapsedTimer t;
    t.start();
    while (child.state() != QProcess::NotRunning && t.elapsed() < kStarts * kStartWaitMs) {
        board.pulse(0, 300);
        child.waitForFinished(700);
        output += QString::fromLocal8Bit(child.readAll());
    }
    output += QString::fromLocal8Bit(child.readAll());
    allowCoreFiles();
    if (output.contains(QLatin1String("no disk of its own can be made here")) || output.contains(QLatin1String("unshare: ")))
        GTEST_SKIP() << "no mount namespace with an ext4 disk on a loop device can be made here (unshare -m, "
                        "mkfs.ext4, a free loop device, root):\n"
                     << output.toStdString();
    ASSERT_EQ(child.state(), QProcess::NotRunning) << output.toStdString();
    ASSERT_EQ(output.count(QStringLiteral("ended with")), kStarts) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("ended with 0")), kStarts) << output.toStdString();

    const QStringList lines = logLines();
    const QString log = lines.join(QLatin1Char('\n'));
    const int counted = count(lines, QStringLiteral("Statistics add res end"));
    const int refused = count(lines, QStringLiteral("statistics: ResStatistics.db cannot be written"));
    std::printf("%d starts on a full disk of 1 KiB blocks: %d results counted, the disk refused the counts in %d "
                "outages\n",
                kStarts, counted, refused);
    EXPECT_EQ(count(lines, QStringLiteral("start-up: ready")), kStarts) << log.right(6000).toStdString();
    EXPECT_GE(counted, kStarts) << "the machine cycled and the checks were counted:\n" << log.right(6000).toStdString();
    EXPECT_GT(refused, 0) << "the disk was full when the counts were saved:\n" << log.right(6000).toStdString();
}
