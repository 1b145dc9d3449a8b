// The cycle's decisions one by one on the real main window: trigger events
// decoded by machine type, arming and delays, input confirmation, the
// interlock lead, the step advance at the end of the result display, the
// deadline that a late timer tick cannot stretch, re-sampling, the manual
// trigger, the product alarm cleared by a good re-check, the detection LED
// and a camera lost during a countdown.

#include "tests/mainwindow/CycleTestSupport.h"

#include "CameraCore/CameraDiscovery.h"
#include "CameraCore/SimulateCamera.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/ControlPort.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <vector>

namespace {

constexpr int O0 = 0x001;
constexpr int O1 = 0x002;
constexpr int O2 = 0x004;

int& para(int n) { return gpWPara->p(n); }

// ---- trigger events by machine type --------------------------------------------------

struct EventRow {
    int input;
    int p172;
    int p101;
    bool start;   // a machine cycle starts
    int side;     // side afterwards (5: unchanged)
    bool rearm;   // the mould check is re-armed
    int armed;    // bit k: the countdown of step k runs
};

struct TypeCase {
    int type;
    std::vector<EventRow> rows;
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << "machine type " << c.type;
}

class TriggerTableTest : public CycleTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TriggerTableTest, EventsAreDecodedByMachineType)
{
    const TypeCase& c = GetParam();
    startWindow({{170, c.type}});
    ASSERT_EQ(gDNum, c.type == 0 ? 2 : 4);
    for (int k = 0; k < 4; ++k)
        para(102 + k) = 1;
    para(56) = 5;
    para(57) = 5;
    para(65) = c.type == 0 ? 0 : 255;
    para(66) = c.type == 0 ? 2 : 255;
    para(116) = 0; // no adding up of delays here
    for (const EventRow& r : c.rows) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " input " << r.input << " p172 " << r.p172);
        window->SetStopDetect();
        window->detectState = 1;
        window->cameraMasks[1] = 0x80; // a mould check still to do (no such camera)
        window->side = 5;
        gisSafeDoorOpen = 1;
        para(172) = r.p172;
        para(101) = r.p101;
        window->inputLatch[r.input] = true;
        window->Run();

        EXPECT_FALSE(window->inputLatch[r.input]) << "the latch is consumed";
        EXPECT_EQ(gisSafeDoorOpen == 0, r.start) << "cycle start";
        EXPECT_EQ(window->side, r.side);
        if (!r.start) {
            EXPECT_EQ(window->cameraMasks[1] == 0x3, r.rearm) << "re-armed mould check";
        }
        int armed = 0;
        for (int k = 0; k < 2; ++k)
            armed |= window->countdownTimers[k]->isActive() ? 1 << k : 0;
        EXPECT_EQ(armed, r.armed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    MachineTypes, TriggerTableTest,
    ::testing::Values(
        // Standard: input 0 starts the cycle and arms step 0; input 2 re-arms
        // the mould check only on a semi-automatic machine; others arm.
        TypeCase{0,
                 {{0, 0, 0, true, 5, false, 0b01},
                  {2, 0, 1, false, 5, true, 0b10},
                  {2, 0, 0, false, 5, false, 0b10},
                  {1, 0, 0, false, 5, false, 0b00}}},
        // Two-colour: input 0 starts; inputs 2 and 3 choose the side and
        // re-arm, as parameter 172 allows; either input triggers steps of
        // trigger 255.
        TypeCase{1,
                 {{0, 0, 0, true, 5, false, 0b00},
                  {2, 0, 0, false, 1, true, 0b11},
                  {3, 2, 0, false, 0, true, 0b11},
                  {2, 1, 0, false, 5, false, 0b11},
                  {3, 0, 0, false, 5, false, 0b11},
                  {1, 2, 0, false, 5, false, 0b00}}},
        // Turntable: inputs 0 and 3 start the cycle on their side, input 2
        // re-arms, trigger 255 means input 0 or 3.
        TypeCase{2,
                 {{0, 0, 0, true, 1, false, 0b11},
                  {3, 2, 0, true, 0, false, 0b11},
                  {0, 1, 0, false, 5, false, 0b11},
                  {2, 0, 0, false, 5, true, 0b00},
                  {1, 0, 0, false, 5, false, 0b00}}}));

// ---- delays and countdowns ------------------------------------------------------------

// Without the product check the mould check waits its own delay only.
TEST_F(CycleTest, MouldCheckAloneWaitsItsOwnDelay)
{
    startWindow({{116, 0}, {102, 0}});
    setInput(0, true);
    ASSERT_TRUE(waitBoard(O0, 1000)) << "cycle start: clamp only";
    setInput(2, true);
    advance(900);
    settle();
    EXPECT_TRUE(window->countdownTimers[1]->isActive());
    advance(100);
    ASSERT_TRUE(waitBoard(0, 1000));
}

// Ticks that come late (a busy GUI thread) do not stretch the delay: the
// first tick after the deadline inspects.
TEST_F(CycleTest, LateTicksDoNotStretchTheCountdown)
{
    startWindow();
    setInput(0, true);
    ASSERT_TRUE(waitBoard(O0 | O1, 1000));
    // The GUI thread is busy for the whole delay: no event is handled.
    for (int i = 0; i < 5; ++i) {
        clock().advanceMs(100);
        QThread::msleep(20); // the IO thread keeps seeing the board
    }
    EXPECT_EQ(window->cyclePhase, 1);
    // Every tick before the deadline shows the time left; once the deadline
    // has passed, the first tick inspects. A countdown stretched by the late
    // ticks would show time left again: its figure is marked and must stay.
    std::vector<int> running;
    for (int k = 0; k < 8; ++k) {
        if (window->countdownTimers[k] && window->countdownTimers[k]->isActive()) {
            running.push_back(k);
            window->countdown[k] = -1.0f;
        }
    }
    ASSERT_FALSE(running.empty());
    // Time goes on, as it does for a camera: the check inspects the first
    // frame taken after the cycle start.
    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == O0; }, 300));
    for (int k : running)
        EXPECT_LE(window->countdown[k], 0.0f) << "step " << k << ": inspected at the first tick, not ticks later";
}

// Delay 0 runs no countdown: the step inspects the first frame taken after
// the trigger (never one from before the cycle start).
TEST_F(CycleTest, DelayZeroInspectsAtOnce)
{
    startWindow({{56, 0}});
    stopPictureWriter();
    setInput(0, true);
    ASSERT_TRUE(waitBoard(O0 | O1, 1000)) << "cycle start";
    EXPECT_EQ(window->cyclePhase, 1) << "no frame taken after the cycle start yet";
    ASSERT_TRUE(advanceUntil([&] { return window->cyclePhase == 2; }, 300)) << "the next frame is inspected";
    EXPECT_FALSE(window->countdownTimers[0]->isActive());
    EXPECT_GT(view(0)->frameWatch.frameSinceMs(), window->clampGuard.cycleStartMs());
    ASSERT_TRUE(waitBoard(O0, 1000));
}

// An edge while a countdown runs waits for its end, then acts.
TEST_F(CycleTest, EdgeDuringCountdownWaitsForItsEnd)
{
    startWindow();
    setInput(0, true);
    ASSERT_TRUE(waitBoard(O0 | O1, 1000));
    setInput(2, true);
    EXPECT_FALSE(window->inputLatch[2]) << "not latched while the countdown runs";
    EXPECT_FALSE(window->countdownTimers[1]->isActive());
    advance(500);
    ASSERT_TRUE(waitBoard(O0, 1000));
    EXPECT_TRUE(waitFor([&] { return window->countdownTimers[1]->isActive(); }))
        << "the edge that came during the countdown arms the mould check after it";
    EXPECT_EQ(logCount(QStringLiteral("edge lost")), 0);
}

// Parameter 130: an input counts only when it is still on after the
// confirmation time.
TEST_F(CycleTest, InputConfirmationDropsShortPulses)
{
    startWindow({{130, 5}});
    setInput(0, true);
    advance(300);
    setInput(0, false);
    advance(300);
    settle();
    EXPECT_EQ(board.outputs(), 0) << "a pulse of 0.3 s is no event";
    EXPECT_FALSE(window->inputLatch[0]);

    setInput(0, true);
    advance(400);
    settle();
    EXPECT_EQ(board.outputs(), 0);
    advance(100);
    ASSERT_TRUE(waitBoard(O0 | O1, 1000)) << "confirmed after 0.5 s";
}

// No camera has the mould check enabled: the cycle starts, nothing is armed.
TEST_F(CycleTest, NoMouldCheckMeansNoArming)
{
    startWindow();
    para(103) = 0;
    setInput(0, true);
    ASSERT_TRUE(waitBoard(O0 | O1, 1000));
    EXPECT_EQ(window->cameraMasks[1], 0);
    EXPECT_FALSE(window->countdownTimers[0]->isActive());
}

// Parameter 173: the clamp is blocked that many tenths before the mould
// check, not at the cycle start.
TEST_F(CycleTest, InterlockLeadBlocksClosingBeforeTheMouldCheck)
{
    startWindow({{116, 0}, {102, 0}, {173, 5}, {57, 20}});
    setInput(0, true);
    settle();
    EXPECT_EQ(board.outputs(), 0) << "no interlock at the cycle start";
    setInput(2, true);
    settle();
    EXPECT_EQ(board.outputs(), 0) << "nor when the mould check is armed";
    advance(1400);
    settle();
    EXPECT_EQ(board.outputs(), 0);
    advance(100);
    ASSERT_TRUE(waitBoard(O0, 1000)) << "0.5 s before the mould check";
    EXPECT_TRUE(window->countdownTimers[1]->isActive());
    advance(500);
    ASSERT_TRUE(waitBoard(0, 1000));
}

// Two-colour machine, right side: step 1 inspects detection 3, step 0 detection 2.
TEST_F(CycleTest, SideZeroInspectsTheSecondPair)
{
    startWindow({{170, 1}, {172, 2}});
    for (int k = 0; k < 4; ++k)
        para(102 + k) = 1;
    para(65) = 255;
    para(66) = 255;
    para(56) = 0;
    para(57) = 5;
    setInput(0, true);
    setInput(3, true);
    EXPECT_EQ(window->side, 0);
    // Step 0 (delay 0) inspects detection 2 on the first frame after the trigger.
    ASSERT_TRUE(advanceUntil([&] { return window->cyclePhase == 2; }, 300));
    EXPECT_EQ(window->currentDetect, 2) << "step 0 (delay 0) inspected detection 2";
    advance(500);
    ASSERT_TRUE(waitFor([&] { return window->currentDetect == 3; }, 1000));
}

// ---- the end of the result display ---------------------------------------------------

struct AdvanceCase {
    int type;
    int p116;
    std::vector<int> sequence; // current step after each display end
};

void PrintTo(const AdvanceCase& c, std::ostream* os)
{
    *os << "machine type " << c.type << ", product check " << c.p116;
}

class StepAdvanceTest : public CycleTest, public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(StepAdvanceTest, DisplayEndAdvancesTheStep)
{
    const AdvanceCase& c = GetParam();
    startWindow({{170, c.type}, {116, c.p116}});
    para(116) = c.p116;
    window->currentDetect = c.sequence.front();
    for (size_t i = 1; i < c.sequence.size(); ++i) {
        window->shownDetect = window->currentDetect;
        window->showState = 1;
        window->TimerShow();
        EXPECT_EQ(window->currentDetect, c.sequence[i]) << i;
        EXPECT_EQ(window->showState, 0);
        EXPECT_EQ(window->cyclePhase, 3);
    }
    // A pending re-inspection keeps the step.
    const int before = window->currentDetect;
    window->recheckPending = 1;
    window->shownDetect = before;
    window->TimerShow();
    EXPECT_EQ(window->currentDetect, before);
}

INSTANTIATE_TEST_SUITE_P(Steps, StepAdvanceTest,
                         ::testing::Values(AdvanceCase{0, 1, {0, 1, 0, 1}}, AdvanceCase{0, 0, {1, 1, 1}},
                                           AdvanceCase{1, 0, {1, 3, 1, 3}}, AdvanceCase{2, 1, {0, 1, 2, 3, 0}}));

// ---- alarm, manual trigger, re-sampling ------------------------------------------------

// A product-check alarm cleared by a good re-check: ejector and alarm off,
// and the next pass arms the mould check of the interrupted cycle.
TEST_F(CycleTest, ClearedProductAlarmArmsTheMouldCheck)
{
    startWindow();
    setInput(0, true);
    ASSERT_TRUE(waitBoard(O0 | O1, 1000));
    showScene(MouldScene::Occupied);
    advance(500);
    ASSERT_TRUE(waitBoard(O0 | O1 | O2, 1000));
    ASSERT_EQ(window->showState, 2);

    showScene(MouldScene::Empty);
    pump(150);
    window->EditorReCheck();
    ASSERT_TRUE(waitBoard(O0, 1000));
    EXPECT_EQ(window->detectState, 1);
    ASSERT_TRUE(waitFor([&] { return window->countdownTimers[1]->isActive(); }, 1000))
        << "mould check armed without a new input";
    advance(1000);
    ASSERT_TRUE(waitBoard(0, 1000)) << "its own delay, not added to the product's";
}

// The manual trigger inspects the step on the next pass; the product check
// when it is off is refused with a message.
TEST_F(CycleTest, ManualTrigger)
{
    startWindow();
    showScene(MouldScene::Occupied);
    pump(150);
    window->SlotManualTrig1();
    ASSERT_TRUE(advanceUntil([&] { return window->showState == 2; }, 1000)) << "on new frames";
    ASSERT_TRUE(waitBoard(O0 | O2, 1000));
    EXPECT_FALSE(window->manualRun);

    window->OperatorStartDetect();
    para(116) = 0;
    boxes().expect(QStringLiteral("WarnBox"), 1, QStringLiteral("Prod detection is not enabled"));
    window->SlotManualTrig(0);
    EXPECT_EQ(boxes().remaining(), 0);
    EXPECT_EQ(window->manualRequest, gDNum);
}

// A manual product check that ends in the alarm blocks the clamp even when
// the cycle start leaves it alone (parameter 140), and the ejector.
TEST_F(CycleTest, ManualProductAlarmBlocksClampAndEjector)
{
    startWindow({{140, 1}});
    showScene(MouldScene::Occupied);
    pump(150);
    window->SlotManualTrig0();
    ASSERT_TRUE(advanceUntil([&] { return window->showState == 2; }, 1000));
    EXPECT_TRUE(waitBoard(O0 | O1 | O2, 1000));
    EXPECT_EQ(window->currentDetect, 0);
}

// Re-sampling: each camera stores its picture as the new template; when all
// are done detection restarts and region editing opens.
TEST_F(CycleTest, ResamplingCollectsTemplatesThenOpensRegionEditing)
{
    startWindow();
    QFile::remove(QStringLiteral("./cammer11/template0.bmp"));
    window->detectState = 2;
    for (int c = 0; c < 2; ++c)
        view(c)->resampleFlag[0] = 1;
    setInput(0, true);
    advance(500);
    ASSERT_TRUE(waitFor([&] { return gFromTrain == 1; }, 1000));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("./cammer11/template0.bmp")));
    EXPECT_EQ(window->detectState, 2);
    EXPECT_EQ(window->showState, 3);
    EXPECT_EQ(view(0)->resampleFlag[0], 0);
    ASSERT_TRUE(waitBoard(O0, 1000)) << "closing blocked while the operator checks the templates";

    // Nothing is evaluated during region editing after training; the return
    // re-trains at the next display end.
    gFromTrain = 0;
    window->BackTrain();
    EXPECT_EQ(window->detectState, 1);
    EXPECT_EQ(gisReTrain, 1);
    ASSERT_TRUE(waitBoard(0, 1000));
    window->showState = 1;
    window->showTimer->start(100);
    EXPECT_TRUE(advanceUntil([&] { return gisReTrain == 0; }, 3000)) << "trained when the display ends";
}

// Raw pictures of every inspection go to "./originalimage" through the
// picture writer, each under its own name.
TEST_F(CycleTest, RawPicturesAreStored)
{
    startWindow();
    window->saveOriginals = true;
    setInput(0, true);
    advance(500);
    ASSERT_TRUE(waitBoard(O0, 1000));
    const auto stored = [](const char* folder) { return QDir(QLatin1String(folder)).entryList(QDir::Files).size(); };
    // The writer rests between pictures on the program's clock (the start-up's
    // check left its pictures in the queue before these).
    EXPECT_TRUE(advanceUntil([&] { return stored("./originalimage/cammer11") == 1 && stored("./originalimage/cammer21") == 1; },
                             5000))
        << stored("./originalimage/cammer11") << " " << stored("./originalimage/cammer21");
}

// ---- status LED ------------------------------------------------------------------------

TEST_F(CycleTest, DetectionLedBlinksWhileDetectingAndStaysLitWhenStopped)
{
    startWindow();
    window->fpsTimer->stop();
    std::vector<int> lit;
    for (int i = 0; i < 4; ++i) {
        window->SlotFPS();
        lit.push_back((ledByte() >> 5) & 1);
    }
    // The phase is where the LED's own timer left it (it ran on real time
    // until stopped here): every tick turns the LED over.
    EXPECT_TRUE(lit == (std::vector<int>{0, 1, 0, 1}) || lit == (std::vector<int>{1, 0, 1, 0}))
        << lit[0] << lit[1] << lit[2] << lit[3];
    window->StopDetect();
    for (int i = 0; i < 2; ++i) {
        window->SlotFPS();
        EXPECT_EQ((ledByte() >> 5) & 1, 1);
    }
}

// ---- camera supervision ----------------------------------------------------------------

struct FlakyState {
    static std::atomic<bool> delivering;
};
std::atomic<bool> FlakyState::delivering{true};

// A camera that stops delivering and cannot be reached while the test says so.
class FlakyCamera : public SimulateCamera {
public:
    static constexpr const char* kIID = "flakycamera_IID";
    QString GetIID() override { return QLatin1String(kIID); }
    bool CheckFPS(int& fps) override
    {
        fps = 25;
        return FlakyState::delivering;
    }
    bool IsCameraConnect() override { return FlakyState::delivering; }
    bool CameraRestart() override { return FlakyState::delivering; }
    CAMERA_TYPE GetCameraType() override { return CAMERA_TYPE_NORMAL; }
    QList<cameraInfo> FindCameras() override
    {
        cameraInfo info;
        info.index = 0;
        info.IID = QLatin1String(kIID);
        info.setIdentity(QStringLiteral("FLAKY0001"));
        return {info};
    }
    CameraInterface* CreateNewCamera(cameraInfo info) override
    {
        auto* camera = new FlakyCamera;
        camera->camInfo = info;
        return camera;
    }
};

class LostCameraTest : public CycleTest {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        FlakyState::delivering = true;
        RegisterCameraMake(CAMERA_MAKE_MIND, [] { return new FlakyCamera; });
        cameras = 1;
        simulated = false;
    }
    void TearDown() override
    {
        CycleTest::TearDown();
        RegisterCameraMake(CAMERA_MAKE_MIND, {});
    }
};

TEST_F(LostCameraTest, LostCameraBlocksClosingAndHoldsTheCycle)
{
    startWindow();
    setInput(0, true);
    ASSERT_TRUE(waitBoard(O0 | O1, 1000));
    FlakyState::delivering = false;
    ASSERT_TRUE(waitFor([&] { return !window->CameraCheck(); }, 2500)) << "the view reports its camera lost";
    EXPECT_TRUE(gpWarnBox->isVisible());
    EXPECT_EQ(gpWarnBox->text(), gaLanStr[39][1]);
    ASSERT_TRUE(waitFor([&] { return !window->cameraWarningHidden; }, 1000)) << "the next pass holds the cycle";

    // The countdown runs out, but the lost camera's last frame is older than
    // the cycle start: the product check waits for a new one, the ejector
    // stays held.
    advance(500);
    pump(300);
    EXPECT_EQ(board.outputs(), O0 | O1) << "no product check on a lost camera's old frame";
    EXPECT_EQ(window->cyclePhase, 1);
    FlakyState::delivering = true;
    ASSERT_TRUE(waitFor([&] { return window->cameraWarningHidden; }, 2500));
    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == O0; }, 1000)) << "the camera's new frame is inspected";

    // Lost again: inputs wait until it is back.
    setInput(0, false);
    FlakyState::delivering = false;
    ASSERT_TRUE(waitFor([&] { return !window->cameraWarningHidden; }, 2500));
    setInput(2, true);
    pump(600);
    EXPECT_FALSE(window->countdownTimers[1]->isActive()) << "no input evaluated while a camera is lost";
    EXPECT_EQ(board.outputs(), O0);

    FlakyState::delivering = true;
    ASSERT_TRUE(waitFor([&] { return window->cameraWarningHidden; }, 2500));
    EXPECT_FALSE(gpWarnBox->isVisible());
    ASSERT_TRUE(waitFor([&] { return window->countdownTimers[1]->isActive(); }, 1000))
        << "the waiting input is taken once the camera is back";
    advance(1500);
    ASSERT_TRUE(waitBoard(0, 1000));
}

// Stopped: the report itself leaves the outputs alone, but the cycle's
// passes still block closing while the camera is dead.
TEST_F(LostCameraTest, LostCameraWhileStopped)
{
    startWindow();
    window->StopDetect();
    ASSERT_TRUE(waitBoard(0, 1000));
    window->runTimer->stop();
    FlakyState::delivering = false;
    ASSERT_TRUE(waitFor([&] { return !window->CameraCheck(); }, 2500));
    EXPECT_TRUE(gpWarnBox->isVisible());
    EXPECT_EQ(gDataOut, 0) << "the report alone switches nothing while stopped";
    window->Run();
    ASSERT_TRUE(waitBoard(O0, 1000));
    EXPECT_EQ(window->detectState, 3);
}

} // namespace

namespace {

// A raised temperature alarm makes the mould check NG (not the region
// editor's re-check) and blinks the alarm output.
TEST_F(CycleTest, TemperatureAlarm)
{
    startWindow();
    window->temperatureCheckTimer->stop();
    gisTempAlarm = 1;
    window->CheckTemp();
    ASSERT_TRUE(waitBoard(O2, 1000)) << "blink on";
    window->SlotResetAlarm();
    ASSERT_TRUE(waitBoard(0, 1000)) << "blink off";

    setInput(0, true);
    advance(500);
    ASSERT_TRUE(waitBoard(O0, 1000)) << "the product check is not concerned";
    setInput(2, true);
    advance(1500);
    ASSERT_TRUE(waitFor([&] { return window->showState == 2; }, 1000)) << "mould check NG by temperature";
    EXPECT_TRUE(allCamerasGood());
    EXPECT_FALSE(window->anyNG);
    window->SlotResetAlarm();
    pump(150);
    EXPECT_EQ(gDataOut & O2, 0) << "the alarm lamp comes with the temperature check's next tick";
    window->CheckTemp();
    window->SlotResetAlarm();
    ASSERT_TRUE(waitBoard(O0 | O2, 1000)) << "and stays on in the alarm state";

    gisTempAlarm = 1;
    window->EditorReCheck();
    EXPECT_EQ(window->showState, 1) << "the editor's re-check ignores the temperature";
}

} // namespace
