// The region editor's drawing modes, region deletion, the re-check that
// clears an alarm and switching a detection off ("Don't Detect").

#include "inspection/DrawROIWidget.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/RegionEditorHost.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "widgets/ChooseBox.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/PasswordDialog.h"
#include "widgets/WarnBox.h"

#include <QtDebug>

#include <algorithm>

void DrawROIWidget::message(int textId) const
{
    qInfo().noquote() << "region editor:" << gaLanStr[textId][1];
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(tr_id(textId));
    gpWarnBox->exec();
}

bool DrawROIWidget::ask(const QString& text) const
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(text);
    return gpChooseBox->exec() == 1;
}

bool DrawROIWidget::accessGranted(int protectParam, PasswordDialog*& dialog)
{
    if (param(protectParam) != 0 && param(114) == 0) {
        if (!dialog)
            dialog = new PasswordDialog(nullptr);
        return dialog->exec() == 1 && dialog->accessLevel != 0;
    }
    return host_ && host_->CheckPassword() != 0;
}

CammerWidget* DrawROIWidget::editableView() const
{
    return gSource == 0 ? shownView() : nullptr;
}

// ---- drawing modes -----------------------------------------------------------------

bool DrawROIWidget::startDrawing(int mode, int freeHand, int polygonText)
{
    CammerWidget* v = editableView();
    if (!v)
        return false;
    v->DeselectROI();
    v->ShowHideROIPara();
    window_->copyPending = false;
    if (freeHand >= 0)
        window_->freeHand = freeHand != 0;
    window_->drawMode = mode;
    polygonButton->setText(tr_id(polygonText));
    return true;
}

void DrawROIWidget::SlotDrawRect()
{
    startDrawing(1, -1, 53);
}

void DrawROIWidget::SlotDrawCircle()
{
    startDrawing(4, -1, 53);
}

void DrawROIWidget::SlotDrawPloygn()
{
    CammerWidget* v = editableView();
    if (!v)
        return;
    if (window_->drawMode == 2) {
        // A second press closes the polygon being drawn (when it has enough
        // vertices).
        window_->copyPending = false;
        window_->freeHand = false;
        v->SavePolygon();
        if (window_->drawMode == 0)
            polygonButton->setText(tr_id(53));
    } else {
        startDrawing(2, 0, 33);
    }
    v->update();
}

void DrawROIWidget::SlotDrawHand()
{
    startDrawing(2, 1, 53);
}

void DrawROIWidget::SlotCopyArea()
{
    if (!editableView())
        return;
    // The selection stays: the next touch copies the selected region there.
    window_->copyPending = true;
    window_->drawMode = 0;
    polygonButton->setText(tr_id(53));
}

// ---- deleting ------------------------------------------------------------------------

void DrawROIWidget::SlotDeleteROI()
{
    CammerWidget* v = editableView();
    if (!v)
        return;
    window_->copyPending = false;
    if (v->selectedRoi == -1) {
        message(65);
    } else if (ask(tr_id(66))) {
        v->DeleteROI(v->selectedRoi);
        v->selectedRoi = -1;
        v->ShowHideROIPara();
    }
    v->update();
    window_->update();
}

void DrawROIWidget::SlotDeleteAllROI()
{
    CammerWidget* v = editableView();
    if (!v)
        return;
    window_->copyPending = false;
    const int d = window_->editDetection;
    if (d >= 0 && d < CammerSingleton::kDetections && ask(tr_id(67))) {
        v->regionEdit->roiCount[d] = 0;
        v->selectedRoi = -1;
        v->ShowHideROIPara();
        std::fill(v->ignoreMask[d].begin(), v->ignoreMask[d].end(), uchar(0));
        if (!v->SaveIgnorePoint(d))
            v->tellPictureNotSaved();
    }
    v->update();
    window_->update();
}

// ---- clearing an alarm -------------------------------------------------------------

void DrawROIWidget::SlotReCheck()
{
    const int c = window_->shownCamera;
    // A save that failed stops the re-check: the drawing, the alarm and the
    // clamp stay.
    if (!SlotSaveData())
        return;
    if (host_)
        host_->EditorReCheck();
    followAlarm(c);
}

void DrawROIWidget::followAlarm(int c)
{
    if (c >= 0 && c < numCamera && alarmState() && gSource == 1) {
        int shown = c;
        for (int k = 0; k < numCamera; ++k) {
            const int j = (c + k) % numCamera;
            CammerWidget* v = view(j);
            if (v && v->resultOK == 0) {
                shown = j;
                break;
            }
        }
        window_->shownCamera = shown;
        window_->ChangeCammer();
        const QSignalBlocker block(cameraBox);
        cameraBox->setCurrentIndex(shown);
    }
    if (!alarmState())
        gSource = -1;
}

void DrawROIWidget::SlotNoCheckCur()
{
    static PasswordDialog* dialog = nullptr;
    if (!host_ || !accessGranted(141, dialog))
        return;
    if (!host_->safetyDoorOpened() && param(144) != 0) {
        message(195);
        return;
    }
    const int c = window_->shownCamera;
    if (c == numCamera) {
        if (!ask(tr_id(102)) || !SlotSaveData())
            return;
        gSource = -1;
        window_->InsertRecord(tr_id(103));
        host_->SkipCheck(-1);
        return;
    }
    CammerWidget* v = view(c);
    if (!v)
        return;
    if (v->resultOK != 0 && host_->anyCameraNG()) {
        message(107);
        return;
    }
    if (!ask(tr_id(105).arg(c + 1)) || !SlotSaveData())
        return;
    window_->InsertRecord(tr_id(106).arg(c + 1));
    host_->SkipCheck(c);
    followAlarm(c);
}
