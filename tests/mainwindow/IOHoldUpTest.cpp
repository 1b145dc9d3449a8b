// The IO thread during hold-ups of the GUI thread (a settings step, a
// dialog, a picture save), end to end with the real window and the board
// emulator: a mould opening switches the clamp interlock on at the board
// with the next word the IO thread sends, whatever the GUI thread does (and
// leaves it alone where the cycle start would not switch it on); the input
// confirmation runs on the IO thread's samples and clock; an edge the cycle
// cannot act on yet waits for it instead of being lost; a full edge queue
// keeps the mould's edges, and where one is lost all the same the monitor
// goes into the alarm. With face login the operator's verification never
// releases the clamp in a cycle its mould check has not passed. A check that
// the board's return or a hold-up's end overtakes, delivered inside the loop
// of events its inspection waits in, has no result.
//
// A hold-up here: the test handles no event while it moves the board's
// inputs and the clock, so nothing of the window runs; the IO thread goes on
// polling. The board's own record of what it took in is the judge.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerWidget.h"
#include "mainwindow/CameraInspectionPool.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/CycleTexts.h"
#include "mainwindow/IOThread.h"
#include "mainwindow/InputEdgeQueue.h"
#include "mainwindow/MainWindowParts.h"
#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O1 = 0x002; // ejector interlock
constexpr int O2 = 0x004; // alarm

// Every host frame the board took in, from the board's thread.
struct HostFrames {
    struct Frame {
        int command;
        int value;
        int64_t atNs;
    };
    std::mutex mutex;
    std::vector<Frame> frames;
};

class IOHoldUp : public CycleTest {
protected:
    // The board answers like a device of its own, also on loaded cores: the
    // words counted here are the monitor's, not the emulator's delays.
    void SetUp() override
    {
        board.setRealTime(true);
        CycleTest::SetUp();
    }
    void TearDown() override
    {
        board.setCommandObserver(nullptr);
        CycleTest::TearDown();
    }

    // A cycle with an empty mould: the clamp released at the board.
    void releasedCycle()
    {
        startMachineCycle();
        productCheck(MouldScene::Empty, O0);
        mouldCheck(MouldScene::Empty, 0);
        ASSERT_EQ(board.outputs(), 0);
    }
    // Waits, handling no event, until the IO thread has polled `n` more times.
    void pollsUnseen(int n = 3)
    {
        const int polls = board.commandCount(2);
        waitUnseen([&] { return board.commandCount(2) >= polls + n; });
        ASSERT_GE(board.commandCount(2), polls + n) << "the IO thread does not poll the board";
    }
    // The GUI thread is held up for `ms` of the clock, the IO thread polling.
    void holdUpFor(qint64 ms)
    {
        for (qint64 t = 0; t < ms; t += 100) {
            clock().advanceMs(100);
            pollsUnseen(2);
        }
    }
    std::shared_ptr<HostFrames> recordHostFrames()
    {
        auto record = std::make_shared<HostFrames>();
        board.setCommandObserver([record](int command, int value, int64_t atNs) {
            std::lock_guard<std::mutex> lock(record->mutex);
            record->frames.push_back({command, value, atNs});
        });
        return record;
    }
    // Output words with the clamp interlock off that the board took in after `sinceNs`.
    int releasesSince(int64_t sinceNs)
    {
        int n = 0;
        for (const BoardEmulator::Command1& c : board.command1History())
            n += c.atNs > sinceNs && (c.value & O0) == 0 ? 1 : 0;
        return n;
    }
    // Inside a hold-up: `pulses` rises and falls of each input of `inputs`
    // in turn, each seen by the IO thread.
    void pulsesUnseen(std::initializer_list<int> inputs, int pulses)
    {
        for (int n = 0; n < pulses && !HasFatalFailure(); ++n) {
            for (int input : inputs) {
                setInputUnseen(input, true);
                setInputUnseen(input, false);
            }
        }
    }
    int queuedEdges() const
    {
        PriorityLocker lock(pMutexIO);
        return gInputEdges.size();
    }
    // Face login (parameter 169) with the password 1234 and no face camera.
    void startWithFaceLogin()
    {
        MainWindowParts::installed().verifyFace = nullptr;
        startWindow({{169, 1}, {114, 0}});
        ASSERT_TRUE(gpWPara->setPasswordText(QStringLiteral("1234")));
    }
    // The operator logs in by the face loop's password (logging out a
    // verified one first); true when the board has the clamp off afterwards.
    bool verify()
    {
        boxes().expect(QStringLiteral("WarnBox"), 1, faceTexts::verifyFirst());
        boxes().expect(QStringLiteral("WarnBox"), 1, faceTexts::noCamera());
        boxes().expectEntry(QStringLiteral("PasswordBox"), QStringLiteral("1234"));
        window->SlotFaceRecognize();
        EXPECT_EQ(boxes().remaining(), 0) << boxes().prompts().join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(gisFaceRecognize, 1);
        pump(150);
        return (board.outputs() & O0) == 0;
    }
};

TEST_F(IOHoldUp, MouldOpeningSwitchesTheClampOnWithTheNextWordDuringAHoldUp)
{
    startWindow();
    releasedCycle();
    const int cycles = logCount(QStringLiteral("cycle start;"));
    const std::shared_ptr<HostFrames> record = recordHostFrames();

    // The hold-up begins: the mould opens.
    const int64_t rose = board.setInput(0, true);
    ASSERT_GE(board.waitOutputs(O0, O0, kHangMs), 0) << "the board never got the clamp on while the GUI thread was held up";
    // The board's observer records a frame after the board applied it.
    int requests = 0;
    const bool clampOn = waitUnseen([&] {
        std::lock_guard<std::mutex> lock(record->mutex);
        requests = 0;
        for (const HostFrames::Frame& f : record->frames) {
            if (f.atNs < rose)
                continue;
            if (f.command == 1 && (f.value & O0) != 0)
                return true;
            requests += f.command == 1 ? 0 : 1;
        }
        return false;
    });
    ASSERT_TRUE(clampOn);
    // The poll whose answer showed the opening, and at most one more whose
    // answer came in late: the clamp went on in the next word after it.
    EXPECT_LE(requests, 2) << "requests the board took in between the opening and the clamp on";

    // The rest of a 3 s hold-up: the clamp stays on at the board.
    holdUpFor(3000);
    EXPECT_EQ(board.outputs() & O0, O0);
    EXPECT_EQ(releasesSince(rose), 0);
    EXPECT_EQ(logCount(QStringLiteral("cycle start;")), cycles) << "the GUI thread did not run meanwhile";

    // The GUI thread is back: its cycle starts from that opening and keeps the clamp.
    ASSERT_TRUE(waitBoard(O0 | O1)) << "the cycle starts";
    EXPECT_EQ(logCount(QStringLiteral("cycle start;")), cycles + 1);
    EXPECT_EQ(gpControlIO->IOState(1, 0), 1) << "the window's word has the clamp on, as the board";
    EXPECT_EQ(releasesSince(rose), 0);
    // And the cycle goes on as ever: an empty mould releases it.
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Empty, 0);
}

// The board falls silent inside a hold-up and answers again with the mould
// open: the window learns of the silence only after the IO thread confirmed
// that opening. The silence drops no edge confirmed after the return: the
// opening starts its cycle once the window has been told of the return, the
// clamp on at the board from the opening on, and the cycle goes on as any.
TEST_F(IOHoldUp, OpeningAfterTheBoardsReturnStartsItsCycleWhenTheSilenceIsToldLate)
{
    startWindow();
    ASSERT_TRUE(waitBoard(0)) << "idle after the start-up's check: released";
    const int cycles = logCount(QStringLiteral("cycle start;"));

    // The hold-up: the board falls silent, then answers with the mould open.
    board.setSilent(true);
    for (int i = 0; i < 50 && gpControlIO->boardAlive(); ++i) {
        clock().advanceMs(100);
        pollsUnseen(2);
    }
    ASSERT_FALSE(gpControlIO->boardAlive()) << "the silence is not seen";
    const int64_t rose = board.setInput(0, true);
    board.setSilent(false);
    ASSERT_TRUE(waitUnseen([&] { return gpControlIO->boardAlive() && queuedEdges() == 1; })) << "no opening";
    ASSERT_GE(board.waitOutputs(O0, O0, kHangMs), 0) << "the opening holds the clamp at once";
    EXPECT_EQ(logCount(QStringLiteral("IO board silent: detection stopped")), 0) << "the window ran meanwhile";

    // The window is back: the silence, the return, then the opening's cycle.
    ASSERT_TRUE(advanceUntil([&] { return logCount(QStringLiteral("cycle start;")) > cycles; }, 1000))
        << "the opening after the return starts no cycle";
    EXPECT_EQ(logCount(QStringLiteral("IO board silent: detection stopped")), 1);
    EXPECT_EQ(logCount(QStringLiteral("a mould opening waits for its cycle : the clamp stays on until the next mould check")),
              1);
    EXPECT_EQ(logCount(QStringLiteral("edge(s) not taken")), 0);
    EXPECT_EQ(window->detectState, 1);
    EXPECT_TRUE(window->countdownTimers[0]->isActive()) << "the product check is not armed";
    EXPECT_TRUE(waitBoard(O0 | O1));
    productCheck(MouldScene::Empty, O0);
    EXPECT_EQ(releasesSince(rose), 0) << "the clamp went off before the cycle's mould check";
    mouldCheck(MouldScene::Empty, 0);
    EXPECT_EQ(logCount(QStringLiteral("cycle start;")), cycles + 1);
}

// The safety door's check at once (parameter 150) inspects both cameras on
// the pool, whose wait runs a loop of events. A slot of that loop (the
// test's) is held up while the board falls silent and answers again (the
// mould opening after the return), or past the heartbeat's limit, and the
// loop delivers it: the return (or the stall's end) sets a point of
// reference newer than the frames under inspection. That check has no
// result (no NG, no alarm); the check the return asks for, or the opening's
// cycle, judges fresh frames and releases the clamp on the empty mould.
TEST_F(IOHoldUp, CheckOvertakenInsideItsOwnLoopOfEventsHasNoResult)
{
    struct Row {
        const char* name;
        bool stall;
        bool opening;
    };
    for (const Row& row : {Row{"the board silent and back", false, false},
                           Row{"the board silent and back, the mould open after the return", false, true},
                           Row{"held up past the heartbeat's limit", true, false}}) {
        SCOPED_TRACE(row.name);
        startWindow({{150, 1}});
        ASSERT_TRUE(waitBoard(0)) << "idle after the start-up's check: released";
        const int cycles = logCount(QStringLiteral("cycle start;"));
        const int passes = passCount();
        // The door's inspection outlasts the way into its wait, whatever the
        // load: every worker of the pool is taken until the slot has run.
        std::atomic<bool> release{false};
        std::vector<int> workers(size_t(window->inspectionPool().threads()));
        std::iota(workers.begin(), workers.end(), 0);
        const CameraInspectionPool::Started busy = window->inspectionPool().startEach(workers, [&release](int) {
            for (const QDeadlineTimer hang(kHangMs); !release && !hang.hasExpired();)
                QThread::msleep(1);
        });
        bool heldInside = false;
        QTimer slot;
        slot.setInterval(0);
        QObject::connect(&slot, &QTimer::timeout, [&] {
            if (!view(0)->inspecting)
                return;
            slot.stop();
            heldInside = true;
            const auto releaseWorkers = qScopeGuard([&release] { release = true; });
            if (row.stall) {
                clock().advanceMs(IOThread::kHeartbeatLimitMs + 100);
                ASSERT_TRUE(waitUnseen([] { return gpControlIO->ioThread()->paused(); }));
                // A pass asked for within the loop ends the stall.
                ASSERT_TRUE(waitFor([] { return logCount(QStringLiteral("past the IO board's heartbeat limit")) > 0; }));
                return;
            }
            board.setSilent(true);
            for (int i = 0; i < 50 && gpControlIO->boardAlive(); ++i) {
                clock().advanceMs(100);
                pollsUnseen(2);
            }
            ASSERT_FALSE(gpControlIO->boardAlive()) << "the silence is not seen";
            board.setSilent(false);
            if (row.opening)
                board.setInput(0, true);
            ASSERT_TRUE(waitUnseen([&] { return gpControlIO->boardAlive() && queuedEdges() == (row.opening ? 1 : 0); }));
            ASSERT_TRUE(waitFor([] { return logCount(QStringLiteral("IO board answers again")) > 0; }));
        });
        slot.start();
        setInput(1, true);
        release = true;
        CameraInspectionPool::wait(busy);
        ASSERT_TRUE(heldInside) << "the door's check ran no loop of events";
        EXPECT_EQ(logCount(QStringLiteral("on older frames: no result")), 1);
        EXPECT_EQ(logCount(QStringLiteral(" check pass:")), 0) << "the overtaken check is evaluated";
        EXPECT_EQ(logCount(QStringLiteral("alarm:")), 0) << "an alarm on frames older than the return";
        EXPECT_NE(window->showState, 2);
        EXPECT_GE(board.waitOutputs(O0 | O2, O0, kHangMs), 0) << "the clamp on, no alarm output";
        if (row.opening) {
            ASSERT_TRUE(advanceUntil([&] { return logCount(QStringLiteral("cycle start;")) > cycles; }, 1000))
                << "the opening after the return starts no cycle";
            productCheck(MouldScene::Empty, O0);
            mouldCheck(MouldScene::Empty, 0);
        } else {
            EXPECT_TRUE(advanceUntil([&] { return passCount() > passes; }, 3000)) << "no check after the recovery";
            EXPECT_TRUE(waitBoard(0));
        }
        EXPECT_EQ(logCount(QStringLiteral("cycle start;")), cycles + (row.opening ? 1 : 0));
        setInput(1, false);
        stop();
    }
}

// Where the cycle start does not switch the clamp on (parameter 140, the
// interlock lead), the IO thread leaves output 0 alone.
TEST_F(IOHoldUp, LeavesTheClampAloneWhereTheCycleStartWouldNot)
{
    for (const std::map<int, int>& row : {std::map<int, int>{{140, 1}}, std::map<int, int>{{173, 5}}}) {
        SCOPED_TRACE(row.begin()->first);
        startWindow(row);
        ASSERT_TRUE(waitBoard(0));
        const int64_t rose = board.setInput(0, true);
        holdUpFor(1000);
        EXPECT_EQ(board.outputs() & O0, 0) << "output 0 switched on at the board during the hold-up";
        ASSERT_TRUE(waitBoard(O1)) << "the cycle starts without the clamp";
        EXPECT_EQ(logCount(QStringLiteral("cycle start;")), 1);
        for (const BoardEmulator::Command1& c : board.command1History())
            EXPECT_FALSE(c.atNs > rose && (c.value & O0) != 0) << "output 0 on after the opening";
        setInput(0, false);
        stop();
    }
}

// Parameter 130 at 0.3 s: an opening counts when the IO thread sampled it
// active for 0.3 s, however late the GUI thread gets to it.
TEST_F(IOHoldUp, ConfirmationRunsOnTheIOThreadsSamples)
{
    struct Row {
        const char* name;
        qint64 openMs;
        bool starts;
    };
    for (const Row& row : {Row{"a 0.9 s opening inside a 1.5 s hold-up", 900, true},
                           Row{"a 0.2 s opening inside a 1.5 s hold-up", 200, false}}) {
        SCOPED_TRACE(row.name);
        startWindow();
        releasedCycle();
        gpWPara->p(130) = 3;
        ASSERT_TRUE(waitFor([] {
            PriorityLocker lock(pMutexIO);
            return gInputEdges.settings().confirmMs == 300;
        })) << "the next cycle pass gives the IO thread the confirmation time";
        const int cycles = logCount(QStringLiteral("cycle start;"));

        setInputUnseen(0, true);
        holdUpFor(row.openMs);
        EXPECT_EQ(board.outputs() & O0, row.starts ? O0 : 0) << "the clamp at the board at the end of the opening";
        setInputUnseen(0, false);
        holdUpFor(1500 - row.openMs);

        if (row.starts) {
            ASSERT_TRUE(waitBoard(O0 | O1)) << "the opening starts the cycle";
            EXPECT_EQ(logCount(QStringLiteral("cycle start;")), cycles + 1);
        } else {
            pump(300);
            EXPECT_EQ(logCount(QStringLiteral("cycle start;")), cycles) << "too short to count";
            EXPECT_EQ(board.outputs(), 0);
        }
        stop();
    }
}

// The ejector comes back while the product countdown still runs (the GUI
// thread held up meanwhile): its edge waits for the countdown's end and then
// arms the mould check, which releases the clamp on the empty mould.
TEST_F(IOHoldUp, MouldCheckTriggerDuringTheProductCountdownIsNotLost)
{
    startWindow();
    startMachineCycle();
    ASSERT_TRUE(window->countdownTimers[0]->isActive());
    showScene(MouldScene::Empty);
    const int passes = passCount();

    setInputUnseen(2, true);
    pollsUnseen();
    pump(50); // the cycle's passes see the edge while the countdown runs
    ASSERT_TRUE(window->countdownTimers[0]->isActive());
    setInput(0, false);
    setInput(2, false);

    advance(500);
    ASSERT_TRUE(waitFor([&] { return !window->countdownTimers[0]->isActive(); }));
    EXPECT_TRUE(advanceUntil([&] { return passCount() > passes; }, 3000)) << "no mould check ran";
    EXPECT_TRUE(waitBoard(0)) << "the empty mould releases the clamp";
    EXPECT_EQ(logCount(QStringLiteral("edge lost")), 0);
}

// A mould opening the cycle took while a re-inspection waits: the
// re-inspection that then passes on the empty mould judged frames of the
// cycle before, so the clamp stays on until the new cycle has started.
TEST_F(IOHoldUp, TakenOpeningKeepsTheClampThroughAPassingReInspection)
{
    startWindow({{126, 2}});
    startMachineCycle();
    productCheck(MouldScene::Empty, O0);
    showScene(MouldScene::Occupied);
    setInput(2, true);
    ASSERT_TRUE(advanceUntil([&] { return window->recheckPending != 0 && window->recheckLeft[1] > 0; }, 3000))
        << "an NG that waits for its re-inspection";
    showScene(MouldScene::Empty);
    const int cycles = logCount(QStringLiteral("cycle start;"));
    const int rechecks = logCount(QStringLiteral("re-inspection of detection"));

    // The IO thread has the opening before the GUI thread runs again: from
    // then on no word releases the clamp.
    setInputUnseen(0, true);
    const int64_t rose = BoardEmulator::nowNs();
    ASSERT_TRUE(advanceUntil([&] { return logCount(QStringLiteral("cycle start;")) > cycles; }, 1000))
        << "the opening starts a cycle";
    EXPECT_GT(logCount(QStringLiteral("re-inspection of detection")), rechecks) << "the re-inspection ran first";
    EXPECT_EQ(window->showState == 2, false);
    EXPECT_TRUE(waitBoard(O0 | O1));
    EXPECT_EQ(releasesSince(rose), 0) << "the clamp released between the opening and its cycle";
}

// 70 pulses of a spare input (input 5) inside one hold-up fill the edge
// queue; then the mould opens on a part: the opening is kept (a repeated
// spare edge makes room for it), the clamp goes on with the next word, the
// cycle comes once the GUI thread is back, the product check finds the part
// and the alarm keeps the clamp on. With face login the operator's
// verification keeps the clamp on throughout: the cycle is under way, then
// the alarm.
class FullQueue : public IOHoldUp, public ::testing::WithParamInterface<bool> {};

TEST_P(FullQueue, MouldOpeningAfterASpareInputsBurstStartsTheCycle)
{
    const bool faceLogin = GetParam();
    if (faceLogin) {
        startWithFaceLogin();
        ASSERT_TRUE(verify()) << "idle after the start-up's check: released";
    } else {
        startWindow();
    }
    releasedCycle();
    const int cycles = logCount(QStringLiteral("cycle start;"));
    showScene(MouldScene::Occupied);
    pump(50);

    // The hold-up: the spare input's pulses, then the opening.
    pulsesUnseen({5}, 70);
    EXPECT_EQ(queuedEdges(), InputEdgeQueue::kCapacity) << "the spare input's edges fill the queue";
    setInputUnseen(0, true);
    const int64_t rose = BoardEmulator::nowNs();
    ASSERT_GE(board.waitOutputs(O0, O0, kHangMs), 0) << "the kept opening holds the clamp at once";
    holdUpFor(500);
    EXPECT_EQ(logCount(QStringLiteral("cycle start;")), cycles) << "the GUI thread did not run meanwhile";
    EXPECT_TRUE(gpControlIO->inputEdgeWaiting(0)) << "the opening waits in the queue";

    // The GUI thread is back: the spare input's edges, then the opening.
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("cycle start;")) > cycles; })) << "no cycle";
    ASSERT_TRUE(waitBoard(O0 | O1));
    EXPECT_EQ(queuedEdges(), 0);
    if (faceLogin) {
        EXPECT_FALSE(verify()) << "verified in a cycle under way";
    }
    productCheck(MouldScene::Occupied, O0 | O1 | O2);
    EXPECT_EQ(window->showState, 2) << "the part: the alarm";
    if (faceLogin) {
        EXPECT_FALSE(verify()) << "verified in the alarm";
    }
    pump(150);
    EXPECT_EQ(board.outputs(), O0 | O1 | O2);
    EXPECT_EQ(releasesSince(rose), 0) << "the clamp went off after the opening";
    EXPECT_EQ(logCount(QStringLiteral("IO board: input edge queue full")), 1) << "logged once for the burst";
    EXPECT_EQ(logCount(QStringLiteral("edge(s) merged into a queued edge of their input, 0 edge(s) dropped")), 1)
        << "and once in sum";
    EXPECT_EQ(logCount(QStringLiteral("input edge lost")), 0);
}

INSTANTIATE_TEST_SUITE_P(Login, FullQueue, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FaceLogin" : "NoLogin");
                         });

// Mould openings and ejector-back signals in turn, more than the queue
// holds, inside one hold-up: none repeats the one before, so the last opening
// is lost. The clamp stays on from then on; with the GUI thread back the
// monitor goes into the alarm with the message (in the screen's language)
// and its record line; the operator's verification keeps the clamp on; the
// safety door's re-check on the empty mould ends the alarm and releases it.
TEST_F(IOHoldUp, LostMouldEdgeRaisesTheAlarmUntilACheckPasses)
{
    startWithFaceLogin();
    ASSERT_TRUE(verify());
    releasedCycle();
    const int cycles = logCount(QStringLiteral("cycle start;"));
    const int records = recordRemarks().size();

    const int64_t began = BoardEmulator::nowNs();
    pulsesUnseen({0, 2}, InputEdgeQueue::kCapacity / 2);
    ASSERT_EQ(queuedEdges(), InputEdgeQueue::kCapacity);
    setInputUnseen(0, true);
    holdUpFor(300);
    EXPECT_EQ(board.outputs() & O0, O0);
    EXPECT_EQ(releasesSince(began), 0);

    ASSERT_TRUE(waitFor([&] { return window->showState == 2; })) << "no alarm";
    ASSERT_TRUE(waitBoard(O0 | O2));
    EXPECT_EQ(logCount(QStringLiteral("cycle start;")), cycles) << "the queued edges are dropped by the alarm";
    const QString message = gaLanStr[kTextInputEdgeLost][1].arg(gaName[0].trimmed());
    EXPECT_TRUE(gpWarnBox->isVisible());
    EXPECT_EQ(gpWarnBox->text(), message);
    EXPECT_TRUE(recordRemarks().mid(records).contains(message.simplified()))
        << recordRemarks().mid(records).join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(window->alarmStore.load().alarm) << "a restart comes back into it";
    for (int language = 0; language < 4; ++language)
        EXPECT_FALSE(gaLanStr[kTextInputEdgeLost][language].isEmpty()) << language;
    EXPECT_FALSE(verify()) << "verified in the alarm";
    setInputUnseen(0, false);

    // The safety door closes on the empty mould: the re-check passes.
    showScene(MouldScene::Empty);
    advance(500);
    const int passes = passCount();
    setInput(1, true);
    setInput(1, false);
    setInput(1, true);
    ASSERT_TRUE(advanceUntil([&] { return window->showState != 2; }, 3000)) << "the passed re-check ends the alarm";
    EXPECT_EQ(passCount(), passes + 1);
    EXPECT_TRUE(waitBoard(0)) << "and releases the clamp";
}

} // namespace

// The operator starts detection again, and the GUI thread is held up before
// its next pass: a mould opening then switches the clamp on at the board as
// in any hold-up of a running detection (the IO thread knows the mould's
// inputs from the start on, not from the next pass).
TEST_F(IOHoldUp, MouldOpeningRightAfterTheStartHoldsTheClamp)
{
    startWindow();
    releasedCycle();
    boxes().expect(QStringLiteral("ChooseBox"), 1, gaLanStr[140][1].left(10));
    window->SlotStartStop();
    ASSERT_EQ(window->detectState, 3);
    pump(300); // passes of the stopped monitor
    ASSERT_TRUE(waitBoard(0)) << "stopped: closing allowed";

    window->SlotStartStop();
    ASSERT_EQ(window->detectState, 1);
    // The hold-up begins right after the start: the mould opens.
    setInputUnseen(0, true);
    const int64_t rose = BoardEmulator::nowNs();
    holdUpFor(500);
    EXPECT_EQ(board.outputs() & O0, O0) << "the mould opened right after the start with the clamp off at the board";
    ASSERT_TRUE(waitBoard(O0 | O1)) << "the cycle starts";
    EXPECT_EQ(releasesSince(rose), 0);
}
