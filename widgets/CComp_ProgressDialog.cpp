/*
 * Styles a progress dialog and uses it to cover a job on a worker thread. The job reports through
 * a function that posts each figure to the GUI thread, while a local event loop there delivers the
 * figures until the job ends. runWork() must therefore be called on the GUI thread.
 */
#include "widgets/CComp_ProgressDialog.h"

#include "widgets/CComp_DiaWait.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent>

CComp_ProgressDialog::CComp_ProgressDialog(QWidget* parent)
    : QProgressDialog(tr("please wait..."), tr("cancel"), 0, 100, parent,
                      Qt::CustomizeWindowHint | Qt::FramelessWindowHint)
{
    // Without this the dialog would wait to see whether the job takes long enough to be worth
    // showing.
    setMinimumDuration(0);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral(
        "QProgressDialog{background-color:#606060;border:1px;border-style: solid;border-color: orange;text-align: left;}"
        "QProgressBar{font-size:15px;text-align: center;background-color: white;}"
        "QProgressBar::chunk:enabled {border-radius: 2px; background: #3498DB;}"
        "QLabel{font-size:20px;color:white;}"
        "QPushButton{outline:0px;border:none;font-size:15px;height:40px;width:80px;color:white;"
        "background-color:#E91E63;}"
        "QPushButton:hover{background-color:#FFC107;}"
        "QPushButton:!hover{background-color:#E91E63;}"));
}

void CComp_ProgressDialog::showWork(const QString& label)
{
    setCancelButton(nullptr);
    setLabelText(label);
    setMinimumWidth(kWorkWidth);
    setValue(0);
    show();
}

bool CComp_ProgressDialog::runWork(const QString& label, const std::function<bool(const Progress&)>& work,
                                   QWidget* parent)
{
    CComp_ProgressDialog dialog(parent);
    // The local loop below keeps handling events, so input to the other windows has to be blocked.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.showWork(label);
    // The work ends before the dialog does; a figure still queued then is
    // dropped with the dialog.
    CComp_ProgressDialog* shown = &dialog;
    const Progress report = [shown](int percent) {
        QMetaObject::invokeMethod(
            shown,
            [shown, percent]() {
                // The bar only moves forward and stops at 99, since reaching the maximum would
                // reset and hide the dialog while the work still runs: after 40 a report of 30 is
                // ignored, and 100 shows as 99.
                if (percent > shown->value())
                    shown->setValue(qBound(0, percent, 99));
            },
            Qt::QueuedConnection);
    };
    QEventLoop loop;
    QFutureWatcher<bool> watcher;
    // Connected before the future is set, so that even a very short job cannot finish unnoticed.
    QObject::connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(&CComp_DiaWait::workPool(), [work, report]() { return work(report); }));
    if (!watcher.isFinished())
        loop.exec();
    watcher.waitForFinished();
    dialog.setValue(dialog.maximum());
    return watcher.result();
}
