// The clamp rule under random machine behaviour: the real main window with
// the IO thread against the board emulator, driven step by step on the
// manual clock (100 ms a step) with random machine inputs at the board,
// parts left in the mould, frozen cameras, board silences, hold-ups of the
// GUI thread from 0.2 s to 12 s with input edges inside them (past 10 s the
// IO thread sends the safe word and leaves the board alone), bursts of a
// spare input's edges inside hold-ups that fill the IO link's edge queue
// (and now and then a storm of mould edges that overflows it), operator face
// verification (face login on) at random points and after the operator
// ended an alarm, mould steps without regions on any camera, restarts of the
// window on the same installation, mould steps whose regions judge nothing,
// regions deleted in the editor ("Del All ROI", saved, "Re-detected") in the
// alarm and in region editing, re-sampling, and the operator starting or
// stopping detection and using the alarm's buttons (Re-detected, Don't
// Detect one and all, Add As Temp, End Set, a save that fails). A second run
// does the same in pulse mode.
//
// A seed gives one sequence: the test runs the cycle passes, countdown ticks
// and display ends itself, as their timers would, and processes no event;
// the IO thread's signals are cut off from the window, and every change the
// test makes at the board is waited for until the IO thread has it. The seed
// is printed; MOULDMON_CLAMP_SEED and MOULDMON_CLAMP_STEPS override it and
// the number of steps.
//
// Every published word and the state after every step are checked against
// the rule by ClampOracle, kept from the cycle's log lines and from what the
// test did (see ClampOracle.h); a restart sends the board no word with the
// clamp released; a hold-up past 10 s leaves the board with the safe word.

#include "tests/mainwindow/ClampOracle.h"
#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "mainwindow/ClampGuard.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/IOThread.h"
#include "mainwindow/InputEdgeQueue.h"
#include "mainwindow/MainWindowParts.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct RunSetup {
    unsigned seed;
    int steps;
    bool pulseMode;
};

// The seed and the step count of a run, unless the environment gives them.
RunSetup fromEnvironment(RunSetup setup)
{
    if (const char* seed = std::getenv("MOULDMON_CLAMP_SEED"); seed && *seed)
        setup.seed = unsigned(std::strtoul(seed, nullptr, 10));
    if (const char* steps = std::getenv("MOULDMON_CLAMP_STEPS"); steps && *steps)
        setup.steps = std::max(1, std::atoi(steps));
    return setup;
}

// Every question answered yes, every message acknowledged, every password
// box cancelled (no password is asked with parameter 114 off).
class YesToAll : public BoxResponder {
public:
    int answer(QDialog*, const QString& kind, const QString&) override
    {
        return kind.startsWith(QLatin1String("Password")) ? 0 : 1;
    }
};

// Read by the handler on whichever thread logs.
std::atomic<ClampOracle*> gOracle{nullptr};
std::atomic<QtMessageHandler> gNext{nullptr};

void watch(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (ClampOracle* oracle = gOracle.load())
        oracle->onLog(message);
    if (const QtMessageHandler next = gNext.load())
        next(type, context, message);
}

// How often each situation came up.
struct Counts {
    int releases = 0;
    int okPulses = 0;
    int alarmSteps = 0;
    int silences = 0;
    int freezes = 0;
    int shortHoldUps = 0;
    int longHoldUps = 0;
    int edgesInHoldUps = 0;
    int restarts = 0;
    int editorActions = 0;
    int deletionsInAlarm = 0;
    int deletionsInEditing = 0;
    int restores = 0;
    int failedSaves = 0;
    int resamples = 0;
    int menuEditing = 0;
    int unjudged = 0;
    int probes = 0;
    int bursts = 0;
    int storms = 0;
    int verifications = 0;
    int verifiedReleases = 0;
    int verificationsAfterAlarm = 0;
    int noMouldRegions = 0;
};

class ClampProperty : public CycleTest {
protected:
    void run(const RunSetup& setup);

private:
    // ---- the window -------------------------------------------------------------
    // Builds the window on the installation as it is (start-up and restarts)
    // and takes its cycle over.
    void launch();
    // The window starts (launch), a re-check point for the oracle.
    void startUp();
    // The window is destroyed and built again on the same installation
    // files, as after a power cut; the board keeps its inputs. No word the
    // start-up sends the board releases the clamp.
    void restart();
    // The board has taken in every frame the old window's link wrote.
    void boardTookEverything();
    // Nothing but the test runs the cycle from here on: the window's timers
    // are stopped, the IO thread's signals reach no one, and every published
    // word is shown to the oracle.
    void takeOver();
    // Timers of the window still armed fire no more by themselves (the test
    // runs their slots as they would); they stay armed.
    void defuseTimers();
    // One cycle pass 100 ms on, and what the timers it armed would run then.
    void pass(int step);
    int publishedWord() const;

    // ---- the machine ------------------------------------------------------------
    // Waits until `done` holds, processing no event (nothing of the window
    // runs meanwhile). The bound only catches a hang: a loaded machine may
    // take long for any step.
    static bool heldUpUntil(const std::function<bool()>& done);
    // Input `input` of the board changes; returns once the IO thread has it.
    void toggleInput(int input);
    // The IO thread has published the board's inputs; otherwise what it
    // published and how it polled meanwhile are in `seen`.
    bool inputsSeen(std::string* seen = nullptr) const;
    // The GUI thread held up: no pass, no event, for 0.2 to 9.8 s or for
    // 10.1 to 12 s, while the IO thread polls (and gives up past 10 s).
    void holdUp(bool pastTheLimit, std::string& action);
    // Inside a hold-up: 20 to 90 pulses of a spare input (4 to 7), more than
    // the edge queue holds now and then; or a storm of mould openings and
    // ejector-back signals in turn that overflows it.
    void burst(std::ostringstream& what);

    // ---- the operator ---------------------------------------------------------------
    // Face verification: the verified operator logs out (clamp on) and is
    // verified again, which asks for the clamp's release.
    void verifyFace(std::string& action);

    // ---- regions ----------------------------------------------------------------
    // The camera's table of regions refuses writes (on) or takes them again.
    void refuseWrites(int camera, bool on);
    void liftRefusal();
    // The mould step of the camera judges its regions, or none (all of them
    // ignore areas), in the live and the edit copy alike.
    void setJudging(int camera, bool judging);
    // "Del All ROI" on the mould step of the camera, in the editor's template
    // source; true when the edit copy lost its regions.
    bool deleteMouldRegions(int camera);
    // The regions the installation came with, stored and trained again (the
    // operator draws them anew).
    void restoreRegions(int camera);
    // The installation's regions and templates (of the empty mould) kept
    // for restoreRegions and restoreTemplates.
    void keepRegions();
    // The templates the installation came with in place again (re-sampling
    // or "Add As Temp" of the run may have taken pictures of an occupied
    // mould, which make the empty mould NG); trained with restoreRegions.
    void restoreTemplates(int camera);
    // The alarm's live page on camera c (all cameras: numCamera).
    void showCamera(int c) { window->roiEditor->SlotChangeCamera(c); }
    int ngCamera() const;
    void editorInAlarm(std::string& action);
    void editorInEditing(std::string& action);
    // Liveness: every disturbance ends (the operator starts a stopped
    // monitor), and a cycle with an empty mould gets its mould check, which
    // passes and releases the clamp (pulse mode: answers with the OK pulse).
    // False when the screen could not be freed (region editing stays open).
    bool livenessProbe();

    std::mt19937 rng_;
    RunSetup setup_{};
    std::map<int, int> live_;
    std::unique_ptr<ClampOracle> oracle_;
    // The responder not installed: the fixture's scripted one while the run
    // answers every box with yes, and the other way round while a window is
    // built.
    std::unique_ptr<BoxResponder> parked_;
    QObject hook_;
    Counts counts_;
    std::deque<std::string> trail_;
    int step_ = 0;
    // The longest wait for the IO thread to publish a change at the board,
    // and the polls the board took in meanwhile.
    mutable qint64 longestInputWaitMs_ = 0;
    mutable int pollsInLongestWait_ = 0;

    std::unique_ptr<CammerSingleton> originals_[2];
    std::vector<std::vector<uchar>> templates_[2][CammerSingleton::kDetections];
    std::vector<int> templateValid_[2][CammerSingleton::kDetections];
    int templateCount_[2][CammerSingleton::kDetections] = {};
    int functions_[2][CammerSingleton::kRegions] = {};
    int restoreAt_[2] = {-1, -1};
    int thawAt_[2] = {};
    int emptyAt_ = -1;
    int verifyAt_ = -1; // the operator verifies by face at this step
    int silentUntil_ = -1;
    bool silenceStopped_ = false; // the board fell silent while detecting
    int judgeAgainAt_ = -1;
    int unjudgedCamera_ = 0;
    bool refusing_ = false;
    int refuseUntil_ = -1;
    bool stallPending_ = false;
};

void ClampProperty::launch()
{
    // The fixture's scripted boxes answer the simulated camera's question.
    parked_ = BoxResponder::install(std::move(parked_));
    ViZiDorivo* w = start(simulated);
    parked_ = BoxResponder::install(std::move(parked_));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(numCamera, cameras);
    for (const auto& p : live_)
        gpWPara->p(p.first) = p.second;
    ASSERT_TRUE(gpControlIO->portOpened());
    // Running already when the inspection's first-time work began.
    gpControlIO->InitIOThread();
    takeOver();
}

void ClampProperty::startUp()
{
    // A start-up is a re-check point whatever the monitor says about it; it
    // checks the mould at once unless it comes back into a stored alarm.
    const int announced = oracle_->checksAnnounced();
    oracle_->recheckPoint("the start-up");
    launch();
    if (!HasFatalFailure() && window->showState != 2)
        oracle_->expectAnnounced(announced, "the start-up");
}

void ClampProperty::takeOver()
{
    window->runTimer->stop();
    window->fpsTimer->stop();
    for (int c = 0; c < numCamera; ++c)
        view(c)->fpsTimer->stop();
    QObject::disconnect(gpControlIO->ioThread(), nullptr, gpControlIO, nullptr);
    QObject::disconnect(gpControlIO, nullptr, window.get(), nullptr);
    QObject::connect(
        gpControlIO, &ControlPort::sigIOChange, &hook_,
        [this] { oracle_->checkWord(publishedWord(), setup_.pulseMode, "a published word"); }, Qt::DirectConnection);
    defuseTimers();
    const int polls = board.commandCount(2);
    ASSERT_TRUE(board.waitCommandCount(2, polls + 2, kHangMs)) << "the IO thread does not poll the board";
    std::string seen;
    ASSERT_TRUE(inputsSeen(&seen)) << "the IO thread does not take the board's inputs: " << seen;
}

void ClampProperty::defuseTimers()
{
    constexpr int kNever = 3600 * 1000;
    for (QTimer* timer : window->findChildren<QTimer*>()) {
        if (timer->isActive() && timer->interval() != kNever)
            timer->start(kNever);
    }
}

void ClampProperty::restart()
{
    liftRefusal();
    if (judgeAgainAt_ >= 0)
        judgeAgainAt_ = -1; // the live copy is read again
    silentUntil_ = -1;
    oracle_->restarted();
    stop();
    // What a new process starts with.
    resetProcessState();
    boardTookEverything();
    if (HasFatalFailure())
        return;
    const size_t sent = board.command1History().size();
    startUp();
    if (HasFatalFailure())
        return;
    const std::vector<BoardEmulator::Command1> history = board.command1History();
    for (size_t i = sent; i < history.size(); ++i)
        ASSERT_NE(history[i].value & 1, 0) << "the start-up sent the board a word with the clamp released: 0x"
                                           << std::hex << history[i].value;
    ++counts_.restarts;
    // Face login: the operator verifies after the start, which asks for the
    // clamp's release at once.
    std::string verified;
    verifyFace(verified);
}

void ClampProperty::boardTookEverything()
{
    // A command the board counts and ignores, written after whatever the
    // old link wrote: once it is counted, so is everything before it.
    constexpr uint8_t kMarker = 0x7E;
    const int before = board.commandCount(kMarker);
    const uint8_t frame[6] = {0x5F, kMarker, 0, 0, uint8_t(0x5F + kMarker), 0xF5};
    const int fd = ::open(board.slavePath().c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0) << "the board's serial line cannot be opened";
    const ssize_t written = ::write(fd, frame, sizeof(frame));
    ::close(fd);
    ASSERT_EQ(written, ssize_t(sizeof(frame)));
    ASSERT_TRUE(board.waitCommandCount(kMarker, before + 1, kHangMs)) << "the board does not take the marker frame";
}

int ClampProperty::publishedWord() const
{
    PriorityLocker lock(pMutexIO);
    return gDataOut;
}

bool ClampProperty::heldUpUntil(const std::function<bool()>& done)
{
    for (QDeadlineTimer hang(kHangMs); !hang.hasExpired(); QThread::usleep(200)) {
        if (done())
            return true;
    }
    return done();
}

bool ClampProperty::inputsSeen(std::string* seen) const
{
    const int want = board.rawInputs() & 0x3FF;
    const int polls = board.commandCount(2);
    const auto published = [] {
        PriorityLocker lock(pMutexIO);
        return gDataIn & 0x3FF;
    };
    QElapsedTimer waited;
    waited.start();
    const bool taken = heldUpUntil([&] { return published() == want; });
    if (waited.elapsed() > longestInputWaitMs_) {
        longestInputWaitMs_ = waited.elapsed();
        pollsInLongestWait_ = board.commandCount(2) - polls;
    }
    if (taken)
        return true;
    if (seen) {
        std::ostringstream what;
        IOThread* io = gpControlIO ? gpControlIO->ioThread() : nullptr;
        what << "the board has 0x" << std::hex << want << ", the IO thread published 0x" << published() << std::dec
             << " after " << board.commandCount(2) - polls << " polls in " << kHangMs << " ms (IO thread "
             << (!io ? "none" : !io->isRunning() ? "ended" : io->paused() ? "paused for a stale heartbeat" : "running")
             << ", board " << (gpControlIO && gpControlIO->boardAlive() ? "answering" : "silent") << ")";
        *seen = what.str();
    }
    return false;
}

void ClampProperty::toggleInput(int input)
{
    const bool level = ((board.rawInputs() >> input) & 1) == 0;
    board.setInput(input, level);
    std::string seen;
    ASSERT_TRUE(inputsSeen(&seen)) << "the IO thread does not see input " << input << " at " << level << ": " << seen;
    if (input == 0 && level)
        oracle_->mouldOpened();
}

void ClampProperty::holdUp(bool pastTheLimit, std::string& action)
{
    const qint64 length = pastTheLimit ? 10100 + qint64(rng_() % 1901) : 200 + qint64(rng_() % 9601);
    // Edges come while the IO thread still polls: before it gives up on the
    // GUI thread.
    const qint64 lastEdge = std::min<qint64>(length, 9700);
    std::vector<std::pair<qint64, int>> edges;
    const int count = pastTheLimit ? int(rng_() % 4) : 1 + int(rng_() % 3);
    for (int e = 0; e < count; ++e) {
        const unsigned pick = rng_() % 20;
        const int input = pick < 13 ? 0 : pick < 17 ? 2 : 1;
        const qint64 when = qint64(rng_() % lastEdge);
        const bool pulse = rng_() % 3 != 0;
        edges.emplace_back(when, input * 2 + (pulse ? 1 : 0));
    }
    std::sort(edges.begin(), edges.end());
    std::ostringstream what;
    what << "hold-up " << length << " ms";
    // A burst at the beginning, in between or at the end of the edges.
    const int burstBefore = !pastTheLimit && rng_() % 3 == 0 ? int(rng_() % (edges.size() + 1)) : -1;
    qint64 t = 0;
    int e = 0;
    for (const auto& [when, edge] : edges) {
        if (e++ == burstBefore) {
            burst(what);
            if (HasFatalFailure())
                return;
        }
        clock().advanceMs(when - t);
        t = when;
        const int input = edge / 2;
        toggleInput(input);
        if (edge % 2 == 1)
            toggleInput(input);
        if (HasFatalFailure())
            return;
        what << (edge % 2 == 1 ? " pulse " : " edge ") << input << "@" << when;
        ++counts_.edgesInHoldUps;
    }
    if (burstBefore == int(edges.size()))
        burst(what);
    if (HasFatalFailure())
        return;
    clock().advanceMs(length - t);
    if (pastTheLimit) {
        // The IO thread sends the safe word and leaves the board alone.
        ASSERT_TRUE(heldUpUntil([] { return gpControlIO->ioThread()->paused(); }))
            << "the IO thread does not give up on a GUI thread held up for " << length << " ms";
        ASSERT_GE(board.waitOutputs(1, 1, kHangMs), 0) << "the board does not get the safe word";
        ++counts_.longHoldUps;
    } else {
        ++counts_.shortHoldUps;
    }
    stallPending_ = length + 100 > IOThread::kHeartbeatLimitMs;
    action = what.str();
}

void ClampProperty::burst(std::ostringstream& what)
{
    if (rng_() % 5 == 0) {
        // Openings and ejector signals in turn, none repeating the one
        // before: a full queue of them loses the last.
        const int pulses = InputEdgeQueue::kCapacity + 2 + int(rng_() % 6);
        for (int n = 0; n < pulses && !HasFatalFailure(); ++n) {
            const int input = n % 2 == 0 ? 0 : 2;
            if ((board.rawInputs() >> input) & 1)
                toggleInput(input);
            toggleInput(input);
            toggleInput(input);
        }
        what << " storm of " << pulses << " mould edges";
        ++counts_.storms;
        return;
    }
    const int input = 4 + int(rng_() % 4);
    const int pulses = 20 + int(rng_() % 71);
    for (int n = 0; n < pulses && !HasFatalFailure(); ++n) {
        toggleInput(input);
        toggleInput(input);
    }
    what << " burst of " << pulses << " pulses of input " << input;
    ++counts_.bursts;
}

void ClampProperty::verifyFace(std::string& action)
{
    window->SlotFaceRecognize();
    EXPECT_EQ(gisFaceRecognize, 1) << "the face dialog matched the operator";
    oracle_->checkWord(publishedWord(), setup_.pulseMode, "the face verification's end");
    // Logging out put the clamp on: off now is the verification's release.
    const bool released = (publishedWord() & 1) == 0;
    counts_.verifiedReleases += released ? 1 : 0;
    ++counts_.verifications;
    action = released ? "face verification, released" : "face verification, clamp kept";
}

void ClampProperty::refuseWrites(int camera, bool on)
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

void ClampProperty::liftRefusal()
{
    if (!refusing_)
        return;
    refuseWrites(0, false);
    refuseWrites(1, false);
    refusing_ = false;
}

void ClampProperty::setJudging(int camera, bool judging)
{
    for (CammerSingleton* store : {view(camera)->regionStore, view(camera)->regionEdit}) {
        for (int i = 0; i < store->roiCount[1]; ++i)
            store->function[CammerSingleton::slot(1, i)] = judging ? functions_[camera][i] : 2;
    }
}

void ClampProperty::keepRegions()
{
    for (int camera = 0; camera < 2; ++camera) {
        const CammerSingleton& store = *view(camera)->regionStore;
        originals_[camera] = std::make_unique<CammerSingleton>(store);
        for (int i = 0; i < CammerSingleton::kRegions; ++i)
            functions_[camera][i] = store.function[CammerSingleton::slot(1, i)];
        for (int d = 0; d < CammerSingleton::kDetections; ++d) {
            templates_[camera][d] = view(camera)->templates[d];
            templateValid_[camera][d] = view(camera)->templateValid[d];
            templateCount_[camera][d] = view(camera)->templateCount[d];
        }
    }
}

void ClampProperty::restoreTemplates(int camera)
{
    CammerWidget& v = *view(camera);
    for (int d = 0; d < CammerSingleton::kDetections; ++d) {
        v.templates[d] = templates_[camera][d];
        v.templateValid[d] = templateValid_[camera][d];
        v.templateCount[d] = templateCount_[camera][d];
    }
}

bool ClampProperty::deleteMouldRegions(int camera)
{
    DrawROIWidget& editor = *window->roiEditor;
    editor.sourceBox->setCurrentIndex(0);
    if (gSource != 0)
        return false;
    editor.SlotChangeCamera(camera);
    if (editor.detectBox->currentIndex() != 1)
        editor.detectBox->setCurrentIndex(1);
    else
        editor.SlotChangeDetect(1);
    if (editor.drawingPage == 0)
        editor.pageButton->click();
    editor.deleteAllButton->click();
    return view(camera)->regionEdit->roiCount[1] == 0;
}

void ClampProperty::restoreRegions(int camera)
{
    CammerWidget& v = *view(camera);
    *v.regionStore = *originals_[camera];
    EXPECT_TRUE(v.regionStore->SaveDatatoFile()) << "the regions of camera " << camera + 1 << " are not stored again";
    v.regionStore->LoadDatafromFile(&v);
    *v.regionEdit = *v.regionStore;
    v.BackMask();
    for (int d = 0; d < std::min(gDNum, 8); ++d) {
        if (gpWPara->p(102 + d) == 0)
            continue;
        v.engine->CreateShape(d);
        v.engine->CreateHomoShape(d);
        v.engine->VarTrain(d);
    }
    if (judgeAgainAt_ >= 0 && unjudgedCamera_ == camera)
        judgeAgainAt_ = -1;
    restoreAt_[camera] = -1;
    ++counts_.restores;
}

int ClampProperty::ngCamera() const
{
    for (int c = 0; c < numCamera; ++c) {
        if (view(c)->resultOK == 0)
            return c;
    }
    return 0;
}

void ClampProperty::editorInAlarm(std::string& action)
{
    DrawROIWidget& editor = *window->roiEditor;
    const int which = int(rng_() % 10);
    ++counts_.editorActions;
    if (which == 0 || which >= 7) {
        editor.reCheckButton->click();
        action = "re-detected";
    } else if (which == 1) {
        showCamera(int(rng_() % 2));
        editor.noCheckButton->click();
        action = "don't detect one";
    } else if (which == 2 && rng_() % 4 == 0) {
        showCamera(numCamera);
        editor.noCheckButton->click();
        action = "don't detect all";
    } else if (which == 3) {
        showCamera(ngCamera());
        editor.addTempButton->click();
        action = "add as temp";
    } else if (which == 4 && !refusing_) {
        // A region moved, and its camera's store refusing the save.
        const int camera = int(rng_() % 2);
        view(camera)->regionEdit->sensitivity[CammerSingleton::slot(1, 0)] += 1;
        refuseWrites(camera, true);
        refusing_ = true;
        refuseUntil_ = step_ + 3 + int(rng_() % 10);
        editor.reCheckButton->click();
        ++counts_.failedSaves;
        action = "failed save";
    } else if (which == 5) {
        editor.sourceBox->setCurrentIndex(0);
        editor.returnButton->click();
        action = "end set";
    } else if (which == 6 && !refusing_) {
        // Regions deleted on the mould step of a camera, saved by the
        // re-check.
        const int camera = int(rng_() % 2);
        const bool deleted = deleteMouldRegions(camera);
        editor.sourceBox->setCurrentIndex(1);
        showCamera(numCamera);
        editor.reCheckButton->click();
        if (deleted && view(camera)->regionStore->roiCount[1] == 0 && restoreAt_[camera] < 0) {
            restoreAt_[camera] = step_ + 10 + int(rng_() % 31);
            ++counts_.deletionsInAlarm;
        }
        action = "del all ROI of camera " + std::to_string(camera + 1) + ", re-detected";
    } else {
        --counts_.editorActions;
        return;
    }
    // The alarm ended by the operator's action: he verifies by face before
    // the cycle goes on (after a decision on the product check its mould
    // check is still to come), or once it has.
    if (!HasFatalFailure() && window->showState != 2) {
        if (rng_() % 2 == 0) {
            std::string verified;
            verifyFace(verified);
            action += ", " + verified;
            ++counts_.verificationsAfterAlarm;
        } else if (verifyAt_ < 0) {
            verifyAt_ = step_ + 5 + int(rng_() % 26);
        }
    }
}

void ClampProperty::editorInEditing(std::string& action)
{
    DrawROIWidget& editor = *window->roiEditor;
    ++counts_.editorActions;
    if (rng_() % 2 == 0 || refusing_) {
        editor.returnButton->click();
        action = "end set (region editing)";
        return;
    }
    const int camera = int(rng_() % 2);
    const bool deleted = deleteMouldRegions(camera);
    editor.reCheckButton->click();
    if (deleted && view(camera)->regionStore->roiCount[1] == 0 && restoreAt_[camera] < 0) {
        restoreAt_[camera] = step_ + 10 + int(rng_() % 31);
        ++counts_.deletionsInEditing;
    }
    action = "del all ROI of camera " + std::to_string(camera + 1) + ", re-detected (region editing)";
}

bool ClampProperty::livenessProbe()
{
    liftRefusal();
    if (judgeAgainAt_ >= 0) {
        setJudging(unjudgedCamera_, true);
        judgeAgainAt_ = -1;
    }
    // The operator puts the installation's templates and regions back (the
    // run may have taught the engines an occupied mould) and frees the
    // screen; the machine then runs a cycle with an empty mould.
    for (int camera = 0; camera < 2; ++camera) {
        script->setFrozen(camera, false);
        restoreTemplates(camera);
        restoreRegions(camera);
    }
    emptyAt_ = -1;
    showScene(MouldScene::Empty);
    if (silentUntil_ >= 0) {
        silentUntil_ = -1;
        window->SlotBoardLink(true);
        if (window->detectState != 3)
            oracle_->recheckPoint("the IO board answering again");
    }
    if (window->showState == 3 && !window->roiEditor->isHidden()) {
        window->roiEditor->sourceBox->setCurrentIndex(0);
        window->roiEditor->returnButton->click();
    }
    if (window->showState == 3)
        return false;
    if (window->showState == 2 || window->detectState != 1) {
        oracle_->operatorActs();
        window->OperatorStartDetect();
    }
    for (int input : {0, 2}) {
        if ((board.rawInputs() >> input) & 1)
            toggleInput(input);
    }
    // The machine stands until the monitor has taken the signals it gave
    // meanwhile: kept in order through the hold-ups of the screen, they are
    // taken one by one (an opening restarts the cycle). A real machine gives
    // few of them, as it cannot close while the clamp is held; the random one
    // may leave a long queue.
    const auto signalsWaiting = [] {
        for (int input = 0; input < 4; ++input) {
            if (gpControlIO->inputEdgeWaiting(input))
                return true;
        }
        return false;
    };
    for (int i = 0; i < 30 || (signalsWaiting() && i < 64 * 30); ++i)
        pass(step_);
    EXPECT_FALSE(signalsWaiting()) << "seed " << setup_.seed << ", step " << step_
                                   << ": the monitor does not take the machine's signals";
    const int before = window->clampGuard.passes();
    toggleInput(0);
    bool answered = false;
    for (int i = 0; i < 100 && !answered && !HasFatalFailure(); ++i) {
        if (i == 10)
            toggleInput(2);
        pass(step_);
        const int word = publishedWord();
        oracle_->checkWord(word, setup_.pulseMode, "the liveness probe");
        answered = window->clampGuard.passes() > before && (setup_.pulseMode ? (word & 2) != 0 : (word & 1) == 0);
    }
    EXPECT_TRUE(answered) << "seed " << setup_.seed << (setup_.pulseMode ? " (pulse mode)" : "") << ", step " << step_
                          << ": a cycle with an empty mould and a free screen got no mould check that "
                          << (setup_.pulseMode ? "answered OK" : "released the clamp") << " (show state "
                          << window->showState << ", detect state " << window->detectState << ", step "
                          << window->currentDetect << ", word 0x" << std::hex << publishedWord() << std::dec
                          << ", kept on for: " << window->clampGuard.reason(true).toStdString() << ")";
    ++counts_.probes;
    return true;
}

void ClampProperty::pass(int step)
{
    clock().advanceMs(100);
    oracle_->beforePass(window->detectState);
    const int announced = oracle_->checksAnnounced();
    window->Run();
    oracle_->afterPass();
    if (stallPending_) {
        // The pass refreshed the heartbeat: a stall while detecting is a
        // re-check point (stopped or in the alarm, the holds decide).
        stallPending_ = false;
        if (window->detectState != 3) {
            oracle_->recheckPoint("a stall past the IO board's heartbeat limit");
            oracle_->expectAnnounced(announced, "a stall past the IO board's heartbeat limit");
        }
    }
    // The countdowns, pulses and the display end as their timers run them.
    for (int k = 0; k < 2; ++k) {
        if (window->countdownTimers[k]->isActive())
            window->countdownTick(k);
    }
    if (window->closePulseTimer->isActive())
        window->OutTimerNotAllowClose();
    if (window->ngPulseTimer->isActive())
        window->OutTimerOutNG();
    if (window->ejectorPulseTimer->isActive())
        window->OutTimerNotAllowThimble();
    if (window->showTimer->isActive())
        window->TimerShow();
    if (step % 10 == 9) {
        for (int c = 0; c < numCamera; ++c)
            view(c)->TimerFPS();
    }
}

void ClampProperty::run(const RunSetup& wanted)
{
    setup_ = fromEnvironment(wanted);
    const bool defaults = setup_.seed == wanted.seed && setup_.steps == wanted.steps;
    std::printf("clamp property: seed %u, %d steps%s (MOULDMON_CLAMP_SEED, MOULDMON_CLAMP_STEPS)\n", setup_.seed,
                setup_.steps, setup_.pulseMode ? ", pulse mode" : "");
    std::fflush(stdout);
    RecordProperty("seed", int(setup_.seed));
    rng_.seed(setup_.seed);

    regions = 6;
    // The alarm's buttons need no password, no safety door; a template
    // library of five.
    std::map<int, int> overrides{{141, 0}, {142, 0}, {144, 0}, {114, 0}, {118, 5}};
    if (setup_.pulseMode)
        overrides[138] = 1;
    // Face login: the operator is verified at every start and now and then.
    overrides[169] = 1;
    MainWindowParts::installed().verifyFace = [](ViZiDorivo*) { return 1; };
    const auto noFace = qScopeGuard([] { MainWindowParts::installed().verifyFace = nullptr; });
    prepareInstallation(overrides, &live_);
    ASSERT_FALSE(HasFatalFailure());
    parked_ = BoxResponder::install(std::make_unique<YesToAll>());
    const auto answers = qScopeGuard([this] { BoxResponder::install(std::move(parked_)); });

    oracle_ = std::make_unique<ClampOracle>(window, clock());
    gOracle = oracle_.get();
    gNext = qInstallMessageHandler(watch);
    // An assertion that ends the test early leaves no handler on the oracle.
    const auto unwatch = qScopeGuard([] {
        qInstallMessageHandler(gNext.load());
        gOracle = nullptr;
    });

    startUp();
    ASSERT_FALSE(HasFatalFailure());
    keepRegions();
    std::string verified;
    verifyFace(verified);

    bool wasReleased = false;
    bool wasOk = false;
    for (step_ = 0; step_ < setup_.steps; ++step_) {
        const int step = step_;
        oracle_->stepBegins();
        defuseTimers();
        const int r = int(rng_() % 1000);
        const int showState = window->showState;
        std::string action = "-";
        // The mould step of a camera judges nothing for 1 to 3 s (its regions
        // all ignore areas); more often in pulse mode, which has no alarm.
        const bool unjudge = (r >= 525 && r < 533) || (setup_.pulseMode && r >= 900 && r < 930);
        if (unjudge) {
            if (judgeAgainAt_ < 0) {
                unjudgedCamera_ = int(rng_() % 2);
                judgeAgainAt_ = step + 10 + int(rng_() % 21);
                setJudging(unjudgedCamera_, false);
                ++counts_.unjudged;
                action = "no judging regions";
            }
        } else if (r < 200) {
            toggleInput(0);
            action = "input 0";
        } else if (r < 370) {
            toggleInput(2);
            action = "input 2";
        } else if (r < 410) {
            toggleInput(1);
            action = "door";
        } else if (r < 425) {
            if (emptyAt_ < 0) {
                showScene(MouldScene::Occupied);
                emptyAt_ = step + 5 + int(rng_() % 16);
                action = "part left";
            }
        } else if (r < 438) {
            // A camera freezes for 0.5 to 3 s.
            const int camera = int(rng_() % 2);
            if (!script->frozen(camera)) {
                script->setFrozen(camera, true);
                thawAt_[camera] = step + 5 + int(rng_() % 26);
                ++counts_.freezes;
                action = "freeze";
            }
        } else if (r < 448) {
            // The board falls silent for 0.3 to 2 s.
            if (silentUntil_ < 0) {
                silenceStopped_ = window->detectState != 3;
                silentUntil_ = step + 3 + int(rng_() % 18);
                window->SlotBoardLink(false);
                if (silenceStopped_)
                    oracle_->detectionStopped();
                ++counts_.silences;
                action = "silence";
            }
        } else if (r < 468) {
            // The operator starts a stopped monitor (also in the alarm), and
            // now and then stops a detecting one.
            if (window->detectState == 3 && showState != 3) {
                oracle_->operatorActs();
                window->OperatorStartDetect();
                action = "operator start";
            } else if (r < 451 && showState != 2 && showState != 3) {
                oracle_->operatorActs();
                window->StopDetect();
                oracle_->detectionStopped();
                // Stopped by the operator: the board's return leaves it so.
                silenceStopped_ = false;
                action = "operator stop";
            }
        } else if (r < 508) {
            holdUp(false, action);
            // The operator verifies before the cycle has taken what came.
            if (!HasFatalFailure() && rng_() % 4 == 0) {
                std::string verified;
                verifyFace(verified);
                action += ", " + verified;
            }
        } else if (r < 518) {
            holdUp(true, action);
        } else if (r < 525) {
            if (showState != 2 && showState != 3) {
                // Re-sampling; a stopped monitor detects again by it.
                if (window->detectState == 3)
                    oracle_->operatorActs();
                window->SlotReTrain();
                counts_.resamples += window->detectState == 2 ? 1 : 0;
                action = "resample";
            }
        } else if (r < 537) {
            if ((showState == 0 || showState == 1) && window->detectState != 2) {
                window->SlotAdjustArea();
                counts_.menuEditing += window->showState == 3 ? 1 : 0;
                action = "region editing (menu)";
            }
        } else if (r < 542) {
            restart();
            action = "restart";
        } else if (r < 560) {
            verifyFace(action);
        } else if (r < 568) {
            // No camera has regions of the mould step for 1 to 4 s: its
            // checks have no result.
            if (restoreAt_[0] < 0 && restoreAt_[1] < 0 && !refusing_) {
                for (int camera = 0; camera < 2; ++camera) {
                    view(camera)->regionStore->roiCount[1] = 0;
                    view(camera)->regionEdit->roiCount[1] = 0;
                    restoreAt_[camera] = step + 10 + int(rng_() % 31);
                }
                ++counts_.noMouldRegions;
                action = "no mould regions";
            }
        } else if (r >= 600 && r < 900) {
            if (showState == 2)
                editorInAlarm(action);
            else if (showState == 3 && !window->roiEditor->isHidden())
                editorInEditing(action);
        }
        if (HasFatalFailure())
            break;

        // What was scheduled ends now.
        if (refusing_ && step >= refuseUntil_)
            liftRefusal();
        if (judgeAgainAt_ >= 0 && step >= judgeAgainAt_) {
            setJudging(unjudgedCamera_, true);
            judgeAgainAt_ = -1;
            action += " judging regions";
        }
        for (int camera = 0; camera < 2; ++camera) {
            if (script->frozen(camera) && step >= thawAt_[camera]) {
                script->setFrozen(camera, false);
                action += " thaw";
            }
            if (restoreAt_[camera] >= 0 && step >= restoreAt_[camera] && !refusing_) {
                restoreRegions(camera);
                action += " regions of camera " + std::to_string(camera + 1) + " restored";
            }
        }
        if (verifyAt_ >= 0 && step >= verifyAt_) {
            verifyAt_ = -1;
            std::string verified;
            verifyFace(verified);
            action += " " + verified;
            ++counts_.verificationsAfterAlarm;
        }
        if (emptyAt_ >= 0 && step >= emptyAt_) {
            showScene(MouldScene::Empty);
            emptyAt_ = -1;
            action += " mould empty";
        }
        if (silentUntil_ >= 0 && step >= silentUntil_) {
            silentUntil_ = -1;
            const int announced = oracle_->checksAnnounced();
            window->SlotBoardLink(true);
            // The board back is a re-check point when detection runs; when
            // the silence stopped it, detection resumes with a check at once
            // (in the alarm, the alarm holds).
            if (window->detectState != 3)
                oracle_->recheckPoint("the IO board answering again");
            if (silenceStopped_ && window->showState != 2)
                oracle_->expectAnnounced(announced, "the IO board answering again");
            action += " board back";
        }
        trail_.push_back(std::to_string(step) + ":" + action);
        if (trail_.size() > 40)
            trail_.pop_front();

        pass(step);

        const int word = publishedWord();
        oracle_->checkStep(word, setup_.pulseMode);
        if (!oracle_->violation().empty()) {
            std::ostringstream last;
            for (const std::string& a : trail_)
                last << a << "  ";
            FAIL() << "seed " << setup_.seed << (setup_.pulseMode ? " (pulse mode)" : "") << ", step " << step
                   << ": " << oracle_->violation() << "\nlast actions: " << last.str();
        }
        if (step % 250 == 249) {
            livenessProbe();
            if (HasFailure())
                break;
        }
        const bool released = (word & 1) == 0;
        const bool ok = (word & 2) != 0 && released;
        counts_.alarmSteps += window->showState == 2 ? 1 : 0;
        counts_.releases += released && !wasReleased ? 1 : 0;
        counts_.okPulses += ok && !wasOk ? 1 : 0;
        wasReleased = released;
        wasOk = ok;
    }
    const Counts& n = counts_;
    const ClampOracle& o = *oracle_;
    std::printf("cycles %d passes %d releases %d ok pulses %d alarm steps %d refusals %d decisions %d alarms ended %d "
                "re-check points %d edges lost/dropped %d/%d silences %d freezes %d hold-ups %d+%d (edges %d) restarts "
                "%d editor %d deleted %d+%d restored %d failed saves %d resamples %d menu editing %d unjudged %d "
                "liveness probes %d bursts %d storms %d (mould edges lost %d) face verifications %d (released %d, "
                "after an alarm %d) no mould regions %d; the longest wait for an input at the IO thread %lld ms (%d polls meanwhile)\n",
                o.cycles, o.passes, n.releases, n.okPulses, n.alarmSteps, o.refusals, o.decisions, o.alarmsEnded,
                o.recheckPoints, o.lostEdgesJudged, o.droppedEdges, n.silences, n.freezes, n.shortHoldUps,
                n.longHoldUps, n.edgesInHoldUps, n.restarts, n.editorActions, n.deletionsInAlarm,
                n.deletionsInEditing, n.restores, n.failedSaves, n.resamples, n.menuEditing, n.unjudged, n.probes,
                n.bursts, n.storms, o.edgesLostByQueue, n.verifications, n.verifiedReleases,
                n.verificationsAfterAlarm, n.noMouldRegions, static_cast<long long>(longestInputWaitMs_), pollsInLongestWait_);
    RecordProperty("cycles", o.cycles);
    RecordProperty("passes", o.passes);
    if (HasFailure() || !defaults)
        return;
    // The sequence reaches every situation.
    EXPECT_GT(o.cycles, 50);
    EXPECT_GT(o.passes, 10);
    EXPECT_GT(o.refusals, 3);
    EXPECT_GT(n.shortHoldUps, 10);
    EXPECT_GT(n.longHoldUps, 3);
    EXPECT_GT(n.edgesInHoldUps, 10);
    EXPECT_GT(n.restarts, 1);
    EXPECT_GT(n.silences, 5);
    EXPECT_GT(n.freezes, 5);
    EXPECT_GT(n.unjudged, 3);
    EXPECT_GT(n.deletionsInEditing, 0);
    EXPECT_GT(n.probes, 2);
    EXPECT_GT(n.bursts, 2);
    EXPECT_GT(o.edgesLostByQueue, 0);
    EXPECT_GT(n.verifications, 10);
    EXPECT_GT(n.verifiedReleases, 0);
    if (setup_.pulseMode) {
        EXPECT_GT(n.okPulses, 10);
        return;
    }
    EXPECT_GT(n.releases, 10);
    EXPECT_GT(n.alarmSteps, 10);
    EXPECT_GT(o.decisions, 3);
    EXPECT_GT(n.editorActions, 10);
    EXPECT_GT(n.deletionsInAlarm, 0);
    EXPECT_GT(n.failedSaves, 0);
    EXPECT_GT(n.resamples, 0);
}

TEST_F(ClampProperty, RandomMachineNeverGetsTheClampWithoutAPass)
{
    run({20260314, 2000, false});
}

TEST_F(ClampProperty, PulseModeNeverAnswersAnUnjudgedCheckWithOK)
{
    run({20260315, 1000, true});
}

} // namespace
