// A disk that fails one flush (EIO from fsync) at any one of the flushes of
// a parameter-group restore, backup or delete, played by the C library's calls of
// this program (tests/support/KillAtCall.h): the operation fails with the
// system's reason in the log, and the installation's parameters and
// templates and the groups are as they were, also after the next start. On
// the settings screen the failure is shown with its reason, in the screen's
// language, nothing restarts, and a group that was to be deleted stays listed.

#include "settings/ParaGroupStore.h"
#include "startup/ParaGroupSwap.h"
#include "startup/WriteFailureTexts.h"
#include "tests/settings/ScreenFixture.h"
#include "tests/support/KillAtCall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/StoreFiles.h"

#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/Edit.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using Result = ParaGroupStore::Result;
using GroupTree = QMap<QString, QByteArray>;


// PARAM.db and the two template folders of one camera with two detections.
void writeGroupItems(const QString& root, const QByteArray& tag)
{
    const QDir d(root);
    ASSERT_TRUE(StoreFiles::writeFile(d.filePath(QStringLiteral("PARAM.db")), StoreFiles::parameters("parameters " + tag)));
    for (const char* folder : {"cammer11", "cammer12"})
        for (const char* file : {"template0.bmp", "template1.bmp", "ignorepoint.bmp"})
            ASSERT_TRUE(StoreFiles::writeFile(d.filePath(QStringLiteral("%1/%2").arg(QLatin1String(folder), QLatin1String(file))),
                                              StoreFiles::picture(tag + ' ' + folder + ' ' + file)));
}

// Every entry below `root` (hidden ones too) with its bytes, "<dir>" for a folder.
GroupTree treeOf(const QString& root)
{
    GroupTree out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(root).relativeFilePath(path)] =
            QFileInfo(path).isDir() ? QByteArray("<dir>") : StoreFiles::readFile(path);
    }
    return out;
}

// Flushes counted while `operation` runs to its end, none failed.
int flushesOf(const std::function<void()>& operation)
{
    failSyncArm(0);
    operation();
    return failSyncDisarm();
}

// The installation in state "A", the group "g" in state "B".
void installationAndGroup(const QString& root)
{
    writeGroupItems(root, "A");
    writeGroupItems(QDir(root).filePath(QStringLiteral("paraGroup/g")), "B");
}

// An operation on the installation and group above; `why` (may be null)
// gets the failure of one left pending.
struct GroupOperation {
    const char* name;
    std::function<Result(const ParaGroupStore& store, Result* why)> run;
};

const GroupOperation kOperations[] = {
    {"restore", [](const ParaGroupStore& s, Result* why) { return s.restore(QStringLiteral("g"), 1, 2, why); }},
    {"backup over the group",
     [](const ParaGroupStore& s, Result* why) { return s.backup(QStringLiteral("g"), 1, 2, why); }},
    {"backup as a new group",
     [](const ParaGroupStore& s, Result* why) { return s.backup(QStringLiteral("h"), 1, 2, why); }},
};

// Each flush of `op` fails in turn (it has at least `least`): the operation
// fails with the system's reason in the log, and the installation and the
// groups are as they were, also after the next start.
void everyFlushFails(const GroupOperation& op, int least)
{
    SCOPED_TRACE(op.name);
    int flushes = 0;
    {
        QTemporaryDir dir;
        installationAndGroup(dir.path());
        const ParaGroupStore store(dir.path());
        flushes = flushesOf([&] { ASSERT_EQ(op.run(store, nullptr), Result::Ok); });
    }
    EXPECT_GE(flushes, least) << "every copy and folder is flushed";
    for (int failing = 1; failing <= flushes; ++failing) {
        SCOPED_TRACE(QStringLiteral("flush %1 of %2 fails").arg(failing).arg(flushes).toStdString());
        QTemporaryDir dir;
        installationAndGroup(dir.path());
        const GroupTree before = treeOf(dir.path());
        const ParaGroupStore store(dir.path());
        LogCapture log;
        failSyncArm(failing);
        const Result result = op.run(store, nullptr);
        failSyncDisarm();
        EXPECT_EQ(result, Result::WriteFailed);
        EXPECT_TRUE(log.contains(QStringLiteral("Input/output error"))) << "the reason is not logged";
        EXPECT_EQ(treeOf(dir.path()), before) << "the installation or a group changed";
        // The next start neither completes the operation nor leaves a trace of it.
        EXPECT_NE(ParaGroupSwap::recover(dir.path()).kind, ParaGroupSwap::Outcome::RolledForward);
        EXPECT_EQ(treeOf(dir.path()), before) << "the start changed the installation or a group";
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST(GroupSyncFault, AFailedFlushFailsTheOperationAndKeepsThePreviousGroupAndParameters)
{
    for (const GroupOperation& op : kOperations)
        everyFlushFails(op, 10);
    // A delete whose rename is not on the disk could come back after a power
    // loss: the group takes its name again.
    everyFlushFails({"delete", [](const ParaGroupStore& s, Result*) { return s.remove(QStringLiteral("g")); }}, 1);
}

// The entries of `tree` that the installation and the group list show:
// without the hidden ones (what the next start settles), or only the
// installation's own (`installation`: none of the groups).
GroupTree shownOf(const GroupTree& tree, bool installation = false)
{
    GroupTree shown;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        if (!it.key().startsWith(QLatin1Char('.')) && !it.key().contains(QLatin1String("/.")) &&
            !(installation && it.key().startsWith(QLatin1String("paraGroup"))))
            shown.insert(it.key(), it.value());
    return shown;
}

// Every entry of `part` is in `whole` as it is there.
bool within(const GroupTree& part, const GroupTree& whole)
{
    for (auto it = part.cbegin(); it != part.cend(); ++it)
        if (!whole.contains(it.key()) || whole.value(it.key()) != it.value())
            return false;
    return true;
}

// The disk turns read-only part-way (as ext4 does after an error of its
// own): from the n-th changing call of the operation on, every one fails
// with EROFS, so that a failed step cannot be undone either. Whatever the
// operation says is what the next start (the disk writable again) makes of
// it: done, the new state; failed, the old one with the disk's reason, and
// meanwhile the installation untouched and nothing new in the groups (a
// group moved aside for the instant of its replacement may stay hidden
// until the start puts it back); pending (neither finished nor undone), the
// new state, the reason given beside it. Every call is refused in turn, in
// a folder in memory when there is one (the calls are refused alike on any
// file system, and it spares the disk's flushes).
TEST(GroupSyncFault, ADiskTurningReadOnlyPartWayIsToldAsTheNextStartHasIt)
{
    const auto scratch = [] {
        auto memory = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/mouldmon-group-XXXXXX"));
        return memory->isValid() ? std::move(memory) : std::make_unique<QTemporaryDir>();
    };
    for (const GroupOperation& op : kOperations) {
        SCOPED_TRACE(op.name);
        GroupTree before;
        GroupTree after;
        int calls = 0;
        {
            const auto dir = scratch();
            installationAndGroup(dir->path());
            before = treeOf(dir->path());
            failCallArm("*", 0, 0, 0);
            ASSERT_EQ(op.run(ParaGroupStore(dir->path()), nullptr), Result::Ok);
            calls = failCallDisarm();
            after = treeOf(dir->path());
        }
        ASSERT_GE(calls, 20);
        int pending = 0;
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE(QStringLiteral("read-only from changing call %1 of %2").arg(n).arg(calls).toStdString());
            const auto dir = scratch();
            installationAndGroup(dir->path());
            LogCapture log(LogCapture::PassOn::Nothing);
            Result why = Result::Ok;
            failCallArm("*", n, EROFS, 1);
            const Result result = op.run(ParaGroupStore(dir->path()), &why);
            failCallDisarm();
            const GroupTree running = treeOf(dir->path());
            if (result == Result::Pending) {
                ++pending;
                EXPECT_EQ(why, Result::ReadOnly);
                EXPECT_TRUE(log.contains(QStringLiteral("the next start completes"))) << "not logged";
            } else if (result != Result::Ok) {
                EXPECT_EQ(result, Result::ReadOnly);
                EXPECT_EQ(shownOf(running, true), shownOf(before, true)) << "failed, yet the installation changed";
                EXPECT_TRUE(within(shownOf(running), before)) << "failed, yet a group changed";
            }
            // The next start.
            ParaGroupSwap::recover(dir->path());
            EXPECT_EQ(treeOf(dir->path()), result == Result::Ok || result == Result::Pending ? after : before)
                << "told " << ParaGroupStore::describe(result).toStdString();
            if (HasFailure())
                break;
        }
        std::printf("%s: %d changing calls, pending from %d of them\n", op.name, calls, pending);
        EXPECT_GT(pending, 0) << "the disk stops no step half-way";
    }
}

// The settings screen: a restore or a backup whose copy the disk cannot
// flush shows the operation refused with the reason, keeps the group in use
// and restarts nothing.
class GroupSyncFaultScreenTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        agreeRecordsWithTheScreen();
        installationAndGroup(dir_.path());
        screen->ParaGroupUpdateList();
        live_.p(307) = 0;
    }
    QString en(int id) const { return gaLanStr[id][1]; }
    // The group `name` selected.
    void select(const QString& name)
    {
        screen->groupSelector->setCurrentIndex(screen->groupSelector->findText(name));
    }
    // The question of `questionId` is answered yes, then the operation of
    // `textId` on the group `name` is refused with the disk's reason.
    void expectRefusal(int questionId, int textId, const QString& name)
    {
        installWriteFailureTexts();
        boxes_->expect(QStringLiteral("ChooseBox"), 1, en(questionId).left(15));
        boxes_->expect(QStringLiteral("WarnBox"), 0,
                       QStringLiteral("%1 \"%2\" \u2715\n").arg(en(textId).simplified(), name) + en(kTextCannotWrite));
    }
    // Clicks the button of `textId` with the `failing`-th flush failing.
    void clickFailing(int textId, int failing)
    {
        failSyncArm(failing);
        screen->button(textId)->click();
        failSyncDisarm();
    }
    ScopedValue<int> cams_{numCamera, 1};
    ScopedValue<int> dets_{gDNum, 2};
    RecordingSystemPort& port = RecordingSystemPort::current();
};

TEST_F(GroupSyncFaultScreenTest, RestoreShowsTheReasonAndDoesNotRestart)
{
    const GroupTree before = treeOf(dir_.path());
    select(QStringLiteral("g"));
    expectRefusal(285, 183, QStringLiteral("g"));
    // The third flush is the first copy's: the journal's file and folder come first.
    clickFailing(183, 3);
    EXPECT_EQ(boxes_->remaining(), 0) << boxes_->prompts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(port.calls().isEmpty()) << "restarted: " << port.calls().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(treeOf(dir_.path()), before);
    EXPECT_EQ(live_.p(307), 0);
}

TEST_F(GroupSyncFaultScreenTest, BackupShowsTheReasonAndKeepsTheGroupInUse)
{
    const GroupTree before = treeOf(dir_.path());
    screen->groupName->setText(QStringLiteral("mould"));
    expectRefusal(283, 182, QStringLiteral("mould"));
    clickFailing(182, 1);
    EXPECT_EQ(boxes_->remaining(), 0) << boxes_->prompts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(port.calls().isEmpty());
    EXPECT_EQ(treeOf(dir_.path()), before);
    EXPECT_EQ(live_.p(307), 0);
    QStringList listed;
    for (int i = 0; i < screen->groupSelector->count(); ++i)
        listed << screen->groupSelector->itemText(i);
    EXPECT_EQ(listed, QStringList{"g"});
}

TEST_F(GroupSyncFaultScreenTest, DeleteShowsTheReasonAndKeepsTheGroupListed)
{
    const GroupTree before = treeOf(dir_.path());
    select(QStringLiteral("g"));
    expectRefusal(287, 184, QStringLiteral("g"));
    clickFailing(184, 1);
    EXPECT_EQ(boxes_->remaining(), 0) << boxes_->prompts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(treeOf(dir_.path()), before);
    EXPECT_EQ(screen->groupSelector->currentText(), QStringLiteral("g"));
    EXPECT_EQ(screen->groupSelector->count(), 1);
}

} // namespace
