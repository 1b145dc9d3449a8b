// The camera view's per-frame work at 1920 x 1080: taking the newest frame
// and painting the live image (with and without regions), and rendering a
// result picture into the hand-over area. All run on the GUI thread inside
// the 100 ms cycle tick.

#include "CameraCore/CameraRegistry.h"
#include "CameraCore/SimulateCamera.h"
#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/FailImageHandover.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMutex>
#include <QResizeEvent>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// One simulated camera view in a temporary installation folder.
struct ViewRig {
    // Everything the view may look up is set before it is created: globals, parameters, the
    // database and the camera prototype. These are process-wide, and the destructor resets several
    // of them, so only one rig may exist at a time.
    explicit ViewRig(bool colour)
    {
        QDir::setCurrent(dir.path());
        fillTextTable();
        gLan = 1;
        gShowW = 1920;
        gShowH = 1080;
        gDNum = 2;
        gTempNum = 1;
        gisColor = colour ? 1 : 0;
        gSource = -1;
        numCamera = 1;
        pMutexSaveFail = &mutex;
        for (int d = 0; d < 8; ++d)
            params.p(102 + d) = 0;
        params.p(112) = -1;
        gpWPara = &params;
        // Live and backup parameters are the same object here, so a write through either pointer
        // shows in both.
        gpWParaBak = &params;
        {
            // The scope ends the local handle and query, leaving win.paramQuery as the rig's own
            // hold on the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
            db.setDatabaseName(dir.filePath(QStringLiteral("PARAM.db")));
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral("CREATE TABLE cammer0 (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
            win.paramQuery = QSqlQuery(db);
        }
        auto script = std::make_shared<SimulateFrameScript>();
        script->setFrames({{SimulateFrameScript::Frame::OccupiedMould, {}}});
        SimulateCamera::setFrameScript(script);
        RegisterCameraPrototype(new SimulateCamera);
        cameraInfo info;
        info.index = 0;
        info.IID = QString::fromLatin1(SimulateCamera::kIID);
        view = new CammerWidget(&win, 0, info);
        win.cameraViews[0] = view;
        view->UpdateImage();
        // The fail images take their size from the view, so this follows the first UpdateImage.
        AllocateFailImages(0, view->imageWidth, view->imageHeight, gDNum);
        resize(QSize(1920, 1080));
    }

    ~ViewRig()
    {
        delete view;
        // Qt wants no query or handle left on a connection when it is removed, so the query is
        // replaced by an empty one first.
        win.paramQuery = QSqlQuery();
        QSqlDatabase::database(QStringLiteral("dbIn"), false).close();
        QSqlDatabase::removeDatabase(QStringLiteral("dbIn"));
        // take() also removes the map entry, so no pointer to the deleted prototype stays behind.
        delete cameraInterfaceMap.take(QString::fromLatin1(SimulateCamera::kIID));
        SimulateCamera::setFrameScript(nullptr);
        ReleaseFailImages();
        // The mutex and parameters are members of this rig; the global pointers would dangle after
        // it.
        pMutexSaveFail = nullptr;
        gpWPara = gpWParaBak = nullptr;
    }

    // Qt holds back the resize event of a widget that is not visible, so it is sent by hand to
    // make the handler run at once. The target is recreated to match the new size.
    void resize(QSize size)
    {
        const QSize old = view->size();
        view->setGeometry(QRect(QPoint(0, 0), size));
        QResizeEvent event(size, old);
        QApplication::sendEvent(view, &event);
        target = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }

    void addRegions(int n)
    {
        CammerSingleton& s = *view->regionStore;
        for (int i = 0; i < n; ++i) {
            const int slot = CammerSingleton::slot(0, i);
            s.shapeKind[slot] = CammerSingleton::KindRect;
            s.function[slot] = CammerRecong::FuncGreyRange;
            // Ten regions to a row: i = 13 gives column 3, row 1, so x = 40 + 3 * 185 = 595 and y
            // = 150 + 300 = 450. Three rows fit in 1080 lines; a fourth would end at 1250.
            s.rects[slot].rect = QRect(40 + (i % 10) * 185, 150 + (i / 10) * 300, 150, 200);
            s.rects[slot].setShowA(view->screenScaleX, view->screenScaleY);
            s.rects[slot].setImageRect();
            // Every third region gets 0: with 20 regions, seven get 0 and thirteen get 1, so both
            // cases are drawn.
            view->roiOK[0][i] = i % 3 ? 1 : 0;
            view->roiValue[0][i] = 100 + i;
        }
        s.roiCount[0] = n;
        view->resultOK = 0;
    }

    // Members are destroyed in reverse order, so the window goes before the parameters, the mutex
    // and the folder.
    QTemporaryDir dir;
    QMutex mutex;
    WizardPara params;
    ViZiDorivoBase win;
    CammerWidget* view = nullptr;
    QImage target;
};

void BM_UpdateImage(benchmark::State& state)
{
    ViewRig rig(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.view->UpdateImage());
    // Each iteration counts frameBytes twice, so the reported byte rate is double the frame size
    // times the frame rate.
    state.SetBytesProcessed(int64_t(state.iterations()) * rig.view->frameBytes * 2);
}
BENCHMARK(BM_UpdateImage)->ArgName("colour")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The live inspection view, full screen (one camera) or a quarter (grid of four).
void BM_RenderLiveView(benchmark::State& state)
{
    ViewRig rig(state.range(0) != 0);
    rig.resize(state.range(1) ? QSize(1920, 1080) : QSize(960, 540));
    for (auto _ : state) {
        rig.view->render(&rig.target);
        benchmark::DoNotOptimize(rig.target.constBits());
    }
}
// Grey full, colour full and grey quarter; a colour quarter is not measured.
BENCHMARK(BM_RenderLiveView)
    ->ArgNames({"colour", "full"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

// The result shown: 20 regions with outlines and labels.
void BM_RenderResultView(benchmark::State& state)
{
    ViewRig rig(false);
    rig.addRegions(20);
    rig.win.showState = 1;
    for (auto _ : state) {
        rig.view->render(&rig.target);
        benchmark::DoNotOptimize(rig.target.constBits());
    }
}
BENCHMARK(BM_RenderResultView)->Unit(benchmark::kMillisecond);

void BM_SaveFailImage(benchmark::State& state)
{
    ViewRig rig(false);
    rig.addRegions(20);
    for (auto _ : state) {
        // Reset on each pass so that every call starts from the same index, whatever the last one
        // left there.
        gFailIndex[0][0] = 0;
        rig.view->SaveFailImage(0, 0);
    }
}
BENCHMARK(BM_SaveFailImage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The result-picture log lines would flood the output.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        // Debug and info lines are dropped. Qt aborts after a fatal message's handler returns, so
        // its text is printed here.
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
