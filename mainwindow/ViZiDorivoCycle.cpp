// The heartbeat of the inspection cycle: each Run pass takes the newest
// picture of every camera, checks that every camera is alive, turns
// confirmed input edges into trigger events, decodes them by machine type,
// starts machine cycles and arms the detection steps. Also the input
// confirmation, the manual trigger and the input watchdog.

#include "mainwindow/ViZiDorivo.h"

#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/CycleTexts.h"
#include "platform/Clock.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

int steps() { return std::clamp(gDNum, 0, 8); }

} // namespace

void ViZiDorivo::connectCycle()
{
    installCycleTexts();
    connect(gpControlIO, &ControlPort::sigLinkState, this, &ViZiDorivo::SlotBoardLink);
    // A window made anew starts with the board answering, as told to it.
    gpControlIO->setSilenceTold(false);
    // The IO thread may have started before the window listened (during the
    // inspection's first-time work): a board that fell silent meanwhile is
    // taken as silent now.
    if (gpControlIO->ioThread() && !gpControlIO->boardAlive())
        SlotBoardLink(false);
}

void ViZiDorivo::startTimeout(QTimer* timer, CycleDeadline& deadline, qint64 ms)
{
    deadline.arm(ms);
    deadline.aim(timer);
}

bool ViZiDorivo::timeoutReached(QTimer* timer, CycleDeadline& deadline)
{
    if (deadline.armed() && !deadline.passed()) {
        deadline.aim(timer);
        return false;
    }
    deadline.clear();
    timer->stop();
    return true;
}

bool ViZiDorivo::stepEnabled(int k) const
{
    if (k < 0 || k >= steps())
        return false;
    if (param(102 + k) != 0)
        return true;
    return param(170) != 0 && k + 104 <= 109 && param(104 + k) != 0;
}

int ViZiDorivo::pairOf(int d) const
{
    return param(170) == 0 ? d : d % 2;
}

void ViZiDorivo::finishPass(int nextPassMs)
{
    // A mould opening the pass left latched keeps the clamp on; the others
    // were handled or dropped.
    int latched = 0;
    for (int i = 0; i < 8; ++i) {
        if (inputLatch[i])
            latched |= 1 << i;
    }
    gpControlIO->keepLatchHolds(latched);
    gpControlIO->configureInputs(clampRiseInputs(), vitalInputs());
    gpControlIO->IOFlashOut();
    runTimer->start(nextPassMs);
    gpControlIO->updateThreadProtectTiming();
}

int ViZiDorivo::clampRiseInputs() const
{
    // Where the cycle start switches the clamp on (not in pulse mode, with
    // the interlock lead or with parameter 140), while detection runs.
    if (detectState == 3 || param(138) != 0 || param(173) != 0 || param(140) != 0)
        return 0;
    if (param(170) == 2) {
        // Turntable: input 0 starts the left side, input 3 the right one.
        return (param(172) != 1 ? 1 << 0 : 0) | (param(172) != 0 ? 1 << 3 : 0);
    }
    return 1 << 0;
}

int ViZiDorivo::vitalInputs() const
{
    // Stopped (also in the alarm) no edge starts or arms anything.
    if (detectState == 3)
        return 0;
    // Mould openings, the mould check's trigger and re-arming input 2, the
    // sides of two-colour and turntable machines, the safety door where it
    // triggers the mould check, and the mould steps' own trigger inputs.
    int inputs = (1 << 0) | (1 << 2);
    if (param(170) == 1 || param(170) == 2)
        inputs |= 1 << 3;
    if (param(150) != 0)
        inputs |= 1 << 1;
    for (int k = 1; k < steps(); k += 2) {
        const int t = param(65 + k);
        if (t >= 0 && t < 8)
            inputs |= 1 << t;
    }
    return inputs;
}

bool ViZiDorivo::answerLostEdges()
{
    int input = -1;
    const int lost = gpControlIO->takeLostEdges(&input);
    qint64 stoppedMs = 0;
    const int stops = gpControlIO->takeMonitorStops(&stoppedMs);
    if (lost == 0 && stops == 0)
        return false;
    if (lost > 0)
        qCritical().noquote() << "input edge lost:" << lost << "edge(s) of the mould's inputs, the last of input" << input
                              << "did not fit the full input edge queue; the clamp stays on until the mould is checked";
    if (stops > 0)
        qCritical().noquote() << QStringLiteral("monitor stopped: the IO thread stood still for %1 ms (%2 stop(s) the "
                                                "sentinel saw); the clamp stays on until the mould is checked")
                                     .arg(stoppedMs)
                                     .arg(stops);
    // Both in one pass: one alarm, the stop's message.
    if (stops > 0)
        return answerUnknownMachineTime(
            tr_id(kTextMonitorStopped).arg(QString::number(double(stoppedMs) / 1000.0, 'f', 1)), "the monitor was stopped");
    const QString name = input >= 0 && input < 4 ? gaName[input].trimmed() : QString();
    return answerUnknownMachineTime(tr_id(kTextInputEdgeLost).arg(name.isEmpty() ? QString::number(input) : name),
                                    "an input edge was lost");
}

bool ViZiDorivo::answerUnknownMachineTime(const QString& message, const char* why)
{
    // What the machine did meanwhile is unknown: no release until a mould
    // check passes on frames taken from now on (or the operator decides).
    clampGuard.cycleStarted(Clock::instance().monotonicMs());
    InsertRecord(message.simplified());
    if (gpWarnBox) {
        gpWarnBox->setText(message);
        gpWarnBox->show();
    }
    if (param(138) != 0) {
        // Pulse mode never stops the machine: the mould is checked at once,
        // and its answer (a pulse) decides about the clamp.
        checkMouldAtOnce(why);
        return false;
    }
    gpControlIO->IOSetOut(0, 1);
    gpControlIO->IOSetOut(2, 1);
    gpControlIO->IOFlashOut();
    if (showState == 2) {
        qWarning() << why << "in the alarm: the alarm goes on";
        return true;
    }
    // The alarm of the mould check of the side at hand (also when detection
    // was stopped: the alarm holds the clamp until a check passes or the
    // operator clears it).
    int d = currentDetect % 2 == 1 ? currentDetect : currentDetect + 1;
    if (d < 0 || d >= steps())
        d = steps() > 1 ? 1 : 0;
    currentDetect = d;
    const bool none[8] = {};
    enterAlarm(none);
    return true;
}

void ViZiDorivo::holdClamp(ClampGuard::Hold hold)
{
    clampGuard.setHold(hold, true);
    gpControlIO->IOSetOut(0, 1);
    gpControlIO->IOFlashOut();
}

void ViZiDorivo::syncGuard()
{
    if (gpControlIO)
        gpControlIO->configureInputs(clampRiseInputs(), vitalInputs());
    clampGuard.setPulseMode(param(138) != 0);
    clampGuard.setHold(ClampGuard::CameraLost, !CameraCheck());
    holdForUnreadableRegions(false);
}

// A pass never runs inside another one (an input change that comes while a
// pass or an inspection runs, also inside a modal box): it is queued and
// runs as soon as the running one has ended, so no input edge is lost.
void ViZiDorivo::Run()
{
    if (!gpWPara || !gpControlIO)
        return;
    if (cycleDepth_ > 0) {
        if (!runQueued_)
            qInfo() << "cycle pass queued: another pass runs";
        runQueued_ = true;
        // The GUI thread is alive (a modal box runs its loop): the IO thread
        // goes on polling, and the inputs wait for the queued pass.
        runTimer->start(100);
        gpControlIO->updateThreadProtectTiming();
        return;
    }
    ++cycleDepth_;
    runPass();
    endPass();
}

void ViZiDorivo::endPass()
{
    if (--cycleDepth_ > 0 || !runQueued_)
        return;
    runQueued_ = false;
    runTimer->start(0);
}

void ViZiDorivo::runPass()
{
    syncGuard();
    // Engines whose alignment was trained after the start (switched on in
    // the settings): the pool's first-time work comes before their first
    // inspection, which waits for it (countdownTick).
    if (!warmUp_.done() && inspectsOnPool())
        warmUp_.start(inspectionPool(), cameraViews, numCamera);
    // 1. Passes; white balance again 50 passes after start-up or a camera loss.
    if (++runPasses_ == 50) {
        for (int c = 0; c < numCamera; ++c) {
            if (cameraViews[c])
                cameraViews[c]->SetWB();
        }
    }

    // 2. Busy while a countdown runs.
    bool busy = false;
    for (int k = 0; k < steps(); ++k)
        busy = busy || countdownTimers[k]->isActive();
    if (busy)
        softTrigger = -1;

    // 3. Input edges. The IO thread confirmed them (held for parameter 130
    // tenths on its own clock) and keeps them in the order they came; the
    // ones a running countdown keeps from acting wait for its end. Each
    // input's edge memory and the safety door are kept here as well.
    for (int i = 0; i < 8; ++i)
        gpControlIO->IOInTrigger(i);
    // An edge the mould depends on that the full queue lost: the alarm,
    // before any queued edge acts (in the alarm the queued ones are dropped).
    if (answerLostEdges()) {
        finishPass();
        return;
    }
    const bool edgesLeft = takeInputEdges(busy);

    // 4. Pictures.
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraViews[c];
        if (view && view->UpdateImage() && param(274) != 0 && showState != 2)
            externalPictures_ |= 1 << c;
    }

    // 5. Cameras: a dead camera holds the cycle and the machine.
    if (!CameraCheck()) {
        runPasses_ = 0;
        holdClamp(ClampGuard::CameraLost);
        gpWarnBox->setText(tr_id(39));
        gpWarnBox->show();
        inputWatchdogTimer->stop();
        watchdogEnd_.clear();
        runTimer->start(500);
        cameraWarningHidden = false;
        gpControlIO->updateThreadProtectTiming();
        return;
    }
    clampGuard.setHold(ClampGuard::CameraLost, false);
    if (!cameraWarningHidden) {
        cameraWarningHidden = true;
        gpWarnBox->hide();
    }

    // 6. Alarm: the inputs only acknowledge it.
    if (showState == 2) {
        acknowledgeAlarmInputs();
        inputWatchdogTimer->stop();
        watchdogEnd_.clear();
        finishPass();
        return;
    }

    // 7. A re-inspection is waiting.
    if (recheckPending != 0) {
        const int i = param(170) == 0 ? currentDetect : currentDetect % 2;
        if (i >= 0 && i < 8 && recheckLeft[i] > 0) {
            --recheckLeft[i];
            ReCheck();
        }
        inputWatchdogTimer->stop();
        watchdogEnd_.clear();
        finishPass();
        return;
    }

    // 8. The safety door triggers the mould check at once.
    if (param(150) != 0 && detectState != 3 && (inputLatch[1] || softTrigger == 1)) {
        softTrigger = -1;
        const bool pairs = param(170) == 1 || param(170) == 2;
        for (int c = 0; c < numCamera; ++c) {
            if (!cameraViews[c])
                continue;
            for (int k : {1, 3}) {
                if (k == 3 && !pairs)
                    continue;
                cameraViews[c]->noCheck[k] = false;
                pictureCodes[c][k] = 1;
            }
        }
        immediateRun = 1;
        TimerUp(1);
        immediateRun = 0;
    }

    // 9. Stopped: a two-colour machine still follows its mould side.
    if (detectState == 3) {
        if (param(170) == 1) {
            for (int i = 0; i < 4; ++i) {
                if (!inputLatch[i])
                    continue;
                if (i == 2 && param(172) != 1)
                    side = 1;
                else if (i == 3 && param(172) != 0)
                    side = 0;
            }
        }
        inputWatchdogTimer->stop();
        watchdogEnd_.clear();
        finishPass();
        return;
    }

    // 10. Manual trigger.
    if (manualRequest != gDNum) {
        const int k = manualRequest;
        manualRequest = gDNum;
        if (stepEnabled(k)) {
            manualRun = true;
            const int now = tenthsNow();
            cycleTime = now - lastCycleStart;
            lastCycleStart = now;
            if (k == 0)
                std::fill(std::begin(ngOutputFlags), std::end(ngOutputFlags), false);
            recheckLeft[0] = 0;
            // A check at once after a recovery gets the re-inspections of any
            // mould check; the operator's manual trigger none.
            const bool atOnce = std::exchange(checkAtOnce_, false);
            recheckLeft[1] = atOnce && k == 1 && param(138) == 0 ? std::clamp(param(126), 0, 10) : 0;
            for (int c = 0; c < numCamera; ++c)
                pictureCodes[c][k] = 1;
            countdownEnds_[k].clear();
            TimerUp(k);
            if (showState == 2) {
                if (param(138) == 0) {
                    gpControlIO->IOSetOut(0, 1);
                    if (k == 0 && param(133) == 0 && param(134) == 0)
                        gpControlIO->IOSetOut(1, 1);
                }
                finishPass();
                return;
            }
        } else if (k >= 0 && k < 8) {
            qInfo() << "manual trigger of detection" << k << "dropped: the detection is not enabled";
        }
    }

    // 11. External trigger.
    collectExternalTrigger();

    // 12.
    if (busy) {
        finishPass();
        return;
    }

    // 13. Trigger events, one per latched input (several may act in one pass).
    for (int i = 0; i < 8; ++i) {
        if (!inputLatch[i] && softTrigger != i)
            continue;
        handleInputEvent(i);
        if (detectState == 3)
            break;
    }

    // A mould check owed on new templates whose screen has become free
    // (region editing left, say) is made now.
    const bool checkNow = checkOwedMould();

    // 14. Edges left behind the ones just handled get the next pass at once
    // (a countdown started for them makes it wait), as does that check.
    finishPass(edgesLeft || checkNow ? 1 : 100);
}

bool ViZiDorivo::takeInputEdges(bool busy)
{
    InputEdge edge;
    while (!busy && gpControlIO->nextInputEdge(&edge)) {
        const int i = edge.input;
        if (i < 0 || i >= 8) {
            gpControlIO->takeInputEdge(false);
            continue;
        }
        if (detectState == 3) {
            // Stopped: no edge is latched, except in the alarm the inputs
            // that acknowledge it (the safety door; input 2 on a
            // semi-automatic machine).
            const bool acknowledges = showState == 2 && (i == 1 || (i == 2 && currentDetect > 0 && param(101) != 0));
            gpControlIO->takeInputEdge(acknowledges);
            if (acknowledges)
                inputLatch[i] = true;
            continue;
        }
        // The latches are handled in input order: an edge of an input
        // latched already, or of a lower one than a latched input, waits for
        // the next pass so that the edges act in the order they came.
        bool later = false;
        for (int j = i; j < 8; ++j)
            later = later || inputLatch[j];
        if (later)
            break;
        gpControlIO->takeInputEdge(true);
        inputLatch[i] = true;
    }
    return gpControlIO->nextInputEdge(nullptr);
}

void ViZiDorivo::handleInputEvent(int i)
{
    inputLatch[i] = false;
    softTrigger = -1;
    const int type = param(170);
    bool start = false;
    bool rearm = false;
    if (type == 1) {
        if (i == 0) {
            start = true;
        } else if (i == 2 && param(172) != 1) {
            side = 1;
            rearm = true;
        } else if (i == 3 && param(172) != 0) {
            side = 0;
            rearm = true;
        }
    } else if (type == 2) {
        if (i == 0 && param(172) != 1) {
            startCycle();
            side = 1;
        } else if (i == 3 && param(172) != 0) {
            startCycle();
            side = 0;
        } else if (i == 2) {
            rearm = true;
        }
    } else {
        if (i == 0)
            start = true;
        else if (i == 2 && param(101) != 0)
            rearm = true;
    }
    if (start)
        startCycle();
    // Arming and re-arming only while some camera still has the mould check
    // of this cycle to do.
    if (cameraMasks[1] == 0)
        return;
    if (rearm && !rearmMouldCheck())
        return;
    armSteps(i);
}

void ViZiDorivo::startCycle()
{
    const int now = tenthsNow();
    cycleTime = now - lastCycleStart;
    lastCycleStart = now;
    qInfo() << "cycle start; cycle time" << cycleTime << "tenths";
    clampGuard.cycleStarted(Clock::instance().monotonicMs());
    // The cycle's own mould check comes.
    mouldCheckOwed_ = false;

    if (noInputWarning) {
        noInputWarning = false;
        clampGuard.setHold(ClampGuard::NoInput, false);
        gpWarnBox->hide();
    } else if (param(129) > 0) {
        startTimeout(inputWatchdogTimer, watchdogEnd_, qint64(param(129)) * 1000);
    }

    for (int k = 0; k < steps(); ++k)
        cameraMasks[k] = 0;
    recheckLeft[0] = 0;
    std::fill(std::begin(ngOutputFlags), std::end(ngOutputFlags), false);
    gisSafeDoorOpen = 0;
    recheckLeft[1] = param(138) == 0 ? std::clamp(param(126), 0, 10) : 0;

    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraViews[c];
        for (int k = 0; k < steps(); ++k) {
            if (param(102 + k) != 0)
                cameraMasks[k % 2] |= 1 << c;
            if (view)
                view->noCheck[k] = false;
            pictureCodes[c][k] = 1;
        }
    }

    if (param(138) == 0) {
        if (param(173) == 0 && param(140) == 0)
            gpControlIO->IOSetOut(0, 1);
        if (cameraMasks[0] != 0) {
            if (param(134) != 0 || param(139) != 0) {
                for (int out : {1, 4, 5, 6, 7})
                    gpControlIO->IOSetOut(out, 0);
            } else if (param(133) == 0) {
                gpControlIO->IOSetOut(1, 1);
            }
        }
        gpControlIO->IOFlashOut();
    }
}

bool ViZiDorivo::rearmMouldCheck()
{
    // A new mould check of this cycle: nothing releases the clamp before it.
    clampGuard.cycleStarted(Clock::instance().monotonicMs());
    mouldCheckOwed_ = false;
    cameraMasks[1] = 0;
    const bool enabled = param(103) != 0 || (param(170) != 0 && param(105) != 0);
    for (int c = 0; c < numCamera; ++c) {
        if (CammerWidget* view = cameraViews[c]) {
            for (int k = 0; k < steps(); ++k)
                view->noCheck[k] = false;
        }
        if (enabled)
            cameraMasks[1] |= 1 << c;
    }
    if (param(138) == 0) {
        if (param(173) == 0)
            gpControlIO->IOSetOut(0, 1);
        gpControlIO->IOFlashOut();
    }
    return cameraMasks[1] != 0;
}

bool ViZiDorivo::armSteps(int input)
{
    const int type = param(170);
    const int last = type == 0 ? steps() : std::min(2, steps());
    for (int k = 0; k < last; ++k) {
        const bool enabled = (type != 0 && side == 0) ? param(104 + k) != 0 : param(102 + k) != 0;
        if (!enabled || countdownTimers[k]->isActive())
            continue;
        const int t = param(65 + k);
        bool triggered = false;
        if (type == 1) {
            triggered = t == 255 ? (input == 2 || input == 3) : t == input;
        } else if (type == 2) {
            triggered = t == 255 ? (input == 0 || input == 3) : t == input;
        } else if (pendingArm == k) {
            lastDelay_ = 0;
            pendingArm = -1;
            triggered = true;
        } else {
            triggered = t == input;
        }
        if (!triggered)
            continue;
        if (k % 2 == 1)
            clampGuard.mouldCheckTriggered(Clock::instance().monotonicMs());

        int delay = param(56 + k);
        if (type == 0 && k > 0 && param(101) == 0 && param(116) != 0)
            delay += lastDelay_; // delays add up along the cycle
        lastDelay_ = delay;
        if (delay <= 0) {
            countdown[k] = 0;
            countdownEnds_[k].clear();
            TimerUp(k);
            if (detectState == 3)
                return true;
        } else {
            countdown[k] = float(delay) / 10.0f;
            countdownEnds_[k].arm(qint64(delay) * 100);
            countdownTimers[k]->setTimerType(Qt::PreciseTimer);
            countdownTimers[k]->start(CycleDeadline::kTickMs);
            cyclePhase = 1;
        }
    }
    update();
    return false;
}

bool ViZiDorivo::acknowledgeAlarmInputs()
{
    const int mouldOpen = gpControlIO->IOState(0, 0);
    const int input3 = gpControlIO->IOState(0, 3);
    const bool ack = inputLatch[1] || softTrigger == 1
        || (currentDetect > 0 && param(101) != 0 && (softTrigger == 2 || inputLatch[2]));
    if (!ack)
        return false;
    softTrigger = -1;
    for (int c = 0; c < numCamera; ++c) {
        if (CammerWidget* view = cameraViews[c]) {
            for (int k = 0; k < steps(); ++k)
                view->noCheck[k] = false;
        }
    }
    if (param(170) == 2) {
        if (mouldOpen && !input3)
            side = 1;
        else if (input3 && !mouldOpen)
            side = 0;
    }
    EditorReCheck();
    return true;
}

// Cameras on an external trigger deliver a picture when the machine triggers
// them: once every camera has delivered one, the pictures act as a
// mould-open edge.
void ViZiDorivo::collectExternalTrigger()
{
    if (param(274) == 0 || numCamera <= 0)
        return;
    const int all = (1 << numCamera) - 1;
    if ((externalPictures_ & all) != all)
        return;
    externalPictures_ = 0;
    softTrigger = 0;
}

void ViZiDorivo::InCheck()
{
    if (!timeoutReached(inputWatchdogTimer, watchdogEnd_))
        return;
    holdClamp(ClampGuard::NoInput);
    InsertRecord(tr_id(335));
    gpWarnBox->setText(tr_id(335));
    gpWarnBox->show();
    noInputWarning = true;
}

void ViZiDorivo::SlotManualTrig(int k)
{
    if ((settingsScreen && settingsScreen->isVisible()) || (roiEditor && roiEditor->isVisible()))
        return;
    if (k == 0 && param(116) == 0) {
        gpWarnBox->setText(tr_id(145));
        gpWarnBox->exec();
        return;
    }
    if (k < 0 || k >= steps())
        return;
    manualRequest = k;
    checkAtOnce_ = false;
    for (int c = 0; c < numCamera; ++c) {
        if (CammerWidget* view = cameraViews[c]) {
            for (int j = 0; j < steps(); ++j)
                view->noCheck[j] = false;
        }
    }
}

void ViZiDorivo::SlotManualTrig0()
{
    if (param(169) != 0 && gisFaceRecognize == 0)
        return;
    SlotManualTrig(0);
}

void ViZiDorivo::SlotManualTrig1()
{
    if (param(169) != 0 && gisFaceRecognize == 0)
        return;
    SlotManualTrig(1);
}
