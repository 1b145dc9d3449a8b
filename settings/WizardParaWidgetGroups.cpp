// The parameter-group operations of the settings screen: backup, restore,
// delete and the list of groups, and the factory reset. The copies run on a
// worker thread behind the wait dialog so that the screen keeps painting and
// the cycle and the IO board's heartbeat go on.

#include "settings/WizardParaWidget.h"

#include "mainwindow/ViZiDorivo.h"
#include "platform/PlatformPaths.h"
#include "platform/SystemPort.h"
#include "settings/ParaGroupStore.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "widgets/CComp_DiaWait.h"
#include "widgets/ChooseBox.h"
#include "widgets/ComboBox.h"
#include "widgets/Edit.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumCharInput.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QFileInfo>

namespace {

bool askYes(const QString& text)
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(text);
    return gpChooseBox->exec() == 1;
}

void warn(const QString& text)
{
    if (gpWarnBox) {
        gpWarnBox->setText(text);
        gpWarnBox->exec();
    }
}

// "<operation> "<name>" ✕": the refusal of an operation on a group.
void refuse(int operationTextId, const QString& name, ParaGroupStore::Result why)
{
    qWarning().noquote() << "parameter group" << name << ":" << ParaGroupStore::describe(why);
    warn(QStringLiteral("%1 \"%2\" \u2715").arg(tr_id(operationTextId).simplified(), name));
}

// Runs a file operation of the store behind the wait dialog. The dialog is a
// window of its own: the screen may already be hidden by the backup's confirm.
ParaGroupStore::Result runWaiting(std::function<ParaGroupStore::Result()> work)
{
    ParaGroupStore::Result result = ParaGroupStore::Result::Failed;
    CComp_DiaWait wait([&]() { result = work(); }, nullptr);
    wait.exec();
    return result;
}

} // namespace

void WizardParaWidget::ParaGroupUpdateList()
{
    const bool blocked = groupSelector->blockSignals(true);
    groupSelector->clear();
    const QStringList names = ParaGroupStore().groups();
    for (int i = 0; i < names.size(); ++i)
        groupSelector->addItem(names[i], i);
    groupSelector->blockSignals(blocked);
}

void WizardParaWidget::SlotParaGroupChange(int)
{
    groupName->setText(groupSelector->currentText());
}

void WizardParaWidget::SlotParaGroupBackup()
{
    const QString name = groupName->text();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    if (name.isEmpty() || !ParaGroupStore::validName(name)) {
        if (!name.isEmpty())
            qWarning().noquote() << "parameter group name refused:" << name;
        warn(tr_id(282));
        return;
    }
    if (name == ParaGroupStore::kDefaultGroup) {
        refuse(182, name, ParaGroupStore::Result::Protected);
        return;
    }
    if (!askYes(tr_id(283)))
        return;
    bool isNew = true;
    accept();
    finishRetrain();
    if (groupSelector->findText(name) >= 0) {
        if (!askYes(tr_id(284)))
            return;
        isNew = false;
    }

    const int cameras = numCamera;
    const int detections = gDNum;
    const ParaGroupStore::Result r =
        runWaiting([=]() { return ParaGroupStore().backup(name, cameras, detections); });
    if (r != ParaGroupStore::Result::Ok) {
        refuse(182, name, r);
        if (!isNew)
            return;
    }
    if (isNew)
        ParaGroupUpdateList();
    const int index = groupSelector->findText(name);
    if (index < 0)
        return;
    gpWPara->p(307) = index;
    groupSelector->setCurrentIndex(index);
    gpWPara->SaveAddFile();
}

void WizardParaWidget::SlotParaGroupRestore()
{
    const QString name = groupSelector->currentText();
    const int index = groupSelector->currentIndex();
    if (!askYes(tr_id(285)))
        return;
    finishRetrain();
    const int cameras = numCamera;
    const int detections = gDNum;
    const ParaGroupStore::Result r =
        runWaiting([=]() { return ParaGroupStore().restore(name, cameras, detections); });
    if (r != ParaGroupStore::Result::Ok) {
        refuse(183, name, r);
        return;
    }
    gpWPara->p(307) = index;
    gpWPara->SaveAddFile();
    ViZiDorivo* win = window();
    if (win) {
        QString line = tr_id(286);
        win->InsertRecord(line.replace(QStringLiteral("%1"), name));
        win->FLushAll();
    }
    SystemPort::instance().exec(QStringLiteral("reboot"), {});
}

void WizardParaWidget::SlotParaGroupDelete()
{
    const QString name = groupSelector->currentText();
    if (name == ParaGroupStore::kDefaultGroup || !ParaGroupStore::validName(name)) {
        refuse(184, name,
               name == ParaGroupStore::kDefaultGroup ? ParaGroupStore::Result::Protected
                                                     : ParaGroupStore::Result::BadName);
        return;
    }
    if (!askYes(tr_id(287)))
        return;
    const ParaGroupStore::Result r = ParaGroupStore().remove(name);
    if (r != ParaGroupStore::Result::Ok && r != ParaGroupStore::Result::Missing) {
        refuse(184, name, r);
        return;
    }
    groupSelector->removeItem(groupSelector->currentIndex());
}

void WizardParaWidget::SlotRestoreFactorySet()
{
    if (!askYes(tr_id(551) + QLatin1Char('?')))
        return;
    // The template work a Confirm queued is on the disk before the package
    // that the next start installs is in place.
    finishRetrain();
    const ParaGroupStore::Result r =
        ParaGroupStore().factoryReset(PlatformPaths::instance().absoluteInstallDir());
    if (r != ParaGroupStore::Result::Ok) {
        refuse(551, ParaGroupStore::kDefaultGroup, r);
        return;
    }
    SystemPort& port = SystemPort::instance();
    port.exec(QStringLiteral("sync"), {});
    port.exec(QStringLiteral("reboot"), {});
}
