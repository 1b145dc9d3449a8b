// The clamp rule under random machine behaviour: the real main window,
// driven step by step on the manual clock (100 ms a step) with random
// machine inputs, board silences, frozen cameras, parts left in the mould
// and now and then the operator starting or stopping detection. Nothing but
// the test runs the cycle (no IO thread, no event loop), so a seed gives
// one sequence. After every step the published output word is checked
// against the rule, with an oracle kept from what the test saw:
//   clamp released => no alarm pending, and either a mould check passed on
//   frames taken after the last cycle start, or no cycle has started since
//   the operator last started or stopped detection or since the start-up.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerWidget.h"
#include "mainwindow/ControlPort.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QMutexLocker>
#include <QTimer>

#include <random>
#include <sstream>

namespace {

constexpr int kSteps = 3000;
constexpr unsigned kSeed = 20260314;

// What the test knows, kept from the cycle's own log lines as they come.
struct Oracle {
    ViZiDorivo* window = nullptr;
    ManualClock* clock = nullptr;
    qint64 cycleStartMs = -1;
    bool cycleSinceOperator = false; // a cycle started since the start-up or the operator's start/stop
    bool passedSinceCycle = false;
    int cycles = 0;
    int passes = 0;
    int stalePasses = 0;
};

Oracle* gOracle = nullptr;
QtMessageHandler gNext = nullptr;

void watch(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (gOracle && message.startsWith(QLatin1String("cycle start"))) {
        gOracle->cycleStartMs = gOracle->clock->monotonicMs();
        gOracle->cycleSinceOperator = true;
        gOracle->passedSinceCycle = false;
        ++gOracle->cycles;
    } else if (gOracle && message.contains(QLatin1String("mould check passed on fresh frames"))) {
        // The frames it judged must be newer than the cycle start, of
        // cameras that deliver.
        bool fresh = true;
        for (int c = 0; c < numCamera; ++c) {
            const CammerWidget* v = gOracle->window->cameraViews[c];
            if (v && !v->noCheck[gOracle->window->currentDetect])
                fresh = fresh && v->cameraAlive && v->frameWatch.frameSinceMs() > gOracle->cycleStartMs;
        }
        if (fresh)
            gOracle->passedSinceCycle = true;
        else
            ++gOracle->stalePasses;
        ++gOracle->passes;
    }
    if (gNext)
        gNext(type, context, message);
}

class ClampProperty : public CycleTest {
protected:
    void setRawInput(int input, bool level)
    {
        QMutexLocker lock(pMutexIO);
        gDataIn = level ? gDataIn | (1 << input) : gDataIn & ~(1 << input);
    }
    bool rawInput(int input) const
    {
        QMutexLocker lock(pMutexIO);
        return (gDataIn >> input) & 1;
    }
};

TEST_F(ClampProperty, RandomMachineNeverGetsTheClampWithoutAPass)
{
    regions = 6;
    startWindow({}, false);
    // The test is the only one to run the cycle.
    window->runTimer->stop();
    window->fpsTimer->stop();
    for (int c = 0; c < numCamera; ++c)
        view(c)->fpsTimer->stop();

    Oracle oracle;
    oracle.window = window.get();
    oracle.clock = &clock();
    gOracle = &oracle;
    gNext = qInstallMessageHandler(watch);

    std::mt19937 rng(kSeed);
    bool silent = false;
    int silentUntil = 0;
    int thawAt[2] = {};
    bool occupied = false;
    int alarms = 0;
    int releases = 0;
    int silences = 0;
    int freezes = 0;
    bool wasReleased = false;
    std::ostringstream trail; // the last actions, for the failure message
    for (int step = 0; step < kSteps; ++step) {
        const int r = int(rng() % 100);
        std::string action = "-";
        if (r < 25) {
            setRawInput(0, !rawInput(0));
            action = "input 0";
        } else if (r < 45) {
            setRawInput(2, !rawInput(2));
            action = "input 2";
        } else if (r < 53) {
            setRawInput(1, !rawInput(1));
            action = "door";
        } else if (r < 61) {
            occupied = !occupied;
            showScene(occupied ? MouldScene::Occupied : MouldScene::Empty);
            action = occupied ? "part left" : "mould empty";
        } else if (r < 65) {
            // A camera freezes for 0.5 to 3 s.
            const int camera = int(rng() % 2);
            if (!script->frozen(camera)) {
                script->setFrozen(camera, true);
                thawAt[camera] = step + 5 + int(rng() % 26);
                ++freezes;
                action = "freeze";
            }
        } else if (r < 67 && !silent) {
            // The board falls silent for 0.3 to 2 s.
            silent = true;
            silentUntil = step + 3 + int(rng() % 18);
            window->SlotBoardLink(false);
            ++silences;
            action = "silence";
        } else if (r == 68 && window->showState != 3) {
            window->OperatorStartDetect();
            oracle.cycleSinceOperator = false;
            action = "operator start";
        } else if (r == 69 && window->showState != 2) {
            window->StopDetect();
            oracle.cycleSinceOperator = false;
            action = "operator stop";
        }
        for (int camera = 0; camera < 2; ++camera) {
            if (script->frozen(camera) && step >= thawAt[camera]) {
                script->setFrozen(camera, false);
                action += " thaw";
            }
        }
        if (silent && step >= silentUntil) {
            silent = false;
            window->SlotBoardLink(true);
            action += " board back";
        }
        trail << step << ":" << action << " ";

        clock().advanceMs(100);
        window->Run();
        for (int k = 0; k < 2; ++k) {
            if (window->countdownTimers[k]->isActive())
                window->TimerUp(k);
        }
        if (window->showTimer->isActive())
            window->TimerShow();
        if (step % 10 == 9) {
            for (int c = 0; c < numCamera; ++c)
                view(c)->TimerFPS();
        }

        const int word = [] {
            QMutexLocker lock(pMutexIO);
            return gDataOut;
        }();
        const bool released = (word & 1) == 0;
        const bool alarm = window->showState == 2;
        alarms += alarm ? 1 : 0;
        releases += released && !wasReleased ? 1 : 0;
        wasReleased = released;
        if (released) {
            const bool allowed = !alarm && (oracle.passedSinceCycle || !oracle.cycleSinceOperator);
            ASSERT_TRUE(allowed) << "step " << step << ": clamp released, word 0x" << std::hex << word << std::dec
                                 << (alarm ? ", alarm pending" : "") << ", cycle started at " << oracle.cycleStartMs
                                 << ", passed since " << oracle.passedSinceCycle << "\nlast actions: "
                                 << trail.str().substr(trail.str().size() > 600 ? trail.str().size() - 600 : 0);
        }
    }
    qInstallMessageHandler(gNext);
    gOracle = nullptr;
    EXPECT_EQ(oracle.stalePasses, 0) << "a check passed on frames older than the cycle start";
    // The sequence reaches every situation.
    EXPECT_GT(oracle.cycles, 50);
    EXPECT_GT(oracle.passes, 10);
    EXPECT_GT(releases, 10);
    EXPECT_GT(alarms, 10);
    EXPECT_GT(silences, 10);
    EXPECT_GT(freezes, 10);
    RecordProperty("cycles", oracle.cycles);
    RecordProperty("passes", oracle.passes);
    RecordProperty("releases", releases);
}

} // namespace
