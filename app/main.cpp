// The monitor's entry point: reads the installation's platform settings and
// runs the start-up sequence, then the event loop of the main window.

#include "app/MainWindowWiring.h"
#include "platform/PlatformPaths.h"
#include "startup/StartupSequence.h"
#include "widgets/MApplication.h"
#include "widgets/StartupKit.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char** argv)
{
    // QApplication keeps a reference to the argument count.
    static int appArgc = argc;

    PlatformPaths::instance().load(QStringLiteral("."));

    StartupSequence::Hooks hooks;
    hooks.createApplication = [argv] {
        if (!MApplication::_instance)
            MApplication::_instance = new MApplication(appArgc, argv);
    };
    useKitForStartup(hooks);
    useMainWindowForStartup(hooks);

    if (!StartupSequence(hooks).run()) {
        qCritical() << "start-up ended without a main window";
        return 1;
    }
    return QApplication::exec();
}
