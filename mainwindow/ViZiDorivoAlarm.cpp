// Evaluation of a detection step over all cameras: the answer to the machine
// (interlocks released or kept, output pulses, or the alarm state), the
// re-inspections before an alarm, the result display, the OK and NG pictures
// for the picture writer, the statistics and the counters. Also the ends of
// the output pulses and the temperature-alarm blinking.

#include "mainwindow/ViZiDorivo.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "inspection/FailImageHandover.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/CycleTexts.h"
#include "mainwindow/IndexButton.h"
#include "mainwindow/MainWindowParts.h"
#include "platform/Clock.h"
#include "records/ZAF_NETMN.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

void out(int index, int on) { gpControlIO->IOSetOut(index, on); }
void publish() { gpControlIO->IOFlashOut(); }

} // namespace

void ViZiDorivo::CheckNG()
{
    qInfo("**********************CheckNG start****************************");
    if (gFromTrain) {
        // Nothing is evaluated during region editing after the re-sampling;
        // once that has ended by any way, evaluation goes on.
        if (showState == 3)
            return;
        gFromTrain = 0;
        qInfo() << "region editing after re-sampling is over: results are evaluated again";
    }
    syncGuard();
    // After an operator's recorded decision the evaluation ends the alarm by
    // that decision (decided), or once the cameras he left in the check pass.
    const bool decided = std::exchange(operatorDecided_, false);
    const QString decision = std::exchange(decisionLine_, QString());
    const int d = currentDetect;
    if (d < 0 || d >= 8)
        return;
    const int p = pairOf(d);
    const bool pulseMode = param(138) != 0;
    // Told again that a product step has no regions only after it had some.
    if (p == 0 && camerasWithRegions(d) != 0)
        productRegionsTold_ &= ~(1 << d);

    // 3. NG cameras.
    bool ngCameras[8] = {};
    bool ng = false;
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraViews[c];
        if (view && view->resultOK == 0) {
            if (view->alarmTimer)
                view->alarmTimer->start(1000);
            ngCameras[c] = true;
            ng = true;
        }
    }
    anyNG = ng;
    // 4. A temperature alarm counts as an NG of the mould check.
    if (!editorRecheck && d == 1 && gisTempAlarm)
        ng = true;
    editorRecheck = false;

    // A good result of any step counts only when the engines judged regions
    // of every camera taking part on frames taken after the cycle start; the
    // guard decides, whatever path led here. A check it refuses is NG
    // wherever its result is used; one in which no camera took part has no
    // result. After the operator took cameras out of an alarm's check, the
    // cameras left in it must pass, and the alarm then ends by his decision.
    // While re-sampling, the product step takes templates and judges
    // nothing: the ejector goes on as the operator's re-sampling asks (the
    // part must leave the mould before its template is taken), no OK pulse.
    const bool resamplingProduct = detectState == 2 && p == 0;
    if (!ng && !decided && !resamplingProduct) {
        const char* check = p == 1 ? "mould" : "product";
        const bool mouldPass = p == 1 && decision.isEmpty();
        const bool passed = mouldPass ? clampGuard.mouldCheckPassed() : clampGuard.checkPassed();
        if (passed && decision.isEmpty()) {
            qInfo("%s", p == 1 ? ClampGuard::kPassedLog : ClampGuard::kProductPassedLog);
        } else if (!decision.isEmpty() && (passed || clampGuard.lastInspected() == 0)) {
            // The cameras the operator left in the check passed, or he left
            // none that has regions: his decision ends the alarm, not a pass.
            operatorClearsAlarm(decision);
        } else if (clampGuard.lastInspected() == 0 && p == 0 && !pulseMode && showState != 2
                   && camerasWithRegions(d) == 0) {
            // A product step no camera has regions for judges nothing and
            // passes every part: the ejector is released as after a good
            // product check; the clamp waits for the mould check as ever.
            // In the alarm its NG cameras take part, so this is no way out.
            qInfo() << "product check of detection" << d + 1
                    << ": no camera has regions, every part passes; the mould check guards the clamp";
            tellNoProductRegions(d, false);
        } else if (clampGuard.lastInspected() == 0) {
            qWarning().noquote() << "no" << check << "check pass:" << clampGuard.refusal()
                                 << "; no result: the outputs stay as they are";
            clampGuard.checkBegun();
            if (detectState != 2 && camerasWithRegions(d) == 0) {
                if (p == 0)
                    tellNoProductRegions(d, true);
                else
                    tellNoRegions(d);
            }
            recheckPending = 0;
            manualRun = false;
            return;
        } else {
            qWarning().noquote() << "no" << check << "check pass:" << clampGuard.refusal() << "; the" << check
                                 << "check is NG";
            ng = true;
        }
    }
    clampGuard.checkBegun();
    const bool productPulse = ng && p == 0 && param(134) != 0;
    const bool alarmModeNG = ng && !pulseMode && !productPulse;

    if (pulseMode && (decided || resamplingProduct) && !ng) {
        // The operator's decision judged nothing: no OK pulse answers it.
    } else if (pulseMode) {
        // 5. Pulses: O0 and O2 answer an NG, O1 an OK.
        out(0, ng ? 1 : 0);
        out(1, ng ? 0 : 1);
        out(2, ng ? 1 : 0);
        publish();
        if (param(128) > 0)
            startTimeout(closePulseTimer, closePulseEnd_, qint64(param(128)) * 100);
    } else if (!ng && p != 0) {
        // 6. Mould check OK: closing allowed, unless the engines judged on
        // templates of before a re-sampling: then the mould is checked again
        // once the new ones are learnt (at the display's end) and the screen
        // is free (checkOwedMould).
        if (p == 1 && !gisReTrain) {
            out(0, 0);
            mouldCheckOwed_ = false;
        } else if (p == 1) {
            // A pass on the old templates lets nothing release the clamp
            // (face verification, a start of detection): the guard's
            // cycle stays open until the owed check passes.
            clampGuard.cycleStarted(Clock::instance().monotonicMs());
            mouldCheckOwed_ = true;
            qInfo() << "mould check passed on the templates of before the re-sampling: the clamp stays on until"
                       " the new ones are learnt";
        }
        recheckPending = 0;
        publish();
        if (showState == 2)
            clearAlarm(p);
    } else if (!ng) {
        // Product check OK: ejector allowed.
        if (param(133) == 0 && param(134) == 0)
            out(1, 0);
        recheckPending = 0;
        publish();
        if (showState == 2 && param(134) == 0)
            clearAlarm(p);
    } else if (productPulse) {
        // Answered by the NG outputs below.
    } else if (showState != 2) {
        if (p >= 0 && p < 8 && recheckLeft[p] == 0)
            enterAlarm(ngCameras);
        else
            recheckPending = 1;
    }
    manualRun = false;

    // 7. Result display.
    const bool settingsShown = settingsScreen && settingsScreen->isVisible();
    if (showState != 2 && showState != 3 && (!ng || pulseMode || productPulse) && !settingsShown) {
        startResultDisplay();
        const bool ngLamp = ng && pulseMode;
        LEDOnOff(6, ngLamp ? 0 : 1);
        LEDOnOff(7, ngLamp ? 1 : 0);
    }

    // 8. Follow-up outputs.
    if (productPulse) {
        for (int n = 0; n < 4; ++n) {
            if (ngOutputFlags[n])
                out(4 + n, 1);
        }
        if (param(133) == 0)
            out(1, 1);
        publish();
        if (param(127) > 0)
            startTimeout(ngPulseTimer, ngPulseEnd_, qint64(param(127)) * 100);
    } else if (!ng && p == 1) {
        if (param(102) != 0 && param(113) != 0 && param(133) == 0 && param(134) == 0) {
            out(1, 1);
            publish();
        }
        if (param(136) != 0 && param(128) > 0)
            startTimeout(closePulseTimer, closePulseEnd_, qint64(param(128)) * 100);
    } else if (!ng && p == 0) {
        if (param(137) != 0 && param(127) > 0)
            startTimeout(ejectorPulseTimer, ejectorPulseEnd_, qint64(param(127)) * 100);
    }

    // 9-11. Pictures, statistics, counters.
    preparePictures(d, p, pulseMode || productPulse);
    qInfo("Save Image start");
    if (!alarmModeNG)
        flagPictures();
    qInfo("Save Image end");
    if (!alarmModeNG && p == 1)
        CountWrite();

    // 12.
    ZAF_NETMN::getInstance()->sndAlarmFinishTiming();
    qInfo("**********************CheckNG start****************************");
}

// Per camera: the result picture of detection d is rendered into its
// hand-over buffer and counted, or waits for the final result of the
// re-inspections. `ngWritten`: an NG picture is written at once (pulse
// mode, product NG answered by the NG outputs).
void ViZiDorivo::preparePictures(int d, int p, bool ngWritten)
{
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraViews[c];
        if (!view)
            continue;
        int& code = pictureCodes[c][d];
        const bool ok = view->resultOK != 0;
        bool counted = false;
        if (code == 1 && ok) {
            if (gPicNumOK > 0) {
                code = 2;
                view->SaveFailImage(d, 1);
                counted = true;
            } else {
                code = 0;
            }
        } else if (code == 1) {
            if (gPicNumNG <= 0) {
                code = 0;
            } else if (p < 0 || p >= 8 || recheckLeft[p] <= 0) {
                code = ngWritten ? 9 : 3;
                view->SaveFailImage(d, 0);
                counted = true;
            }
        } else if (code == 4 || code == 5 || code == 6) {
            // The operator cleared this camera's alarm: its NG picture is
            // written now.
            ZAF_NETMN::getInstance()->addClearMethod(c, code);
            view->UpdateFailImage(d, 0);
            code = 9;
        } else if (code == 7) {
            if (ok) {
                // Re-inspected good after the alarm: the NG picture and the
                // good one are both written.
                view->UpdateFailImage(d, 0);
                view->SaveFailImage(d, 1);
                view->UpdateFailImage(d, 1);
                code = 10;
            } else {
                code = 3;
            }
        }
        if (counted && gisUseStatistics) {
            qInfo("Statistics add res start");
            if (MainWindowParts::installed().addStatistics)
                MainWindowParts::installed().addStatistics(Clock::instance().now().time().hour(), ok, c,
                                                           currentDetect);
            qInfo("Statistics add res end");
        }
    }
}

// Hands the prepared pictures to the picture writer.
void ViZiDorivo::flagPictures()
{
    const int steps = std::clamp(gDNum, 0, 8);
    FailImageLock lock;
    for (int c = 0; c < std::min(numCamera, 8); ++c) {
        for (int k = 0; k < steps; ++k) {
            int& code = pictureCodes[c][k];
            const bool okPicture = code == 2 || code == 10;
            const bool ngPicture = code == 9 || code == 10;
            if (okPicture)
                gisSaveFail[FailSlot(c, k, 1)] = true;
            if (ngPicture)
                gisSaveFail[FailSlot(c, k, 0)] = true;
            if (okPicture || ngPicture)
                code = 0;
        }
    }
}

void ViZiDorivo::enterAlarm(const bool ngCameras[8])
{
    ZAF_NETMN::getInstance()->sndAlarmStartTiming(currentDetect);
    // Every alarm holds the clamp, also a product-check alarm with the
    // interlock lead (parameter 173) or parameter 140; the alarm is stored,
    // so that a restart comes back into it. Its NG cameras take part in
    // every re-check of it.
    int cameras = 0;
    for (int c = 0; c < std::min(numCamera, 8); ++c)
        cameras |= ngCameras[c] ? 1 << c : 0;
    clampGuard.alarmRaised(cameras);
    dontDetect_ = 0;
    deletionsRecorded_ = 0;
    alarmHadRegions_ = camerasWithRegions(currentDetect);
    out(0, 1);
    publish();
    // Its outputs too: a restart gives them to the board from its first word on.
    int outputs = 0;
    for (int i = 0; i < 3; ++i)
        outputs |= gpControlIO->outputOn(i) ? 1 << i : 0;
    if (!alarmStore.storeAlarm(currentDetect, cameras, Clock::instance().now(), outputs))
        qCritical() << "the alarm state cannot be stored: a restart would not come back into the alarm";
    if (screenDark) {
        LCDOnOff(1);
        if (param(121) > 0)
            screenOffTimer->start(param(121) * 1000);
    }
    showAlarmState();
    recheckPending = 0;

    const QString line = alarmLine(cameras);
    qWarning().noquote() << "alarm:" << line;
    InsertRecord(line);
}

void ViZiDorivo::showAlarmState()
{
    SetStopDetect();
    showState = 2;
    shownCamera = numCamera;
    ChangeCammer();
    for (QWidget* screen : {helpScreen, settingsScreen, static_cast<QWidget*>(menuBar)}) {
        if (screen)
            screen->hide();
    }
    // The region editor opens on the live image of the failing detection.
    if (roiEditor)
        roiEditor->Reset(false);
    LEDOnOff(6, 0);
    LEDOnOff(7, 1);
}

QString ViZiDorivo::alarmLine(int cameras) const
{
    QString line;
    for (int c = 0; c < std::min(numCamera, 8); ++c) {
        if (cameras & (1 << c))
            line += tr_id(151).arg(c + 1);
    }
    line.chop(1);
    return line + tr_id(152);
}

void ViZiDorivo::clearAlarm(int p)
{
    clampGuard.setHold(ClampGuard::Alarm, false);
    if (!alarmStore.storeCleared())
        qCritical() << "the end of the alarm cannot be stored: a restart would come back into the alarm";
    ZAF_NETMN::getInstance()->alarmTimingState = 2;
    // The region editor closes and the menu comes back.
    showState = 0;
    if (roiEditor)
        roiEditor->Restart();
    if (menuBar)
        menuBar->ShowHide(1);
    qInfo() << "alarm cleared by a good result of detection" << currentDetect;
    if (p != 0) {
        StartDetect();
        return;
    }
    out(2, 0);
    out(1, 0);
    publish();
    showState = 0;
    ResetRun();
    detectState = 1;
    if (param(170) == 0 && param(101) == 0) {
        // The next pass arms the mould check of the interrupted cycle (also
        // of the cycle a restart came back into, which had no cycle start
        // here to name its cameras).
        softTrigger = 1;
        pendingArm = 1;
        if (stepEnabled(1)) {
            for (int c = 0; c < numCamera; ++c)
                cameraMasks[1] |= 1 << c;
        }
    }
}

void ViZiDorivo::ReCheck()
{
    const int d = currentDetect;
    if (d < 0 || d >= 8)
        return;
    const int p = pairOf(d);
    cameraMasks[p] = 0;
    if (p == 1 && (param(173) == 0 || recheckLeft[1] == 0))
        out(0, 1);
    publish();
    const bool enabled = param(102 + d) != 0;
    clampGuard.checkBegun();
    if (enabled) {
        for (int c = 0; c < numCamera; ++c)
            cameraMasks[p] |= 1 << c;
        qInfo() << "re-inspection of detection" << d << ";" << recheckLeft[p] << "left";
        for (int c = 0; c < numCamera; ++c)
            RunAlgorithm(c, d);
    }
    CheckNG();
    if (recheckLeft[d] == 0) {
        bool allOK = true;
        for (int c = 0; c < numCamera; ++c)
            allOK = allOK && (!cameraViews[c] || cameraViews[c]->resultOK != 0);
        ZAF_NETMN::getInstance()->sndDetectOnceInfo(allOK);
    }
}

void ViZiDorivo::EditorReCheck()
{
    const int d = currentDetect;
    if (d < 0 || d >= 8)
        return;
    qInfo() << "editor re-check of detection" << d;
    ResetRun();
    clampGuard.checkBegun();
    int checked = 0;
    int skipped = 0;   // bit c: camera c switched off in this alarm
    int templated = 0; // bit c: camera c given the alarm picture as a template
    int deleted = 0;   // bit c: camera c's regions of the step deleted in this alarm
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraViews[c];
        if (!view)
            continue;
        // Only the alarm's decisions take a camera out; outside the alarm
        // every camera is checked again.
        if (view->noCheck[d] && showState == 2) {
            (dontDetect_ & (1 << c) ? skipped : templated) |= 1 << c;
            continue;
        }
        if (showState == 2 && regionsDeletedInAlarm(c, d)) {
            deleted |= 1 << c;
            continue;
        }
        ++checked;
        RunAlgorithm(c, d);
        if (pictureCodes[c][d] == 3)
            pictureCodes[c][d] = 7;
    }
    // Deleting every region of an NG camera in the alarm's editor takes it
    // out of the alarm's check: the operator's decision, on the record once,
    // where it takes effect.
    for (int c = 0; c < std::min(numCamera, 8); ++c) {
        if ((deleted & ~deletionsRecorded_) & (1 << c)) {
            deletionsRecorded_ |= 1 << c;
            qInfo() << "the operator deleted every region of camera" << c + 1 << "detection" << d + 1
                    << "in the alarm: the camera leaves the alarm's check";
            InsertRecord(tr_id(kTextDecisionRegionsDeleted).arg(c + 1));
            if (pictureCodes[c][d] == 3)
                pictureCodes[c][d] = 4;
        }
    }
    // Cameras the operator took out of the alarm's check: the alarm ends by
    // his decision, never as a passed check of every camera; with none left
    // in the check at once, otherwise once the others pass.
    const QString decision = showState == 2 ? decisionLine(skipped, templated, deleted) : QString();
    if (checked == 0 && !decision.isEmpty()) {
        operatorClearsAlarm(decision);
        operatorDecided_ = true;
    } else {
        decisionLine_ = decision;
    }
    editorRecheck = true;
    CheckNG();
}

void ViZiDorivo::operatorClearsAlarm(const QString& decisions)
{
    // Each decision went on the record where the operator made it ("Don't
    // Detect", "Add As Temp", regions deleted): one line per decision.
    // A decision on the product check ends its alarm; the cycle's mould
    // check still comes and decides about the clamp.
    const bool mouldStep = pairOf(currentDetect) == 1;
    qInfo().noquote() << "the operator clears the alarm without a passed check:" << decisions
                      << (mouldStep ? "(the mould check: the clamp may go)"
                                    : "(the product check: the cycle's mould check still decides about the clamp)");
    clampGuard.operatorClearedAlarm(mouldStep);
}

QString ViZiDorivo::decisionLine(int skipped, int templated, int deleted) const
{
    const auto cameras = [this](int bits) {
        QStringList numbers;
        for (int c = 0; c < std::min(numCamera, 8); ++c) {
            if (bits & (1 << c))
                numbers << QString::number(c + 1);
        }
        return numbers.join(QLatin1Char(','));
    };
    QStringList decisions;
    if (skipped != 0)
        decisions << tr_id(kTextDecisionSkip).arg(cameras(skipped));
    if (templated != 0)
        decisions << tr_id(kTextDecisionTemplate).arg(cameras(templated));
    for (int c = 0; c < std::min(numCamera, 8); ++c) {
        if (deleted & (1 << c))
            decisions << tr_id(kTextDecisionRegionsDeleted).arg(c + 1);
    }
    if (decisions.isEmpty())
        return QString();
    return tr_id(kTextClearedByDecision).arg(decisions.join(tr_id(kTextDecisionSeparator)));
}

int ViZiDorivo::regionsOf(int camera, int d) const
{
    const CammerWidget* view = camera >= 0 && camera < 8 ? cameraViews[camera] : nullptr;
    if (!view || !view->regionStore || view->regionStore->unreadable || d < 0 || d >= CammerSingleton::kDetections)
        return -1;
    return std::clamp(view->regionStore->roiCount[d], 0, CammerSingleton::kRegions);
}

int ViZiDorivo::camerasWithRegions(int d) const
{
    int cameras = 0;
    for (int c = 0; c < std::min(numCamera, 8); ++c)
        cameras |= cameraViews[c] && regionsOf(c, d) != 0 ? 1 << c : 0;
    return cameras;
}

bool ViZiDorivo::regionsDeletedInAlarm(int camera, int d) const
{
    const int bit = camera >= 0 && camera < 8 ? 1 << camera : 0;
    return (clampGuard.alarmCameras() & bit) != 0 && (alarmHadRegions_ & bit) != 0 && regionsOf(camera, d) == 0;
}

void ViZiDorivo::tellNoRegions(int d)
{
    const QString message = tr_id(kTextNoRegionsForStep).arg(d + 1);
    qWarning().noquote() << "mould check of detection" << d + 1
                         << ": no camera has regions to check, no result; the clamp stays on (draw regions or switch "
                            "the detection off)";
    if (toldNoRegions_ && gpWarnBox && gpWarnBox->isVisible() && gpWarnBox->text() == message)
        return;
    toldNoRegions_ = true;
    InsertRecord(message.simplified());
    if (gpWarnBox) {
        gpWarnBox->setText(message);
        gpWarnBox->show();
    }
}

// Installations that use only the mould check may keep the product check
// switched on without regions: told once, not every cycle, and again only
// after the step had regions meanwhile (saved, then deleted and saved).
void ViZiDorivo::tellNoProductRegions(int d, bool pulseMode)
{
    const int bit = d >= 0 && d < 8 ? 1 << d : 0;
    if (productRegionsTold_ & bit)
        return;
    productRegionsTold_ |= bit;
    const QString message = tr_id(pulseMode ? kTextNoProductRegionsPulse : kTextNoProductRegions).arg(d + 1);
    qWarning().noquote() << "product check of detection" << d + 1 << ": no camera has regions to check"
                         << (pulseMode ? "; no result, no OK pulse" : "; every part passes");
    InsertRecord(message.simplified());
    if (gpWarnBox) {
        gpWarnBox->setText(message);
        gpWarnBox->show();
    }
}

void ViZiDorivo::OutTimerOutNG()
{
    if (!timeoutReached(ngPulseTimer, ngPulseEnd_))
        return;
    if (param(133) == 0)
        out(1, 0);
    for (int n = 4; n <= 7; ++n)
        out(n, 0);
    publish();
}

void ViZiDorivo::OutTimerNotAllowClose()
{
    if (!timeoutReached(closePulseTimer, closePulseEnd_))
        return;
    if (param(138) != 0) {
        out(0, 0);
        out(1, 0);
        out(2, 0);
    } else if (detectState != 3) {
        out(0, 1);
    }
    publish();
}

void ViZiDorivo::OutTimerNotAllowThimble()
{
    if (!timeoutReached(ejectorPulseTimer, ejectorPulseEnd_))
        return;
    if (param(138) != 0) {
        out(0, 0);
        out(1, 0);
    } else if (detectState != 3) {
        out(1, 1);
    }
    publish();
}

void ViZiDorivo::CheckTemp()
{
    if (!gisTempAlarm || !gpControlIO)
        return;
    out(2, 1);
    alarmResetTimer->start(1000);
}

void ViZiDorivo::SlotResetAlarm()
{
    if (showState != 2 && gpControlIO)
        out(2, 0);
    alarmResetTimer->stop();
}

void ViZiDorivo::SkipCheck(int camera)
{
    const int d = currentDetect;
    if (d < 0 || d >= 8 || camera >= numCamera)
        return;
    if (camera < 0) {
        // No camera checks this mould: the operator clears the alarm.
        qInfo() << "the operator skips the check of detection" << d << "for all cameras";
        for (int c = 0; c < numCamera; ++c) {
            dontDetect_ |= 1 << c;
            if (cameraViews[c])
                cameraViews[c]->noCheck[d] = true;
            if (pictureCodes[c][d] == 3)
                pictureCodes[c][d] = 4;
        }
    } else {
        qInfo() << "the operator skips the check of detection" << d << "for camera" << camera + 1;
        dontDetect_ |= 1 << camera;
        if (cameraViews[camera])
            cameraViews[camera]->noCheck[d] = true;
        if (pictureCodes[camera][d] == 3)
            pictureCodes[camera][d] = 4;
    }
    EditorReCheck();
}
