// The Camera page's live values (each change goes into the editing copy and
// at once to the selected camera), the one-shot automatic exposure, the
// camera's defaults, the camera switch and reordering, the simple display;
// and the password change of the Advance page.

#include "settings/WizardParaWidget.h"

#include "CameraCore/CameraInterface.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/ViZiDorivo.h"
#include "settings/PasswordTexts.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/CheckBox.h"
#include "widgets/ChooseBox.h"
#include "widgets/ColorButton.h"
#include "widgets/Edit.h"
#include "widgets/EditBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumberInput.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>


namespace {

CammerWidget* viewOf(int camera)
{
    if (!gpWin || camera < 0 || camera >= numCamera || camera >= 8)
        return nullptr;
    return gpWin->cameraViews[camera];
}

void showWarning(int textId)
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(tr_id(textId));
    gpWarnBox->exec();
}

} // namespace

// ---- setters ---------------------------------------------------------------------------

void WizardParaWidget::SetExposeTime(int v)
{
    gpWParaBak->p(camera_) = v;
    if (CammerWidget* view = viewOf(camera_))
        view->SetExposeTime();
}

void WizardParaWidget::SetAdjust(int v)
{
    gpWParaBak->p(8 + camera_) = v;
    if (CammerWidget* view = viewOf(camera_))
        view->SetAdjustPlus();
}

void WizardParaWidget::SetSharp(int v)
{
    gpWParaBak->p(16 + camera_) = v;
    if (CammerWidget* view = viewOf(camera_))
        view->SetSharp();
}

void WizardParaWidget::SetContrast(int v)
{
    gpWParaBak->p(24 + camera_) = v;
    if (CammerWidget* view = viewOf(camera_))
        view->SetContrast();
}

void WizardParaWidget::SetGamma(int v)
{
    gpWParaBak->p(32 + camera_) = v;
    if (CammerWidget* view = viewOf(camera_))
        view->SetGamma();
}

void WizardParaWidget::SetDistance(int v) { gpWParaBak->p(40 + camera_) = v; }

void WizardParaWidget::SetTemperature(int v) { gpWParaBak->p(48 + camera_) = v; }

void WizardParaWidget::SetAutoWDR(int v)
{
    gpWParaBak->p(174) = v;
    for (int c = 0; c < numCamera && c < 8; ++c)
        if (CammerWidget* view = viewOf(c))
            view->SetWDR();
}

// ---- automatic exposure, defaults, switch, reordering --------------------------------

void WizardParaWidget::SlotAutoExposeTime()
{
    autoExposeTimer->start(kAutoExposeMs);
    CammerWidget* view = viewOf(camera_);
    if (view && view->driver)
        view->driver->setOnceExposeTime(true);
}

void WizardParaWidget::SlotAutoExposeTimeTimeout()
{
    autoExposeTimer->stop();
    CammerWidget* view = viewOf(camera_);
    QJsonObject found;
    if (view && view->driver)
        found = view->driver->setOnceExposeTime(false);
    // The driver reports microseconds; the box shows milliseconds.
    if (found.contains(QStringLiteral("ExposureTime")))
        gpWParaBak->p(camera_) = int(found.value(QStringLiteral("ExposureTime")).toDouble() / 1000.0);
    if (found.contains(QStringLiteral("Gain")))
        gpWParaBak->p(8 + camera_) = found.value(QStringLiteral("Gain")).toInt();
    editFor(0)->setValue(gpWParaBak->p(camera_));
    editFor(8)->setValue(gpWParaBak->p(8 + camera_));
    update();
}

void WizardParaWidget::loadCameraBoxes()
{
    for (int base : SettingsApply::kCameraValueBases)
        editFor(base)->setValue(gpWParaBak->p(base + camera_));
}

void WizardParaWidget::SlotRestoreDefaultSettings()
{
    if (!gpChooseBox)
        return;
    gpChooseBox->setText(tr_id(527));
    if (gpChooseBox->exec() != 1)
        return;
    if (CammerWidget* view = viewOf(camera_))
        view->RestoreDefaultSettings();
    loadCameraBoxes();
    editFor(ParamMap::kParamSpeed)->setValue(gpWParaBak->p(ParamMap::kParamSpeed));
}

void WizardParaWidget::SlotChangeCamera()
{
    if (numCamera <= 1)
        return;
    camera_ = camera_ + 1 < numCamera ? camera_ + 1 : 0;
    if (gpWin) {
        gpWin->shownCamera = camera_;
        gpWin->ChangeCammer();
    }
    loadCameraBoxes();
    update();
}

void WizardParaWidget::SlotTuneCamera()
{
    hide();
    if (gpWin && gpWin->cameraSlotScreen) {
        gpWin->cameraSlotScreen->show();
        gpWin->cameraSlotScreen->raise();
    }
}

// ---- simple display ------------------------------------------------------------------

namespace {

// The buttons simple display hides: the page buttons, Confirm and the
// camera reordering.
constexpr int kHiddenInSimpleDisplay[] = {215, 128, 262, 266, 205, 121, 396};

// The camera-page controls simple display hides: the shared speed and the
// camera check boxes.
bool hiddenInSimpleDisplay(const ParamMap::Control& c)
{
    if (c.page != ParamMap::Camera)
        return false;
    return c.param == ParamMap::kParamSpeed || c.kind == ParamMap::Kind::Check;
}

} // namespace

void WizardParaWidget::SlotChangeShowMode()
{
    simpleDisplay_ = simpleDisplay_ == 0 ? 1 : 0;
    // Leaving lays the page out again: the hidden buttons come back and the
    // speed and check boxes follow "Display factory param".
    DoChangePage();
    if (simpleDisplay_ == 1 && gpWin) {
        gpWin->shownCamera = camera_;
        gpWin->ChangeCammer();
    }
    update();
    if (gpWin)
        gpWin->update();
}

// Run at the end of every page layout, so that nothing the simple display
// hides comes back while it lasts.
void WizardParaWidget::applyShowMode()
{
    const bool simple = simpleDisplay_ == 1;
    if (ColorButton* mode = button(300))
        mode->setText(tr_id(simple ? 299 : 300));
    if (!simple)
        return;
    for (int id : kHiddenInSimpleDisplay)
        if (ColorButton* b = button(id))
            b->hide();
    const auto& table = ParamMap::controls();
    for (size_t i = 0; i < table.size(); ++i)
        if (hiddenInSimpleDisplay(table[i]))
            controls_[i]->hide();
}

// ---- password ------------------------------------------------------------------------

void WizardParaWidget::ChangePwd()
{
    const QString first = newPassword->text();
    const QString second = confirmPassword->text();
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (first.isEmpty() || second.isEmpty()) {
        showWarning(278);
        return;
    }
    if (first != second) {
        showWarning(280);
        return;
    }
    // Stored whole in the record's encoding (UTF-8, as loading reads it) or
    // not at all: a password cut to fit would be refused at the next login.
    // The limit is in bytes, the unit the record counts.
    if (first.contains(QChar(0))) {
        qWarning() << "password change: the new password holds a NUL character, which would end it early;"
                   << "the password is unchanged";
        installPasswordTexts();
        showWarning(kTextPasswordHoldsNul);
        return;
    }
    if (!gpWParaBak->setPasswordText(first)) {
        qWarning() << "password change: the new password of" << first.toUtf8().size() << "bytes is longer than the"
                   << WizardPara::kPasswordSize - 1 << "bytes the record holds; the password is unchanged";
        installPasswordTexts();
        showWarning(kTextPasswordTooLong);
        return;
    }
    showWarning(279);
    newPassword->clear();
    confirmPassword->clear();
}
