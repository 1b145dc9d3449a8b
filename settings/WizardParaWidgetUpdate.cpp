// The USB drive operations of the settings screen, an update package copied
// from the drive and the export of the installation onto it, and the update
// download dialog. Copies run on a worker thread behind a progress dialog,
// so the cycle and the IO board's heartbeat go on; nothing runs a shell.

#include "settings/WizardParaWidget.h"

#include "mainwindow/ViZiDorivo.h"
#include "platform/Clock.h"
#include "platform/SystemPort.h"
#include "records/StatisticsExport.h"
#include "settings/InstallExport.h"
#include "settings/UpdatePackage.h"
#include "settings/UpdateTexts.h"
#include "settings/VersionDownloadDialog.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/WriteFailureTexts.h"
#include "widgets/CComp_ProgressDialog.h"
#include "widgets/ChooseBox.h"
#include "widgets/ColorButton.h"
#include "widgets/KitGlobals.h"
#include "widgets/QFont_Pix.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>

namespace {

constexpr int kMachineWaitMs = 30000;
constexpr int kNarrowScreen = 801;

bool askYes(int textId)
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(tr_id(textId));
    return gpChooseBox->exec() == 1;
}

void warn(const QString& text)
{
    if (gpWarnBox) {
        gpWarnBox->setText(text);
        gpWarnBox->exec();
    }
}

// The drive, asked for again while none is found; "" when the operator gives up.
QString driveOrGiveUp()
{
    QString drive = WizardParaWidget::findDrive();
    while (drive.isEmpty()) {
        if (!askYes(320))
            return QString();
        drive = WizardParaWidget::findDrive();
    }
    return drive;
}

QString choosePackageInDialog(QWidget* parent, const QString& drive)
{
    QFileDialog dialog(parent, QObject::tr("选择投影数据文件目录"), QStringLiteral("../../ProjectData/"));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::List);
    dialog.resize(gShowW - 50, gShowH - 100);
    dialog.setNameFilter(QStringLiteral("更新包(*.[r,t]ar* *.zip)"));
    dialog.setDirectory(drive);
    dialog.setFont(QFont_Pix(QStringLiteral("wqy-microhei"), gShowW < kNarrowScreen ? 20 : 30));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace

std::function<QString()> WizardParaWidget::findDrive = [] { return FindAU(); };
std::function<QString(QWidget*, const QString&)> WizardParaWidget::choosePackage = choosePackageInDialog;

void WizardParaWidget::SlotUpdateApp()
{
    const QString drive = driveOrGiveUp();
    if (drive.isEmpty())
        return;
    const QString path = choosePackage(this, drive);
    if (path.size() <= 2)
        return;
    // A file of no package kind is told before the question: there is
    // nothing to update with.
    const QString name = UpdatePackage::fileNameOf(path);
    if (UpdatePackage::kindOf(name).isEmpty()) {
        qWarning().noquote() << "update: not a package kind:" << name;
        installUpdateTexts();
        warn(tr_id(kTextUpdateNotAPackage));
        return;
    }
    if (!askYes(323))
        return;
    finishRetrain();
    const QString installation = QDir::currentPath();
    UpdatePackage::Result copied;
    CComp_ProgressDialog::runWork(
        tr_id(325).simplified(),
        [&](const CComp_ProgressDialog::Progress& progress) {
            copied = UpdatePackage::copyChecked(path, installation, progress);
            return copied.ok;
        },
        this);
    if (!copied.ok) {
        qCritical().noquote() << "update: package not copied:" << copied.error;
        warn(withWriteFailure(failureText(kTextUpdateCopyFailed, copied.refusal), copied.failure));
        return;
    }
    qInfo().noquote() << "update: package" << path << "copied to" << copied.file;
    if (ViZiDorivo* win = window())
        win->FLushAll();
    SystemPort& port = SystemPort::instance();
    port.exec(QStringLiteral("sync"), {}, kMachineWaitMs);
    // The watchdog is let go only now that nothing but the restart follows.
    StopWTD();
    port.exec(QStringLiteral("reboot"), {});
}

void WizardParaWidget::SlotExportData()
{
    if (!askYes(324))
        return;
    const QString drive = driveOrGiveUp();
    if (drive.isEmpty())
        return;
    finishRetrain();
    const QString stamp = Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    const QString installation = QDir::currentPath();
    const int cameras = numCamera;
    const int detections = gDNum;
    InstallExport::Result result;
    CComp_ProgressDialog::runWork(
        tr_id(326).simplified(),
        [&](const CComp_ProgressDialog::Progress& progress) {
            result = InstallExport::copyToDrive(installation, drive, stamp, progress);
            // The pictures are removed only once their copy is on the drive
            // (synced) and checked, and only those copied: the cycle goes on
            // storing pictures meanwhile.
            if (result.ok) {
                const InstallExport::Cleared cleared =
                    InstallExport::clearOriginals(installation, cameras, detections, result);
                qInfo().noquote() << "export:" << cleared.removed << "pictures removed," << cleared.kept
                                  << "copied ones kept";
            }
            return result.ok;
        },
        this);
    SystemPort& port = SystemPort::instance();
    port.exec(QStringLiteral("sync"), {}, kMachineWaitMs);
    port.exec(QStringLiteral("umount"), {drive}, kMachineWaitMs);
    if (result.ok) {
        qInfo().noquote() << "export:" << result.files << "files," << result.bytes << "bytes to" << result.folder;
        warn(tr_id(147));
    } else {
        qCritical().noquote() << "export failed, pictures kept:" << result.error;
        StatisticsExport::installTexts();
        warn(withWriteFailure(tr_id(kTextStatisticsExportFailed), result.failure));
    }
}

void WizardParaWidget::SlotToVerion()
{
    ColorButton* versionButton = button(615);
    versionButton->setEnabled(false);
    QWidget* parent = window() ? static_cast<QWidget*>(window()) : this;
    installUpdateTexts();
    VersionDownloadDialog dialog(parent);
    if (const int refused = dialog.refusalText()) {
        if (gpWarnBox) {
            gpWarnBox->setText(tr_id(refused));
            if (gpWarnBox->exec() == 1)
                versionButton->setEnabled(true);
        }
        return;
    }
    if (dialog.exec() == 1)
        versionButton->setEnabled(true);
}
