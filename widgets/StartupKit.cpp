#include "widgets/StartupKit.h"

#include "platform/SystemPort.h"
#include "startup/Globals.h"
#include "widgets/DirectoryHelpers.h"
#include "widgets/SplashFrame.h"

void useKitForStartup(StartupSequence::Hooks& hooks)
{
    hooks.createSplash = [] { g_splashframe = new SplashFrame(); };
    hooks.splashStep = [](int percent, const QString& text) {
        if (g_splashframe)
            g_splashframe->flushstep(percent, text);
    };
    hooks.finishSplash = [](QWidget* mainWindow) {
        SplashFrame* splash = g_splashframe;
        if (!splash)
            return;
        if (mainWindow)
            splash->finish(mainWindow);
        else
            splash->close();
        splash->deleteLater();
        // Nothing steps the splash after this point.
        g_splashframe = nullptr;
    };
    hooks.isDesktop = [] { return isDesktop_Platform(); };
    // Under the dry run no camera is powered up: nothing to wait for.
    hooks.skipCameraWait = [] { return dynamic_cast<DryRunSystemPort*>(&SystemPort::instance()) != nullptr; };
}
