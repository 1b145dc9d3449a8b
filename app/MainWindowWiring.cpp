#include "app/MainWindowWiring.h"

#include "CameraCore/CameraDrivers.h"
#include "ZuvoCameraCore/MyZuvoCamera.h"
#include "face/FaceAccess.h"
#include "face/FaceFeatureData.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/NetPolicy.h"
#include "records/ResStatisticsParam.h"
#include "records/RegisterFeed.h"
#include "records/StatisticsWidget.h"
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
    RegisterCameraDrivers();
    // Network cameras are searched by broadcasts on the plant network, which
    // a dry run (the demo) never reaches.
    if (!NetPolicy::instance().loopbackOnly)
        RegisterZuvoCameraMake();
    // Simulated cameras of the makes, when the installation folder names some.
    LoadSimulatedCameraLayout(QStringLiteral("cameralayout.json"));
    parts.startRegisterServer = &RegisterFeed::start;
    parts.createFaceStore = [] {
        FaceFeatureData::getInstance();
        InstallFaceCameraIdSource();
    };
    // One face verification (the face dialog shows "no camera found" itself).
    parts.verifyFace = [](ViZiDorivo*) { return VerifyOperatorFace() ? 1 : 0; };
    parts.openFaceManagement = &OpenFaceManagement;
    parts.createSettingsScreen = [](ViZiDorivo* w) -> QWidget* { return new WizardParaWidget(w); };
    parts.createHelpScreen = [](ViZiDorivo* w) -> QWidget* { return new HelpWidget(w); };
    parts.setHelpPage = [](int page) { gHelpC = page; };
    parts.createCameraSlotScreen = [](ViZiDorivo* w) -> QWidget* { return new WidgetChangeCamera(w); };
    parts.createIoNameScreen = [](ViZiDorivo* w) -> QWidget* {
        auto* screen = new CustomIONameWidget(w);
        screen->init();
        return screen;
    };
    parts.createHardwareScreen = [](ViZiDorivo* w) -> QWidget* { return new HardwareConfigurationWidget(w); };
    // The menu bar's screens of the records.
    parts.showTemperatureScreen = [](ViZiDorivo* w) { TemperatureChartWidget::open(w); };
    parts.startStatistics = [] {
        gpResStatisticsParam = new ResStatisticsParam;
        // The screen, once it exists, follows the day change and the counts.
        gpResStatisticsParam->dayChanged = [] {
            if (StatisticsWidget::instance)
                StatisticsWidget::instance->updateList();
        };
        gpResStatisticsParam->resultCounted = [] {
            if (StatisticsWidget::instance)
                StatisticsWidget::instance->checkUpdate();
        };
        gpResStatisticsParam->checkDate();
    };
    parts.addStatistics = [](int hour, bool ok, int camera, int detect) {
        if (gpResStatisticsParam)
            gpResStatisticsParam->Add(hour, ok, camera, detect);
    };
    parts.showStatisticsScreen = [](ViZiDorivo*) {
        StatisticsWidget* screen = StatisticsWidget::getInstance();
        screen->show();
        screen->raise();
        screen->activateWindow();
    };
}

void useMainWindowForStartup(StartupSequence::Hooks& hooks)
{
    hooks.createMainWindow = []() -> QWidget* {
        installMainWindowParts();
        return new ViZiDorivo(nullptr);
    };
    hooks.startRemoteLink = [] {
        // The main window is the picture of the screen-video share.
        ZAF_NETMN::getInstance()->videoWindow = []() -> QWidget* { return gpWin; };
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
