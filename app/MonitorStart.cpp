#include "app/MonitorStart.h"

#include "app/MainWindowWiring.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/PlatformPaths.h"
#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"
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
    // QApplication keeps a reference to the argument count.
    static int appArgc = argc;

    QString why;
    if (!PlatformPaths::instance().loadForStart(QStringLiteral("."), &why)) {
        reportUnusableSettings(why);
        return kPlatformSettingsExit;
    }

    StartupSequence::Hooks hooks;
    hooks.createApplication = [argv] {
        if (!MApplication::_instance)
            MApplication::_instance = new MApplication(appArgc, argv);
    };
    useKitForStartup(hooks);
    useMainWindowForStartup(hooks);
    if (adjust)
        adjust(hooks);

    if (!StartupSequence(hooks).run()) {
        qCritical() << "start-up ended without a main window";
        return 1;
    }
    const int status = QApplication::exec();
    // Nothing of the window runs on while the program ends.
    if (gpWin)
        gpWin->shutDown();
    ViZiDorivo::stopPictureWriter();
    // Nor the remote link's threads, which read the program's statics.
    delete ZAF_NETMN::__instance;
    ZAF_NETMN::__instance = nullptr;
    return status;
}
