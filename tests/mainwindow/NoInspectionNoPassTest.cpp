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
#include "mainwindow/StartupDatabases.h"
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
    int decision;   // the decision in the record line of the clearing (%1: the cameras)
    ColorButton* DrawROIWidget::*button;
};

void PrintTo(const OperatorDecision& d, std::ostream* os)
{
    *os << d.name;
}

const OperatorDecision kDecisions[] = {
    {"AddAsTemp", 108, kTextDecisionTemplate, &DrawROIWidget::addTempButton},
    {"DontDetect", 105, kTextDecisionSkip, &DrawROIWidget::noCheckButton},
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
    // alarm stay on.
    void doorRecheckKeepsTheAlarm()
    {
        const int rechecks = logCount(QStringLiteral("editor re-check of detection"));
        setInput(1, true);
        setInput(1, false);
        setInput(1, true);
        ASSERT_TRUE(advanceUntil([&] { return logCount(QStringLiteral("editor re-check of detection")) > rechecks; }, 2000));
        expectKept(O0 | O2);
        EXPECT_EQ(window->showState, 2);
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
    EXPECT_TRUE(recordRemarks().contains(text(kTextClearedByDecision).arg(text(decision.decision).arg(QStringLiteral("1,2")))))
        << recordRemarks().join(QStringLiteral(" / ")).toStdString();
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

// A mould step with nothing to judge: every region deleted on camera 1,
// only regions that are not judged (ignore areas) on camera 2. The check is
// NG: the cameras show "not inspected" and the alarm holds the clamp.
TEST_F(NoInspectionNoPass, AMouldStepWithoutJudgingRegionsIsNotInspected)
{
    startWindow();
    stopPictureWriter();
    view(0)->regionStore->roiCount[1] = 0;
    CammerSingleton& second = *view(1)->regionStore;
    for (int i = 0; i < second.roiCount[1]; ++i)
        second.function[CammerSingleton::slot(1, i)] = 2;
    const int passes = passCount();
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Empty, O0 | O2);
    expectKept(O0 | O2);
    EXPECT_EQ(window->showState, 2);
    EXPECT_EQ(passCount(), passes);
    for (int c = 0; c < numCamera; ++c) {
        EXPECT_TRUE(view(c)->notInspected) << "camera " << c + 1 << " shows \"not inspected\"";
        EXPECT_EQ(view(c)->resultOK, 0) << "camera " << c + 1;
    }
    EXPECT_EQ(logCount(QStringLiteral("no region judged, not inspected; the mould check is NG")), 2);
}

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
    // Camera 1's mould step loses every region in the editor (template
    // page, "Del All ROI"), back on the alarm's live page.
    void deleteAllRegionsOfCameraOne()
    {
        DrawROIWidget& editor = *window->roiEditor;
        editor.sourceBox->setCurrentIndex(0);
        editor.SlotChangeCamera(0);
        boxes().expect(QStringLiteral("ChooseBox"), 1, text(67).left(10));
        editor.deleteAllButton->click();
        editor.sourceBox->setCurrentIndex(1);
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(view(0)->regionEdit->roiCount[1], 0);
    }
    // "Re-detected": the regions are saved (asked), the cameras checked again.
    void reDetect()
    {
        boxes().expect(QStringLiteral("ChooseBox"), 1, text(72));
        window->roiEditor->reCheckButton->click();
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
    }
    QStringList operatorClears() const { return recordRemarks().filter(text(kTextClearedByDecision).section(QLatin1Char('%'), 0, 0)); }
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
// judges no region, its mould regions all deleted: the guard refuses, and
// the refused check is NG. The alarm, its stored state and the clamp stay,
// however the alarm came about (a cycle open, or none: a restart into the
// stored alarm, a manual trigger after the cycle's pass).
TEST_P(NothingJudged, ReCheckWithoutRegionsKeepsTheAlarm)
{
    GetParam().raise(*this);
    ASSERT_EQ(window->showState, 2);
    ASSERT_TRUE(waitBoard(O0 | O2, 2000));
    const int passes = passCount();
    const int records = operatorClears().size();

    deleteAllRegionsOfCameraOne();
    reDetect();
    expectKept(O0 | O2);
    EXPECT_EQ(window->showState, 2);
    EXPECT_TRUE(window->alarmStore.load().alarm) << "the stored alarm stays";
    EXPECT_TRUE(view(0)->notInspected) << "camera 1 shows \"not inspected\"";
    EXPECT_EQ(view(0)->resultOK, 0);
    EXPECT_NE(view(1)->resultOK, 0) << "camera 2 judged the empty mould good";
    EXPECT_EQ(passCount(), passes);
    EXPECT_EQ(operatorClears().size(), records);
    EXPECT_EQ(logCount(QStringLiteral("alarm cleared by a good result")), 0);
    EXPECT_GE(logCount(QStringLiteral("no region judged, not inspected; the mould check is NG")), 1);

    // The safety door's re-check judges nothing either.
    doorRecheckKeepsTheAlarm();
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

// The operator takes the only NG camera out of the re-check while camera 2
// sees an empty mould: the alarm ends by his recorded decision, naming the
// action and the camera, never as a pass of every camera.
class OnlyNgCameraTakenOut : public PartSeenByOneCamera, public ::testing::WithParamInterface<OperatorDecision> {};

TEST_P(OnlyNgCameraTakenOut, EndsTheAlarmAsTheOperatorsRecordedDecision)
{
    alarmWithThePartLeft(editorParams());
    ASSERT_EQ(view(0)->resultOK, 0);
    const int passes = passCount();
    decide(GetParam(), 0);
    ASSERT_TRUE(waitBoard(0, 2000)) << "the operator's decision ends the alarm";
    EXPECT_EQ(passCount(), passes) << "camera 1 was not judged: no pass of every camera";
    const QString line = text(kTextClearedByDecision).arg(text(GetParam().decision).arg(1));
    EXPECT_EQ(recordRemarks().filter(line).size(), 1) << recordRemarks().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(logCount(QStringLiteral("the operator clears the alarm without a passed check")), 1);
    EXPECT_FALSE(window->alarmStore.load().alarm);
    EXPECT_NE(window->showState, 2);
}

INSTANTIATE_TEST_SUITE_P(AlarmButtons, OnlyNgCameraTakenOut, ::testing::ValuesIn(kDecisions), decisionName);

// Pulse mode, camera 1's mould step without a region: the check is NG and
// is answered by the NG pulse (clamp and alarm outputs), never the OK pulse.
TEST_F(NoInspectionNoPass, PulseModeAnswersACheckThatJudgedNothingWithTheNgPulse)
{
    startWindow({{138, 1}, {128, 10}});
    stopPictureWriter();
    view(0)->regionStore->roiCount[1] = 0;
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
