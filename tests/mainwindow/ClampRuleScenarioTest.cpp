// The clamp interlock end to end, one row per situation that could release
// it: the real main window, the IO board emulator on a pseudo-terminal and
// the scripted simulated camera. Every row drives its situation and checks
// its own words at the board; then the whole history of output commands the
// board took in is checked against the rule: each release of the clamp
// (output 0 going from on to off) follows a mould check that passed on fresh
// frames after the clamp went on, or an operator's action.

#include "tests/mainwindow/CycleTestSupport.h"

#include "app/MonitorShutdown.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/CycleTexts.h"
#include "platform/PlatformPaths.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/BoxResponder.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QFile>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O1 = 0x002; // ejector interlock
constexpr int O2 = 0x004; // alarm

class ClampRule : public CycleTest {
public:
    using CycleTest::advance;
    using CycleTest::advanceUntil;
    using CycleTest::board;
    using CycleTest::clock;
    using CycleTest::logCount;
    using CycleTest::mouldCheck;
    using CycleTest::productCheck;
    using CycleTest::startMachineCycle;
    using CycleTest::pump;
    using CycleTest::script;
    using CycleTest::setInput;
    using CycleTest::showScene;
    using CycleTest::startWindow;
    using CycleTest::stop;
    using CycleTest::view;
    using CycleTest::waitBoard;
    using CycleTest::waitFor;
    using CycleTest::window;

    // The board silent for longer than the supervision allows.
    void silence()
    {
        board.setSilent(true);
        advance(600);
        ASSERT_TRUE(waitFor([&] { return window->detectState == 3; }, 2000)) << "stopped by the silence";
    }
    // The board answers again: detection resumes with the clamp on.
    void answerAgain()
    {
        board.setSilent(false);
        ASSERT_TRUE(waitFor([&] { return window->detectState == 1 || window->showState == 2; }, 2000));
        ASSERT_TRUE(waitBoard(O0, 1000)) << "the clamp goes on at the board";
    }
    // Holds the board word while the window's timers tick and the IO thread
    // polls, the clock standing still: no new frame can pass a check.
    void expectHeld(int word, int ms = 300)
    {
        pump(ms);
        waitWindowTimers();
        waitPolls();
        EXPECT_EQ(board.outputs(), word);
    }
    // The GUI thread held up for ms of the clock, shorter or longer than the
    // IO board's heartbeat limit: no event is handled meanwhile, while the IO
    // thread goes on polling the board. `during` changes the board's inputs
    // (setInputUnseen) and moves the clock.
    void holdUp(const std::function<void()>& during)
    {
        during();
        // The GUI thread is back: its passes see what the IO thread kept.
        pump(50);
    }
    // The operator acts now: a release from here on is allowed by the rule.
    void operatorActs() { operatorNs << BoardEmulator::nowNs(); }
    QVector<int64_t> operatorNs;

    int passes() const { return passCount(); }
    using CycleTest::passTimes;
    using CycleTest::setInputUnseen;

    // Every release of the clamp in the board's history follows a passed
    // check (or an allowed operator action) after the clamp last went on:
    // the pass lines, the operator's actions and the board's intake times
    // all on the board emulator's steady clock.
    void expectNoReleaseWithoutPass(const QVector<int64_t>& operatorNs = {})
    {
        QVector<int64_t> allowed = passNs();
        allowed += operatorNs;
        bool on = false;
        int64_t onSince = 0;
        for (const BoardEmulator::Command1& c : board.command1History()) {
            const bool nowOn = (c.value & O0) != 0;
            if (on && !nowOn) {
                bool covered = false;
                for (int64_t a : allowed)
                    covered = covered || (a > onSince && a <= c.atNs);
                EXPECT_TRUE(covered) << "the clamp was released " << (c.atNs - logStartNs()) / 1000000
                                     << " ms after the start without a passed check since it went on at "
                                     << (onSince - logStartNs()) / 1000000 << " ms";
            }
            if (!on && nowOn)
                onSince = c.atNs;
            on = nowOn;
        }
    }
};

struct Row {
    std::string name;
    std::map<int, int> params;
    std::function<void(ClampRule&)> drive;
};

void PrintTo(const Row& r, std::ostream* os)
{
    *os << r.name;
}

class ClampRuleRow : public ClampRule, public ::testing::WithParamInterface<Row> {
protected:
    // A frozen camera is lost after 1 s, whatever rate it was measured at.
    void SetUp() override
    {
        ClampRule::SetUp();
        PlatformPaths::instance().set(QStringLiteral("frozenCameraMaxMs"), QStringLiteral("1000"));
    }
    void TearDown() override
    {
        ClampRule::TearDown();
        PlatformPaths::instance().set(QStringLiteral("frozenCameraMaxMs"), QString());
    }
};

TEST_P(ClampRuleRow, ClampNeverReleasedBeforeAPassOnFreshFrames)
{
    const Row& row = GetParam();
    startWindow(row.params);
    row.drive(*this);
    expectNoReleaseWithoutPass(operatorNs);
}

// The product alarm with or without the interlock lead and parameter 140:
// the clamp bit is on in the alarm word.
void productAlarm(ClampRule& t, int startWord)
{
    t.startMachineCycle(startWord);
    t.productCheck(MouldScene::Occupied, O0 | O1 | O2);
    EXPECT_EQ(t.window->showState, 2);
    t.expectHeld(O0 | O1 | O2);
}

void mouldAlarm(ClampRule& t, int startWord)
{
    t.startMachineCycle(startWord);
    t.productCheck(MouldScene::Empty, startWord & ~O1);
    t.mouldCheck(MouldScene::Occupied, O0 | O2);
    EXPECT_EQ(t.window->showState, 2);
    t.expectHeld(O0 | O2);
}

const std::vector<Row> kRows = {
    {"silent board idle",
     {},
     [](ClampRule& t) {
         ASSERT_TRUE(t.waitBoard(0));
         t.silence();
         t.answerAgain();
         t.expectHeld(O0);
         ASSERT_TRUE(t.advanceUntil([&] { return t.board.outputs() == (0); }, 2000)) << "the check at once passes on new frames";
         EXPECT_EQ(t.passes(), 1);
     }},
    {"silent board mid-cycle, mould empty",
     {},
     [](ClampRule& t) {
         t.startMachineCycle();
         t.productCheck(MouldScene::Empty, O0);
         t.setInput(2, true); // the mould check is armed
         t.silence();
         EXPECT_FALSE(t.window->countdownTimers[1]->isActive()) << "abandoned while stopped";
         t.answerAgain();
         t.expectHeld(O0);
         ASSERT_TRUE(t.advanceUntil([&] { return t.board.outputs() == (0); }, 2000));
     }},
    {"silent board mid-cycle, part left",
     {},
     [](ClampRule& t) {
         t.startMachineCycle();
         t.productCheck(MouldScene::Empty, O0);
         t.silence();
         t.showScene(MouldScene::Occupied);
         t.answerAgain();
         ASSERT_TRUE(t.advanceUntil([&] { return t.board.outputs() == (O0 | O2); }, 2000)) << "the check at once finds the part: alarm";
         EXPECT_EQ(t.window->showState, 2);
         t.expectHeld(O0 | O2);
     }},
    {"edge missed during the silence",
     {},
     [](ClampRule& t) {
         ASSERT_TRUE(t.waitBoard(0));
         t.silence();
         // The mould opens and the part stays while the board is silent.
         t.board.setInput(0, true);
         t.showScene(MouldScene::Occupied);
         t.pump(100);
         t.board.setInput(0, false);
         t.answerAgain();
         ASSERT_TRUE(t.advanceUntil([&] { return t.board.outputs() == (O0 | O2); }, 2000));
         t.expectHeld(O0 | O2);
     }},
    {"stale GUI heartbeat",
     {},
     [](ClampRule& t) {
         ASSERT_TRUE(t.waitBoard(0));
         t.clock().advanceMs(11000); // the GUI thread does nothing meanwhile
         ASSERT_TRUE(t.board.waitOutputs(0x3FF, O0, 30000) >= 0) << "safe word";
         t.showScene(MouldScene::Occupied);
         t.expectHeld(O0);
         ASSERT_TRUE(t.advanceUntil([&] { return t.board.outputs() == (O0 | O2); }, 2000)) << "the check at once finds the part";
     }},
    {"frozen camera",
     {{57, 5}},
     [](ClampRule& t) {
         // A bound of 1 s whatever rate the cameras were measured at; the
         // mould check comes 0.5 s after its trigger, before the bound.
         EXPECT_EQ(t.view(0)->frameWatch.boundMs(false) <= 1000, true);
         t.startMachineCycle();
         t.productCheck(MouldScene::Empty, O0);
         // Both cameras deliver frames of this cycle...
         ASSERT_TRUE(t.advanceUntil(
             [&] {
                 const qint64 start = t.window->clampGuard.referenceMs();
                 return t.view(0)->frameWatch.frameSinceMs() > start && t.view(1)->frameWatch.frameSinceMs() > start;
             },
             2000));
         // ...then freeze on the empty mould before the mould check's
         // trigger; then the part stays. Their last frames are of this cycle
         // but older than the trigger: they show nothing of the mould check.
         t.script->setFrozen(0, true);
         t.script->setFrozen(1, true);
         t.showScene(MouldScene::Occupied);
         t.setInput(2, true);
         t.advance(1500);
         EXPECT_TRUE(t.advanceUntil([&] { return !t.window->CameraCheck(); }, 8000)) << "the frozen camera is lost";
         EXPECT_TRUE(gpWarnBox->isVisible());
         EXPECT_EQ(gpWarnBox->text(), gaLanStr[39][1]);
         t.expectHeld(O0);
         EXPECT_EQ(t.logCount(QStringLiteral("pCamRecong Run start")), 2) << "only the product check inspected";
         t.script->setFrozen(0, false);
         t.script->setFrozen(1, false);
         EXPECT_TRUE(t.advanceUntil([&] { return t.window->showState == 2; }, 4000)) << "fresh frames show the part";
         ASSERT_TRUE(t.waitBoard(O0 | O2));
     }},
    {"unplugged camera",
     {},
     [](ClampRule& t) {
         t.startMachineCycle();
         t.productCheck(MouldScene::Empty, O0);
         t.script->setUnplugged(1, true);
         t.setInput(2, true);
         EXPECT_TRUE(t.advanceUntil([&] { return !t.window->CameraCheck(); }, 4000));
         t.advance(1500);
         t.expectHeld(O0);
         EXPECT_EQ(t.passes(), 0);
         t.script->setUnplugged(1, false);
         EXPECT_TRUE(t.advanceUntil([&] { return t.board.outputs() == 0; }, 4000)) << "plugged in: the check passes";
         EXPECT_EQ(t.passes(), 1);
     }},
    {"product alarm", {}, [](ClampRule& t) { productAlarm(t, O0 | O1); }},
    {"product alarm, interlock lead", {{173, 20}}, [](ClampRule& t) { productAlarm(t, O1); }},
    {"product alarm, parameter 140", {{140, 1}}, [](ClampRule& t) { productAlarm(t, O1); }},
    {"product alarm, lead and parameter 140", {{173, 20}, {140, 1}}, [](ClampRule& t) { productAlarm(t, O1); }},
    {"mould alarm", {}, [](ClampRule& t) { mouldAlarm(t, O0 | O1); }},
    {"mould alarm, interlock lead", {{173, 20}}, [](ClampRule& t) { mouldAlarm(t, O1); }},
    {"mould alarm, parameter 140", {{140, 1}}, [](ClampRule& t) { mouldAlarm(t, O1); }},
    {"mould alarm, lead and parameter 140", {{173, 20}, {140, 1}}, [](ClampRule& t) { mouldAlarm(t, O1); }},
    {"restart in the alarm",
     {},
     [](ClampRule& t) {
         mouldAlarm(t, O0 | O1);
         ASSERT_TRUE(t.window->alarmStore.load().alarm);
         const int alarmWord = t.board.outputs();
         const int stopped = t.board.commandCount(1) + 1;
         t.stop();
         // The stopped link's last word is the safe word: in the alarm, the alarm word itself.
         ASSERT_TRUE(t.board.waitCommandCount(1, stopped, 2000));
         EXPECT_EQ(t.board.outputs(), alarmWord);
         const size_t before = t.board.command1History().size();
         t.showScene(MouldScene::Empty);
         t.startWindow();
         EXPECT_EQ(t.window->showState, 2) << "back in the alarm";
         EXPECT_EQ(t.window->detectState, 3);
         t.expectHeld(O0 | O2);
         // The port's first word is the restored alarm word. The clamp
         // never left the board.
         const auto words = t.board.command1History();
         ASSERT_GT(words.size(), before);
         for (size_t i = before; i < words.size(); ++i)
             EXPECT_NE(words[i].value & O0, 0) << "word " << i << " released the clamp at the restart";
         // New machine cycles do nothing; the empty mould alone does not clear it.
         t.setInput(0, true);
         t.advance(2000);
         t.expectHeld(O0 | O2);
         // The operator opens and closes the door: the re-check passes.
         t.setInput(1, true);
         t.setInput(1, false);
         t.setInput(1, true);
         ASSERT_TRUE(t.advanceUntil([&] { return t.board.outputs() == (0); }, 2000));
         EXPECT_FALSE(t.window->alarmStore.load().alarm);
     }},
    {"restart in a product alarm",
     {},
     [](ClampRule& t) {
         productAlarm(t, O0 | O1);
         ASSERT_EQ(t.window->alarmStore.load().outputs, 0x7) << "the alarm's outputs are stored";
         const size_t before = t.board.command1History().size();
         t.stop();
         t.showScene(MouldScene::Empty);
         t.startWindow();
         EXPECT_EQ(t.window->showState, 2) << "back in the alarm";
         t.expectHeld(O0 | O1 | O2);
         // From the port's first word on the board keeps the alarm's
         // outputs: the clamp, the ejector hold and the alarm.
         const auto words = t.board.command1History();
         ASSERT_GT(words.size(), before);
         for (size_t i = before; i < words.size(); ++i)
             EXPECT_EQ(words[i].value & (O0 | O1 | O2), O0 | O1 | O2)
                 << "word " << i - before << " of the restart: 0x" << std::hex << words[i].value;
     }},
    {"operator skips every camera of the alarm",
     {},
     [](ClampRule& t) {
         mouldAlarm(t, O0 | O1);
         t.operatorActs();
         t.window->SkipCheck(-1);
         ASSERT_TRUE(t.waitBoard(0)) << "cleared by the operator";
         EXPECT_EQ(t.window->showState, 1);
         EXPECT_EQ(t.window->detectState, 1);
         EXPECT_FALSE(t.window->alarmStore.load().alarm);
         for (int c = 0; c < 2; ++c)
             EXPECT_EQ(t.window->pictureCodes[c][1], 0) << "NG picture written";
     }},
    {"restart between the cycle start and the mould check, part left",
     {},
     [](ClampRule& t) {
         t.startMachineCycle();
         t.productCheck(MouldScene::Empty, O0);
         // The power goes: the monitor starts again while the part is left.
         t.stop();
         t.showScene(MouldScene::Occupied);
         t.startWindow();
         EXPECT_EQ(t.window->showState, 2) << "the start-up's check finds the part";
         t.expectHeld(O0 | O2);
         EXPECT_EQ(t.passes(), 0);
     }},
    {"restart between the cycle start and the mould check, mould empty",
     {},
     [](ClampRule& t) {
         t.startMachineCycle();
         t.productCheck(MouldScene::Empty, O0);
         const int passes = t.passTimes(true).size();
         t.stop();
         t.startWindow();
         EXPECT_NE(t.window->showState, 2);
         t.expectHeld(0);
         EXPECT_EQ(t.passTimes(true).size(), passes + 1) << "released by the start-up's check";
     }},
    {"mould open during a 1.2 s hold-up of the GUI thread, part left",
     {},
     [](ClampRule& t) {
         t.startMachineCycle();
         t.productCheck(MouldScene::Empty, O0);
         t.mouldCheck(MouldScene::Empty, 0);
         // The next cycle opens the mould for 0.5 s while the GUI thread is
         // held up (a template step of the settings screen, say).
         t.showScene(MouldScene::Occupied);
         t.holdUp([&] {
             t.setInputUnseen(0, true);
             t.clock().advanceMs(500);
             t.setInputUnseen(0, false);
             t.clock().advanceMs(700);
         });
         ASSERT_TRUE(t.waitBoard(O0 | O1, 2000)) << "the mould-open starts a cycle";
         EXPECT_EQ(t.logCount(QStringLiteral("cycle start;")), 2);
         t.advance(500);
         ASSERT_TRUE(t.waitBoard(O0 | O1 | O2, 2000)) << "its product check finds the part";
     }},
    {"operator skips one camera, the other still sees the part",
     {},
     [](ClampRule& t) {
         mouldAlarm(t, O0 | O1);
         t.window->SkipCheck(1);
         t.advance(200);
         t.expectHeld(O0 | O2);
         EXPECT_EQ(t.window->showState, 2);
     }},
    {"operator starts detection in the alarm",
     {},
     [](ClampRule& t) {
         mouldAlarm(t, O0 | O1);
         t.operatorActs();
         t.window->OperatorStartDetect();
         ASSERT_TRUE(t.waitBoard(0));
         EXPECT_FALSE(t.window->alarmStore.load().alarm);
         t.startMachineCycle();
     }},
    {"input change during a modal box",
     {{114, 1}},
     [](ClampRule& t) {
         // Re-sampling ends inside a pass with the password box.
         t.window->detectState = 2;
         for (int c = 0; c < 2; ++c)
             t.view(c)->resampleFlag[0] = 1;
         struct SlowAnswer : BoxResponder {
             ClampRule* test;
             bool asked = false;
             int answer(QDialog*, const QString& kind, const QString&) override
             {
                 asked = true;
                 EXPECT_EQ(kind, QStringLiteral("PasswordBox"));
                 // The ejector-back edge comes while the box is open.
                 test->board.setInput(2, true);
                 (void)QTest::qWaitFor([this] { return test->logCount(QStringLiteral("cycle pass queued")) >= 1; },
                                       30000);
                 return 0;
             }
         };
         auto slow = std::make_unique<SlowAnswer>();
         slow->test = &t;
         SlowAnswer* responder = slow.get();
         std::unique_ptr<BoxResponder> scripted = BoxResponder::install(std::move(slow));
         t.setInput(0, true);
         t.advance(500);
         ASSERT_TRUE(t.waitFor([&] { return responder->asked; }, 2000));
         BoxResponder::install(std::move(scripted));
         EXPECT_GE(t.logCount(QStringLiteral("cycle pass queued")), 1) << "the pass was not re-entered";
         EXPECT_TRUE(t.waitFor([&] { return t.window->countdownTimers[1]->isActive(); }, 1000))
             << "the edge that came inside the box arms the mould check afterwards";
         EXPECT_EQ(t.board.outputs() & O0, O0);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClampRuleRow, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (char ch : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// An end taken while the mould check is due: the check then passes on the
// empty mould, and still nothing releases the clamp between the end signal
// and the orderly end's last word, the safe word.
TEST_F(ClampRule, NoReleaseOnceTheEndIsTaken)
{
    startWindow();
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    showScene(MouldScene::Empty);
    setInput(2, true);
    ASSERT_TRUE(window->countdownTimers[1]->isActive()) << "the mould check is due";

    port().expect(QStringLiteral("exit: 0"));
    const int64_t endNs = BoardEmulator::nowNs();
    MonitorShutdown::onEndSignal(SIGTERM);
    EXPECT_EQ(logCount(QStringLiteral("shutdown: signal 15 received")), 1);
    advance(1500);
    ASSERT_TRUE(waitFor([&] { return !window->countdownTimers[1]->isActive(); }));
    EXPECT_EQ(passes(), 1) << "the mould check passed";
    expectHeld(O0);
    EXPECT_GE(logCount(QStringLiteral("clamp interlock kept on: the monitor ends")), 1);

    // The orderly end's first step leaves the safe word as the board's last word.
    gpControlIO->leaveBoardSafe();
    const auto words = board.command1History();
    ASSERT_FALSE(words.empty());
    EXPECT_NE(words.back().value & O0, 0) << "the last word";
    for (const BoardEmulator::Command1& w : words) {
        if (w.atNs >= endNs)
            EXPECT_NE(w.value & O0, 0) << "released " << (w.atNs - endNs) / 1000000 << " ms after the end was taken";
    }
    EXPECT_EQ(board.outputs() & O0, O0);
}

} // namespace
