// The system operations of the settings screen: power off or restart, the
// language, leaving the program, clearing the operation record, the clock
// and the touch calibration, and the mould-side selector that follows the
// machine type, and the face management. Every change of the machine goes
// through the machine seam.

#include "settings/WizardParaWidget.h"

#include "mainwindow/MainWindowParts.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/Clock.h"
#include "platform/SystemPort.h"
#include "settings/NetworkSettingDialog.h"
#include "startup/FaceTexts.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/ChooseBox.h"
#include "widgets/ComboBox.h"
#include "widgets/EditDateTime.h"
#include "widgets/KitGlobals.h"
#include "widgets/MApplication.h"
#include "widgets/ModifyTimeWidget.h"
#include "widgets/WarnBox.h"

#include <QDebug>

namespace {

bool askYes(int textId)
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(tr_id(textId));
    return gpChooseBox->exec() == 1;
}

void record(int textId)
{
    if (gpWin)
        gpWin->InsertRecord(tr_id(textId));
}

void flushAll()
{
    if (gpWin)
        gpWin->FLushAll();
}

} // namespace

void WizardParaWidget::SlotShutDown()
{
    if (!askYes(291))
        return;
    accept();
    gpWPara->SaveDatatoFile();
    record(292);
    StopWTD();
    // The flush finishes the template work a Confirm queued.
    flushAll();
    // The second answer only chooses between a restart and a power-off.
    SystemPort& port = SystemPort::instance();
    if (askYes(293))
        port.exec(QStringLiteral("reboot"), {});
    else
        port.exec(QStringLiteral("init"), {QStringLiteral("0")});
}

void WizardParaWidget::SlotChangeLan(int index)
{
    if (index == gLan || index < 0 || index >= languageBox->count())
        return;
    if (!askYes(318))
        return;
    record(319);
    gLan = index;
    accept();
    gpWPara->SaveDatatoFile();
    StopWTD();
    // The flush finishes the template work a Confirm queued.
    flushAll();
    SystemPort::instance().exec(QStringLiteral("reboot"), {});
}

void WizardParaWidget::SlotExit()
{
    if (!askYes(294))
        return;
    record(295);
    accept();
    finishRetrain();
    gpWPara->SaveDatatoFile();
    if (gpWarnBox) {
        gpWarnBox->setText(tr_id(296));
        gpWarnBox->exec();
    }
    Exit(0);
}

void WizardParaWidget::SlotClearRecord()
{
    ViZiDorivo* win = window();
    if (!win || win->CheckRoot() != 1)
        return;
    if (!askYes(297))
        return;
    if (win->CheckRoot() != 1)
        return;
    win->ClearRecord();
    record(298);
}

void WizardParaWidget::SlotModifyTime()
{
    timeBox_->dateTimeEditor()->ShowDateTime();
    if (timeBox_->exec() != 1)
        return;
    if (!askYes(402))
        return;
    accept();
    // The template work a Confirm queued is written under the old clock.
    finishRetrain();
    timeBox_->dateTimeEditor()->setSysDateTime();
    gpWPara->SaveDatatoFile();
    record(401);
    StopWTD();
    flushAll();
    Clock::instance().sleepMs(1000);
    SystemPort::instance().exec(QStringLiteral("reboot"), {});
}

void WizardParaWidget::SlotCalibration()
{
    finishRetrain();
    SystemPort& port = SystemPort::instance();
    port.exec(QStringLiteral("./tsc"), {});
    Clock::instance().sleepMs(500);
    flushAll();
    port.exec(QStringLiteral("reboot"), {});
}

void WizardParaWidget::SlotChangeSysFun(int index)
{
    // The mould-side selector (parameter 172) belongs to two-colour and
    // turntable machines; it is shown only on its own page.
    ComboBox* side = comboFor(172);
    if (!side)
        return;
    side->hide();
    if ((index == 1 || index == 2) && page_ == ParamMap::IO)
        side->show();
}

void WizardParaWidget::SlotToFaceRecognition()
{
    const auto& open = MainWindowParts::installed().openFaceManagement;
    if (open && open())
        return;
    WarnBox box(nullptr);
    box.setText(faceTexts::noCamera());
    box.exec();
}

void WizardParaWidget::SlotToNetwork()
{
    NetworkSettingDialog dialog(nullptr);
    gpNetDialog = &dialog;
    if (dialog.exec() == QDialog::Accepted)
        dialog.slotUpdatePPY();
    if (MApplication::_instance)
        MApplication::_instance->manualStopTscTimeup();
}
