// The system operations of the settings screen on the real main window:
// the questions, the record lines and what reaches the machine seam.

#include "tests/settings/SettingsWindowTest.h"

#include "mainwindow/MainWindowParts.h"
#include "mainwindow/ViZiDorivo.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/support/ScopedValue.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

namespace {

QString en(int id) { return gaLanStr[id][1]; }

class SystemOperationsTest : public SettingsWindowTest {
protected:
    void yes(int textId, bool answer = true)
    {
        boxes().expect(QStringLiteral("ChooseBox"), answer ? 1 : 0, en(textId).left(15));
    }
    int machineCalls() const
    {
        int n = 0;
        for (const QString& c : const_cast<SystemOperationsTest*>(this)->port().calls())
            n += c.startsWith(QLatin1String("exec: reboot")) || c.startsWith(QLatin1String("exec: init")) ||
                 c.startsWith(QLatin1String("exec: ./tsc")) || c.startsWith(QLatin1String("exit:"));
        return n;
    }
    ScopedValue<int> lan_{gLan, 1};
};

TEST_F(SystemOperationsTest, ShutDownYesThenYesRestartsYesThenNoPowersOff)
{
    struct Case {
        bool restart;
        const char* command;
    };
    for (const Case& c : {Case{true, "exec: reboot"}, Case{false, "exec: init 0"}}) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(open());
        const int lines = remarks().size();
        yes(291);
        yes(293, c.restart);
        port().expect(QString::fromLatin1(c.command));
        screen->button(209)->click();
        EXPECT_TRUE(port().unmetExpectations().isEmpty());
        EXPECT_EQ(boxes().remaining(), 0);
        window.reset(); // the databases were closed for the restart
        const QStringList after = MainWindowTest::recordRows(QStringLiteral("RECORD.db"));
        ASSERT_EQ(after.size(), lines + 1);
        EXPECT_TRUE(after.last().contains(en(292).trimmed()));
    }
}

TEST_F(SystemOperationsTest, ShutDownAnsweredNoChangesNothing)
{
    ASSERT_TRUE(open());
    const QStringList before = remarks();
    yes(291, false);
    screen->button(209)->click();
    EXPECT_EQ(remarks(), before);
    EXPECT_EQ(machineCalls(), 0);
}

TEST_F(SystemOperationsTest, LanguageChangeRecordsSavesAndRestarts)
{
    ASSERT_TRUE(open());
    const QStringList before = remarks();
    // The language in use, or a no, does nothing.
    screen->languageBox->setCurrentIndex(1);
    yes(318, false);
    screen->languageBox->setCurrentIndex(0);
    EXPECT_EQ(remarks(), before);
    EXPECT_EQ(gLan, 1);
    EXPECT_EQ(machineCalls(), 0);

    screen->languageBox->setCurrentIndex(1);
    yes(318);
    port().expect(QStringLiteral("exec: reboot"));
    screen->languageBox->setCurrentIndex(2);
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    EXPECT_EQ(gLan, 2);
    window.reset();
    const QStringList after = MainWindowTest::recordRows(QStringLiteral("RECORD.db"));
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(after.last().contains(en(319))) << "written in the language still in force";
}

TEST_F(SystemOperationsTest, ClearRecordLeavesExactlyOneLine)
{
    ASSERT_TRUE(open());
    window->InsertRecord(QStringLiteral("one"));
    window->InsertRecord(QStringLiteral("two"));
    window->loginLevel = 2;
    yes(297);
    QMetaObject::invokeMethod(screen, "SlotClearRecord");
    EXPECT_EQ(remarks(), QStringList{en(298)});
}

TEST_F(SystemOperationsTest, CalibrationRestartsWithoutAQuestion)
{
    ASSERT_TRUE(open());
    const QStringList before = remarks();
    port().expect(QStringLiteral("exec: ./tsc"));
    port().expect(QStringLiteral("exec: reboot"));
    screen->button(458)->click(); // the responder fails on any question
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    const QStringList calls = port().calls();
    EXPECT_LT(calls.indexOf(QStringLiteral("exec: ./tsc")), calls.indexOf(QStringLiteral("exec: reboot")));
    window.reset();
    EXPECT_EQ(MainWindowTest::recordRows(QStringLiteral("RECORD.db")).size(), before.size());
}

TEST_F(SystemOperationsTest, ExitRecordsThenEndsWithStatusZero)
{
    ASSERT_TRUE(open());
    const QStringList before = remarks();
    yes(294);
    boxes().expect(QStringLiteral("WarnBox"), 1, en(296).left(15));
    port().expect(QStringLiteral("exit: 0"));
    screen->button(210)->click();
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    EXPECT_EQ(remarks().size(), before.size() + 1);
    EXPECT_EQ(remarks().last(), en(295));
}

TEST_F(SystemOperationsTest, MachineTypeShowsTheMouldSideOnlyForTwoMouldMachines)
{
    ASSERT_TRUE(open());
    screen->setCurrentPage(3);
    ASSERT_EQ(screen->currentPage(), 3);
    ComboBox* type = screen->comboFor(171);
    ComboBox* side = screen->comboFor(172);
    for (int index : {1, 0, 2, 0}) {
        type->setCurrentIndex(index);
        EXPECT_EQ(side->isVisible(), index != 0) << index;
    }
    type->setCurrentIndex(1);
    screen->setCurrentPage(0);
    EXPECT_FALSE(side->isVisible());
}

} // namespace

// The face button opens face management; without a face camera the screen
// says so.
TEST_F(SystemOperationsTest, FaceButtonOpensFaceManagementOrSaysNoCamera)
{
    ASSERT_TRUE(open());
    MainWindowParts& parts = MainWindowParts::installed();
    const auto saved = parts.openFaceManagement;
    int opened = 0;
    for (bool camera : {true, false}) {
        SCOPED_TRACE(camera);
        parts.openFaceManagement = [&] {
            ++opened;
            return camera;
        };
        if (!camera)
            boxes().expect(QStringLiteral("WarnBox"), 1, QStringLiteral("未找到摄像头"));
        screen->faceButton()->click();
        EXPECT_EQ(boxes().remaining(), 0);
    }
    EXPECT_EQ(opened, 2);
    parts.openFaceManagement = saved;
}
