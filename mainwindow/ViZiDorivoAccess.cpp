// Operator access and navigation: the face gate, the password levels, the
// slots behind the menu bar (screens, start and stop, re-sampling) and the
// face verification loop.

#include "mainwindow/ViZiDorivo.h"

#include "CameraCore/CameraSerialBinding.h"
#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/IOStatusWidget.h"
#include "mainwindow/IndexButton.h"
#include "mainwindow/MainWindowParts.h"
#include "startup/DeviceHelpers.h"
#include "startup/FaceTexts.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/ChooseBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumCharInput.h"
#include "widgets/NumberInput.h"
#include "widgets/PasswordBox.h"
#include "widgets/PasswordDialog.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace {

// A screen that was never created counts as closed, so callers need no null check of their own.
bool open(const QWidget* screen) { return screen && screen->isVisible(); }

} // namespace

// The gate can only be closed once the parameters are loaded: a null gpWPara ends the test before
// parameter 169 is read and leaves the gate open.
bool ViZiDorivo::faceGateClosed() const
{
    return gpWPara && param(169) != 0 && gisFaceRecognize == 0;
}

// Level 2 passes without a prompt. Otherwise the modal box runs and loginLevel is read again, so
// the level decides, not the box's return code. Without a box the answer is 0.
int ViZiDorivo::CheckRoot()
{
    if (loginLevel == 2)
        return 1;
    if (gpPasswordBox)
        gpPasswordBox->exec();
    return loginLevel == 2 ? 1 : 0;
}

bool ViZiDorivo::editingScreenOpen() const
{
    return open(settingsScreen) || open(roiEditor);
}

bool ViZiDorivo::anyScreenOpen() const
{
    return editingScreenOpen() || open(cameraSlotScreen) || open(ioNameScreen);
}

// ---- navigation -------------------------------------------------------------------

void ViZiDorivo::SlotReturn()
{
    if (faceGateClosed() || editingScreenOpen())
        return;
    if (numCamera == 1) {
        shownCamera = 0;
        panX = 0.0;
        panY = 0.0;
        zoom = 1.0;
        repaintShownView();
        return;
    }
    // One past the last index names no single camera: with 3 cameras the indices are 0 to 2 and
    // this sets 3, as showAlarmState does.
    shownCamera = numCamera;
    ChangeCammer();
}

void ViZiDorivo::SlotSystemPara()
{
    if (faceGateClosed() || anyScreenOpen())
        return;
    // An earlier level 2 login does not carry over into the settings: the level drops before the
    // password check, to 1 if parameter 114 is set, otherwise to 0.
    if (loginLevel == 2)
        loginLevel = param(114) != 0 ? 1 : 0;
    // The alarm state is tested after the password check, so an alarm raised while that ran still
    // keeps the settings closed.
    if (CheckPassword() == 0 || showState == 2)
        return;
    *gpWParaBak = *gpWPara;
    if (menuBar)
        menuBar->SlotShowHideTimeout();
    if (settingsScreen)
        settingsScreen->show();
}

void ViZiDorivo::openRegionEditor()
{
    // While showState is 3, CheckNG starts no result display, and with gFromTrain set it evaluates
    // nothing at all.
    showState = 3;
    if (menuBar)
        menuBar->ShowHide(0);
    if (roiEditor)
        roiEditor->Reset(false);
}

void ViZiDorivo::SlotAdjustArea()
{
    // Refused in the alarm (2), because openRegionEditor would overwrite that state with 3 and
    // CheckNG would no longer see an alarm to clear.
    if (faceGateClosed() || anyScreenOpen() || showState == 2)
        return;
    if (CheckPassword() == 0)
        return;
    openRegionEditor();
    if (ioStrip)
        ioStrip->hide();
}

void ViZiDorivo::SlotShowAlarmImgae()
{
    if (anyScreenOpen() || showState == 2)
        return;
    openRegionEditor();
    if (ioStrip)
        ioStrip->hide();
    if (roiEditor)
        roiEditor->setSource(4); // the NG picture record
}

void ViZiDorivo::SlotHelp()
{
    if (faceGateClosed())
        return;
    if (helpScreen) {
        helpScreen->show();
        helpScreen->raise();
    }
}

void ViZiDorivo::SlotShowStatisticsWidget()
{
    if (faceGateClosed() || !gisUseStatistics)
        return;
    const MainWindowParts& parts = MainWindowParts::installed();
    if (parts.showStatisticsScreen)
        parts.showStatisticsScreen(this);
    else
        qWarning() << "no statistics screen in this build";
}

void ViZiDorivo::SlotShowTemperatureChart()
{
    if (faceGateClosed())
        return;
    const MainWindowParts& parts = MainWindowParts::installed();
    if (parts.showTemperatureScreen)
        parts.showTemperatureScreen(this);
    else
        qWarning() << "no temperature chart screen in this build";
}

// ---- start, stop, re-sample ------------------------------------------------------

void ViZiDorivo::SlotStartStop()
{
    if (faceGateClosed() || editingScreenOpen())
        return;
    // State 3 is stopped. Starting needs no password; everything below this block concerns
    // stopping only.
    if (detectState == 3) {
        OperatorStartDetect();
        InsertRecord(tr_id(142));
        LEDOnOff(4, 1);
        update();
        return;
    }
    if (param(143) != 0 && param(114) == 0) {
        if (!stopPassword_)
            stopPassword_ = new PasswordDialog(nullptr);
        // The dialog is kept and reused, so the level left from its last use is zeroed first;
        // stopping needs both an accepted dialog and a new nonzero level.
        stopPassword_->accessLevel = 0;
        if (stopPassword_->exec() != QDialog::Accepted || stopPassword_->accessLevel == 0)
            return;
    } else if (CheckPassword() == 0) {
        return;
    }
    gpChooseBox->setText(tr_id(140));
    // Tested again because exec() runs a nested event loop, in which an editing screen may have
    // opened since the first test.
    if (gpChooseBox->exec() != 1 || editingScreenOpen())
        return;
    StopDetect();
    InsertRecord(tr_id(141));
    LEDOnOff(4, 0);
    update();
}

void ViZiDorivo::SlotReTrain()
{
    if (faceGateClosed() || anyScreenOpen())
        return;
    if (CheckPassword() == 0)
        return;
    gpChooseBox->setText(tr_id(137));
    if (gpChooseBox->exec() != 1)
        return;
    // The state may have changed while the password and the question were open. Nothing has been
    // altered up to here, so refusing leaves templates and outputs as they were.
    if (editingScreenOpen() || showState == 2) {
        qInfo() << "re-sampling refused: the alarm or an editing screen is open";
        return;
    }
    // Every view takes a new template of every detection and region.
    showState = 0;
    for (int c = 0; c < numCamera; ++c) {
        if (cameraViews[c])
            cameraViews[c]->requestResample();
    }
    // A stopped monitor detects again.
    if (detectState == 3) {
        // The restart comes before detectState is set to 2 below, so the re-sampling state is the
        // one that remains. CheckNG relies on it to give no OK pulse for a product step that only
        // takes templates.
        OperatorStartDetect();
        LEDOnOff(4, 1);
    }
    // The old library goes: files, slots and (at the next training) the
    // engine's trained templates.
    detectState = 2;
    if (roiEditor)
        roiEditor->SlotTempDeleteAll();
    // A new reference picture of every enabled detection, learnt without
    // ignored pixels.
    const int detections = std::clamp(gDNum, 0, 8);
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraViews[c];
        if (!view)
            continue;
        for (int d = 0; d < detections; ++d) {
            // Parameters 102 to 109 switch detections 0 to 7: d = 3 reads 105. A detection
            // switched off keeps its reference and its ignore mask.
            if (param(102 + d) == 0)
                continue;
            view->newReference[d] = 1;
            // Zeroing in place keeps the mask's size. The cleared mask is then saved; a failed
            // save is reported for that view and the loop goes on with the rest.
            std::fill(view->ignoreMask[d].begin(), view->ignoreMask[d].end(), uchar(0));
            if (!view->SaveIgnorePoint(d))
                view->tellPictureNotSaved();
        }
    }
    InsertRecord(tr_id(139));
    SaveSN(0);
    update();
}

// ---- face verification --------------------------------------------------------------

void ViZiDorivo::SlotFaceRecognize()
{
    // A call while someone is verified first withdraws that verification, with output 0 raised
    // beforehand so the clamp is held before the state changes.
    if (gisFaceRecognize != 0) {
        gpControlIO->IOSetOut(0, 1);
        gpControlIO->IOFlashOut();
        gisFaceRecognize = 0;
        emit changeBtnText();
    }
    // Anything else may run meanwhile (nested event loops): while nobody is
    // verified the clamp interlock stays on.
    gpControlIO->IOSetOut(0, 1);
    gpControlIO->IOFlashOut();
    // Each round tries the face check, then the password box. A negative result, also used when no
    // face check is installed, reports a missing camera; 0 leaves the operator unverified and
    // leads to the password; a nonzero value such as 1 ends the loop.
    while (gisFaceRecognize == 0) {
        gpWarnBox->setText(faceTexts::verifyFirst());
        gpWarnBox->exec();
        const MainWindowParts& parts = MainWindowParts::installed();
        int started = -1;
        if (parts.verifyFace)
            started = parts.verifyFace(this);
        if (started < 0) {
            WarnBox box(nullptr);
            box.setText(faceTexts::noCamera());
            box.exec();
        } else {
            gisFaceRecognize = started;
        }
        if (gisFaceRecognize != 0 || !gpPasswordBox)
            break;
        gisFacePsw = 1;
        gpPasswordBox->exec();
    }
    emit changeBtnText();
    ReleaseClampAfterVerification();
}

// ---- touches ------------------------------------------------------------------------------

bool ViZiDorivo::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPos();
        for (QWidget* pad : {static_cast<QWidget*>(gpNumPad), static_cast<QWidget*>(gpNumCharPad)}) {
            // geometry() is in the parent's coordinates, so the global point is mapped first; a
            // pad without a parent uses screen coordinates directly. With the parent at global
            // (50,0) and a 200x150 pad at (100,100), a press at global (120,120) maps to (70,120),
            // outside, and hides the pad.
            if (pad && pad->isVisible() && !pad->geometry().contains(pad->parentWidget() ? pad->parentWidget()->mapFromGlobal(at) : at))
                pad->hide();
        }
    }
    // The press is passed on even when it closed a pad, so the same touch can still work the
    // widget beneath.
    return ViZiDorivoBase::eventFilter(watched, event);
}

void ViZiDorivo::mouseReleaseEvent(QMouseEvent* event)
{
    // Takes the keyboard focus back from whichever input field had it.
    setFocus();
    ViZiDorivoBase::mouseReleaseEvent(event);
}
