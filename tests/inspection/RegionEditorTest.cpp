// The region editor's column on real camera views: which detection it opens
// on, its choosers and pages, the alarm output on a source change, the
// password before templates in the alarm, the drawing modes, deleting, the
// re-check and "Don't Detect", and leaving.

#include "tests/inspection/RegionEditorTestSupport.h"

#include "inspection/CammerSingleton.h"
#include "startup/Globals.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

#include <QFile>
#include <QTimer>

namespace {

// Opens the editor in a given state, drives its slots and choosers as an operator would, and
// checks globals, window fields and what the test host counted. State 3 is editing and state 2 the
// alarm; gSource says what the column works on, with 0 for templates, 1 for the live image, 2 for
// the last NG pictures and 3 for record pictures. Region changes go to edit(), a copy loaded from
// the live regions on opening, so tests look at both. Boxes are announced, with their answer,
// before the call that raises them.
QString t(int id)
{
    return tr_id(id);
}

} // namespace

// ---- opening -------------------------------------------------------------------

TEST(RegionEditorOpening, DetectionEditedByMachineModeAndParameters)
{
    struct Case {
        // current is the cycle's detection, and the next three are parameters 110, 172 and 102. In
        // {1, 0, 0, 1, 1, 2} side 1 turns detection 0 into 2; in {2, 0, 0, 0, 0, 1} parameter 102
        // is off and 0 becomes 1.
        int mode, current, twoSame, side, detect0, expected;
    };
    const Case cases[] = {
        // modes 1 and 2, cycle on the product side pair 0/1
        {1, 0, 0, 1, 1, 2}, {1, 1, 1, 1, 0, 3}, {2, 0, 0, 0, 1, 0}, {2, 0, 0, 0, 0, 1}, {1, 1, 0, 2, 1, 1},
        // cycle on 2/3, parameter 110 off
        {1, 2, 0, 0, 1, 0}, {1, 3, 0, 0, 1, 1}, {1, 2, 0, 0, 0, 1}, {1, 2, 0, 1, 1, 2}, {2, 3, 0, 2, 0, 3},
        // cycle on 2/3, parameter 110 on
        {1, 3, 1, 1, 1, 2}, {1, 3, 1, 1, 0, 3}, {1, 3, 1, 0, 1, 1}, {1, 2, 1, 0, 0, 1}, {2, 2, 1, 2, 1, 0},
        // mode 0
        {0, 0, 0, 0, 0, 1}, {0, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 1, 0}, {0, 1, 0, 0, 1, 1}, {0, 0, 0, 1, 1, 0},
        // other modes keep the cycle's detection
        {3, 1, 1, 1, 0, 1}, {7, 3, 0, 0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " detection " << c.current << " 110=" << c.twoSame
                                        << " 172=" << c.side << " 102=" << c.detect0);
        EXPECT_EQ(DrawROIWidget::openingDetection(c.mode, c.current, c.twoSame, c.side, c.detect0, 4), c.expected);
    }
    // A result outside the detections in use becomes 0 in modes 1 and 2.
    EXPECT_EQ(DrawROIWidget::openingDetection(1, 0, 0, 1, 1, 2), 0);
}

TEST_F(RegionEditorTest, OpensOnTheTemplatesForEditingAndOnTheLiveImageInTheAlarm)
{
    params.p(170) = 0;
    params.p(102) = 1;
    params.p(116) = 1;
    window->currentDetect = 1;
    edit().roiCount[0] = 7; // left from an earlier edit: dropped on opening
    open(3);
    EXPECT_EQ(window->editDetection, 1);
    EXPECT_EQ(gSource, 0);
    EXPECT_EQ(edit().roiCount[0], live().roiCount[0]);
    // isVisible() is false while a parent is not shown, so a column that is merely not hidden
    // passes too.
    EXPECT_TRUE(editor->isVisible() || !editor->isHidden());
    EXPECT_FALSE(host.ioStripShown) << "no IO strip over the templates";
    EXPECT_EQ(editor->pos().x(), gShowW - DrawROIWidget::kColumnWidth);

    editor->hide();
    // With these values the table above gives 1 for mode 0, so the 0 checked below shows that the
    // alarm does not use that choice.
    params.p(102) = 0; // product check off: the mould detection would be edited outside the alarm
    window->currentDetect = 0;
    open(2);
    EXPECT_EQ(window->editDetection, 0) << "the alarm edits the failing detection";
    EXPECT_EQ(gSource, 1);
    EXPECT_TRUE(host.ioStripShown);
}

// ---- choosers ----------------------------------------------------------------------

TEST_F(RegionEditorTest, CameraChooserOffersAllCamerasOnlyOnTheLiveImage)
{
    makeCameras(3);
    open(3);
    ASSERT_EQ(editor->cameraBox->count(), 4);
    EXPECT_EQ(editor->cameraBox->itemText(1), t(43).arg(2));
    EXPECT_EQ(editor->cameraBox->itemText(3), t(44));
    EXPECT_FALSE(editor->cameraBox->isHidden());
    // On the templates index 3, the entry for all cameras, is not accepted: the view ends on the
    // single camera 2 and the chooser is put back to it, so the two agree.
    editor->SlotChangeCamera(3);
    EXPECT_EQ(window->shownCamera, 2) << "templates show one camera";
    EXPECT_EQ(editor->cameraBox->currentIndex(), 2);
    editor->setSource(1);
    editor->SlotChangeCamera(3);
    EXPECT_EQ(window->shownCamera, 3) << "the live image may show all";
    // Going to the templates with all cameras shown would leave no single camera to edit, so
    // camera 0 is taken.
    editor->setSource(0);
    EXPECT_EQ(window->shownCamera, 0) << "all cameras is no template camera";

    makeCameras(1);
    open(3);
    EXPECT_EQ(editor->cameraBox->count(), 1);
    EXPECT_TRUE(editor->cameraBox->isHidden());
}

TEST_F(RegionEditorTest, DetectionChooserNamesByMachineMode)
{
    struct Case {
        int mode;
        QVector<int> names;
    };
    for (const Case& c : {Case{0, {263, 264}}, Case{1, {372, 373, 374, 375}}, Case{2, {372, 373, 374, 375}},
                          Case{5, {}}}) {
        // retranslate() alone must refill the chooser from parameter 170; the editor is not opened
        // here. A mode without names, such as 5, leaves it empty.
        params.p(170) = c.mode;
        editor->retranslate();
        ASSERT_EQ(editor->detectBox->count(), c.names.size()) << "mode " << c.mode;
        for (int i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(editor->detectBox->itemText(i), t(46).arg(t(c.names[i])));
    }
}

TEST_F(RegionEditorTest, ProductDetectionRefusedWhileItsCheckIsOff)
{
    params.p(170) = 0;
    // Parameter 116 off is what blocks detection 0. The editor opens on 1, so choosing 0 is a real
    // change, and the chooser must be set back after the warning.
    params.p(116) = 0;
    params.p(102) = 1;
    window->currentDetect = 1;
    open(3);
    boxes().expect(QStringLiteral("WarnBox"), 1, t(118));
    editor->detectBox->setCurrentIndex(0);
    EXPECT_EQ(window->editDetection, 1);
    EXPECT_EQ(editor->detectBox->currentIndex(), 1);
}

TEST_F(RegionEditorTest, SameParametersNoteShownOncePerRun)
{
    params.p(170) = 1;
    params.p(110) = 1;
    params.p(116) = 1;
    params.p(102) = 1;
    // Set before makeCameras(), so that the views are built for four detections; 2 and 3 do not
    // exist with fewer.
    gDNum = 4;
    makeCameras(1);
    open(3);
    ASSERT_EQ(window->editDetection, 0);
    // With parameter 110 on, going from detection 0 to 2 brings the note. It is announced once,
    // although 3 is chosen later as well.
    boxes().expect(QStringLiteral("WarnBox"), 1, t(371).left(20));
    editor->detectBox->setCurrentIndex(2);
    EXPECT_EQ(window->editDetection, 2);
    editor->detectBox->setCurrentIndex(0);
    editor->detectBox->setCurrentIndex(3); // no second note
    EXPECT_EQ(window->editDetection, 3);
}

// ---- pages ------------------------------------------------------------------------

TEST_F(RegionEditorTest, PagesShowTheControlsOfSourceAndState)
{
    makeCameras(2);
    struct Case {
        int state, source, page;
        QStringList shown;
    };
    // shownControls() gives a chooser as its current text in square brackets and a button as its
    // plain text, so cam, det and src() build the same form.
    const QString cam = QStringLiteral("[%1]").arg(t(43).arg(1));
    const QString det = QStringLiteral("[%1]").arg(t(46).arg(t(263)));
    auto src = [](int id) { return QStringLiteral("[%1]").arg(tr_id(id)); };
    // Text 212 appears in the alarm rows alone, and the live image has no detection chooser in
    // either state. The second row is the other page of the first: the choosers stay and the
    // buttons after text 42 change.
    const Case cases[] = {
        {3, 0, 0, {t(41), src(223), cam, det, t(42), t(50), t(559), t(560), t(63)}},
        {3, 0, 1, {t(41), src(223), cam, det, t(42), t(52), t(49), t(51), t(53), t(104), t(9), t(55), t(57)}},
        {2, 0, 0, {t(41), src(223), cam, det, t(42), t(50), t(212), t(559), t(560), t(63)}},
        {3, 1, 0, {t(41), src(224), cam, t(42)}},
        {2, 1, 0, {t(41), src(224), cam, t(47), t(61), t(111), t(212), t(48)}},
        {3, 2, 0, {t(41), src(60), cam, det, t(42), t(59), t(62), t(48)}},
        {3, 3, 0, {t(41), src(207), cam, det, t(42), t(59), t(62)}},
        {3, 4, 0, {t(41), src(208), cam, det, t(42), t(59), t(62)}},
    };
    params.p(116) = 1;
    params.p(102) = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " source " << c.source << " page " << c.page);
        window->currentDetect = 0;
        open(c.state);
        window->shownCamera = 0;
        editor->setSource(c.source);
        if (c.page == 1)
            editor->SlotChangeOp();
        EXPECT_EQ(shownControls(), c.shown);
    }
    // "Disp Switching" moves the column to the left edge and back.
    editor->SlotShowHide();
    EXPECT_EQ(editor->pos().x(), 0);
    editor->SlotShowHide();
    EXPECT_EQ(editor->pos().x(), gShowW - DrawROIWidget::kColumnWidth);
}

// ---- sources in the alarm ----------------------------------------------------------

TEST_F(RegionEditorTest, InTheAlarmEverySourceButTheLiveImageSwitchesTheAlarmOutputOff)
{
    struct Case {
        int source;
        int offs;
    };
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{3, 1}, Case{4, 1}, Case{0, 1}}) {
        open(2);
        // Reset after open(), so that just the switch of source is counted. Source 1 is where the
        // alarm opens, so choosing it switches nothing off.
        host.alarmOutputOffs = 0;
        editor->setSource(c.source);
        EXPECT_EQ(gSource, c.source);
        EXPECT_EQ(host.alarmOutputOffs, c.offs) << "source " << c.source;
    }
    // Outside the alarm the output is left alone.
    open(3);
    host.alarmOutputOffs = 0;
    editor->setSource(2);
    EXPECT_EQ(host.alarmOutputOffs, 0);
}

TEST_F(RegionEditorTest, RefusedPasswordKeepsTheAlarmOffTheTemplates)
{
    // The rectangle is put into the edit copy, then stored as live, because open() reloads the
    // edit copy from the live regions. count() is therefore 1 from here on.
    addRect(QRect(100, 100, 200, 150));
    *view->regionStore = edit();
    open(2);
    ASSERT_EQ(gSource, 1);
    const QStringList page = shownControls();
    host.loginLevel = 0;
    editor->setSource(0);
    EXPECT_EQ(host.passwordAsked, 1);
    EXPECT_EQ(gSource, 1) << "the previous source stays";
    EXPECT_EQ(editor->sourceBox->currentIndex(), 1);
    EXPECT_EQ(shownControls(), page);
    EXPECT_EQ(host.alarmOutputOffs, 0);

    // No editing by touch without the template source: a drag draws nothing,
    // and the re-check has nothing to save.
    window->drawMode = 1;
    window->shownCamera = 0;
    drawBox(1, QPoint(500, 500), QPoint(700, 700));
    EXPECT_EQ(count(), 1);
    editor->SlotReCheck();
    EXPECT_EQ(host.reChecks, 1);
    EXPECT_EQ(window->records, QStringList());

    // With the password the templates open.
    host.loginLevel = 2;
    editor->setSource(0);
    EXPECT_EQ(gSource, 0);
    EXPECT_EQ(host.alarmOutputOffs, 1);
}

// ---- drawing modes ------------------------------------------------------------------

TEST_F(RegionEditorTest, DrawingButtonsSetTheModes)
{
    struct Case {
        void (DrawROIWidget::*button)();
        bool copyPending;
        bool freeHand; // with freeHand set before
        int drawMode;
        int polygonText;
    };
    // Polygon and free hand share mode 2 and differ in freeHand. Text 33 is shown while a polygon
    // is being drawn, 53 in the other modes.
    const Case cases[] = {
        {&DrawROIWidget::SlotDrawRect, false, true, 1, 53},   {&DrawROIWidget::SlotDrawCircle, false, true, 4, 53},
        {&DrawROIWidget::SlotDrawPloygn, false, false, 2, 33}, {&DrawROIWidget::SlotDrawHand, false, true, 2, 53},
        {&DrawROIWidget::SlotCopyArea, true, true, 0, 53},
    };
    open(3);
    addRect(QRect(100, 100, 200, 150));
    for (const Case& c : cases) {
        // copyPending starts as the opposite of the expected value and a region is selected, so a
        // button that does nothing fails. freeHand starts on, and only the polygon button clears
        // it.
        window->drawMode = 0;
        window->freeHand = true;
        window->copyPending = !c.copyPending;
        view->selectedRoi = 0;
        edit().rects[slot(0)].SetSelected(true);
        (editor.get()->*c.button)();
        EXPECT_EQ(window->copyPending, c.copyPending);
        EXPECT_EQ(window->freeHand, c.freeHand);
        EXPECT_EQ(window->drawMode, c.drawMode);
        EXPECT_EQ(editor->polygonButton->text(), t(c.polygonText));
        EXPECT_EQ(view->selectedRoi, c.button == &DrawROIWidget::SlotCopyArea ? 0 : -1) << "copy keeps the selection";
    }
    // Outside the template source the buttons do nothing.
    editor->setSource(1);
    window->drawMode = 0;
    editor->SlotDrawRect();
    EXPECT_EQ(window->drawMode, 0);
}

TEST_F(RegionEditorTest, PolygonButtonClosesOnlyAPolygonOfThreePoints)
{
    open(3);
    editor->SlotDrawPloygn();
    tap(QPoint(100, 100));
    tap(QPoint(300, 100));
    // The same button starts a polygon and closes it. With two points the call changes nothing:
    // mode 2 and text 33 stay, and the next tap adds the third point.
    editor->SlotDrawPloygn();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(window->drawMode, 2);
    EXPECT_EQ(editor->polygonButton->text(), t(33));
    tap(QPoint(300, 300));
    editor->SlotDrawPloygn();
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(window->drawMode, 0);
    EXPECT_EQ(editor->polygonButton->text(), t(53));
    EXPECT_EQ(live().roiCount[0], 0) << "only the edit copy changes";
}

// ---- deleting ----------------------------------------------------------------------

TEST_F(RegionEditorTest, DeletingChangesOnlyTheEditCopy)
{
    open(3);
    addRect(QRect(100, 100, 200, 150));
    addRect(QRect(400, 100, 200, 150));
    addRect(QRect(700, 100, 200, 150));
    view->selectedRoi = -1;
    boxes().expect(QStringLiteral("WarnBox"), 1, t(65));
    editor->SlotDeleteROI();
    view->selectedRoi = 1;
    boxes().expect(QStringLiteral("ChooseBox"), 0, t(66));
    editor->SlotDeleteROI();
    EXPECT_EQ(count(), 3);
    boxes().expect(QStringLiteral("ChooseBox"), 1, t(66));
    editor->SlotDeleteROI();
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(view->selectedRoi, -1);
    // The later region moves up to fill the gap: 700 was at index 2 and is now at 1.
    EXPECT_EQ(edit().rects[slot(1)].rect.left(), 700);

    // Filled with 1 so that the clearing shows. Mask and regions differ: the mask goes to disk at
    // once, while the regions change in the edit copy and the live ones stay as they were.
    view->ignoreMask[0].assign(view->pixelCount, 1);
    boxes().expect(QStringLiteral("ChooseBox"), 1, t(67));
    editor->SlotDeleteAllROI();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(std::count(view->ignoreMask[0].begin(), view->ignoreMask[0].end(), 0), view->pixelCount);
    EXPECT_TRUE(QFile::exists(view->detectionFolder(0) + QStringLiteral("/ignorepoint.bmp")))
        << "the cleared ignore mask is saved at once";
    EXPECT_EQ(live().roiCount[0], 0);
}

// ---- clearing the alarm ----------------------------------------------------------------

TEST_F(RegionEditorTest, ReCheckFollowsTheFirstNgCameraFromTheShownOne)
{
    makeCameras(3);
    open(2);
    window->shownCamera = 1;
    // Runs inside SlotReCheck() and stands for the new results. The search starts at the shown
    // camera 1, finds 1 and 2 good and comes round to 0.
    host.onReCheck = [&] {
        window->cameraViews[0]->resultOK = 0;
        window->cameraViews[1]->resultOK = 1;
        window->cameraViews[2]->resultOK = 1;
    };
    editor->SlotReCheck();
    EXPECT_EQ(host.reChecks, 1);
    EXPECT_EQ(window->shownCamera, 0) << "wraps to camera 1";
    EXPECT_EQ(editor->cameraBox->currentIndex(), 0);
    EXPECT_EQ(gSource, 1);

    // The alarm ended: the views show the inspection again.
    host.onReCheck = [&] { window->showState = 0; };
    editor->SlotReCheck();
    EXPECT_EQ(gSource, -1);
}

TEST_F(RegionEditorTest, DontDetectNeedsAccessTheDoorAndTheAlarmCamera)
{
    makeCameras(2);
    params.p(114) = 1;
    struct Case {
        const char* name;
        int login;
        bool door;
        int param144;
        int shown;
        bool shownNG;
        int answer; // -1: no question
        int warning;
        QVector<int> skipped;
        QStringList records;
    };
    // Each refused row fails one check and passes the others, so its box or its silence comes from
    // that check alone. Shown 2 means all cameras, as there are two; skipped then holds -1,
    // otherwise the camera index, while the record counts from 1: camera 1 is written as 2.
    const Case cases[] = {
        {"password refused", 0, true, 0, 1, true, -1, 0, {}, {}},
        {"door not opened", 2, false, 1, 1, true, -1, 195, {}, {}},
        {"door not needed", 2, false, 0, 1, true, 1, 0, {1}, {t(106).arg(2)}},
        {"good camera while another is NG", 2, true, 1, 0, false, -1, 107, {}, {}},
        {"one camera, no", 2, true, 1, 1, true, 0, 0, {}, {}},
        {"all cameras", 2, true, 1, 2, false, 1, 0, {-1}, {t(103)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(2);
        host.loginLevel = c.login;
        host.doorOpened = c.door;
        host.anyNG = true;
        host.skipped.clear();
        window->records.clear();
        params.p(144) = c.param144;
        window->shownCamera = c.shown;
        window->cameraViews[0]->resultOK = 1;
        window->cameraViews[1]->resultOK = c.shownNG ? 0 : 1;
        if (c.warning)
            boxes().expect(QStringLiteral("WarnBox"), 1, t(c.warning).left(15));
        if (c.answer >= 0)
            boxes().expect(QStringLiteral("ChooseBox"), c.answer, c.shown == 2 ? t(102).left(15) : t(105).left(15));
        editor->SlotNoCheckCur();
        EXPECT_EQ(host.skipped, c.skipped);
        EXPECT_EQ(window->records, c.records);
    }
}

// ---- leaving --------------------------------------------------------------------------

TEST_F(RegionEditorTest, EndSetSavesAndLeavesOrReturnsToTheAlarmPage)
{
    open(3);
    // Marks that the editor was entered from re-sampling. Leaving must resume detection once and
    // clear the flag, or a later return would resume it again.
    gFromTrain = 1;
    editor->SlotReturn();
    EXPECT_EQ(window->showState, 0);
    EXPECT_EQ(gSource, -1);
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(host.menuBarShown, 1);
    EXPECT_EQ(host.backTrains, 1) << "detection resumes after re-sampling";
    EXPECT_EQ(gFromTrain, 0);

    open(2);
    host.loginLevel = 2;
    // From the templates, returning in the alarm goes back one page instead of leaving. The column
    // stays open, and backTrains stays at 1 because gFromTrain is now 0.
    editor->setSource(0);
    editor->SlotReturn();
    EXPECT_EQ(window->showState, 2);
    EXPECT_EQ(gSource, 1) << "back to the alarm's live page";
    EXPECT_FALSE(editor->isHidden());
    EXPECT_EQ(host.backTrains, 1);
}

TEST_F(RegionEditorTest, LiveAndTemplateSwitchOnlyInTheAlarm)
{
    open(3);
    editor->setSource(1);
    editor->SlotAutoChange();
    EXPECT_EQ(gSource, 1) << "not outside the alarm";

    open(2);
    window->shownCamera = 0;
    // The camera must be NG for the last check: it blinks again on the way back to the live image,
    // which the running alarmTimer shows.
    view->resultOK = 0;
    editor->SlotAutoChange();
    EXPECT_EQ(gSource, 0) << "live to templates (password given)";
    EXPECT_EQ(host.passwordAsked, 1);
    editor->SlotAutoChange();
    EXPECT_EQ(gSource, 1);
    EXPECT_TRUE(view->alarmTimer->isActive()) << "the NG camera blinks again";

    editor->SlotHelp();
    EXPECT_EQ(host.helpShown, 1);
}
