// mm_gallery <folder>: pictures of every screen and dialog of the monitor in
// each of the four languages, written to <folder>/<language>/<screen>.png.
// Each language runs in a child process of its own (the texts are taken at
// construction): a demo installation in a temporary folder, the IO board
// emulator on a pseudo-terminal, the real start-up, eight simulated camera
// views. Nothing of the machine is touched (dry run). Exit status 0 when
// every screen of every language was written.
//
// The pictures are meant for a screen of 1920 x 1080: run it under
// xvfb-run -a -s "-screen 0 1920x1080x24" with QT_QPA_PLATFORM=xcb.

#include "tools/gallery/Gallery.h"

#include "CameraCore/SimulateCamera.h"
#include "app/MainWindowWiring.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/IOStatusWidget.h"
#include "mainwindow/IndexButton.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/SaveFialImageThread.h"
#include "mainwindow/StartupDatabases.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/PlatformPaths.h"
#include "records/TcpServer.h"
#include "startup/Globals.h"
#include "startup/StartupSequence.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "tools/DemoLayout.h"
#include "tools/board/BoardEmulator.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"
#include "widgets/MApplication.h"
#include "widgets/StartupKit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kLanguageNames[4] = {"zh", "en", "tw", "ja"};

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Every modal box of the start-up is answered "no" (keeps the saved camera identities).
class AnswerNo : public BoxResponder {
public:
    int answer(QDialog*, const QString& kind, const QString& text) override
    {
        qInfo().noquote() << "gallery: answered no to" << kind << text.left(40);
        return 0;
    }
};

// The language of the installation, stored as the settings screen stores it.
bool storeLanguage(int language)
{
    bool ok = false;
    {
        ViZiDorivoBase base;
        QSqlDatabase db = StartupDatabases::open(QStringLiteral("gallery-param"), QStringLiteral("PARAM.db"));
        base.paramQuery = QSqlQuery(db);
        WizardPara record;
        record.LoadDatafromFile();
        gLan = language;
        ok = record.SaveDatatoFile();
        base.paramQuery = QSqlQuery();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("gallery-param"));
    return ok;
}

// Simulated views up to eight cameras (the simulated camera finds two).
void addViews(ViZiDorivo& window)
{
    for (int c = numCamera; c < 8; ++c) {
        cameraInfo info;
        info.index = c;
        info.IID = QString::fromLatin1(SimulateCamera::kIID);
        info.extra = 0;
        auto* view = new CammerWidget(&window, c, info);
        if (!view->cameraOpened) {
            delete view;
            break;
        }
        window.cameraViews[c] = view;
        numCamera = c + 1;
    }
    for (QWidget* top : {static_cast<QWidget*>(window.ioStrip), static_cast<QWidget*>(window.menuBar)})
        top->raise();
    for (QWidget* button : window.zoomButtons)
        button->raise();
}

int runLanguage(int argc, char** argv, int language, const QString& outDir)
{
    qputenv("MOULDMON_DRY_RUN", "1");
    auto* app = new MApplication(argc, argv);
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "mm_gallery: no temporary folder\n");
        return 1;
    }
    const QString dir = temp.path();
    QDir::setCurrent(dir);
    BoardEmulator board;
    std::string boardError;
    QString error;
    if (!board.start(&boardError) || !DemoLayout::write(dir, nullptr, &error, QStringLiteral("./dev/ttyEMU0"))
        || !board.createLink(QFile::encodeName(QDir(dir).filePath(QStringLiteral("dev/ttyEMU0"))).toStdString(),
                             &boardError)
        || !PlatformPaths::instance().load(dir)) {
        std::fprintf(stderr, "mm_gallery: the demo installation cannot be laid out: %s %s\n", boardError.c_str(),
                     qPrintable(error));
        return 1;
    }
    // A hardware description for the hardware screen.
    QFile conf(QDir(dir).filePath(QStringLiteral("conf.txt")));
    if (conf.open(QIODevice::WriteOnly))
        conf.write("Computer\nCPU\tIntel_Celeron_J1900\nMemory\t4_GB\n\nCameras\nCount\t1\nModel\tGigE_1.3_MP\n");
    conf.close();
    if (!storeLanguage(language)) {
        std::fprintf(stderr, "mm_gallery: the language cannot be stored\n");
        return 1;
    }
    BoxResponder::install(std::make_unique<AnswerNo>());

    StartupSequence::Hooks hooks;
    useKitForStartup(hooks);
    useMainWindowForStartup(hooks);
    hooks.createApplication = [] {};
    hooks.isDesktop = [] { return true; };
    hooks.startRemoteLink = [] {};
    hooks.createMainWindow = []() -> QWidget* {
        installMainWindowParts();
        // The register server on loopback only.
        MainWindowParts::installed().startRegisterServer = [](ViZiDorivo*) {
            auto server = QSharedPointer<TcpServer>::create();
            server->reAction(QHostAddress::LocalHost, 0);
            return server;
        };
        return new ViZiDorivo(nullptr);
    };
    QWidget* shown = StartupSequence(hooks).run();
    if (!shown) {
        std::fprintf(stderr, "mm_gallery: the main window did not start\n");
        return 1;
    }
    auto* window = static_cast<ViZiDorivo*>(shown);
    if (gLan != language) {
        std::fprintf(stderr, "mm_gallery: the window runs in language %d, not %d\n", gLan, language);
        return 1;
    }
    const QSize screen = QGuiApplication::primaryScreen()->size();
    if (screen != QSize(1920, 1080))
        qWarning().noquote() << "gallery: the screen is" << screen.width() << "x" << screen.height()
                             << "; the monitor's screen is 1920 x 1080";
    addViews(*window);
    window->shownCamera = numCamera;
    window->ChangeCammer();
    settle(1500);

    Gallery::addMainWindowScreens();
    Gallery::addSettingsScreens();
    Gallery::addFaceScreens();
    const QStringList failed =
        Gallery::shootAll(*window, QDir(outDir).filePath(QString::fromLatin1(kLanguageNames[language])));
    for (const QString& name : failed)
        std::fprintf(stderr, "mm_gallery: %s: screen %s could not be pictured\n", kLanguageNames[language],
                     qPrintable(name));

    // The process ends here: the window's threads are stopped, the rest goes with it.
    if (gpSaveFialImageThread) {
        gpSaveFialImageThread->requestInterruption();
        gpSaveFialImageThread->wait();
    }
    board.stop();
    temp.remove();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(failed.isEmpty() ? 0 : 1);
    (void)app;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[2]) == "--language") {
        const int language = std::atoi(argv[3]);
        if (language < 0 || language > 3)
            return 2;
        return runLanguage(argc, argv, language, QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: mm_gallery <folder>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    int failures = 0;
    for (int language = 0; language < 4; ++language) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {outDir, QStringLiteral("--language"), QString::number(language)});
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished(5000);
            }
            std::fprintf(stderr, "mm_gallery: language %s failed\n", kLanguageNames[language]);
            ++failures;
        }
    }
    std::printf("mm_gallery: pictures in %s\n", qPrintable(outDir));
    return failures == 0 ? 0 : 1;
}
