#include "startup/StartupSequence.h"

#include "platform/Clock.h"
#include "platform/EndSignals.h"
#include "platform/PlatformPaths.h"
#include "platform/SystemPort.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/LogManager.h"
#include "startup/SharedPictures.h"
#include "startup/TextTable.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QTextCodec>
#include <QWidget>


const int StartupSequence::kCameraWaitSteps[10] = {23, 26, 28, 31, 34, 36, 39, 42, 44, 47};

QString StartupSequence::networkCardCommand()
{
    return QStringLiteral("python3 ./cnt_net/zuvomv20_upnetcard.py");
}

StartupSequence::StartupSequence(Hooks hooks) : hooks_(std::move(hooks))
{
    if (!hooks_.startLogging) {
        hooks_.startLogging = [] {
            if (!LogManager::__instance)
                LogManager::__instance = new LogManager(nullptr);
        };
    }
    if (!hooks_.fillTextTable) {
        hooks_.fillTextTable = [] { fillTextTable(); };
    }
    if (!hooks_.writeVersionFile)
        hooks_.writeVersionFile = [] { writeVersionToJson(); };
}

void StartupSequence::splash(int percent, const QString& text)
{
    if (hooks_.splashStep)
        hooks_.splashStep(percent, text);
}

bool StartupSequence::endedBySignal()
{
    if (!hooks_.endSignalled || !hooks_.endSignalled())
        return false;
    if (hooks_.endStart)
        hooks_.endStart();
    return true;
}

QWidget* StartupSequence::run()
{
    SystemPort& port = SystemPort::instance();
    {
        // The logging's failure handler takes SIGTERM until the end signals
        // are caught again: until then they wait, here and on the threads
        // the application object starts.
        EndSignals::Held held;

        // 1-2: I/O privilege for the IO board, the LED driver.
        port.iopl(3);
        gfLED = port.openDevice(PlatformPaths::instance().ledDevice());

        // 3-6: application object, splash, UTF-8 locale, logging.
        if (!QCoreApplication::instance() && hooks_.createApplication)
            hooks_.createApplication();
        if (hooks_.createSplash)
            hooks_.createSplash();
        splash(5, QStringLiteral("配置网卡中..."));
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
        hooks_.startLogging();
        if (hooks_.catchEndSignals)
            hooks_.catchEndSignals();
    }
    if (endedBySignal())
        return nullptr;

    // 7-11: on the target PC the network cards are configured and the
    // cameras get ten seconds to power up.
    const bool desktop = hooks_.isDesktop ? hooks_.isDesktop() : false;
    if (!desktop) {
        // A hung script must not hold the start: the IO thread does not exist yet.
        const SystemResult r = port.shell(networkCardCommand(), kNetworkCardTimeoutMs);
        if (r.timedOut)
            qWarning().noquote() << QStringLiteral("the network-card script did not end within %1 s; it was stopped"
                                                   " and the start goes on")
                                        .arg(kNetworkCardTimeoutMs / 1000);
        if (endedBySignal())
            return nullptr;
    }
    splash(20, QStringLiteral("等待相机中..."));
    const bool skipWait = hooks_.skipCameraWait && hooks_.skipCameraWait();
    if (!desktop && skipWait)
        qInfo() << "dry run: no camera power-up wait";
    if (!desktop && !skipWait) {
        for (int percent : kCameraWaitSteps) {
            Clock::instance().sleepMs(1000);
            if (endedBySignal())
                return nullptr;
            splash(percent, QStringLiteral("等待相机中..."));
        }
    }
    splash(60, QStringLiteral("相机等待完毕..."));

    // 12-15: banner, shared locks, texts, pictures.
    qInfo() << "*********************** application" << kProgramVersion << "***********************";
    if (!pMutexIO)
        pMutexIO = new PriorityMutex;
    if (!pMutexSaveFail)
        pMutexSaveFail = new QMutex;
    hooks_.fillTextTable();
    SharedPictures::load();
    splash(70, QStringLiteral("加载应用程序..."));
    if (endedBySignal())
        return nullptr;

    // 17: the main window does the rest of the start-up.
    QWidget* mainWindow = hooks_.createMainWindow ? hooks_.createMainWindow() : nullptr;
    splash(90, QStringLiteral("加载其他插件..."));

    // 19-21: the version file comes first: the remote link's helper reads it.
    if (endedBySignal())
        return nullptr;
    hooks_.writeVersionFile();
    if (hooks_.startRemoteLink)
        hooks_.startRemoteLink();
    if (endedBySignal())
        return nullptr;
    if (hooks_.startIoThread)
        hooks_.startIoThread();

    // 22-24
    if (mainWindow)
        mainWindow->showFullScreen();
    splash(100, QStringLiteral("完成..."));
    if (hooks_.finishSplash)
        hooks_.finishSplash(mainWindow);

    if (endedBySignal())
        return nullptr;

    // 25: face login before the event loop when configured.
    ViZiDorivoBase* base = ViZiDorivoBase::instance();
    if (mainWindow && base && gpWPara && gpWPara->p(169) != 0 && gisFaceRecognize == 0)
        base->SlotFaceRecognize();
    return mainWindow;
}
