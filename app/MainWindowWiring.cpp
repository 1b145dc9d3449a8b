#include "app/MainWindowWiring.h"

#include "ZuvoCameraCore/MyZuvoCamera.h"
#include "face/FaceFeatureData.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/NetPolicy.h"
#include "records/ResStatisticsParam.h"
#include "records/RegisterFeed.h"
#include "records/TemperatureChartWidget.h"
#include "records/ZAF_NETMN.h"
#include "settings/CustomIONameWidget.h"
#include "settings/HardwareConfigurationWidget.h"
#include "settings/HelpWidget.h"
#include "settings/WidgetChangeCamera.h"
#include "settings/WizardParaWidget.h"
#include "startup/Globals.h"

void installMainWindowParts()
{
    MainWindowParts& parts = MainWindowParts::installed();
    // The camera makes that discovery can search with a driver of this build.
    // Network cameras are searched by broadcasts on the plant network, which
    // a dry run (the demo) never reaches: it runs on the simulated camera.
    if (!NetPolicy::instance().loopbackOnly)
        RegisterZuvoCameraMake();
    parts.startRegisterServer = &RegisterFeed::start;
    parts.createFaceStore = [] {
        FaceFeatureData::getInstance();
        InstallFaceCameraIdSource();
    };
    parts.createSettingsScreen = [](ViZiDorivo* w) -> QWidget* { return new WizardParaWidget(w); };
    parts.createHelpScreen = [](ViZiDorivo* w) -> QWidget* { return new HelpWidget(w); };
    parts.createCameraSlotScreen = [](ViZiDorivo* w) -> QWidget* { return new WidgetChangeCamera(w); };
    parts.createIoNameScreen = [](ViZiDorivo* w) -> QWidget* {
        auto* screen = new CustomIONameWidget(w);
        screen->init();
        return screen;
    };
    parts.createHardwareScreen = [](ViZiDorivo* w) -> QWidget* { return new HardwareConfigurationWidget(w); };
    // The menu bar's screens of the records. The statistics screen is not
    // part of this build yet: its button logs that and shows nothing.
    parts.showTemperatureScreen = [](ViZiDorivo* w) {
        if (!TemperatureChartWidget::instance)
            TemperatureChartWidget::instance = new TemperatureChartWidget(w);
        TemperatureChartWidget::instance->show();
        TemperatureChartWidget::instance->raise();
    };
    parts.startStatistics = [] {
        gpResStatisticsParam = new ResStatisticsParam;
        gpResStatisticsParam->checkDate();
    };
}

void useMainWindowForStartup(StartupSequence::Hooks& hooks)
{
    hooks.createMainWindow = []() -> QWidget* {
        installMainWindowParts();
        return new ViZiDorivo(nullptr);
    };
    hooks.startRemoteLink = [] {
        ZAF_NETMN::getInstance()->InitStart();
    };
    hooks.startIoThread = [] {
        if (!gpControlIO || !gpWin)
            return;
        // Every input change runs the cycle at once.
        ViZiDorivo* window = gpWin;
        gpControlIO->setInputChangeHandler(window, [window] { window->Run(); });
        gpControlIO->InitIOThread();
    };
}
