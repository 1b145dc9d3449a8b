#include "app/MonitorStart.h"

#include "app/MainWindowWiring.h"
#include "app/MonitorProcess.h"
#include "app/MonitorShutdown.h"
#include "platform/EndSignals.h"
#include "platform/NetPolicy.h"
#include "platform/PlatformPaths.h"
#include "platform/SentinelLink.h"
#include "platform/StartHold.h"
#include "platform/SystemPort.h"
#include "startup/LogManager.h"
#include "widgets/MApplication.h"
#include "widgets/StartupKit.h"

#include <QApplication>
#include <QDebug>

#include <cstdio>

namespace {

void reportUnusableSettings(const QString& why)
{
    const QByteArray line = QStringLiteral("the monitor does not start: %1").arg(why).toLocal8Bit();
    std::fprintf(stderr, "mouldmon: %s\n", line.constData());
    std::fflush(stderr);
    // The log files live inside the installation folder: no platform setting
    // is needed to write them.
    if (!LogManager::__instance)
        LogManager::__instance = new LogManager(nullptr);
    qCritical().noquote() << QString::fromLocal8Bit(line);
}

} // namespace

int runMonitor(int argc, char** argv, const std::function<void(StartupSequence::Hooks&)>& adjust)
{
    // Before anything else: the main thread's alternate signal stack and the
    // ignored signals (again for a program whose main did not), and an end
    // signal from now on ends the start in order once the end routine can
    // run, instead of the process.
    MonitorProcess::prepare();
    EndSignals::catchNow();
    StartHold::reached("main");

    // QApplication keeps a reference to the argument count.
    static int appArgc = argc;

    QString why;
    if (!PlatformPaths::instance().loadForStart(QStringLiteral("."), &why)) {
        reportUnusableSettings(why);
        return kPlatformSettingsExit;
    }
    NetPolicy::instance().loadPorts();

    // Every way out runs the one orderly end before the process ends.
    MonitorShutdown::install();
    StartupSequence::Hooks hooks;
    hooks.createApplication = [argv] {
        if (!MApplication::_instance)
            MApplication::_instance = new MApplication(appArgc, argv);
    };
    static EndSignals* endSignals = nullptr;
    hooks.catchEndSignals = [] {
        if (!endSignals)
            endSignals = new EndSignals(&MonitorShutdown::onEndSignal, QCoreApplication::instance());
    };
    hooks.endSignalled = [] { return EndSignals::pending(); };
    // The signal's own way: the end routine for what exists, status 0.
    hooks.endStart = [] {
        if (endSignals)
            endSignals->deliverPending();
    };
    useKitForStartup(hooks);
    useMainWindowForStartup(hooks);
    if (adjust)
        adjust(hooks);

    if (!StartupSequence(hooks).run()) {
        qCritical() << "start-up ended without a main window";
        SystemPort::runEndRoutine();
        return 1;
    }
    // Who watches the monitor from outside, now that the log files exist.
    qInfo().noquote() << SentinelLink::state();
    // The last window closed: the loop ends with the events already queued.
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [] {
        MonitorShutdown::takeEnd(QStringLiteral("the last window closed"));
    });
    MonitorShutdown::setMainLoopRunning(true);
    const int status = QApplication::exec();
    MonitorShutdown::setMainLoopRunning(false);
    SystemPort::runEndRoutine();
    return status;
}
