// Starting, stopping and resetting detection, the end of the result display
// with the step advance and the template training, the return from region
// editing, and the supervision of the cameras and of the IO board.

#include "mainwindow/ViZiDorivo.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/InspectionTexts.h"
#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/CycleTexts.h"
#include "mainwindow/IndexButton.h"
#include "mainwindow/MainWindowParts.h"
#include "platform/Clock.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/PasswordBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

int steps() { return std::clamp(gDNum, 0, 8); }

} // namespace

// Every output off (the clamp only when the clamp guard allows it).
void ViZiDorivo::StartDetect()
{
    gFromTrain = 0;
    gpControlIO->IOResetAllOut();
    if (gpWPara->p(113) != 0)
        gpControlIO->IOSetOut(1, 1);
    gpControlIO->IOFlashOut();
    showState = 0;
    recheckPending = 0;
    for (int& left : recheckLeft)
        left = 0;
    ResetRun();
    detectState = 1;
    // The IO thread holds the clamp for a mould opening from now on, not
    // from the next pass: the GUI thread may be held up before it.
    gpControlIO->configureInputs(clampRiseInputs(), vitalInputs());
    // Every output was reset (the clamp released where the guard allows):
    // no mould check is owed any longer.
    mouldCheckOwed_ = false;
    qInfo() << "detection started";
}

void ViZiDorivo::OperatorStartDetect()
{
    if (clampGuard.held(ClampGuard::Alarm) || showState == 2) {
        if (!alarmStore.storeCleared())
            qCritical() << "the end of the alarm cannot be stored: a restart would come back into the alarm";
        qInfo() << "the operator ends the alarm by starting detection";
    }
    clampGuard.operatorStarted(true);
    StartDetect();
    if (param(136) != 0 && param(128) > 0) {
        gpControlIO->IOSetOut(0, 1);
        gpControlIO->IOFlashOut();
    }
}

// The operator stops detection: a cycle under way is abandoned, and the
// clamp is released unless parameter 111 keeps it on (or a hold does).
void ViZiDorivo::StopDetect()
{
    gFromTrain = 0;
    // Stopped by the operator: the board's return does not resume detection.
    stoppedBySilence_ = false;
    clampGuard.operatorStopped();
    gpControlIO->IOResetAllOut();
    if (param(111) == 1)
        gpControlIO->IOSetOut(0, 1); // closing stays blocked while stopped
    gpControlIO->dropInputEdges();
    gpControlIO->IOFlashOut();
    for (int i = 0; i < 8; ++i)
        inputLatch[i] = false;
    SetStopDetect();
    qInfo() << "detection stopped";
}

void ViZiDorivo::SetStopDetect()
{
    if (param(170) == 0)
        cameraMasks[currentDetect == 0 ? 0 : 1] = 0;
    else
        cameraMasks[currentDetect % 2] = 0;
    for (int k = 0; k < steps(); ++k) {
        if (countdownTimers[k]->isActive()) {
            countdownTimers[k]->stop();
            countdown[k] = 0;
            countdownEnds_[k].clear();
        }
    }
    detectState = 3;
}

void ViZiDorivo::ResetRun()
{
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraViews[c];
        if (!view)
            continue;
        view->resultOK = 1;
        view->notInspected = false;
        for (int k = 0; k < steps(); ++k) {
            std::fill(std::begin(view->roiOK[k]), std::end(view->roiOK[k]), 1);
            std::fill(std::begin(view->roiValue[k]), std::end(view->roiValue[k]), 0);
        }
    }
    // A countdown still ticking runs out at its next tick.
    for (int k = 0; k < steps(); ++k) {
        countdown[k] = 0;
        countdownEnds_[k].clear();
    }
}

void ViZiDorivo::TimerShow()
{
    if (!timeoutReached(showTimer, showEnd_))
        return;
    if (showState == 2) {
        cyclePhase = 3;
    } else {
        LEDOnOff(6, 1);
        LEDOnOff(7, 1);
        if (recheckPending == 0 && shownDetect == currentDetect && steps() > 0) {
            currentDetect = (currentDetect + 1) % steps();
            if (currentDetect % 2 == 0 && param(116) == 0)
                currentDetect = (currentDetect + 1) % steps();
        }
        cyclePhase = 3;
        if (showState == 1) {
            showState = 0;
            update();
        }
    }
    trainNewTemplates();
    // A mould check owed on the new templates follows now when the screen
    // is free, else as soon as it is (the cycle's passes look again).
    checkOwedMould();
}

void ViZiDorivo::startResultDisplay()
{
    showState = 1;
    startTimeout(showTimer, showEnd_, 2000);
    shownDetect = currentDetect;
    update();
}

void ViZiDorivo::trainNewTemplates()
{
    if (gisReTrain) {
        gisReTrain = 0;
        for (int c = 0; c < numCamera; ++c) {
            CammerRecong* engine = cameraViews[c] ? cameraViews[c]->engine : nullptr;
            for (int k = 0; engine && k < steps(); ++k) {
                if (param(102 + k) == 0)
                    continue;
                engine->CreateShape(k);
                engine->CreateHomoShape(k);
                engine->VarTrain(k);
            }
        }
    } else if (gisReShape) {
        gisReShape = 0;
        for (int c = 0; c < numCamera; ++c) {
            if (CammerRecong* engine = cameraViews[c] ? cameraViews[c]->engine : nullptr) {
                engine->CreateShape(1);
                engine->CreateHomoShape(1);
                engine->VarTrain(1);
            }
        }
    }
}

// The machine waits with the mould open and the clamp on: no further
// opening comes, so the mould is judged again on the new templates, and a
// pass lets it close. Only while detecting with the screen free: in the
// alarm, in region editing or with settings open, and while stopped or
// re-sampling, nothing is checked at once (the check waits for the screen,
// or the way out of that state decides about the clamp).
bool ViZiDorivo::checkOwedMould()
{
    if (!mouldCheckOwed_ || gisReTrain)
        return false;
    if (detectState != 1 || showState != 0 || editingScreenOpen())
        return false;
    bool stepUnderWay = recheckPending != 0 || manualRequest != gDNum;
    for (int k = 0; k < steps(); ++k)
        stepUnderWay = stepUnderWay || countdownTimers[k]->isActive();
    if (stepUnderWay)
        return false;
    checkMouldAtOnce("the templates taken again are learnt");
    return true;
}

// The operator leaves region editing after the re-sampling: detection goes
// on from here, with the new templates, and the machine may close: his
// decision, on the record.
void ViZiDorivo::BackTrain()
{
    qInfo() << "the operator leaves region editing after re-sampling: detection resumes";
    gFromTrain = 0;
    clampGuard.operatorStarted(false);
    mouldCheckOwed_ = false;
    InsertRecord(tr_id(kTextEndSetAfterResampling));
    // The evaluation below follows the operator's decision: no engine ran.
    operatorDecided_ = true;
    if (param(138) == 0) {
        gpControlIO->IOSetOut(0, 0);
        if (param(113) != 0 && param(102) != 0 && param(133) == 0 && param(134) == 0 && param(170) == 0)
            gpControlIO->IOSetOut(1, 1);
    }
    gpControlIO->IOFlashOut();
    detectState = 1;
    CheckNG();
    gisReTrain = 1;
}

int ViZiDorivo::CheckPassword()
{
    if (param(114) == 0)
        return 2;
    if (loginLevel == 0 && gpPasswordBox)
        gpPasswordBox->exec();
    return loginLevel;
}

void ViZiDorivo::CheckArea(int)
{
    if (settingsScreen && settingsScreen->isVisible())
        settingsScreen->hide();
    if (CheckPassword() == 0) {
        // Detection goes on without the operator's check; the templates just
        // taken are learnt when the result display that begins now ends.
        // Re-sampling that ended on the mould step left the clamp on with no
        // mould check of this cycle to come: the mould is checked on the new
        // templates once they are learnt.
        detectState = 1;
        gisReTrain = 1;
        if (param(138) == 0 && pairOf(currentDetect) == 1) {
            mouldCheckOwed_ = true;
            qInfo() << "re-sampling ended without region editing: the clamp stays on until the mould is checked on "
                       "the new templates";
        }
        startResultDisplay();
        return;
    }
    openRegionEditor();
    gFromTrain = 1;
}

// ---- camera supervision --------------------------------------------------------

bool ViZiDorivo::CameraCheck() const
{
    for (int c = 0; c < numCamera; ++c) {
        if (cameraViews[c] && !cameraViews[c]->cameraAlive)
            return false;
    }
    return true;
}

void ViZiDorivo::LostCamera()
{
    qWarning() << "a camera is lost";
    if (detectState != 3 && gpControlIO)
        holdClamp(ClampGuard::CameraLost);
    if (gpWarnBox) {
        gpWarnBox->setText(tr_id(39));
        gpWarnBox->show();
    }
}

void ViZiDorivo::SlotFPS()
{
    if (detectState == 3) {
        LEDOnOff(5, 1);
    } else if (fpsPhase_ == 0) {
        LEDOnOff(5, 0);
        fpsPhase_ = 1;
    } else {
        LEDOnOff(5, 1);
        fpsPhase_ = 0;
    }
}

// ---- IO board supervision ----------------------------------------------------------

void ViZiDorivo::SlotBoardLink(bool alive)
{
    if (!alive) {
        if (boardSilent_)
            return;
        boardSilent_ = true;
        gpControlIO->setSilenceTold(true);
        qWarning() << "IO board silent: detection stopped, clamp interlock on";
        gpWarnBox->setText(tr_id(kTextBoardSilent));
        gpWarnBox->show();
        InsertRecord(tr_id(kTextBoardSilent));
        holdClamp(ClampGuard::BoardSilent);
        if (detectState != 3) {
            for (int i = 0; i < 8; ++i)
                inputLatch[i] = false;
            // The edges from before the silence; those confirmed after the
            // board answered again (a silence told late) wait for the return.
            gpControlIO->dropInputEdges();
            SetStopDetect();
            stoppedBySilence_ = true;
        }
        return;
    }
    if (!boardSilent_)
        return;
    boardSilent_ = false;
    gpControlIO->setSilenceTold(false);
    qInfo() << "IO board answers again";
    gpWarnBox->hide();
    clampGuard.setHold(ClampGuard::BoardSilent, false);
    const bool stopped = std::exchange(stoppedBySilence_, false);
    // Detection resumes where the silence stopped it (not in the alarm);
    // detection resumed inside the silence (its alarm ended meanwhile) goes on.
    if (stopped ? showState == 2 : detectState == 3)
        return;
    if (stopped)
        detectState = 1;
    if (!gpControlIO->clampHeldForEdge()) {
        // What the machine did while the board was silent is unknown: a
        // cycle may have been under way, an edge may have come and gone.
        checkMouldAtOnce("the IO board answers again");
        return;
    }
    // A mould opening confirmed since the board answered again waits for
    // the cycle (or a lost edge's report, answered with the alarm): its
    // cycle starts as any, and the clamp stays on until that cycle's mould
    // check passes on fresh frames.
    clampGuard.cycleStarted(Clock::instance().monotonicMs());
    gpControlIO->IOSetOut(0, 1);
    gpControlIO->IOFlashOut();
    qInfo() << "the IO board answers again, a mould opening waits for its cycle : the clamp stays on until the next "
               "mould check";
    runTimer->start(1);
}

// The clamp on, and the mould checked at once on frames taken from now on,
// as the manual trigger does: only a pass releases the clamp, an NG enters
// the alarm.
void ViZiDorivo::checkMouldAtOnce(const char* why)
{
    mouldCheckOwed_ = false;
    clampGuard.cycleStarted(Clock::instance().monotonicMs());
    gpControlIO->IOSetOut(0, 1);
    gpControlIO->IOFlashOut();
    const int mouldStep = 1;
    if (stepEnabled(mouldStep)) {
        qInfo() << why << ": the clamp stays on and the mould is checked at once";
        manualRequest = mouldStep;
        // Re-inspected before an alarm like any mould check.
        checkAtOnce_ = true;
        for (int c = 0; c < numCamera; ++c) {
            if (CammerWidget* view = cameraViews[c]) {
                for (int j = 0; j < steps(); ++j)
                    view->noCheck[j] = false;
            }
        }
    } else {
        qInfo() << why << ": the clamp stays on until the next mould check";
    }
    runTimer->start(1);
}

void ViZiDorivo::stallEnded()
{
    if (detectState == 3) {
        // Stopped (or in the alarm): the holds and the stopped state decide
        // about the clamp as before the stall.
        qWarning() << "the GUI was held up past the IO board's heartbeat limit while detection was stopped";
        return;
    }
    checkMouldAtOnce("the GUI was held up past the IO board's heartbeat limit");
}

void ViZiDorivo::holdForUnfinishedGroupSwap()
{
    qCritical().noquote() << "a parameter group's restore is unfinished: the clamp interlock stays on until a start"
                             " completes it";
    holdClamp(ClampGuard::GroupSwapUnfinished);
}

void ViZiDorivo::holdForUnreadableRegions(bool tell)
{
    // Regions that cannot be read, and template or mask pictures found
    // damaged, hold the clamp the same way.
    QStringList cameras;
    QStringList pictureCameras;
    for (int c = 0; c < std::min(numCamera, 8); ++c) {
        const CammerWidget* view = cameraViews[c];
        if (view && view->regionStore && view->regionStore->unreadable)
            cameras << QString::number(c + 1);
        if (view && view->picturesDamaged())
            pictureCameras << QString::number(c + 1);
    }
    if (cameras.isEmpty() && pictureCameras.isEmpty()) {
        clampGuard.setHold(ClampGuard::RegionStoreFault, false);
        return;
    }
    if (!clampGuard.held(ClampGuard::RegionStoreFault))
        holdClamp(ClampGuard::RegionStoreFault);
    if (!tell)
        return;
    QStringList texts;
    if (!cameras.isEmpty()) {
        texts << tr_id(kTextRegionsUnreadable).arg(cameras.join(QLatin1Char(',')));
        qCritical().noquote() << "regions of camera" << cameras.join(QLatin1Char(','))
                              << "could not be read: the clamp interlock stays on until they are saved again";
    }
    if (!pictureCameras.isEmpty()) {
        texts << tr_id(kTextTemplatesDamaged).arg(pictureCameras.join(QLatin1Char(',')));
        qCritical().noquote() << "template pictures of camera" << pictureCameras.join(QLatin1Char(','))
                              << "are damaged: the clamp interlock stays on until they are written again";
    }
    for (const QString& text : texts)
        InsertRecord(text.simplified());
    if (gpWarnBox) {
        gpWarnBox->setText(texts.join(QStringLiteral("\n")));
        gpWarnBox->show();
    }
}

// A restart in the alarm: the monitor comes back into the alarm state of the
// stored detection, clamp and alarm output on, until the operator clears it
// (the safety door and a good re-check, a skip, or starting detection).
void ViZiDorivo::restoreAlarm(const AlarmStore::State& stored)
{
    qWarning().noquote() << "the monitor starts in the alarm of detection" << stored.detect + 1 << "stored at"
                         << stored.since.toString(Qt::ISODate);
    currentDetect = stored.detect < steps() ? stored.detect : (steps() > 1 ? 1 : 0);
    for (int c = 0; c < numCamera; ++c)
        pictureCodes[c][currentDetect] = 0;
    dontDetect_ = 0;
    deletionsRecorded_ = 0;
    alarmHadRegions_ = camerasWithRegions(currentDetect);
    showAlarmState();
    // The outputs the link kept on since the port opened are set now.
    const int outputs = restoredAlarmOutputs(stored);
    for (int i = 0; i < 3; ++i) {
        if (outputs & (1 << i))
            gpControlIO->IOSetOut(i, 1);
    }
    gpControlIO->IOFlashOut();
    gpControlIO->keepOutputsOn(0);
    InsertRecord(alarmLine(stored.cameras));
}

int ViZiDorivo::restoredAlarmOutputs(const AlarmStore::State& stored) const
{
    // Pulse mode drives no alarm outputs; the clamp stays on (the alarm's hold).
    if (param(138) != 0)
        return 1 << 0;
    int outputs = stored.outputs;
    if (outputs < 0) {
        // Stored by an earlier version: the ejector interlock as a product
        // check's NG sets it.
        const bool product = stored.detect % 2 == 0;
        outputs = product && param(133) == 0 && param(134) == 0 ? 1 << 1 : 0;
    }
    // The clamp interlock and the alarm output, as every alarm has them.
    return (outputs & 0x7) | 1 << 0 | 1 << 2;
}

// ---- face verification ----------------------------------------------------------------

bool ViZiDorivo::ReleaseClampAfterVerification()
{
    if (!gpControlIO || (param(169) != 0 && gisFaceRecognize == 0))
        return false;
    bool countdownRuns = false;
    for (int k = 0; k < steps(); ++k)
        countdownRuns = countdownRuns || countdownTimers[k]->isActive();
    const bool pulseRuns = closePulseTimer && closePulseTimer->isActive();
    const bool heldAfterOk = param(138) == 0 && param(136) != 0 && param(128) > 0 && !pulseRuns;
    const bool held = showState == 2 || !CameraCheck() || noInputWarning || boardSilent_
        || (detectState == 3 && param(111) == 1) || cameraMasks[1] != 0 || recheckPending != 0 || countdownRuns
        || heldAfterOk || (param(138) != 0 && pulseRuns);
    if (held) {
        qInfo() << "operator verified; the clamp interlock stays on";
        return false;
    }
    // The operator's verification is no check: the clamp goes only where
    // the guard allows a release (the cycle's mould check passed, a recorded
    // decision on the mould check, detection started or stopped by the
    // operator), never in a cycle without one, nor for a mould opening the
    // cycle has not handled yet.
    if (!clampGuard.allowsReleased(true) || gpControlIO->clampHeldForEdge()) {
        const QString why = clampGuard.allowsReleased(true) ? QStringLiteral("a mould edge waits for the cycle")
                                                            : clampGuard.reason(true);
        qInfo().noquote() << "operator verified; the clamp interlock stays on:" << why;
        return false;
    }
    gpControlIO->IOSetOut(0, 0);
    gpControlIO->IOFlashOut();
    return !gpControlIO->clampOn();
}
