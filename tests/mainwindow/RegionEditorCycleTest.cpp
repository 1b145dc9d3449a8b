// The region editor on the real main window with the IO board emulator and
// the simulated camera: the alarm opens it on the live image, the operator
// re-checks once the part is out and the clamp interlock is released; and
// regions edited in it and saved with "End Set" are what the next cycle
// inspects.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/mainwindow/CycleRig.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O2 = 0x004; // alarm

QString text(int id)
{
    return gaLanStr[id][1];
}

class RegionEditorCycle : public CycleTest {
protected:
    // Selects region r of the shown camera's edited detection and deletes it
    // with the column's button.
    void deleteRegion(DrawROIWidget& editor, int r)
    {
        CammerWidget* v = view(window->shownCamera);
        const int s = CammerSingleton::slot(window->editDetection, r);
        v->regionEdit->rects[s].SetSelected(true);
        v->regionEdit->circles[s].SetSelected(true);
        v->regionEdit->polygons[s].SetSelected(true);
        v->selectedRoi = r;
        boxes().expect(QStringLiteral("ChooseBox"), 1, text(66));
        editor.deleteButton->click();
    }
};

} // namespace

TEST_F(RegionEditorCycle, ReCheckAfterThePartIsRemovedReleasesTheClamp)
{
    alarmWithThePartLeft();
    DrawROIWidget* editor = window->roiEditor;
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isHidden()) << "the alarm opens the editor";
    EXPECT_EQ(gSource, 1) << "on the live image, failing regions marked";
    EXPECT_FALSE(editor->reCheckButton->isHidden());
    EXPECT_TRUE(editor->returnButton->isHidden()) << "no \"End Set\" on the alarm's live page";

    // The part is still there: the re-check keeps the alarm and the clamp.
    const int passes = passCount();
    editor->reCheckButton->click();
    pump(200);
    EXPECT_EQ(window->showState, 2);
    EXPECT_EQ(board.outputs(), O0 | O2);
    EXPECT_FALSE(editor->isHidden());

    // The operator takes the part out; the camera sees the empty mould.
    showScene(MouldScene::Empty);
    advance(1000);
    editor->reCheckButton->click();
    ASSERT_TRUE(waitBoard(0, 2000)) << "the clamp interlock and the alarm are released";
    EXPECT_GT(passCount(), passes)
        << "released by a passed check on fresh frames";
    EXPECT_NE(window->showState, 2);
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(window->detectState, 1);
    EXPECT_FALSE(window->alarmStore.load().alarm);
}

TEST_F(RegionEditorCycle, RefusedTemplatesInTheAlarmKeepTheClampOn)
{
    alarmWithThePartLeft();
    gpWPara->p(114) = 1; // password protection on, nobody logged in
    window->loginLevel = 0;
    boxes().expect(QStringLiteral("PasswordBox"), 0);
    window->roiEditor->sourceBox->setCurrentIndex(0);
    EXPECT_EQ(gSource, 1);
    window->roiEditor->reCheckButton->click();
    pump(200);
    EXPECT_EQ(window->showState, 2);
    EXPECT_EQ(board.outputs(), O0 | O2);
}

TEST_F(RegionEditorCycle, EditedRegionsAreInspectedByTheNextCycle)
{
    startWindow();
    stopPictureWriter();
    const int part = CycleRig::partRegion();
    const int before = view(0)->regionStore->roiCount[1];

    // The cycle asks for region editing (after re-sampling): the editor opens
    // on the templates.
    window->CheckArea(0);
    DrawROIWidget* editor = window->roiEditor;
    ASSERT_EQ(window->showState, 3);
    ASSERT_FALSE(editor->isHidden());
    EXPECT_EQ(gSource, 0);
    editor->detectBox->setCurrentIndex(1);
    ASSERT_EQ(window->editDetection, 1);
    editor->pageButton->click();
    ASSERT_FALSE(editor->deleteButton->isHidden()) << "the drawing page";

    // The region over the cavity where parts are left is deleted on both
    // cameras; the live copy is untouched until "End Set".
    for (int c = 0; c < cameras; ++c) {
        editor->cameraBox->setCurrentIndex(c);
        ASSERT_EQ(window->shownCamera, c);
        deleteRegion(*editor, part);
        EXPECT_EQ(view(c)->regionEdit->roiCount[1], before - 1);
        EXPECT_EQ(view(c)->regionStore->roiCount[1], before);
    }
    boxes().expect(QStringLiteral("ChooseBox"), 1, text(72));
    editor->returnButton->click();
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(gSource, -1);
    for (int c = 0; c < cameras; ++c)
        EXPECT_EQ(view(c)->regionStore->roiCount[1], before - 1);
    // One Deleted line per camera for the last region number (the later
    // regions moved down: Changed lines for them).
    const QString deleted = text(81).left(8);
    const QString last = QStringLiteral(" area %1,").arg(before);
    EXPECT_EQ(recordRemarks().filter(deleted).filter(last).size(), cameras)
        << recordRemarks().join(QLatin1Char('\n')).toStdString();
    advance(2500);

    // The part is left again: without its region the mould check passes.
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Occupied, 0);
    EXPECT_TRUE(allCamerasGood());
    EXPECT_NE(window->showState, 2);
}

TEST_F(RegionEditorCycle, AlarmRestoredAfterARestartIsClearedAtTheEditor)
{
    alarmWithThePartLeft();
    stop();
    showScene(MouldScene::Empty);
    startWindow();
    ASSERT_EQ(window->showState, 2) << "back in the alarm";
    DrawROIWidget* editor = window->roiEditor;
    EXPECT_FALSE(editor->isHidden());
    EXPECT_EQ(gSource, 1);
    ASSERT_TRUE(waitBoard(O0 | O2, 1000));
    advance(1000);
    editor->reCheckButton->click();
    ASSERT_TRUE(waitBoard(0, 2000)) << "a re-check of the empty mould clears it";
    EXPECT_FALSE(window->alarmStore.load().alarm);
    EXPECT_TRUE(editor->isHidden());
}
