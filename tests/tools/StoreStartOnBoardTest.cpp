// A damaged store on a disk that refuses its restore, over the monitor's own
// start (monitor_start_child: the real start and main window, every box
// answered) with the IO board emulator, three starts in a row in a mount
// namespace of the test's own: the installation bound read-only, or moved
// onto a small tmpfs filled to the last block (the log folder bound to a
// folder of the test's, outside that disk). No start asks for a reboot that
// would only bring it back here; each stops with the reason in the log, the
// database message up, and never a word with the clamp interlock off at the
// board, although the trained installation's mould check passes on a start
// with sound stores.

#include "mainwindow/ClampGuard.h"
#include "tests/tools/MonitorOnOwnDisk.h"

struct BoardCase {
    const char* name;
    bool readOnly;       // else a full disk
    const char* store;   // the damaged one
    const char* refusal; // the system's words in the log
};

void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

namespace {

// The shell script run as root of a private mount namespace, in the
// installation "$1": the disk laid as the case says, then the start three
// times ("$3", "$4" milliseconds after its IO thread started), then whether
// the damaged store "$5" is as it was and what the installation holds. The
// log folder is "$2/log".
QString script(bool readOnly)
{
    const QString disk =
        readOnly ? QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"")
                 : QStringLiteral("mkdir \"$2/disk\" && mount -t tmpfs -o size=$(( $(du -sk \"$1\" | cut -f1) + 1024 ))k "
                                  "none \"$2/disk\" && cp -a \"$1/.\" \"$2/disk/\" && mount --bind \"$2/disk\" \"$1\"");
    QString s = QStringLiteral("cp \"$1/$5\" \"$2/before\" || exit 1\n"
                               "{ %1; } || { echo 'no disk of its own can be made here'; exit 0; }\n"
                               "mount --bind \"$2/log\" \"$1/cnt_net/workspace/log\" || exit 1\n"
                               "cd \"$1\" || exit 1\n")
                    .arg(disk);
    if (!readOnly)
        s += QStringLiteral("dd if=/dev/zero of=filler bs=4k 2>/dev/null; echo \"disk: $(df -k . | tail -1)\"\n");
    s += QStringLiteral("for i in 1 2 3; do \"$3\" \"$4\"; echo \"start $i ended with $?\"; done\n"
                        "cmp -s \"$5\" \"$2/before\" && echo 'the store as it was'\n"
                        "echo \"installation: $(ls -A | tr '\\n' ' ')\"\n");
    return s;
}

} // namespace

class StoreStartOnBoard : public ::testing::TestWithParam<BoardCase>, protected MonitorOnOwnDisk {
protected:
    // A start with sound stores passes its mould check.
    void SetUp() override { setUpInstallation(); }
    void TearDown() override { tearDownChild(); }
};

TEST_P(StoreStartOnBoard, ADamagedStoreTheDiskRefusesAsksNoRebootAndNothingReleasesTheClamp)
{
    const BoardCase& c = GetParam();
    ASSERT_TRUE(dir.write(QLatin1String(c.store), "this is no database\n"));

    startChild(child, QStringLiteral("unshare"),
               {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
                QStringLiteral("-c"), script(c.readOnly), QStringLiteral("sh"), dir.path(), scratch.path(),
                QStringLiteral(MONITOR_START_CHILD), QStringLiteral("4000"), QLatin1String(c.store)});
    if (!child.waitForStarted(10000))
        GTEST_SKIP() << "unshare cannot be started: " << child.errorString().toStdString();
    // A bound that only catches a hang.
    const bool ended = child.waitForFinished(3 * kStartWaitMs);
    output += QString::fromLocal8Bit(child.readAll());
    if (output.contains(QLatin1String("no disk of its own can be made here")) || output.contains(QLatin1String("unshare: ")))
        GTEST_SKIP() << "no mount namespace with a disk of the test's own can be made here (unshare -m as root):\n"
                     << output.toStdString();
    ASSERT_TRUE(ended) << output.toStdString();
    ASSERT_EQ(output.count(QStringLiteral("ended with")), 3) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("ended with 0")), 3) << output.toStdString();

    const QStringList lines = logLines();
    const QString log = lines.join(QLatin1Char('\n'));
    EXPECT_EQ(count(lines, QStringLiteral("[dry-run] exec: reboot")), 0) << "a refused restore asks for no reboot:\n"
                                                                         << log.toStdString();
    EXPECT_EQ(count(lines, QStringLiteral("start-up: ready")), 3) << log.right(6000).toStdString();
    EXPECT_EQ(count(lines, QStringLiteral("start-up: stopped: database missing")), 3) << "the database message is up";
    EXPECT_EQ(count(lines, QStringLiteral("%1 cannot be restored").arg(QLatin1String(c.store))), 3);
    EXPECT_GE(count(lines, QLatin1String(c.refusal)), 3) << log.right(6000).toStdString();
    EXPECT_EQ(count(lines, QStringLiteral("no reboot is asked for")), 3);
    EXPECT_EQ(count(lines, QString::fromLatin1(ClampGuard::kPassedLog)), 0);

    // Every word the board got held the clamp interlock on.
    const std::vector<BoardEmulator::Command1> words = board.command1History();
    EXPECT_GE(words.size(), 3u) << "the monitor drove the board";
    for (const BoardEmulator::Command1& word : words)
        ASSERT_EQ(word.value & kClamp, kClamp) << "a word released the clamp: 0x" << std::hex << word.value;

    // The store as it was, nothing set aside, no marker, no temporary.
    EXPECT_TRUE(output.contains(QLatin1String("the store as it was"))) << output.toStdString();
    const QString listing = output.section(QStringLiteral("installation: "), 1);
    EXPECT_FALSE(listing.contains(QLatin1String(".damaged"))) << listing.toStdString();
    EXPECT_FALSE(listing.contains(QLatin1String("restore_reboot.txt"))) << listing.toStdString();
    EXPECT_FALSE(listing.contains(QLatin1String(".~mm-tmp-"))) << listing.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Disks, StoreStartOnBoard,
    ::testing::Values(BoardCase{"ReadOnlyParam", true, "PARAM.db", "Read-only file system"},
                      BoardCase{"FullDiskParam", false, "PARAM.db", "No space left on device"},
                      BoardCase{"ReadOnlySerial", true, "SN.db", "Read-only file system"},
                      BoardCase{"FullDiskRecord", false, "RECORD.db", "No space left on device"}),
    [](const ::testing::TestParamInfo<BoardCase>& info) { return std::string(info.param.name); });
