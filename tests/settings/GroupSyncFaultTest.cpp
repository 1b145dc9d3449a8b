// A disk that fails one flush (EIO from fsync) at any one of the flushes of
// a parameter-group restore or backup, played by the C library's calls of
// this program (tests/support/KillAtCall.h): the operation fails with the
// system's reason in the log, and the installation's parameters and
// templates and the groups are as they were, also after the next start. On
// the settings screen the failure is shown with its reason, in the screen's
// language, and nothing restarts.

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

#include <functional>

namespace {

using Result = ParaGroupStore::Result;
using GroupTree = QMap<QString, QByteArray>;


// PARAM.db and the two template folders of one camera with two detections.
void writeGroupItems(const QString& root, const QByteArray& tag)
{
    const QDir d(root);
    ASSERT_TRUE(StoreFiles::writeFile(d.filePath(QStringLiteral("PARAM.db")), "parameters " + tag));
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

struct GroupOperation {
    const char* name;
    std::function<void(const QString& root)> prepare;
    std::function<Result(const ParaGroupStore& store)> run;
};

// The installation in state "A", the group "g" in state "B".
void installationAndGroup(const QString& root)
{
    writeGroupItems(root, "A");
    writeGroupItems(QDir(root).filePath(QStringLiteral("paraGroup/g")), "B");
}

TEST(GroupSyncFault, AFailedFlushFailsTheOperationAndKeepsThePreviousGroupAndParameters)
{
    const GroupOperation operations[] = {
        {"restore", installationAndGroup,
         [](const ParaGroupStore& store) { return store.restore(QStringLiteral("g"), 1, 2); }},
        {"backup over the group", installationAndGroup,
         [](const ParaGroupStore& store) { return store.backup(QStringLiteral("g"), 1, 2); }},
        {"backup as a new group", installationAndGroup,
         [](const ParaGroupStore& store) { return store.backup(QStringLiteral("h"), 1, 2); }},
    };
    for (const GroupOperation& op : operations) {
        SCOPED_TRACE(op.name);
        int flushes = 0;
        {
            QTemporaryDir dir;
            op.prepare(dir.path());
            const ParaGroupStore store(dir.path());
            flushes = flushesOf([&] { ASSERT_EQ(op.run(store), Result::Ok); });
        }
        EXPECT_GE(flushes, 10) << "every copy and folder is flushed";
        for (int failing = 1; failing <= flushes; ++failing) {
            SCOPED_TRACE(QStringLiteral("flush %1 of %2 fails").arg(failing).arg(flushes).toStdString());
            QTemporaryDir dir;
            op.prepare(dir.path());
            const GroupTree before = treeOf(dir.path());
            const ParaGroupStore store(dir.path());
            LogCapture log;
            failSyncArm(failing);
            const Result result = op.run(store);
            failSyncDisarm();
            EXPECT_EQ(result, Result::WriteFailed);
            EXPECT_TRUE(log.contains(QStringLiteral("Input/output error"))) << "the reason is not logged";
            EXPECT_EQ(treeOf(dir.path()), before) << "the installation or a group changed";
            // The next start neither completes the operation nor leaves a trace of it.
            EXPECT_NE(ParaGroupSwap::recover(dir.path()).kind, ParaGroupSwap::Outcome::RolledForward);
            EXPECT_EQ(treeOf(dir.path()), before) << "the start changed the installation or a group";
            if (HasFailure())
                break;
        }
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
    screen->groupSelector->setCurrentIndex(screen->groupSelector->findText(QStringLiteral("g")));
    installWriteFailureTexts();
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(285).left(15));
    boxes_->expect(QStringLiteral("WarnBox"), 0,
                   en(183).simplified() + QStringLiteral(" \"g\" \u2715\n") + en(kTextCannotWrite));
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
    installWriteFailureTexts();
    boxes_->expect(QStringLiteral("ChooseBox"), 1, en(283).left(15));
    boxes_->expect(QStringLiteral("WarnBox"), 0,
                   en(182).simplified() + QStringLiteral(" \"mould\" \u2715\n") + en(kTextCannotWrite));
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

} // namespace
