// Loading the controls from the editing copy, reading them back, and
// applying the copy in one step.

#include "settings/WizardParaWidget.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/IndexButton.h"
#include "mainwindow/ViZiDorivo.h"
#include "settings/ParamControl.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/CComp_DiaWait.h"
#include "widgets/CheckBox.h"
#include "widgets/ChooseBox.h"
#include "widgets/ComboBox.h"
#include "widgets/Edit.h"
#include "widgets/EditBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

using ParamMap::Control;
using ParamMap::Kind;

void WizardParaWidget::WizardParaInit()
{
    // Reset before the loop, because parameterOf() takes camera_ to find the parameter behind a
    // control: the screen opens on the values of camera 0.
    camera_ = 0;
    simpleDisplay_ = 0;
    const auto& table = ParamMap::controls();
    for (size_t i = 0; i < table.size(); ++i)
        ParamMap::showInControl(controls_[i], table[i],
                                 ParamMap::shownValue(table[i], gpWParaBak->p(ParamMap::parameterOf(table[i], camera_))));
    // This switch lives in the main window and not in the parameter copy, so the comparison of
    // records in accept() does not see it.
    if (ViZiDorivo* w = window())
        saveOriginalsBox->setValue(w->saveOriginals ? 1 : 0);
    languageBox->setCurrentIndex(gLan);
    groupName->clear();
    newPassword->clear();
    confirmPassword->clear();
    // Parameter 307 is a position in the checked group list: the selector
    // shows that list as it is now, so that the position names the same group.
    ParaGroupUpdateList();
    groupSelector->setCurrentIndex(0);
    groupSelector->setCurrentIndex(gpWPara->p(307));
    DoChangePage();
}

// Takes the controls into the editing copy. Rows without the readBack flag are skipped and keep
// what the copy already holds. The display-all row waits until the loop is over, since whether it
// must be forced on depends on the values just read.
void WizardParaWidget::readBack()
{
    const auto& table = ParamMap::controls();
    const int displayAll = ParamMap::kParamDisplayAll;
    // One past the last row stands for "no such row".
    size_t displayAllRow = table.size();
    for (size_t i = 0; i < table.size(); ++i) {
        const Control& c = table[i];
        if (c.param == displayAll)
            displayAllRow = i;
        else if (c.readBack)
            gpWParaBak->p(c.param) = ParamMap::storedValue(c, ParamMap::shownInControl(controls_[i], c));
    }
    // The extra algorithms are shown only with "Display all the parameters".
    if (displayAllRow < table.size()) {
        // The box is set first and then read, so that the screen and the copy agree.
        if (SettingsApply::forcesDisplayAll(*gpWParaBak))
            checkFor(displayAll)->setValue(1);
        gpWParaBak->p(displayAll) = ParamMap::shownInControl(controls_[displayAllRow], table[displayAllRow]);
    }
    if (ViZiDorivo* w = window())
        w->saveOriginals = saveOriginalsBox->value() != 0;
}

// Confirm: compares the edited copy with the live record, asks, then either commits the copy or
// drops it. SlotParaGroupBackup() calls this too and follows it with finishRetrain(), so that the
// steps queued here have run before the group is copied.
void WizardParaWidget::accept()
{
    ViZiDorivo* win = window();
    // 1. An advanced login ends with the settings.
    if (win && win->loginLevel == 2)
        win->loginLevel = gpWPara->p(114) != 0 ? 1 : 0;

    // 2. The controls into the copy.
    readBack();

    // 3. Something must still inspect.
    if (!SettingsApply::algorithmEnabled(*gpWParaBak)) {
        if (gpWarnBox) {
            gpWarnBox->setText(tr_id(232));
            gpWarnBox->exec();
        }
        // The screen stays open with the edits still in the copy, so the operator can switch an
        // algorithm on and confirm again.
        return;
    }

    // 4. What changed, before anything is copied.
    const WizardPara before = *gpWPara;

    // 5. Nothing changed: close.
    if (*gpWParaBak == before) {
        closeScreen();
        return;
    }

    // 6. Ask once.
    int answer = 0;
    // Without a choice box the answer stays 0, which counts as a refusal.
    if (gpChooseBox) {
        gpChooseBox->setText(tr_id(234));
        answer = gpChooseBox->exec();
    }
    if (answer != 1) {
        // 7. The edits are dropped; the cameras get their values back.
        const WizardPara edited = *gpWParaBak;
        *gpWParaBak = before;
        // The copy is already restored, so `edited` is what still tells which values were tried on
        // a camera. Each kind of value has a block of eight parameters, one per camera: camera 2
        // uses 2, 10, 18, 26 and 34. The setters take no value, hence the copy is put back before
        // they run.
        for (int c = 0; c < numCamera && c < 8; ++c) {
            CammerWidget* view = win ? win->cameraViews[c] : nullptr;
            if (!view)
                continue;
            if (edited.p(c) != before.p(c))
                view->SetExposeTime();
            if (edited.p(8 + c) != before.p(8 + c))
                view->SetAdjustPlus();
            if (edited.p(16 + c) != before.p(16 + c))
                view->SetSharp();
            if (edited.p(24 + c) != before.p(24 + c))
                view->SetContrast();
            if (edited.p(32 + c) != before.p(32 + c))
                view->SetGamma();
        }
        // Parameter 174 is shared by the cameras, so a single difference is sent to each view.
        if (edited.p(174) != before.p(174))
            for (int c = 0; c < numCamera && c < 8; ++c)
                if (win && win->cameraViews[c])
                    win->cameraViews[c]->SetWDR();
        closeScreen();
        return;
    }

    // 8. The record line, from the edits as the operator made them.
    const QString record = SettingsApply::recordText(*gpWParaBak, before);

    // 9. Derived fields (trigger inputs, enabled detections, mould side).
    gpWParaBak->applyDerivedFields(false);

    // 10. Record, copy, save: the live record changes here in one assignment,
    // the database in one transaction.
    if (win)
        win->InsertRecord(record);
    *gpWPara = *gpWParaBak;
    // A failed save does not stop the sequence: the steps below follow the live record, which
    // already holds the new values.
    if (!gpWPara->SaveDatatoFile())
        qCritical() << "settings: the parameters could not be saved; they are live until the next start";
    // A reference to the live record, whereas `before` is a copy taken ahead of the assignment;
    // otherwise the comparisons below would find no difference.
    const WizardPara& after = *gpWPara;

    // 11. Cameras.
    if (win) {
        if (before.p(274) != after.p(274))
            for (int c = 0; c < numCamera && c < 8; ++c)
                if (win->cameraViews[c])
                    win->cameraViews[c]->CameraChangeTrig(false);
        if (before.p(ParamMap::kParamSpeed) != after.p(ParamMap::kParamSpeed))
            win->CameraSetSpeed();
    }

    // 12. Templates and regions.
    queueRetrain(SettingsApply::retrainFor(before, after));

    // 13. Restart notes and the menu bar.
    for (int note : SettingsApply::restartNotes(before, after)) {
        if (gpWarnBox) {
            gpWarnBox->setText(tr_id(note));
            gpWarnBox->exec();
        }
    }
    if (win && win->menuBar && SettingsApply::menuChanged(before, after))
        win->menuBar->ShowHide(0);

    // 14.
    closeScreen();
}

// accept() comes here only once the copy and the live record have been found or made equal, so
// parameter 169 read from the copy is the value in force.
void WizardParaWidget::closeScreen()
{
    hide();
    ViZiDorivo* win = window();
    for (int c = 0; win && c < numCamera && c < 8; ++c)
        if (win->cameraViews[c])
            win->cameraViews[c]->update();
    if (win && gpWParaBak->p(169) != 0 && gisFaceRecognize == 0)
        win->SlotFaceRecognize();
}

// ---- re-training ---------------------------------------------------------------------

void WizardParaWidget::queueRetrain(const SettingsApply::Retrain& plan)
{
    ViZiDorivo* win = window();
    if (!win || !plan.any())
        return;
    for (int c = 0; c < numCamera && c < 8; ++c) {
        CammerWidget* view = win->cameraViews[c];
        if (!view || !view->engine)
            continue;
        if (plan.copyRegions) {
            // The step keeps the bare view pointer, and its engine was checked only when queued:
            // both must outlive the queue.
            retrainSteps_.emplace_back([view] {
                view->CopyPara();
                if (view->engine->store)
                    view->engine->store->SaveDatatoFile();
            });
        }
        for (int k = 0; k < gDNum && k < 8; ++k) {
            if (gpWPara->p(102 + k) == 0)
                continue;
            // The plan is captured by value, because the caller's object is a temporary that is
            // gone when the step runs.
            retrainSteps_.emplace_back([view, k, plan] {
                CammerRecong* engine = view->engine;
                if (plan.rebuildShapes) {
                    engine->CreateShape(k);
                    engine->CreateHomoShape(k);
                }
                if (plan.varTrain) {
                    if (plan.shapeBeforeTrain)
                        engine->CreateShape(k);
                    engine->VarTrain(k);
                }
            });
        }
    }
    // With a timer already pending, a second Confirm only appends its steps; the running chain
    // reaches them.
    if (!retrainScheduled_ && !retrainSteps_.empty()) {
        retrainScheduled_ = true;
        QTimer::singleShot(0, this, &WizardParaWidget::runRetrainStep);
    }
}

void WizardParaWidget::runRetrainStep()
{
    // Cleared before the empty check: a timer left over after finishRetrain() emptied the queue
    // ends here, and the next queueRetrain() can schedule again.
    retrainScheduled_ = false;
    if (retrainSteps_.empty())
        return;
    // Copied out and removed before it runs, so a nested call would start with the next step and
    // not repeat this one.
    const std::function<void()> step = retrainSteps_.front();
    retrainSteps_.erase(retrainSteps_.begin());
    QElapsedTimer took;
    took.start();
    step();
    qInfo() << "settings: template step done in" << took.elapsed() << "ms," << retrainSteps_.size() << "left";
    // The board hears from the GUI thread between the steps.
    if (gpControlIO)
        gpControlIO->updateThreadProtectTiming();
    if (!retrainSteps_.empty()) {
        retrainScheduled_ = true;
        QTimer::singleShot(0, this, &WizardParaWidget::runRetrainStep);
    }
}

// Runs the remaining steps now, for callers about to copy or replace the files: backup, restore
// and factory reset.
void WizardParaWidget::finishRetrain()
{
    if (retrainSteps_.empty())
        return;
    qInfo() << "settings:" << retrainSteps_.size() << "template steps finished before the operation";
    CComp_DiaWait::showWhile([this] {
        while (!retrainSteps_.empty())
            runRetrainStep();
    });
}
