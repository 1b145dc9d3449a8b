// The demo under an X server (Xvfb): the whole start-up of the monitor in a
// demo installation folder, with the IO board emulator on a pseudo-terminal,
// ends in a full-screen main window showing the simulated camera. The screen
// is grabbed, saved as "mainwindow_screen.png" beside this program, and must
// not be blank.

#include "app/MainWindowWiring.h"
#include "Static/NetIfProvider.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/SaveFialImageThread.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/PlatformPaths.h"
#include "records/TcpServer.h"
#include "startup/Globals.h"
#include "startup/StartupSequence.h"
#include "records/ZAF_NETMN.h"
#include "tests/support/LinkedHelper.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedInstallDir.h"
#include "tools/DemoLayout.h"
#include "tools/board/BoardEmulator.h"
#include "widgets/BoxResponder.h"
#include "widgets/StartupKit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Distinct colours of an image, sampled on a grid.
int colourCount(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

void runEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

TEST(DemoScreen, StartsToAFullScreenMainWindowWithTheSimulatedCamera)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run)";

    ScopedInstallDir dir;
    BoardEmulator board;
    std::string boardError;
    ASSERT_TRUE(board.start(&boardError)) << boardError;
    QString error;
    ASSERT_TRUE(DemoLayout::write(dir.path(), nullptr, &error, QStringLiteral("./dev/ttyEMU0"))) << error.toStdString();
    ASSERT_TRUE(board.createLink(QFile::encodeName(dir.file(QStringLiteral("dev/ttyEMU0"))).toStdString(), &boardError))
        << boardError;
    ASSERT_TRUE(PlatformPaths::instance().load(dir.path()));

    // Nothing of the machine is touched; the demo's own actions are allowed.
    RecordingSystemPort& port = RecordingSystemPort::current();
    port.allow(QStringLiteral("re:(iopl|open|shell|ioctl): .*"));
    // The demo's remote link goes up against a fake helper, as the run
    // command starts one; the clock is left as it is.
    LinkedHelper linked;
    ASSERT_TRUE(linked.started());
    port.allow(QStringLiteral("re:^start: .*pynet_monitor .*cnt_net/config\\.json$"));
    port.allow(QStringLiteral("re:^kill: \\d+$"));
    port.allow(QStringLiteral("re:^exec: (date -s|hwclock --systohc).*$"));
    // The demo's simulated-camera settings answer its start-up question: no
    // box at all.
    auto responder = std::make_unique<ScriptedBoxResponder>();
    responder->onUnexpected = [](const QString& m) { ADD_FAILURE() << "unexpected prompt " << m.toStdString(); };
    BoxResponder::install(std::move(responder));

    StartupSequence::Hooks hooks;
    useKitForStartup(hooks);
    useMainWindowForStartup(hooks);
    hooks.isDesktop = [] { return true; };
    hooks.createMainWindow = []() -> QWidget* {
        installMainWindowParts();
        // The demo has no GigE cameras to move: the address repair before the
        // MindVision search sees no network interface.
        NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::vector<NetIfEntry>{}));
        // The register server on loopback: the test guard refuses any other address.
        MainWindowParts::installed().startRegisterServer = [](ViZiDorivo*) {
            auto server = QSharedPointer<TcpServer>::create();
            server->reAction(QHostAddress::LocalHost, 0);
            return server;
        };
        return new ViZiDorivo(nullptr);
    };

    QWidget* shown = StartupSequence(hooks).run();
    ASSERT_NE(shown, nullptr);
    auto* window = static_cast<ViZiDorivo*>(shown);
    runEventsFor(2500);

    EXPECT_TRUE(window->isFullScreen());
    EXPECT_TRUE(window->isVisible());
    QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(window->size(), screen->size());
    ASSERT_GE(numCamera, 1);
    EXPECT_EQ(gisUseSimulateCamera, 1);
    EXPECT_TRUE(window->cameraViews[0]->isVisible());
    EXPECT_EQ(port.count(QStringLiteral("exec: reboot")), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return ZAF_NETMN::__instance && ZAF_NETMN::__instance->isAllowSnd() == 1; }, 30000))
        << "the remote link goes up";
    EXPECT_GE(linked.helper.count(QStringLiteral("heartbeat")), 1);
    // The IO link talks to the emulator: the board applies the published word.
    EXPECT_GE(board.waitOutputs(0x3FF, gDataOut & 0x3FF, 30000), 0);
    EXPECT_GT(board.commandCount(2), 0) << "the board is polled";

    const QImage picture = screen->grabWindow(0).toImage();
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("mainwindow_screen.png"));
    EXPECT_TRUE(picture.save(file)) << file.toStdString();
    EXPECT_EQ(picture.size(), screen->size());
    EXPECT_GT(colourCount(picture), 20) << "the screen is blank";
    const QImage grabbed = window->grab().toImage();
    EXPECT_GT(colourCount(grabbed), 20);

    // The start-up wrote its version banner into the info log of the installation.
    const QString logDir = QStringLiteral("cnt_net/workspace/log/");
    QByteArray infoLog;
    for (const QString& name : QDir(dir.file(logDir)).entryList({QStringLiteral("LOG_*")}, QDir::Files))
        infoLog += dir.read(logDir + name);
    EXPECT_TRUE(infoLog.contains("*********************** application 18.1.0.1 ***********************"))
        << "no banner in " << dir.file(logDir).toStdString();

    BoxResponder::install(nullptr);
    delete window;
    if (gpSaveFialImageThread) {
        gpSaveFialImageThread->requestInterruption();
        gpSaveFialImageThread->wait();
    }
    // The remote link's threads end before its helper and the program's statics go.
    delete ZAF_NETMN::__instance;
    ZAF_NETMN::__instance = nullptr;
    delete gpControlIO;
    board.stop();
}
