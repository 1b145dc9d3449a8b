// A mould check counts only when engines judged regions of every camera
// taking part on frames of the current cycle: the real main window, the IO
// board emulator and the simulated camera showing a part left in the mould.
// Every way to reach the evaluation without an engine run keeps the clamp
// interlock on, or ends the alarm as the operator's recorded decision; the
// region editor's buttons stop when the regions they need cannot be saved.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "inspection/InspectionTexts.h"
#include "mainwindow/CycleTexts.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/StartupDatabases.h"
#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O1 = 0x002; // ejector interlock
constexpr int O2 = 0x004; // alarm

QString text(int id)
{
    return gaLanStr[id][1];
}

// A button of the alarm that takes a camera out of the check.
struct OperatorDecision {
    std::string name;
    int question;   // the yes/no question of the button (%1: the camera)
    int record;     // the record line of the decision, written where it is made (%1: the camera)
    ColorButton* DrawROIWidget::*button;
};

void PrintTo(const OperatorDecision& d, std::ostream* os)
{
    *os << d.name;
}

const OperatorDecision kDecisions[] = {
    {"AddAsTemp", 108, 109, &DrawROIWidget::addTempButton},
    {"DontDetect", 105, 106, &DrawROIWidget::noCheckButton},
};

std::string decisionName(const ::testing::TestParamInfo<OperatorDecision>& info)
{
    return info.param.name;
}

class NoInspectionNoPass : public CycleTest {
protected:
    // The operator presses the decision's button on camera c's live page
    // and answers its question yes.
    void decide(const OperatorDecision& decision, int c)
    {
        DrawROIWidget& editor = *window->roiEditor;
        editor.SlotChangeCamera(c);
        ASSERT_EQ(gSource, 1);
        QString question = text(decision.question);
        if (question.contains(QLatin1String("%1")))
            question = question.arg(c + 1);
        boxes().expect(QStringLiteral("ChooseBox"), 1, question.left(20));
        (editor.*decision.button)->click();
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    }
    // No password and no safety door needed for the alarm's buttons; a
    // template library of five.
    static std::map<int, int> editorParams() { return {{141, 0}, {142, 0}, {144, 0}, {114, 0}, {118, 5}}; }

    // Every row of a camera's region table, for comparing before and after.
    QString storedRegions(int camera) const
    {
        const QString table = view(camera)->regionStore->tableName();
        QString rows;
        {
            QSqlDatabase db = StartupDatabases::open(QStringLiteral("regions"), QStringLiteral("PARAM.db"));
            QSqlQuery q(db);
            q.exec(QStringLiteral("select name, value from %1 order by name").arg(table));
            while (q.next())
                rows += q.value(0).toString() + QLatin1Char('=') + q.value(1).toString() + QLatin1Char(';');
        }
        QSqlDatabase::removeDatabase(QStringLiteral("regions"));
        return rows;
    }
    // The camera's region table refuses every write from now on.
    void refuseWrites(int camera)
    {
        const QString table = view(camera)->regionStore->tableName();
        for (const char* what : {"insert", "update", "delete"}) {
            ASSERT_TRUE(execOn(QStringLiteral("PARAM.db"),
                               QStringLiteral("create trigger refuse_%1_%2 before %1 on %2 begin select "
                                              "raise(abort, 'disk I/O error'); end")
                                   .arg(QLatin1String(what), table)));
        }
    }
    // A region of the mould check moved in the camera's edit copy.
    void drawOn(int camera)
    {
        CammerSingleton& edit = *view(camera)->regionEdit;
        edit.sensitivity[CammerSingleton::slot(1, 0)] += 7;
    }
    bool drawingKept(int camera) const
    {
        return view(camera)->regionEdit->sensitivity[CammerSingleton::slot(1, 0)]
            == view(camera)->regionStore->sensitivity[CammerSingleton::slot(1, 0)] + 7;
    }
    void expectKept(int word)
    {
        pump(300);
        EXPECT_EQ(board.outputs(), word);
    }
    // The safety door closes again: its re-check runs and the clamp and the
    // alarm stay on (`word`: the alarm's outputs).
    void doorRecheckKeepsTheAlarm(int word = O0 | O2)
    {
        const int rechecks = logCount(QStringLiteral("editor re-check of detection"));
        setInput(1, true);
        setInput(1, false);
        setInput(1, true);
        ASSERT_TRUE(advanceUntil([&] { return logCount(QStringLiteral("editor re-check of detection")) > rechecks; }, 2000));
        expectKept(word);
        EXPECT_EQ(window->showState, 2);
        EXPECT_TRUE(window->alarmStore.load().alarm) << "the stored alarm stays";
    }
    // Detection d of camera c judges nothing: its regions all become ignore
    // areas, in the live and the edit copy alike (no edit to save).
    void judgeNothing(int c, int d)
    {
        for (CammerSingleton* store : {view(c)->regionStore, view(c)->regionEdit}) {
            for (int i = 0; i < store->roiCount[d]; ++i)
                store->function[CammerSingleton::slot(d, i)] = 2;
        }
    }
};

} // namespace

// The operator takes every NG camera out of the check, one by one: each
// re-check inspects the cameras still in it, and the last leaves none, so
// the alarm ends by the operator's decision, on the record, never as a pass.
class EveryCamera : public NoInspectionNoPass, public ::testing::WithParamInterface<OperatorDecision> {};

TEST_P(EveryCamera, TakenOutIsTheOperatorsRecordedClear)
{
    const OperatorDecision& decision = GetParam();
    alarmWithThePartLeft(editorParams());
    for (int c = 0; c < numCamera; ++c)
        ASSERT_EQ(view(c)->resultOK, 0) << "the part is seen by camera " << c + 1;
    const int passes = passCount();
    for (int c = 0; c < numCamera; ++c) {
        decide(decision, c);
        if (c + 1 < numCamera)
            expectKept(O0 | O2);
    }
    ASSERT_TRUE(waitBoard(0, 2000)) << "the operator's decision ends the alarm";
    EXPECT_EQ(passCount(), passes) << "no engine ran: no check passed";
    // One line per decision, where it was made.
    for (int c = 0; c < numCamera; ++c)
        EXPECT_EQ(recordRemarks().filter(text(decision.record).arg(c + 1)).size(), 1)
            << recordRemarks().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(logCount(QStringLiteral("the operator clears the alarm without a passed check")), 1);
    EXPECT_NE(window->showState, 2);
}

INSTANTIATE_TEST_SUITE_P(AlarmButtons, EveryCamera, ::testing::ValuesIn(kDecisions), decisionName);

TEST_F(NoInspectionNoPass, ResampleBetweenTheChecksNeverReleasesTheClamp)
{
    startWindow(editorParams());
    stopPictureWriter();
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    const int passes = passCount();
    boxes().expect(QStringLiteral("ChooseBox"), 1, text(137).left(20));
    window->SlotReTrain();
    ASSERT_EQ(window->detectState, 2);
    // The part is left; the mould step of this cycle takes templates only.
    mouldCheck(MouldScene::Occupied, O0);
    expectKept(O0);
    EXPECT_EQ(passCount(), passes);
    EXPECT_GT(logCount(QStringLiteral("no mould check pass: no camera was inspected")), 0);
}

// The cycle after re-sampling ended with the password cancelled: its mould
// check runs before the next display end, with the engines still on the
// templates of before the re-sampling.
struct AfterResampling {
    std::string name;
    MouldScene::Kind scene;
    int word; // the outputs after that mould check
};

void PrintTo(const AfterResampling& c, std::ostream* os)
{
    *os << c.name;
}

class ResamplingCancelled : public NoInspectionNoPass, public ::testing::WithParamInterface<AfterResampling> {};

TEST_P(ResamplingCancelled, KeepsTheClampOnUntilTheNewTemplatesAreLearnt)
{
    std::map<int, int> params = editorParams();
    params[114] = 1; // password protection
    startWindow(params);
    stopPictureWriter();
    window->loginLevel = 2;
    boxes().expect(QStringLiteral("ChooseBox"), 1, text(137).left(20));
    window->SlotReTrain();
    ASSERT_EQ(window->detectState, 2);
    window->loginLevel = 0; // logged out before re-sampling ends
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    const int passes = passCount();
    // Re-sampling ends on the mould step; the operator cancels the password.
    boxes().expect(QStringLiteral("PasswordBox"), 0);
    mouldCheck(MouldScene::Occupied, O0);
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    expectKept(O0);
    EXPECT_EQ(gFromTrain, 0);
    EXPECT_TRUE(window->roiEditor->isHidden());
    EXPECT_EQ(passCount(), passes);

    // A mould check before the next display end (the manual trigger, at once
    // on new frames): the new templates are not learnt yet.
    ASSERT_EQ(gisReTrain, 1) << "the new templates are not learnt yet";
    setInput(2, false);
    showScene(GetParam().scene);
    const int checks = logCount(QStringLiteral("CheckNG start"));
    window->SlotManualTrig1();
    ASSERT_TRUE(advanceUntil([&] { return logCount(QStringLiteral("CheckNG start")) > checks; }, 2000));
    ASSERT_EQ(gisReTrain, 1) << "checked before the templates were learnt";
    ASSERT_TRUE(waitBoard(GetParam().word, 1000));
    expectKept(GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(
    NextCycle, ResamplingCancelled,
    ::testing::Values(AfterResampling{"PartLeftIsFound", MouldScene::Occupied, O0 | O2},
                      AfterResampling{"NoReleaseOnTheOldTemplates", MouldScene::Empty, O0}),
    [](const ::testing::TestParamInfo<AfterResampling>& info) { return info.param.name; });

// Which cameras have regions of the mould step decides who takes part in
// its check: a camera whose store holds none is "not inspected", neither
// good nor NG; one whose regions judge nothing (ignore areas only) is NG;
// with no camera taking part there is no result: no pass, the clamp stays
// on and the operator is told why.
struct MouldRegionsCase {
    std::string name;
    bool firstHasRegions;  // camera 1 holds mould regions
    bool secondHasRegions; // camera 2 holds mould regions
    bool secondJudges;     // camera 2's regions are judged (not ignore areas only)
    int word;              // the outputs after the mould check of the empty mould
    int passes;            // passes of that check
};

void PrintTo(const MouldRegionsCase& c, std::ostream* os)
{
    *os << c.name;
}

class MouldRegions : public NoInspectionNoPass, public ::testing::WithParamInterface<MouldRegionsCase> {};

TEST_P(MouldRegions, OnlyCamerasWithRegionsTakePart)
{
    const MouldRegionsCase& row = GetParam();
    startWindow();
    stopPictureWriter();
    if (!row.firstHasRegions)
        view(0)->regionStore->roiCount[1] = 0;
    if (!row.secondHasRegions)
        view(1)->regionStore->roiCount[1] = 0;
    else if (!row.secondJudges)
        judgeNothing(1, 1);
    const int passes = passCount();
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Empty, row.word);
    expectKept(row.word);
    EXPECT_EQ(passCount(), passes + row.passes);
    EXPECT_EQ(window->showState == 2, (row.word & O2) != 0);
    EXPECT_TRUE(view(0)->notInspected || row.firstHasRegions);
    if (!row.firstHasRegions) {
        EXPECT_NE(view(0)->resultOK, 0) << "a camera without regions is no NG";
    }
    if (row.secondHasRegions && !row.secondJudges) {
        EXPECT_TRUE(view(1)->notInspected);
        EXPECT_EQ(view(1)->resultOK, 0) << "regions that judge nothing are NG";
        EXPECT_EQ(logCount(QStringLiteral("no region judged, not inspected; the mould check is NG")), 1);
    }
    const QString message = text(kTextNoRegionsForStep).arg(2);
    const bool told = !row.firstHasRegions && !row.secondHasRegions;
    EXPECT_EQ(gpWarnBox->isVisible() && gpWarnBox->text() == message, told);
    EXPECT_EQ(recordRemarks().contains(message.simplified()), told);
    for (int language = 0; language < 4; ++language)
        EXPECT_FALSE(gaLanStr[kTextNoRegionsForStep][language].isEmpty()) << language;
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, MouldRegions,
    ::testing::Values(MouldRegionsCase{"OneCameraWithoutRegionsPassesWithTheOther", false, true, true, 0, 1},
                      MouldRegionsCase{"NoCameraWithRegionsNoPass", false, false, true, O0, 0},
                      MouldRegionsCase{"RegionsThatJudgeNothingAreNG", false, true, false, O0 | O2, 0}),
    [](const ::testing::TestParamInfo<MouldRegionsCase>& info) { return info.param.name; });

TEST_F(NoInspectionNoPass, ARegionStoreThatCannotBeReadHoldsTheClamp)
{
    beforeLaunch = [this] {
        ASSERT_TRUE(execOn(QStringLiteral("PARAM.db"),
                           QStringLiteral("update cammer1 set value = 'no count' where name = 'detect1'")));
        boxes().expect(QStringLiteral("WarnBox"), 1, text(0));
    };
    startWindow();
    stopPictureWriter();
    EXPECT_TRUE(view(1)->regionStore->unreadable);
    // The start-up's check judged nothing on camera 2: NG, the alarm.
    ASSERT_TRUE(waitBoard(O0 | O2, 1000)) << "held from the start-up";
    EXPECT_EQ(window->showState, 2);
    EXPECT_TRUE(view(1)->notInspected);
    const QString message = text(kTextRegionsUnreadable).arg(2);
    EXPECT_TRUE(gpWarnBox->isVisible());
    EXPECT_EQ(gpWarnBox->text(), message);
    EXPECT_TRUE(recordRemarks().contains(message.simplified()));
    // The empty mould checked again (the safety door): camera 2 still judges
    // nothing, the clamp and the alarm stay on.
    doorRecheckKeepsTheAlarm();
}

struct FailedSaveCase {
    std::string name;
    // The button is on the template page: the alarm's live page is left
    // first (which switches the alarm output off) and the drawing made there.
    bool templatePage;
    // Presses the button in the alarm after camera 1's regions were moved,
    // with the answers the boxes get.
    std::function<void(ScriptedBoxResponder&, DrawROIWidget&)> press;
};

class FailedSave : public NoInspectionNoPass, public ::testing::WithParamInterface<FailedSaveCase> {};

void PrintTo(const FailedSaveCase& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(FailedSave, TheButtonStopsWithDrawingAlarmAndClampKept)
{
    alarmWithThePartLeft(editorParams());
    showScene(MouldScene::Empty); // the part is out: a re-check would pass
    advance(1000);
    const QString stored = storedRegions(0);
    const int records = recordRemarks().size();
    DrawROIWidget& editor = *window->roiEditor;
    if (GetParam().templatePage)
        editor.sourceBox->setCurrentIndex(0);
    drawOn(0);
    refuseWrites(0);
    GetParam().press(boxes(), editor);
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    expectKept(GetParam().templatePage ? O0 : O0 | O2);
    EXPECT_EQ(window->showState, 2);
    EXPECT_FALSE(editor.isHidden());
    EXPECT_TRUE(drawingKept(0)) << "the drawing stays";
    EXPECT_EQ(storedRegions(0), stored);
    EXPECT_EQ(recordRemarks().size(), records);
    for (int c = 0; c < numCamera; ++c)
        EXPECT_FALSE(view(c)->noCheck[1]);
}

INSTANTIATE_TEST_SUITE_P(
    EditorButtons, FailedSave,
    ::testing::Values(
        FailedSaveCase{"ReDetected", false,
                       [](ScriptedBoxResponder& boxes, DrawROIWidget& editor) {
                           boxes.expect(QStringLiteral("ChooseBox"), 1, text(72));
                           boxes.expect(QStringLiteral("WarnBox"), 1, text(kTextRegionsNotSaved).arg(1));
                           editor.reCheckButton->click();
                       }},
        FailedSaveCase{"DontDetectOneCamera", false,
                       [](ScriptedBoxResponder& boxes, DrawROIWidget& editor) {
                           editor.SlotChangeCamera(0);
                           boxes.expect(QStringLiteral("ChooseBox"), 1, text(105).arg(1).left(20));
                           boxes.expect(QStringLiteral("ChooseBox"), 1, text(72));
                           boxes.expect(QStringLiteral("WarnBox"), 1, text(kTextRegionsNotSaved).arg(1));
                           editor.noCheckButton->click();
                       }},
        FailedSaveCase{"DontDetectAllCameras", false,
                       [](ScriptedBoxResponder& boxes, DrawROIWidget& editor) {
                           editor.SlotChangeCamera(numCamera);
                           boxes.expect(QStringLiteral("ChooseBox"), 1, text(102).left(20));
                           boxes.expect(QStringLiteral("ChooseBox"), 1, text(72));
                           boxes.expect(QStringLiteral("WarnBox"), 1, text(kTextRegionsNotSaved).arg(1));
                           editor.noCheckButton->click();
                       }},
        FailedSaveCase{"AddAsTemp", false,
                       [](ScriptedBoxResponder& boxes, DrawROIWidget& editor) {
                           editor.SlotChangeCamera(0);
                           boxes.expect(QStringLiteral("ChooseBox"), 1, text(108).left(20));
                           boxes.expect(QStringLiteral("ChooseBox"), 1, text(72));
                           boxes.expect(QStringLiteral("WarnBox"), 1, text(kTextRegionsNotSaved).arg(1));
                           editor.addTempButton->click();
                       }},
        FailedSaveCase{"EndSet", true,
                       [](ScriptedBoxResponder& boxes, DrawROIWidget& editor) {
                           boxes.expect(QStringLiteral("ChooseBox"), 1, text(72));
                           boxes.expect(QStringLiteral("WarnBox"), 1, text(kTextRegionsNotSaved).arg(1));
                           editor.returnButton->click();
                           EXPECT_EQ(gSource, 0) << "the editor stays on the page";
                       }}),
    [](const ::testing::TestParamInfo<FailedSaveCase>& info) { return info.param.name; });

// Two cameras' regions saved at once, the second store refusing: neither
// store, neither live copy and no record line changes.
TEST_F(NoInspectionNoPass, ASaveOfTwoCamerasIsAllOrNothing)
{
    alarmWithThePartLeft(editorParams());
    const QString stored0 = storedRegions(0);
    const QString stored1 = storedRegions(1);
    const int live0 = view(0)->regionStore->sensitivity[CammerSingleton::slot(1, 0)];
    const int live1 = view(1)->regionStore->sensitivity[CammerSingleton::slot(1, 0)];
    const int records = recordRemarks().size();
    DrawROIWidget& editor = *window->roiEditor;
    editor.sourceBox->setCurrentIndex(0); // the template page offers "End Set"
    drawOn(0);
    drawOn(1);
    refuseWrites(1);
    boxes().expect(QStringLiteral("ChooseBox"), 1, text(72));
    boxes().expect(QStringLiteral("WarnBox"), 1, text(kTextRegionsNotSaved).arg(2));
    editor.returnButton->click();
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(storedRegions(0), stored0) << "the first camera's store is not written either";
    EXPECT_EQ(storedRegions(1), stored1);
    EXPECT_EQ(view(0)->regionStore->sensitivity[CammerSingleton::slot(1, 0)], live0);
    EXPECT_EQ(view(1)->regionStore->sensitivity[CammerSingleton::slot(1, 0)], live1);
    EXPECT_EQ(recordRemarks().size(), records);
    EXPECT_TRUE(drawingKept(0));
    EXPECT_TRUE(drawingKept(1));
    expectKept(O0);
    EXPECT_EQ(window->showState, 2);
}

// ---- the part left where only camera 1 sees it -----------------------------------------

namespace {

// Camera 2 looks at a part of the mould that stays empty: the part left is
// seen by camera 1 alone.
class PartSeenByOneCamera : public NoInspectionNoPass {
protected:
    void SetUp() override
    {
        NoInspectionNoPass::SetUp();
        script->setCameraFrames(1, {{SimulateFrameScript::Frame::EmptyMould, {}}, {SimulateFrameScript::Frame::EmptyMould, {}}});
    }
    // Camera 1's step of the alarm (the one the editor shows) loses every
    // region in the editor (template page, "Del All ROI"), back on the
    // alarm's live page.
    void deleteAllRegionsOfCameraOne()
    {
        DrawROIWidget& editor = *window->roiEditor;
        const int d = window->currentDetect;
        editor.sourceBox->setCurrentIndex(0);
        editor.SlotChangeCamera(0);
        boxes().expect(QStringLiteral("ChooseBox"), 1, text(67).left(10));
        editor.deleteAllButton->click();
        editor.sourceBox->setCurrentIndex(1);
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(view(0)->regionEdit->roiCount[d], 0);
    }
    // "Re-detected": the regions are saved (asked when edited), the cameras
    // checked again.
    void reDetect(bool edited = true)
    {
        if (edited)
            boxes().expect(QStringLiteral("ChooseBox"), 1, text(72));
        window->roiEditor->reCheckButton->click();
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    }
    QStringList deletionRecords() const { return recordRemarks().filter(text(kTextDecisionRegionsDeleted).arg(1)); }
    // The product check finds the part where camera 1 looks: the alarm.
    void productAlarm(const std::map<int, int>& extra = {})
    {
        std::map<int, int> params = editorParams();
        params.insert(extra.begin(), extra.end());
        startWindow(params);
        stopPictureWriter();
        startMachineCycle();
        productCheck(MouldScene::Occupied, O0 | O1 | O2);
        ASSERT_EQ(window->showState, 2);
        ASSERT_EQ(view(0)->resultOK, 0);
        ASSERT_NE(view(1)->resultOK, 0);
    }
    // The window starts again on the same installation, back in the stored
    // alarm, with frames taken after the start.
    void restartIntoTheAlarm()
    {
        stop();
        startWindow(editorParams());
        ASSERT_EQ(window->showState, 2);
        ASSERT_TRUE(advanceUntil([&] { return view(1)->frameWatch.frameSinceMs() > window->clampGuard.referenceMs(); },
                                 3000));
    }
};

class NothingJudged;

// How the alarm with the part left came about.
struct AlarmOrigin {
    std::string name;
    std::function<void(NothingJudged&)> raise;
};

void PrintTo(const AlarmOrigin& o, std::ostream* os)
{
    *os << o.name;
}

class NothingJudged : public PartSeenByOneCamera, public ::testing::WithParamInterface<AlarmOrigin> {
public:
    using CycleTest::advance;
    using CycleTest::advanceUntil;
    using CycleTest::alarmWithThePartLeft;
    using CycleTest::recordRemarks;
    using CycleTest::mouldCheck;
    using CycleTest::productCheck;
    using CycleTest::showScene;
    using CycleTest::startMachineCycle;
    using CycleTest::startWindow;
    using CycleTest::stop;
    using CycleTest::stopPictureWriter;
    using CycleTest::view;
    using CycleTest::waitBoard;
    using CycleTest::window;
    using NoInspectionNoPass::editorParams;
};

} // namespace

// A re-check in the alarm in which camera 1 (the one that sees the part)
// judges no region, its mould regions all ignore areas: the guard refuses,
// and the refused check is NG. The alarm, its stored state and the clamp
// stay, however the alarm came about (a cycle open, or none: a restart into
// the stored alarm, a manual trigger after the cycle's pass).
TEST_P(NothingJudged, ReCheckWithoutJudgedRegionsKeepsTheAlarm)
{
    GetParam().raise(*this);
    ASSERT_EQ(window->showState, 2);
    ASSERT_TRUE(waitBoard(O0 | O2, 2000));
    const int passes = passCount();
    const int records = recordRemarks().size();

    judgeNothing(0, 1);
    reDetect(false);
    expectKept(O0 | O2);
    EXPECT_EQ(window->showState, 2);
    EXPECT_TRUE(window->alarmStore.load().alarm) << "the stored alarm stays";
    EXPECT_TRUE(view(0)->notInspected) << "camera 1 shows \"not inspected\"";
    EXPECT_EQ(view(0)->resultOK, 0);
    EXPECT_NE(view(1)->resultOK, 0) << "camera 2 judged the empty mould good";
    EXPECT_EQ(passCount(), passes);
    EXPECT_EQ(recordRemarks().size(), records);
    EXPECT_EQ(logCount(QStringLiteral("alarm cleared by a good result")), 0);
    EXPECT_GE(logCount(QStringLiteral("no region judged, not inspected; the mould check is NG")), 1);

    // The safety door's re-check judges nothing either.
    doorRecheckKeepsTheAlarm();
}

// Deleting every mould region of camera 1 (the NG camera) in the alarm's
// editor is the operator's decision: on the record once, and the alarm ends
// through the operator's clearing, never as a pass.
TEST_P(NothingJudged, DeletingTheNgCamerasRegionsIsTheOperatorsDecision)
{
    GetParam().raise(*this);
    ASSERT_EQ(window->showState, 2);
    ASSERT_TRUE(waitBoard(O0 | O2, 2000));
    const int passes = passCount();

    deleteAllRegionsOfCameraOne();
    reDetect();
    ASSERT_TRUE(waitBoard(0, 2000)) << "the operator's decision ends the alarm";
    EXPECT_EQ(passCount(), passes) << "camera 1 judged nothing: no pass of every camera";
    EXPECT_EQ(deletionRecords().size(), 1) << recordRemarks().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(logCount(QStringLiteral("the operator clears the alarm without a passed check")), 1);
    EXPECT_FALSE(window->alarmStore.load().alarm);
    EXPECT_NE(window->showState, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Origin, NothingJudged,
    ::testing::Values(
        AlarmOrigin{"CycleOpen", [](NothingJudged& t) { t.alarmWithThePartLeft(NothingJudged::editorParams()); }},
        AlarmOrigin{"RestartIntoTheStoredAlarm",
                    [](NothingJudged& t) {
                        t.alarmWithThePartLeft(NothingJudged::editorParams());
                        t.stop();
                        t.startWindow(NothingJudged::editorParams());
                        // Frames taken after the start.
                        ASSERT_TRUE(t.advanceUntil(
                            [&] {
                                return t.view(1)->frameWatch.frameSinceMs() > t.window->clampGuard.referenceMs();
                            },
                            3000));
                    }},
        AlarmOrigin{"ManualTriggerAfterThePass",
                    [](NothingJudged& t) {
                        t.startWindow(NothingJudged::editorParams());
                        t.stopPictureWriter();
                        t.startMachineCycle();
                        t.productCheck(MouldScene::Empty, O0);
                        t.mouldCheck(MouldScene::Empty, 0);
                        t.showScene(MouldScene::Occupied);
                        t.window->SlotManualTrig1();
                        ASSERT_TRUE(t.advanceUntil([&] { return t.window->showState == 2; }, 2000));
                    }}),
    [](const ::testing::TestParamInfo<AlarmOrigin>& info) { return info.param.name; });

// The NG camera's regions of the alarm's step are gone when the window comes
// back into the stored alarm (saved, then the power failed before the
// re-check could take note): the camera still takes part in the alarm's
// re-checks, judges nothing and keeps the alarm, even on an empty mould;
// the other camera's good result is no pass. "Don't Detect" is the way out.
TEST_F(PartSeenByOneCamera, NgCameraWithoutRegionsAfterARestartKeepsTheAlarm)
{
    alarmWithThePartLeft(editorParams());
    ASSERT_EQ(view(0)->resultOK, 0);
    const QString table = view(0)->regionStore->tableName();
    beforeLaunch = [table] {
        ASSERT_TRUE(execOn(QStringLiteral("PARAM.db"),
                           QStringLiteral("update %1 set value = '0' where name = 'detect1'").arg(table)));
    };
    restartIntoTheAlarm();
    ASSERT_EQ(view(0)->regionStore->roiCount[1], 0);
    ASSERT_FALSE(view(0)->regionStore->unreadable);
    showScene(MouldScene::Empty);
    const int passes = passCount();
    doorRecheckKeepsTheAlarm();
    EXPECT_EQ(passCount(), passes);
    EXPECT_TRUE(view(0)->notInspected);
    EXPECT_EQ(logCount(QStringLiteral("alarm cleared by a good result")), 0);

    decide(kDecisions[1], 0);
    ASSERT_TRUE(waitBoard(0, 2000)) << "the operator's decision ends the alarm";
    EXPECT_EQ(passCount(), passes);
    EXPECT_EQ(recordRemarks().filter(text(kDecisions[1].record).arg(1)).size(), 1);
}

// The operator takes the only NG camera out of the re-check while camera 2
// sees an empty mould: the alarm ends by his recorded decision, naming the
// action and the camera, never as a pass of every camera.
class OnlyNgCameraTakenOut : public PartSeenByOneCamera, public ::testing::WithParamInterface<OperatorDecision> {};

TEST_P(OnlyNgCameraTakenOut, EndsTheAlarmAsTheOperatorsRecordedDecision)
{
    alarmWithThePartLeft(editorParams());
    ASSERT_EQ(view(0)->resultOK, 0);
    const int passes = passCount();
    const int records = recordRemarks().size();
    decide(GetParam(), 0);
    ASSERT_TRUE(waitBoard(0, 2000)) << "the operator's decision ends the alarm";
    EXPECT_EQ(passCount(), passes) << "camera 1 was not judged: no pass of every camera";
    const QString line = text(GetParam().record).arg(1);
    EXPECT_EQ(recordRemarks().filter(line).size(), 1) << recordRemarks().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(recordRemarks().size(), records + 1) << "one decision, one record line: "
                                                   << recordRemarks().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(logCount(QStringLiteral("the operator clears the alarm without a passed check")), 1);
    EXPECT_FALSE(window->alarmStore.load().alarm);
    EXPECT_NE(window->showState, 2);
}

INSTANTIATE_TEST_SUITE_P(AlarmButtons, OnlyNgCameraTakenOut, ::testing::ValuesIn(kDecisions), decisionName);

// Pulse mode, camera 1's mould regions judging nothing (ignore areas only):
// the check is NG and is answered by the NG pulse (clamp and alarm outputs),
// never the OK pulse.
TEST_F(NoInspectionNoPass, PulseModeAnswersACheckThatJudgedNothingWithTheNgPulse)
{
    startWindow({{138, 1}, {128, 10}});
    stopPictureWriter();
    judgeNothing(0, 1);
    startMachineCycle(0);
    productCheck(MouldScene::Empty, O1);
    advance(1000); // the OK pulse of the product check ends
    ASSERT_TRUE(waitBoard(0, 1000));
    const size_t before = board.command1History().size();
    showScene(MouldScene::Empty);
    setInput(2, true);
    advance(1500);
    ASSERT_TRUE(waitFor([&] { return !window->countdownTimers[1]->isActive(); }, 2000));
    ASSERT_TRUE(waitBoard(O0 | O2, 1000)) << "the NG pulse";
    EXPECT_EQ(passCount(), 0);
    EXPECT_TRUE(view(0)->notInspected);
    EXPECT_NE(window->showState, 2) << "pulse mode never stops the machine";
    advance(1000);
    ASSERT_TRUE(waitBoard(0, 1000)) << "the pulse ends";
    const auto history = board.command1History();
    for (size_t i = before; i < history.size(); ++i)
        EXPECT_EQ(history[i].value & O1, 0) << "an OK pulse after the check that judged nothing";
}

// End Set after re-sampling lets the machine close on the operator's word:
// his decision is on the record, in the screen's language.
TEST_F(NoInspectionNoPass, EndSetAfterResamplingIsOnTheRecord)
{
    std::map<int, int> params = editorParams();
    startWindow(params);
    stopPictureWriter();
    boxes().expect(QStringLiteral("ChooseBox"), 1, text(137).left(20));
    window->SlotReTrain();
    ASSERT_EQ(window->detectState, 2);
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Occupied, O0);
    ASSERT_EQ(gFromTrain, 1) << "region editing after re-sampling";
    ASSERT_FALSE(window->roiEditor->isHidden());
    EXPECT_TRUE(recordRemarks().filter(text(kTextEndSetAfterResampling)).isEmpty());
    boxes().expect(QStringLiteral("ChooseBox"), 1, text(72));
    window->roiEditor->returnButton->click();
    ASSERT_TRUE(waitBoard(0, 2000)) << "End Set allows closing";
    EXPECT_EQ(recordRemarks().filter(text(kTextEndSetAfterResampling)).size(), 1);
    EXPECT_EQ(logCount(QStringLiteral("MOULD CHECK PASSED")), 0);
    for (int language = 0; language < 4; ++language)
        EXPECT_FALSE(gaLanStr[kTextEndSetAfterResampling][language].isEmpty()) << language;
}

// The machine cycles again right after End Set, while the result display of
// the return is still up: that cycle's mould check judges on the templates
// of before the re-sampling and keeps the clamp on. Once the new ones are
// learnt (the display's end) the mould is checked again, and a pass lets the
// machine close: it waits for that, no further opening comes.
TEST_F(NoInspectionNoPass, CycleRightAfterEndSetReleasesOnceTheTemplatesAreLearnt)
{
    startWindow(editorParams());
    stopPictureWriter();
    boxes().expect(QStringLiteral("ChooseBox"), 1, text(137).left(20));
    window->SlotReTrain();
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Empty, O0);
    ASSERT_FALSE(window->roiEditor->isHidden());
    boxes().expect(QStringLiteral("ChooseBox"), 1, text(72));
    window->roiEditor->returnButton->click();
    ASSERT_TRUE(waitBoard(0, 2000)) << "End Set allows closing";

    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Empty, O0);
    EXPECT_EQ(logCount(QStringLiteral("MOULD CHECK PASSED")), 1);
    ASSERT_EQ(gisReTrain, 1) << "checked before the new templates were learnt";
    expectKept(O0);
    ASSERT_TRUE(advanceUntil([] { return gisReTrain == 0; }, 2500)) << "the display ends";
    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == 0; }, 2000))
        << "the mould checked again on the new templates lets the machine close";
    EXPECT_EQ(logCount(QStringLiteral("MOULD CHECK PASSED")), 2);
}

// ---- the product check follows the same rule ------------------------------------------

namespace {

class ProductStep : public PartSeenByOneCamera {};

} // namespace

// A re-check of the product alarm in which camera 1 (the NG camera) judges
// nothing keeps the alarm: stored alarm, ejector hold and alarm output,
// whether "Re-detected" or the safety door asks for it, with the cycle open
// and after a restart into the stored alarm.
TEST_F(ProductStep, ReCheckThatJudgedNothingKeepsTheAlarm)
{
    productAlarm();
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "cycle open");
        if (restarted) {
            // The part is still there when the window starts again (the
            // door's latch re-checks at once).
            showScene(MouldScene::Occupied);
            restartIntoTheAlarm();
        }
        showScene(MouldScene::Empty);
        judgeNothing(0, 0);
        reDetect(false);
        expectKept(O0 | O1 | O2);
        EXPECT_EQ(window->showState, 2);
        EXPECT_TRUE(window->alarmStore.load().alarm) << "the stored alarm stays";
        doorRecheckKeepsTheAlarm(O0 | O1 | O2);
        EXPECT_TRUE(view(0)->notInspected);
        EXPECT_EQ(view(0)->resultOK, 0);
        EXPECT_NE(view(1)->resultOK, 0) << "camera 2 judged the empty mould good";
        EXPECT_EQ(logCount(QStringLiteral("alarm cleared by a good result")), 0);
        EXPECT_EQ(logCount(QStringLiteral("PRODUCT CHECK PASSED")), 0);
        EXPECT_GE(logCount(QStringLiteral("no region judged, not inspected; the product check is NG")), 2);
    }
}

// "Del All ROI" of the NG camera's product regions, then "Re-detected": the
// operator's decision on the record once; the alarm ends through his
// clearing, and the mould check of the cycle follows.
TEST_F(ProductStep, DeletingTheNgCamerasRegionsIsTheOperatorsDecision)
{
    productAlarm();
    showScene(MouldScene::Empty);
    deleteAllRegionsOfCameraOne();
    reDetect();
    ASSERT_TRUE(waitBoard(O0, 2000)) << "ejector hold and alarm output off, the clamp stays for the mould check";
    EXPECT_EQ(deletionRecords().size(), 1) << recordRemarks().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(logCount(QStringLiteral("the operator clears the alarm without a passed check")), 1);
    EXPECT_EQ(logCount(QStringLiteral("PRODUCT CHECK PASSED")), 0);
    EXPECT_FALSE(window->alarmStore.load().alarm);
    EXPECT_NE(window->showState, 2);
}

// The part taken away and the safety door closed on the product alarm (the
// cycle open, or after a restart into the stored alarm): the door's re-check
// passes and ends the alarm, and the mould check of that cycle is armed and
// releases the clamp on the empty mould without a new cycle start.
class ProductAlarmDoor : public ProductStep, public ::testing::WithParamInterface<bool> {};

TEST_P(ProductAlarmDoor, GoodReCheckArmsTheMouldCheck)
{
    productAlarm();
    if (GetParam())
        restartIntoTheAlarm();
    showScene(MouldScene::Empty);
    const int rechecks = logCount(QStringLiteral("editor re-check of detection"));
    setInput(1, true);
    setInput(1, false);
    setInput(1, true);
    ASSERT_TRUE(advanceUntil([&] { return logCount(QStringLiteral("editor re-check of detection")) > rechecks; }, 2000));
    ASSERT_TRUE(advanceUntil([&] { return window->showState != 2; }, 2000)) << "the good re-check ends the alarm";
    EXPECT_EQ(logCount(QStringLiteral("PRODUCT CHECK PASSED")), 1);
    ASSERT_TRUE(advanceUntil([&] { return window->countdownTimers[1]->isActive(); }, 2000))
        << "the mould check of the cycle is armed";
    const int passes = passCount();
    ASSERT_TRUE(advanceUntil([&] { return passCount() > passes; }, 5000)) << "the mould check runs";
    ASSERT_TRUE(waitBoard(0, 2000)) << "and releases the clamp";
    EXPECT_FALSE(window->alarmStore.load().alarm);
}

INSTANTIATE_TEST_SUITE_P(Origin, ProductAlarmDoor, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RestartIntoTheStoredAlarm" : "CycleOpen");
                         });

// "Don't Detect" for every camera ends the product check's alarm, not the
// cycle: the cycle's mould check still comes. With face login and nobody
// verified (the clamp held by the gate meanwhile), the operator's
// verification afterwards releases the clamp where that check passed on the
// empty mould, and keeps it on where no camera has mould regions (the check
// has no result, with the part in view).
class ProductDecision : public ProductStep, public ::testing::WithParamInterface<bool> {};

TEST_P(ProductDecision, MouldCheckOfTheCycleStillDecides)
{
    const bool mouldRegions = GetParam();
    MainWindowParts::installed().verifyFace = nullptr;
    productAlarm({{169, 1}});
    ASSERT_TRUE(gpWPara->setPasswordText(QStringLiteral("1234")));
    if (!mouldRegions) {
        for (int c = 0; c < numCamera; ++c) {
            view(c)->regionStore->roiCount[1] = 0;
            view(c)->regionEdit->roiCount[1] = 0;
        }
    } else {
        showScene(MouldScene::Empty);
    }
    const int passes = passCount();
    window->roiEditor->SlotChangeCamera(numCamera);
    boxes().expect(QStringLiteral("ChooseBox"), 1, text(102).left(20));
    window->roiEditor->noCheckButton->click();
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    ASSERT_TRUE(waitBoard(O0, 2000)) << "the product alarm ends, the clamp stays for the mould check";
    EXPECT_NE(window->showState, 2);
    EXPECT_EQ(logCount(QStringLiteral("the operator clears the alarm without a passed check")), 1);

    ASSERT_TRUE(advanceUntil([&] { return window->countdownTimers[1]->isActive(); }, 2000))
        << "the mould check of the cycle is armed";
    if (mouldRegions) {
        ASSERT_TRUE(advanceUntil([&] { return passCount() > passes; }, 5000)) << "the mould check passes";
    } else {
        ASSERT_TRUE(advanceUntil([&] { return logCount(QStringLiteral("no mould check pass")) > 0; }, 5000))
            << "the mould check has no result";
        EXPECT_EQ(passCount(), passes);
    }
    expectKept(O0);

    boxes().expect(QStringLiteral("WarnBox"), 1, faceTexts::verifyFirst());
    boxes().expect(QStringLiteral("WarnBox"), 1, faceTexts::noCamera());
    boxes().expectEntry(QStringLiteral("PasswordBox"), QStringLiteral("1234"));
    window->SlotFaceRecognize();
    EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    ASSERT_EQ(gisFaceRecognize, 1);
    expectKept(mouldRegions ? 0 : O0);
}

INSTANTIATE_TEST_SUITE_P(MouldStep, ProductDecision, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "PassedReleasesOnVerification"
                                                           : "WithoutRegionsKeepsTheClampOnVerification");
                         });

// Pulse mode, no camera with product regions: the product step judged
// nothing, so no OK pulse answers it; the operator is told, with no word of
// the clamp.
TEST_F(NoInspectionNoPass, PulseModeGivesNoOkPulseForAProductStepThatJudgedNothing)
{
    startWindow({{138, 1}, {128, 10}});
    stopPictureWriter();
    for (int c = 0; c < numCamera; ++c)
        view(c)->regionStore->roiCount[0] = 0;
    const size_t before = board.command1History().size();
    startMachineCycle(0);
    showScene(MouldScene::Empty);
    advance(500);
    ASSERT_TRUE(waitFor([&] { return !window->countdownTimers[0]->isActive(); }));
    ASSERT_TRUE(advanceUntil([&] { return logCount(QStringLiteral("no product check pass")) > 0; }, 2000));
    expectKept(0);
    const auto history = board.command1History();
    for (size_t i = before; i < history.size(); ++i)
        EXPECT_EQ(history[i].value & O1, 0) << "an OK pulse for a product step that judged nothing";
    EXPECT_EQ(logCount(QStringLiteral("PRODUCT CHECK PASSED")), 0);
    EXPECT_EQ(gpWarnBox->text(), text(kTextNoProductRegionsPulse).arg(1));
}
