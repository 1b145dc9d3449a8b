// The clamp rule under random machine behaviour: the real main window,
// driven step by step on the manual clock (100 ms a step) with random
// machine inputs, board silences, frozen cameras, parts left in the mould,
// GUI stalls past the board's heartbeat limit, mould steps whose regions
// judge nothing, re-sampling pressed at any moment, and the operator
// starting or stopping detection and using the alarm's buttons (Re-detected,
// Don't Detect one and all, Add As Temp, End Set, a save that fails). Nothing
// but the test runs the cycle (no IO thread, no event loop): a pass as its
// timer runs it, countdown ticks as theirs do (never inside a pass or an
// inspection), so a seed gives one sequence. After every step the published
// output word is checked against the rule, with an oracle kept from what
// the test saw:
//   clamp released => no alarm pending, and either a mould check passed
//   (the guard's own pass line) with regions judged on frames taken after
//   the last cycle start, or no cycle has started since the operator last
//   started or stopped detection, left region editing or cleared the alarm
//   by a decision, or since the start-up.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "mainwindow/ClampGuard.h"
#include "mainwindow/ControlPort.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

#include <QMutexLocker>
#include <QScopeGuard>
#include <QTimer>

#include <atomic>
#include <cstdio>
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

// Every question answered yes, every message acknowledged, every password
// box cancelled (no password is asked with parameter 114 off).
class YesToAll : public BoxResponder {
public:
    int answer(QDialog*, const QString& kind, const QString&) override
    {
        return kind.startsWith(QLatin1String("Password")) ? 0 : 1;
    }
};

// Read by the handler on whichever thread logs; the lines it judges are
// logged on the GUI thread.
std::atomic<Oracle*> gOracle{nullptr};
std::atomic<QtMessageHandler> gNext{nullptr};

void watch(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Oracle* const oracle = gOracle.load();
    if (oracle && message.startsWith(QLatin1String("cycle start"))) {
        oracle->cycleStartMs = oracle->clock->monotonicMs();
        oracle->cycleSinceOperator = true;
        oracle->passedSinceCycle = false;
        ++oracle->cycles;
    } else if (oracle
               && (message.startsWith(QLatin1String("the operator clears the alarm without a passed check"))
                   || message.startsWith(QLatin1String("the operator leaves region editing")))) {
        oracle->cycleSinceOperator = false;
    } else if (oracle && message == QLatin1String(ClampGuard::kPassedLog)) {
        // The frames it judged must be newer than the cycle start, of
        // cameras that deliver, with regions judged; at least one camera.
        bool fresh = true;
        int judged = 0;
        for (int c = 0; c < numCamera; ++c) {
            const CammerWidget* v = oracle->window->cameraViews[c];
            if (v && !v->noCheck[oracle->window->currentDetect]) {
                fresh = fresh && v->cameraAlive && v->frameWatch.frameSinceMs() > oracle->cycleStartMs
                    && !v->notInspected;
                ++judged;
            }
        }
        fresh = fresh && judged > 0;
        if (fresh)
            oracle->passedSinceCycle = true;
        else
            ++oracle->stalePasses;
        ++oracle->passes;
    }
    if (const QtMessageHandler next = gNext.load())
        next(type, context, message);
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
    // The camera's table of regions refuses writes (on) or takes them again.
    void refuseWrites(int camera, bool on)
    {
        const QString table = view(camera)->regionStore->tableName();
        for (const char* what : {"insert", "update", "delete"}) {
            const QString name = QStringLiteral("refuse_%1_%2").arg(QLatin1String(what), table);
            execOn(QStringLiteral("PARAM.db"),
                   on ? QStringLiteral("create trigger if not exists %1 before %2 on %3 begin select "
                                       "raise(abort, 'disk I/O error'); end")
                            .arg(name, QLatin1String(what), table)
                      : QStringLiteral("drop trigger if exists %1").arg(name));
        }
    }
    // The mould step of the camera judges its regions, or none (all of them
    // ignore areas).
    void setJudging(int camera, bool judging)
    {
        CammerSingleton& store = *view(camera)->regionStore;
        for (int i = 0; i < store.roiCount[1]; ++i)
            store.function[CammerSingleton::slot(1, i)] = judging ? functions_[camera][i] : 2;
    }
    void keepFunctions()
    {
        for (int camera = 0; camera < 2; ++camera) {
            const CammerSingleton& store = *view(camera)->regionStore;
            for (int i = 0; i < CammerSingleton::kRegions; ++i)
                functions_[camera][i] = store.function[CammerSingleton::slot(1, i)];
        }
    }
    int functions_[2][CammerSingleton::kRegions] = {};
    // The alarm's live page on camera c (all cameras: numCamera).
    void showCamera(int c) { window->roiEditor->SlotChangeCamera(c); }
    int ngCamera() const
    {
        for (int c = 0; c < numCamera; ++c) {
            if (view(c)->resultOK == 0)
                return c;
        }
        return 0;
    }
};

TEST_F(ClampProperty, RandomMachineNeverGetsTheClampWithoutAPass)
{
    regions = 6;
    // The alarm's buttons need no password, no safety door; a template
    // library of five.
    startWindow({{141, 0}, {142, 0}, {144, 0}, {114, 0}, {118, 5}}, false);
    struct Answers {
        std::unique_ptr<BoxResponder> scripted = BoxResponder::install(std::make_unique<YesToAll>());
        ~Answers() { BoxResponder::install(std::move(scripted)); }
    } answers;
    keepFunctions();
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
    // An assertion that ends the test early leaves no handler on the oracle.
    const auto unwatch = qScopeGuard([] {
        qInstallMessageHandler(gNext.load());
        gOracle = nullptr;
    });

    std::mt19937 rng(kSeed);
    bool silent = false;
    int silentUntil = 0;
    int thawAt[2] = {};
    bool occupied = false;
    int alarms = 0;
    int releases = 0;
    int silences = 0;
    int freezes = 0;
    int stalls = 0;
    int editorActions = 0;
    int failedSaves = 0;
    int resamples = 0;
    int unjudged = 0;
    int unjudgedCamera = 0;
    int judgeAgainAt = -1;
    bool refusing = false;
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
        } else if (r == 70 && rng() % 3 == 0) {
            // The GUI thread held up past the board's heartbeat limit.
            clock().advanceMs(10500 + int(rng() % 2000));
            ++stalls;
            action = "stall";
        } else if (r == 71 && rng() % 2 == 0 && window->showState != 2 && window->showState != 3) {
            window->SlotReTrain();
            resamples += window->detectState == 2 ? 1 : 0;
            action = "resample";
        } else if (r == 72 && judgeAgainAt < 0) {
            // The mould step of a camera judges nothing for 2 to 6 s (its
            // regions all ignore areas).
            const int camera = int(rng() % 2);
            unjudgedCamera = camera;
            judgeAgainAt = step + 20 + int(rng() % 41);
            setJudging(camera, false);
            ++unjudged;
            action = "no judging regions";
        } else if (r >= 73 && r < 80 && window->showState == 2) {
            // The operator at the alarm's buttons.
            DrawROIWidget& editor = *window->roiEditor;
            const int which = int(rng() % 6);
            ++editorActions;
            if (which == 0) {
                editor.reCheckButton->click();
                action = "re-detected";
            } else if (which == 1) {
                showCamera(int(rng() % 2));
                editor.noCheckButton->click();
                action = "don't detect one";
            } else if (which == 2 && rng() % 4 == 0) {
                showCamera(numCamera);
                editor.noCheckButton->click();
                action = "don't detect all";
            } else if (which == 3) {
                showCamera(ngCamera());
                editor.addTempButton->click();
                action = "add as temp";
            } else if (which == 4) {
                // A region moved, and its camera's store refusing the save.
                const int camera = int(rng() % 2);
                view(camera)->regionEdit->sensitivity[CammerSingleton::slot(1, 0)] += 1;
                refuseWrites(camera, true);
                refusing = true;
                editor.reCheckButton->click();
                ++failedSaves;
                action = "failed save";
            } else {
                editor.sourceBox->setCurrentIndex(0);
                editor.returnButton->click();
                action = "end set";
            }
        } else if (r >= 73 && r < 80 && window->showState == 3 && !window->roiEditor->isHidden()) {
            window->roiEditor->returnButton->click();
            ++editorActions;
            action = "end set (region editing)";
        }
        if (refusing && window->showState != 2) {
            refuseWrites(0, false);
            refuseWrites(1, false);
            refusing = false;
        }
        if (judgeAgainAt >= 0 && step >= judgeAgainAt) {
            setJudging(unjudgedCamera, true);
            judgeAgainAt = -1;
            action += " judging regions";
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
        // The countdown ticks as their timers run them in production.
        for (int k = 0; k < 2; ++k) {
            if (window->countdownTimers[k]->isActive())
                window->countdownTick(k);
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
    EXPECT_EQ(oracle.stalePasses, 0) << "a check passed on frames older than the cycle start";
    std::printf("cycles %d passes %d releases %d alarms %d silences %d freezes %d stalls %d editor %d failed saves "
                "%d resamples %d unjudged %d\n",
                oracle.cycles, oracle.passes, releases, alarms, silences, freezes, stalls, editorActions, failedSaves,
                resamples, unjudged);
    // The sequence reaches every situation.
    EXPECT_GT(oracle.cycles, 50);
    EXPECT_GT(oracle.passes, 10);
    EXPECT_GT(releases, 10);
    EXPECT_GT(alarms, 10);
    EXPECT_GT(silences, 10);
    EXPECT_GT(freezes, 10);
    EXPECT_GT(stalls, 3);
    EXPECT_GT(editorActions, 10);
    EXPECT_GT(failedSaves, 1);
    EXPECT_GT(resamples, 1);
    EXPECT_GT(unjudged, 3);
    RecordProperty("cycles", oracle.cycles);
    RecordProperty("passes", oracle.passes);
    RecordProperty("releases", releases);
}

} // namespace
