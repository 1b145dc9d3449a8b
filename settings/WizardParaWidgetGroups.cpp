// The parameter-group operations of the settings screen: backup, restore,
// delete and the list of groups, and the factory reset. The copies run on a
// worker thread behind the wait dialog so that the screen keeps painting and
// the cycle and the IO board's heartbeat go on.

#include "settings/WizardParaWidget.h"

#include "mainwindow/ViZiDorivo.h"
#include "platform/PlatformPaths.h"
#include "platform/SystemPort.h"
#include "settings/ParaGroupStore.h"
#include "settings/UpdateTexts.h"
#include "startup/Globals.h"
#include "startup/ParaGroupList.h"
#include "startup/ParaGroupSwap.h"
#include "startup/WizardPara.h"
#include "startup/WriteFailureTexts.h"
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

// "<operation> "<name>" ✕": the refusal of an operation on a group, with
// its reason on a line of its own when it is one the operator can act on
// (a full disk, a missing permission, a disk that refused a write) or why a
// package was refused.
void refuse(int operationTextId, const QString& name, ParaGroupStore::Result why,
            PackageCheck::Refusal refusal = PackageCheck::Refusal::None)
{
    qWarning().noquote() << "parameter group" << name << ":" << ParaGroupStore::describe(why);
    QString text = QStringLiteral("%1 \"%2\" \u2715").arg(tr_id(operationTextId).simplified(), name);
    installWriteFailureTexts();
    const int reason = why == ParaGroupStore::Result::Refused ? refusalTextId(refusal) : ParaGroupStore::reasonTextId(why);
    if (reason)
        text += QLatin1Char('\n') + tr_id(reason);
    warn(text);
}

// An operation on a group that the next start completes: the text of
// `textId` for the group, with the failure that stopped it on a line of its
// own.
void tellPending(int textId, const QString& name, ParaGroupStore::Result why)
{
    qCritical().noquote() << "parameter group" << name << ":"
                          << ParaGroupStore::describe(ParaGroupStore::Result::Pending) << "("
                          << ParaGroupStore::describe(why) << ")";
    installWriteFailureTexts();
    QString text = tr_id(textId);
    text.replace(QStringLiteral("%1"), name);
    if (const int reason = ParaGroupStore::reasonTextId(why))
        text += QLatin1Char('\n') + tr_id(reason);
    warn(text);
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

// The group parameter 307 names now.
QString groupInUse()
{
    return gpWPara ? ParaGroupList::at(gpWPara->p(307)) : QString();
}

// Parameter 307 is a position in the group list: once the list has changed
// it is set to the position of `inUse` in the new list (the factory group
// when `inUse` is gone), in the live record and in the screen's copy, whose
// Confirm would otherwise bring the old position back, and stored at once.
void keepGroupInUse(const QString& inUse)
{
    if (!gpWPara)
        return;
    const int position = ParaGroupList::positionAfterChange(ParaGroupList::names(), inUse);
    if (position < 0)
        qWarning().noquote() << "parameter group" << inUse << "and the factory group are gone: no group is in use";
    gpWPara->p(307) = position;
    if (gpWParaBak)
        gpWParaBak->p(307) = position;
    if (!gpWPara->SaveAddFile())
        qCritical().noquote() << "the parameter group in use" << inUse << "cannot be stored";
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
    ParaGroupStore::Result why = ParaGroupStore::Result::Failed;
    const ParaGroupStore::Result r =
        runWaiting([=, &why]() { return ParaGroupStore().backup(name, cameras, detections, &why); });
    if (isNew)
        ParaGroupUpdateList();
    // A backup that has its name and cannot give it back is the group from
    // now on (the next start removes its old copy).
    if (r == ParaGroupStore::Result::Pending)
        tellPending(ParaGroupSwap::kTextBackupPending, name, why);
    // A failed backup replaced nothing: the group in use stays as it is,
    // even when a folder of the refused name is listed.
    else if (r != ParaGroupStore::Result::Ok) {
        refuse(182, name, r);
        return;
    }
    // The saved group is the one in use.
    keepGroupInUse(name);
    groupSelector->setCurrentIndex(groupSelector->findText(name));
}

void WizardParaWidget::SlotParaGroupRestore()
{
    const QString name = groupSelector->currentText();
    if (!askYes(tr_id(285)))
        return;
    finishRetrain();
    const int cameras = numCamera;
    const int detections = gDNum;
    ParaGroupStore::Result why = ParaGroupStore::Result::Failed;
    const ParaGroupStore::Result r =
        runWaiting([=, &why]() { return ParaGroupStore().restore(name, cameras, detections, &why); });
    const bool pending = r == ParaGroupStore::Result::Pending;
    if (r != ParaGroupStore::Result::Ok && !pending) {
        refuse(183, name, r);
        return;
    }
    ViZiDorivo* win = window();
    // The swap stopped part-way: the installation may hold template folders
    // and parameters of both groups until the start completes it. Nothing
    // releases the clamp from now on; the restart the operator agreed to
    // completes the restore.
    if (pending && win)
        win->holdForUnfinishedGroupSwap();
    keepGroupInUse(name);
    if (pending)
        tellPending(ParaGroupSwap::kTextRestorePending, name, why);
    if (win) {
        QString line = tr_id(pending ? int(ParaGroupSwap::kTextRestorePending) : 286);
        win->InsertRecord(line.replace(QStringLiteral("%1"), name).simplified());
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
    const QString inUse = groupInUse();
    const ParaGroupStore::Result r = ParaGroupStore().remove(name);
    if (r != ParaGroupStore::Result::Ok && r != ParaGroupStore::Result::Missing) {
        refuse(184, name, r);
        // A delete that the disk failed keeps the group, unless the disk
        // refused to give it its name back: then it is out of the list (the
        // next start removes it) and leaves the selector too.
        const bool diskFailed = r == ParaGroupStore::Result::WriteFailed || r == ParaGroupStore::Result::ReadOnly ||
                                r == ParaGroupStore::Result::NoSpace || r == ParaGroupStore::Result::NoPermission;
        if (!diskFailed || ParaGroupStore().exists(name))
            return;
    }
    groupSelector->removeItem(groupSelector->currentIndex());
    // The groups after it moved up one place: parameter 307 follows the
    // group in use, or names the factory group when that one was deleted.
    keepGroupInUse(inUse);
}

void WizardParaWidget::SlotRestoreFactorySet()
{
    if (!askYes(tr_id(551) + QLatin1Char('?')))
        return;
    // The template work a Confirm queued is on the disk before the package
    // that the next start installs is in place.
    finishRetrain();
    // The package is checked as one from a USB drive: a refused one keeps
    // the package pending before, says why and restarts nothing.
    PackageCheck::Refusal refusal = PackageCheck::Refusal::None;
    const ParaGroupStore::Result r =
        ParaGroupStore().factoryReset(PlatformPaths::instance().absoluteInstallDir(), &refusal);
    if (r != ParaGroupStore::Result::Ok) {
        refuse(551, ParaGroupStore::kDefaultGroup, r, refusal);
        return;
    }
    SystemPort& port = SystemPort::instance();
    port.exec(QStringLiteral("sync"), {});
    port.exec(QStringLiteral("reboot"), {});
}
