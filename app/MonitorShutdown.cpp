#include "app/MonitorShutdown.h"

#include "ZuvoCameraCore/ZuvoCameraSdk.h"
#include "face/faceregnize.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/SentinelLink.h"
#include "platform/SystemPort.h"
#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"
#include "widgets/CComp_DiaWait.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <sys/syscall.h>
#include <unistd.h>

bool MonitorShutdown::mainLoopRunning_ = false;
bool MonitorShutdown::loopEnding_ = false;
bool MonitorShutdown::loopStarted_ = false;

void MonitorShutdown::install()
{
    SystemPort::setEndRoutine(&MonitorShutdown::run);
}

void MonitorShutdown::takeEnd(const QString& why)
{
    if (!gpWin || gpWin->clampGuard.ending())
        return;
    gpWin->clampGuard.endTaken();
    qInfo().noquote() << QStringLiteral("shutdown: the end is taken (%1): no release of the clamp interlock from now on")
                             .arg(why);
}

void MonitorShutdown::run()
{
    qInfo() << "shutdown: the monitor ends";
    takeEnd(QStringLiteral("the orderly end"));
    gisRunWTD = false;
    // The board first: its last word is the safe word (the polling thread's,
    // or the link's own when the end came before the thread started), and
    // nothing reaches the board after it.
    if (gpControlIO)
        gpControlIO->leaveBoardSafe();
    // The board's last word is out: the sentinel writes nothing more.
    SentinelLink::end();
    // An open face dialog's worker.
    faceregnize::closeAll();
    // The window's own work: timers, inspections, cameras and their grab
    // threads, the register server.
    if (gpWin)
        gpWin->shutDown();
    // The picture writer reports to the remote link: it ends before the link.
    ViZiDorivo::stopPictureWriter();
    if (ZAF_NETMN::__instance)
        ZAF_NETMN::__instance->shutDown();
    ZuvoCameraSdkRelease();
    // Work handed to the shared pools (network checks, progress dialogs);
    // waiting for them ends their threads too.
    CComp_DiaWait::workPool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    const QStringList left = threadsLeft();
    qInfo().noquote() << QStringLiteral("shutdown: done, %1 threads left: %2").arg(left.size()).arg(left.join(QLatin1String(", ")));
}

const QStringList& MonitorShutdown::ownThreadNames()
{
    static const QStringList names = {
        QStringLiteral("IOThread"),        QStringLiteral("SaveFialImageTh"), QStringLiteral("Thread (pooled)"),
        QStringLiteral("VideoThread"),     QStringLiteral("CameraGrabThrea"), QStringLiteral("QThread"),
        QStringLiteral("videoThread"),     QStringLiteral("ImageThread"),     QStringLiteral("HKHotCameraThre"),
        QStringLiteral("CameraThread"),    QStringLiteral("Session"),         QStringLiteral("SentinelKeeper")};
    return names;
}

QStringList MonitorShutdown::threadsLeft()
{
    auto anyOwn = [](const QStringList& names) {
        for (const QString& name : names) {
            if (ownThreadNames().contains(name))
                return true;
        }
        return false;
    };
    QStringList names = threadNames();
    QElapsedTimer waited;
    waited.start();
    while (anyOwn(names) && waited.elapsed() < kLongestSettleMs) {
        QThread::msleep(5);
        names = threadNames();
    }
    if (anyOwn(names))
        qWarning().noquote() << "shutdown: a thread of the program still runs:" << names.join(QLatin1String(", "));
    return names;
}

void MonitorShutdown::onEndSignal(int signal)
{
    qInfo() << "shutdown: signal" << signal << "received";
    takeEnd(QStringLiteral("signal %1").arg(signal));
    if (!loopStarted_)
        qInfo() << "end signal during start-up: ending";
    if (loopEnding_)
        return;
    if (mainLoopRunning_ && QThread::currentThread()->loopLevel() == 1) {
        loopEnding_ = true;
        QCoreApplication::exit(0);
        return;
    }
    SystemPort::instance().exit(0);
}

void MonitorShutdown::setMainLoopRunning(bool running)
{
    mainLoopRunning_ = running;
    loopStarted_ = loopStarted_ || running;
}

QStringList MonitorShutdown::threadNames()
{
    auto nameOf = [](const QString& task) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    };
    const QString self = QString::number(long(::syscall(SYS_gettid)));
    QStringList names{nameOf(self)};
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task != self)
            names << nameOf(task);
    }
    return names;
}
