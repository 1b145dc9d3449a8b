// The inspection cycle end to end: the real main window with the board
// emulator on a pseudo-terminal and the simulated camera showing the empty
// (good) or the occupied (NG) mould. Each case drives one situation of the
// machine: inputs and raw output words at the board, and the delays on the
// fixture's manual clock.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/FailImageHandover.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/CycleTexts.h"
#include "records/ZAF_NETMN.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/mainwindow/CycleRig.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QElapsedTimer>
#include <QRect>
#include <QRgb>
#include <QThread>
#include <QTimer>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O1 = 0x002; // ejector interlock
constexpr int O2 = 0x004; // alarm
constexpr int N2 = 0x020; // NG output N2

QString text(int id) { return gaLanStr[id][1]; }

bool pictureFlagged(int camera, int detect, int kind)
{
    FailImageLock lock;
    return gisSaveFail[FailSlot(camera, detect, kind)];
}

// Pixels of the result picture waiting in a slot that are drawn in `colour`
// inside `area` (picture pixels).
int pixelsOf(int camera, int detect, int kind, const QRect& area, QRgb colour)
{
    FailImageLock lock;
    const FailImageBuffer* slot = gpFailImage[FailSlot(camera, detect, kind)];
    if (!slot)
        return -1;
    const QRect inside = area & QRect(0, 0, slot->width, slot->height);
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if ((slot->pixels[size_t(y) * size_t(slot->width) + size_t(x)] & 0xFFFFFFu) == (colour & 0xFFFFFFu))
                ++count;
        }
    }
    return count;
}

class CycleScenario : public CycleTest {
protected:
    QStringList alarmLines() { return recordRemarks().filter(text(152)); }
};

} // namespace

// A start-up never releases the clamp on its own: it starts with the clamp
// on and checks the mould at once on frames taken after the start. An empty
// mould is released by that check (every output off), a part left in the
// mould alarms, after the re-inspections (parameter 126) any mould check
// gets.
struct StartUpCase {
    std::string name;
    MouldScene::Kind scene;
    int word; // the board's word once the start-up's check is made
    bool alarm;
    int reinspections = 0; // parameter 126
};

void PrintTo(const StartUpCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartUpCheck : public CycleScenario, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpCheck, ClampStaysOnUntilTheMouldIsCheckedOnNewFrames)
{
    const StartUpCase& row = GetParam();
    checkAtStartup = false;
    showScene(row.scene);
    startWindow({{126, row.reinspections}});
    ASSERT_TRUE(waitBoard(O0, 3000)) << "the start-up holds the clamp";
    pump(300);
    EXPECT_EQ(board.outputs(), O0) << "no release before frames newer than the start";
    EXPECT_EQ(passCount(), 0);
    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == row.word; }, 3000));
    EXPECT_EQ(window->showState == 2, row.alarm);
    EXPECT_EQ(passCount(), row.alarm ? 0 : 1);
    EXPECT_EQ(logCount(QStringLiteral("start-up : the clamp stays on and the mould is checked at once")), 1);
    // The alarm comes only after every re-inspection was NG too.
    const QVector<qint64> rechecks = logTimes(QStringLiteral("re-inspection of detection"));
    EXPECT_EQ(rechecks.size(), row.alarm ? row.reinspections : 0);
    const QVector<qint64> alarms = logTimes(QStringLiteral("alarm: "));
    ASSERT_EQ(alarms.size(), row.alarm ? 1 : 0);
    for (qint64 t : rechecks)
        EXPECT_LE(t, alarms.value(0, t));
}

INSTANTIATE_TEST_SUITE_P(Mould, StartUpCheck,
                         ::testing::Values(StartUpCase{"Empty", MouldScene::Empty, 0, false},
                                           StartUpCase{"PartLeft", MouldScene::Occupied, O0 | O2, true},
                                           StartUpCase{"PartLeftReInspectedFirst", MouldScene::Occupied, O0 | O2,
                                                       true, 2}),
                         [](const ::testing::TestParamInfo<StartUpCase>& info) { return info.param.name; });

// The mould-open edge starts the cycle with both interlocks on; the
// product check after 0.5 s releases the ejector, the mould check 1.5 s after
// the ejector-back edge (the delays add up) releases the clamp.
TEST_F(CycleScenario, GoodCycleReleasesEjectorThenClamp)
{
    startWindow();
    stopPictureWriter();
    QElapsedTimer t;
    t.start();
    setInput(0, true);
    ASSERT_TRUE(waitBoard(O0 | O1, 1000));
    RecordProperty("edge_to_interlock_ms", int(t.elapsed()));
    EXPECT_EQ(window->cyclePhase, 1);
    EXPECT_TRUE(window->countdownTimers[0]->isActive());

    advance(400);
    settle();
    EXPECT_EQ(board.outputs(), O0 | O1) << "the product check waits its 0.5 s";
    EXPECT_NEAR(window->countdown[0], 0.1, 0.051);
    advance(100);
    ASSERT_TRUE(waitBoard(O0, 1000));
    EXPECT_TRUE(allCamerasGood());
    EXPECT_EQ(window->currentDetect, 0);
    EXPECT_EQ(window->showState, 1);
    EXPECT_EQ(window->cyclePhase, 2);
    // The good pictures go to the picture writer.
    for (int c = 0; c < 2; ++c) {
        EXPECT_TRUE(pictureFlagged(c, 0, 1)) << c;
        EXPECT_FALSE(pictureFlagged(c, 0, 0)) << c;
        EXPECT_EQ(window->pictureCodes[c][0], 0);
    }

    setInput(0, false);
    setInput(2, true);
    EXPECT_TRUE(window->countdownTimers[1]->isActive());
    advance(1400);
    settle();
    EXPECT_EQ(board.outputs(), O0) << "the mould check waits 0.5 s + 1.0 s";
    advance(100);
    ASSERT_TRUE(waitBoard(0, 1000));
    EXPECT_EQ(window->currentDetect, 1);
    EXPECT_TRUE(alarmLines().isEmpty());

    // The result display ends 2 s later and the next step is the product check.
    advance(2000);
    EXPECT_TRUE(waitFor([&] { return window->showState == 0; }, 1000));
    EXPECT_EQ(window->currentDetect, 0);
    EXPECT_EQ(window->cyclePhase, 3);
}

// A part left in the mould: the clamp stays blocked, the alarm output
// goes on, detection stops in the alarm state with one record line and the
// remote alarm report; the NG pictures wait for the operator.
TEST_F(CycleScenario, LeftOverPartEntersTheAlarm)
{
    startWindow();
    stopPictureWriter();
    ZAF_NETMN& link = openRemoteLink();
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Occupied, O0 | O2);

    EXPECT_EQ(window->showState, 2);
    EXPECT_EQ(window->detectState, 3);
    EXPECT_EQ(window->shownCamera, 2) << "all cameras shown";
    EXPECT_EQ(alarmLines(), QStringList{text(151).arg(1) + text(151).arg(2).chopped(1) + text(152)});
    EXPECT_EQ(link.alarmTimingState, 1) << "alarm start reported";
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(view(c)->resultOK, 0);
        EXPECT_EQ(view(c)->roiOK[1][CycleRig::partRegion()], 0) << "the region over the part";
        EXPECT_EQ(window->pictureCodes[c][1], 3);
        EXPECT_FALSE(pictureFlagged(c, 1, 0)) << "alarm pictures wait for the operator";
        EXPECT_EQ(view(c)->ngFrameNext[1], 1) << "the NG frame is kept";
    }
    EXPECT_EQ(ledByte() & 0xC0, 0x80) << "LED 7 on, LED 6 off";

    // Stopped: a new mould-open edge does nothing.
    setInput(0, true);
    settle();
    EXPECT_EQ(board.outputs(), O0 | O2);
    EXPECT_FALSE(window->countdownTimers[0]->isActive());
}

// The operator opens the door (alarm lamp off) and closes it again: each
// pass re-checks the mould, and while the part is there the alarm stays.
// With the mould empty the re-check clears the alarm: detection restarts
// with every output off and the pictures of the cleared alarm are written,
// NG and OK.
TEST_F(CycleScenario, DoorAndReCheckClearTheAlarm)
{
    startWindow();
    stopPictureWriter();
    ZAF_NETMN& link = openRemoteLink();
    setInput(1, true); // door closed
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Occupied, O0 | O2);
    ASSERT_EQ(window->showState, 2);

    setInput(1, false);
    ASSERT_TRUE(waitBoard(O0, 1000)) << "the door opening switches the alarm lamp off";
    EXPECT_EQ(gisSafeDoorOpen, 1);
    const int before = logCount(QStringLiteral("editor re-check"));
    setInput(1, true);
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("editor re-check")) >= before + 2; }, 2000))
        << "the closed door re-checks on every pass";
    EXPECT_EQ(window->showState, 2) << "the part is still there";
    EXPECT_TRUE(waitBoard(O0 | O2, 1000));

    // Camera 2's alarm was cleared by the operator's skip (code 4): only its
    // NG picture is written; camera 1 is re-checked good: both are written.
    window->pictureCodes[1][1] = 4;
    showScene(MouldScene::Empty);
    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == 0; }, 2000));
    EXPECT_EQ(window->detectState, 1);
    EXPECT_EQ(link.alarmTimingState, 0) << "alarm finish reported";
    EXPECT_TRUE(pictureFlagged(0, 1, 0)) << "NG picture of the cleared alarm";
    EXPECT_TRUE(pictureFlagged(0, 1, 1)) << "OK picture of the re-check";
    EXPECT_TRUE(pictureFlagged(1, 1, 0)) << "NG picture of the skipped alarm";
    EXPECT_FALSE(pictureFlagged(1, 1, 1));
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(window->pictureCodes[c][1], 0);
    ASSERT_TRUE(waitFor([&] { return linked->helper.count(QStringLiteral("alarm_finishtiming")) == 1; }));
    EXPECT_EQ(linked->helper.messages(QStringLiteral("alarm_finishtiming"))[0].body.value(QStringLiteral("clear_method")),
              QStringLiteral(" 相机2:不检测此模解除"));
    EXPECT_FALSE(window->alarmStore.load().alarm) << "the end of the alarm is stored";
}

// Two re-inspections of an obstinate NG, one per cycle pass, before the
// alarm; the alarm output and the NG picture wait for the last one.
TEST_F(CycleScenario, ReInspectionsComeBeforeTheAlarm)
{
    startWindow({{126, 2}});
    stopPictureWriter();
    const size_t started = board.command1History().size();
    // The re-inspections logged when each cycle pass has ended (the passes
    // come from the input changes and the pass timer).
    QVector<int> afterPass;
    const auto noteRechecks = [&] { afterPass << logCount(QStringLiteral("re-inspection of detection")); };
    gpControlIO->setInputChangeHandler(window.get(), [this, noteRechecks] {
        window->Run();
        noteRechecks();
    });
    QObject::connect(window->runTimer, &QTimer::timeout, window.get(), noteRechecks);
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    showScene(MouldScene::Occupied);
    setInput(2, true);
    advance(1500);
    ASSERT_TRUE(waitBoard(O0 | O2));

    ASSERT_EQ(logCount(QStringLiteral("re-inspection of detection")), 2);
    for (int i = 1; i < afterPass.size(); ++i)
        EXPECT_LE(afterPass[i] - afterPass[i - 1], 1) << "one re-inspection per pass";
    EXPECT_EQ(alarmLines().size(), 1);
    EXPECT_EQ(window->showState, 2);
    // The board saw the alarm word once, after the re-inspections (a word
    // sent again while its echo was late counts once).
    QVector<int> words;
    const auto history = board.command1History();
    for (size_t i = started; i < history.size(); ++i) {
        if (words.isEmpty() || words.last() != history[i].value)
            words << history[i].value;
    }
    // The IO thread's clamp word at the mould opening comes first.
    EXPECT_EQ(words, (QVector<int>{O0, O0 | O1, O0, O0 | O2}));
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(view(c)->ngFrameNext[1], 1);
        EXPECT_EQ(window->pictureCodes[c][1], 3);
    }
}

// The safety door triggers the mould check at once; after an NG its
// latch re-checks on every pass (the region-result queue stays bounded)
// until the mould is empty; then the door check runs once more and the
// latch is consumed.
TEST_F(CycleScenario, DoorLatchReChecksUntilTheMouldIsEmpty)
{
    regions = 25;
    startWindow({{150, 1}});
    stopPictureWriter();
    ZAF_NETMN& link = openRemoteLink();
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);

    showScene(MouldScene::Occupied);
    setInput(1, true);
    ASSERT_TRUE(waitBoard(O0 | O2, 1000));
    ASSERT_EQ(window->showState, 2);
    const int limit = 2 * 2 * 2 * CammerSingleton::kRegions;
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("editor re-check")) >= 10; }, 4000));
    EXPECT_EQ(window->showState, 2);
    EXPECT_EQ(link.roiResultList.size(), limit) << "the queue is full and bounded";
    // The re-checks of the alarm are the editor's, not countdown ends.
    const int doorChecks = logCount(QStringLiteral("TimerUp start"));
    EXPECT_EQ(doorChecks, 2) << "the product check and the door's mould check, nothing since";

    showScene(MouldScene::Empty);
    ASSERT_TRUE(waitBoard(0, 1000));
    ASSERT_TRUE(waitFor([&] { return !window->inputLatch[1]; }, 1000));
    const int checks = logCount(QStringLiteral("editor re-check"));
    const int runs = logCount(QStringLiteral("TimerUp start"));
    EXPECT_EQ(runs, doorChecks + 1) << "the door check runs once more before its latch is consumed";
    pump(400);
    EXPECT_EQ(logCount(QStringLiteral("editor re-check")), checks) << "no re-check once the alarm is over";
    EXPECT_EQ(logCount(QStringLiteral("TimerUp start")), runs);
    EXPECT_EQ(window->detectState, 1);
    EXPECT_EQ(board.outputs(), 0);
    EXPECT_LE(link.roiResultList.size(), limit);
}

// The pictures of the mould check that the safety door triggers carry the
// door's caption under "OK"; those of the check at the ejector-back end
// do not.
TEST_F(CycleScenario, DoorTriggeredPicturesCarryTheDoorCaption)
{
    startWindow({{150, 1}});
    stopPictureWriter();
    const QRect caption(5, 88, 400, 25);
    const QRgb green = qRgb(0, 255, 0);

    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Empty, 0);
    int plain[2] = {};
    for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(pictureFlagged(c, 1, 1)) << c;
        plain[c] = pixelsOf(c, 1, 1, caption, green);
        EXPECT_GE(plain[c], 0) << c;
    }
    advance(2000);
    ASSERT_TRUE(waitFor([&] { return window->showState == 0; }, 1000));

    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    setInput(1, true);
    ASSERT_TRUE(waitBoard(0, 1000)) << "the door's mould check releases the clamp";
    EXPECT_EQ(window->immediateRun, 0) << "only while the door's check runs";
    for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(pictureFlagged(c, 1, 1)) << c;
        EXPECT_GT(pixelsOf(c, 1, 1, caption, green), plain[c] + 50) << "camera " << c + 1 << ": no door caption";
    }
}

// Pulse mode answers OK with an ejector pulse and NG with a clamp and
// alarm pulse, each parameter 128 tenths long; never an alarm state.
TEST_F(CycleScenario, PulseModeAnswersWithPulses)
{
    startWindow({{138, 1}, {128, 10}});
    setInput(0, true);
    pump(150);
    EXPECT_EQ(board.outputs(), 0) << "no interlock at the cycle start in pulse mode";
    productCheck(MouldScene::Empty, O1);
    advance(900);
    pump(150);
    EXPECT_EQ(board.outputs(), O1);
    advance(100);
    ASSERT_TRUE(waitBoard(0, 1000));

    showScene(MouldScene::Occupied);
    setInput(2, true);
    advance(1500);
    ASSERT_TRUE(waitBoard(O0 | O2, 1000));
    EXPECT_EQ(window->showState, 1) << "the result is shown, no alarm";
    EXPECT_EQ(window->detectState, 1);
    EXPECT_EQ(ledByte() & 0xC0, 0x80) << "LED 7 on after an NG pulse";
    advance(900);
    pump(150);
    EXPECT_EQ(board.outputs(), O0 | O2);
    advance(100);
    ASSERT_TRUE(waitBoard(0, 1000));
    EXPECT_TRUE(alarmLines().isEmpty());
}

// A good result releases its interlock only for a fixed time: the clamp
// after a good mould check (parameter 136, for parameter 128 tenths), the
// ejector after a good product check (parameter 137, for parameter 127
// tenths); then it is blocked again.
struct TimedReleaseCase {
    const char* name;
    std::map<int, int> params;
    bool afterMouldCheck; // else after the product check
    int released;         // word right after the good result
    int blockedAgain;     // word once the time is over
};

void PrintTo(const TimedReleaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimedReleaseTest : public CycleScenario, public ::testing::WithParamInterface<TimedReleaseCase> {};

TEST_P(TimedReleaseTest, GoodResultReleasesForAFixedTime)
{
    const TimedReleaseCase& c = GetParam();
    startWindow(c.params);
    startMachineCycle();
    if (c.afterMouldCheck) {
        productCheck(MouldScene::Empty, O0);
        mouldCheck(MouldScene::Empty, c.released);
    } else {
        productCheck(MouldScene::Empty, c.released);
    }
    advance(400);
    pump(150);
    EXPECT_EQ(board.outputs(), c.released) << "released until the time is over";
    advance(100);
    EXPECT_TRUE(waitBoard(c.blockedAgain, 1000));
    EXPECT_EQ(window->detectState, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Interlocks, TimedReleaseTest,
    ::testing::Values(TimedReleaseCase{"clamp after the mould check", {{136, 1}, {128, 5}}, true, 0, O0},
                      TimedReleaseCase{"ejector after the product check", {{137, 1}, {127, 5}}, false, O0, O0 | O1}));

// With the NG outputs in use a product NG pulses the NG output of the
// failing region and the ejector interlock for parameter 127 tenths, without
// an alarm; the NG picture is written.
TEST_F(CycleScenario, ProductNgPulsesTheRegionsNgOutput)
{
    startWindow({{134, 1}, {127, 5}});
    stopPictureWriter();
    startMachineCycle(O0);
    productCheck(MouldScene::Occupied, O0 | O1 | N2);
    EXPECT_EQ(window->showState, 1);
    EXPECT_EQ(window->detectState, 1);
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE(pictureFlagged(c, 0, 0)) << c;
    advance(400);
    pump(150);
    EXPECT_EQ(board.outputs(), O0 | O1 | N2);
    advance(100);
    ASSERT_TRUE(waitBoard(O0, 1000));
    EXPECT_TRUE(alarmLines().isEmpty());
}

// A region whose NG output number is out of range drives no output and is
// reported; the others still work.
TEST_F(CycleScenario, OutOfRangeNgOutputIsIgnored)
{
    startWindow({{134, 1}, {127, 5}});
    for (int c = 0; c < 2; ++c)
        view(c)->regionStore->outputNo[CycleRig::partRegion()] = c == 0 ? 7 : -2;
    startMachineCycle(O0);
    productCheck(MouldScene::Occupied, O0 | O1);
    EXPECT_EQ(logCount(QStringLiteral("has no NG output 7")), 1);
    EXPECT_EQ(logCount(QStringLiteral("has no NG output -2")), 1);
    for (bool flag : window->ngOutputFlags)
        EXPECT_FALSE(flag);
    advance(500);
    ASSERT_TRUE(waitBoard(O0, 1000));
}

// No new cycle within parameter 129 seconds blocks closing, writes the
// record line and shows the warning; the next cycle start takes it down.
TEST_F(CycleScenario, InputWatchdogBlocksClosing)
{
    startWindow({{129, 3}});
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Empty, 0); // 2.0 s after the cycle start
    advance(900);
    pump(150);
    EXPECT_EQ(board.outputs(), 0);
    advance(100);
    ASSERT_TRUE(waitBoard(O0, 1000));
    EXPECT_EQ(recordRemarks().filter(text(335)).size(), 1);
    EXPECT_TRUE(window->noInputWarning);
    EXPECT_TRUE(gpWarnBox->isVisible());
    EXPECT_EQ(gpWarnBox->text(), text(335));

    setInput(0, true);
    ASSERT_TRUE(waitFor([&] { return !window->noInputWarning; }, 1000));
    EXPECT_FALSE(gpWarnBox->isVisible());
    EXPECT_FALSE(window->inputWatchdogTimer->isActive()) << "not restarted at this cycle start";
}

// An inverted clamp output: every level of output 0 is inverted at the board.
TEST_F(CycleScenario, InvertedClampOutput)
{
    startWindow({{92, 1}});
    ASSERT_TRUE(waitBoard(O0, 1000)) << "released = raw level 1";
    startMachineCycle(O1);
    productCheck(MouldScene::Empty, 0);
    mouldCheck(MouldScene::Empty, O0);
}

// With face login configured and nobody verified the clamp interlock is
// held on whatever the cycle does; verification releases it only when
// nothing else holds it.
struct FaceGateCase {
    int p92;
    int held; // raw word of the held clamp
};

void PrintTo(const FaceGateCase& c, std::ostream* os)
{
    *os << (c.p92 != 0 ? "inverted clamp output" : "plain clamp output");
}

class FaceGateTest : public CycleScenario, public ::testing::WithParamInterface<FaceGateCase> {};

TEST_P(FaceGateTest, ClampHeldUntilVerifiedAndAllowed)
{
    const FaceGateCase c = GetParam();
    startWindow({{169, 1}, {92, c.p92}});
    const int released = c.held ^ O0;
    ASSERT_TRUE(waitBoard(c.held, 1000)) << "held at start-up";
    startMachineCycle(c.held | O1);
    productCheck(MouldScene::Empty, c.held);
    mouldCheck(MouldScene::Empty, c.held);
    EXPECT_FALSE(window->ReleaseClampAfterVerification()) << "nobody verified";

    gisFaceRecognize = 1;
    // A cycle under way keeps it on until its mould check.
    startMachineCycle(c.held | O1);
    EXPECT_FALSE(window->ReleaseClampAfterVerification());
    productCheck(MouldScene::Empty, c.held);
    mouldCheck(MouldScene::Empty, released);

    // In the alarm it stays on after verification.
    gisFaceRecognize = 0;
    startMachineCycle(c.held | O1);
    productCheck(MouldScene::Empty, c.held);
    mouldCheck(MouldScene::Occupied, c.held | O2);
    gisFaceRecognize = 1;
    EXPECT_FALSE(window->ReleaseClampAfterVerification());
    pump(100);
    EXPECT_EQ(board.outputs(), c.held | O2);
}

INSTANTIATE_TEST_SUITE_P(Polarity, FaceGateTest, ::testing::Values(FaceGateCase{0, O0}, FaceGateCase{1, 0}));

TEST_F(CycleScenario, VerificationReleasesAnIdleClamp)
{
    startWindow({{169, 1}});
    ASSERT_TRUE(waitBoard(O0, 1000));
    gisFaceRecognize = 1;
    EXPECT_TRUE(window->ReleaseClampAfterVerification());
    ASSERT_TRUE(waitBoard(0, 1000));
}

// A silent board: after 500 ms the warning, the record line, detection
// stopped with the clamp interlock on. When it answers again detection
// resumes with the clamp still on, and the mould is checked at once on
// frames taken after that: only its pass releases the clamp.
TEST_F(CycleScenario, SilentBoardResumesWithTheClampOnUntilTheMouldPasses)
{
    startWindow();
    ASSERT_TRUE(waitBoard(0, 1000));
    board.setSilent(true);
    advance(600);
    ASSERT_TRUE(waitFor([&] { return window->detectState == 3; }, 2000));
    EXPECT_TRUE(gpWarnBox->isVisible());
    EXPECT_EQ(gpWarnBox->text(), text(kTextBoardSilent));
    EXPECT_EQ(recordRemarks().filter(text(kTextBoardSilent)).size(), 1);
    EXPECT_EQ(gDataOut & O0, O0);
    const int64_t answered = BoardEmulator::nowNs();
    board.setSilent(false);
    ASSERT_TRUE(waitFor([&] { return window->detectState == 1; }, 2000));
    EXPECT_FALSE(gpWarnBox->isVisible());
    ASSERT_TRUE(waitBoard(O0, 1000)) << "the clamp goes on at the board";
    pump(300);
    EXPECT_EQ(board.outputs(), O0) << "no release before a check on fresh frames";
    EXPECT_EQ(logCount(QStringLiteral("the mould is checked at once")), 1);

    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == 0; }, 2000)) << "the check passes";
    // A word is sent again while its echo is late: runs of one word count once.
    QVector<int> words;
    for (const auto& c : board.command1History()) {
        if (c.atNs > answered && (words.isEmpty() || words.last() != c.value))
            words << c.value;
    }
    EXPECT_EQ(words, (QVector<int>{O0, 0}));
    startMachineCycle();
}

// Detection started again inside a silence (by the operator here; an alarm
// that ends meanwhile does the same): when the board answers, what the
// machine did meanwhile is as unknown, so the clamp stays on and the mould
// is checked at once.
TEST_F(CycleScenario, DetectionStartedInsideASilenceChecksTheMouldWhenTheBoardAnswers)
{
    startWindow();
    ASSERT_TRUE(waitBoard(0, 1000));
    window->StopDetect();
    board.setSilent(true);
    advance(600);
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("IO board silent: detection stopped")) == 1; }, 2000));
    window->OperatorStartDetect();
    ASSERT_EQ(window->detectState, 1);
    EXPECT_EQ(gDataOut & O0, O0) << "the silent board's hold";
    board.setSilent(false);
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("IO board answers again")) >= 1; }, 2000));
    pump(300);
    EXPECT_EQ(board.outputs(), O0) << "no release before a check on fresh frames";
    EXPECT_EQ(logCount(QStringLiteral("the mould is checked at once")), 1);
    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == 0; }, 2000)) << "the check passes";
}

// A GUI thread blocked for 11 s: the IO thread sends the safe word once
// and leaves the board alone, then resumes within a second of the next pass;
// the clamp stays on until the mould has been checked.
TEST_F(CycleScenario, BlockedGuiLeavesTheBoardWithTheClampOn)
{
    startWindow();
    clock().advanceMs(11000); // the GUI thread does nothing meanwhile
    ASSERT_TRUE(board.waitOutputs(0x3FF, O0, kHangMs) >= 0) << "safe word";
    // While stale the IO thread logs once per pause. No event is handled
    // here meanwhile (a pass would refresh the heartbeat).
    const QString stale = QStringLiteral("main_thread > 10s");
    const auto waitStaleLines = [&](int n) {
        for (int i = 0; i < kHangMs / 5 && logCount(stale) < n; ++i)
            QThread::msleep(5);
        return logCount(stale) >= n;
    };
    ASSERT_TRUE(waitStaleLines(2));
    const int frozen = board.commandCount(2);
    ASSERT_TRUE(waitStaleLines(3));
    EXPECT_EQ(board.commandCount(2), frozen) << "no traffic while the heartbeat is stale";

    // The next pass refreshes the heartbeat: the polls come back.
    ASSERT_TRUE(waitFor([&] { return board.commandCount(2) > frozen + 3; }));
    EXPECT_EQ(logCount(QStringLiteral("polling resumes")), 1);
    pump(200);
    EXPECT_EQ(board.outputs(), O0) << "what the machine did meanwhile is unknown: the clamp stays on";
    ASSERT_TRUE(advanceUntil([&] { return board.outputs() == 0; }, 2000)) << "released by the passed check";
}

// Stopping detection (closing blocked while stopped, parameter 111)
// abandons a countdown and ignores the inputs; starting again with the
// ejector blocked while clamping (parameter 113) leaves only output 1 on.
TEST_F(CycleScenario, StopAbandonsTheCountdownAndHoldsTheClamp)
{
    startWindow({{111, 1}, {113, 1}});
    ASSERT_TRUE(waitBoard(O1, 1000)) << "parameter 113: ejector blocked at start";
    startMachineCycle();
    window->StopDetect();
    ASSERT_TRUE(waitBoard(O0, 1000));
    EXPECT_EQ(window->detectState, 3);
    EXPECT_FALSE(window->countdownTimers[0]->isActive());
    EXPECT_EQ(window->countdown[0], 0.0f);
    advance(600);
    pump(150);
    EXPECT_EQ(logCount(QStringLiteral("TimerUp start")), 0) << "the abandoned countdown does not inspect";
    setInput(0, false);
    setInput(0, true);
    pump(150);
    EXPECT_EQ(board.outputs(), O0) << "no cycle while stopped";

    window->StartDetect();
    ASSERT_TRUE(waitBoard(O1, 1000));
    EXPECT_EQ(window->detectState, 1);
}
