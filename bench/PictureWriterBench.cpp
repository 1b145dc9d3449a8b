// The picture writer on full-HD pictures of the synthetic mould, in a
// temporary installation folder on this machine's disk:
// - storing one OK or NG result picture (JPEG, folder at its limit, so one
//   old picture is pruned per write): pictures per second;
// - taking one flagged picture out of the hand-over area (the only part the
//   camera views wait for, through pMutexSaveFail);
// - storing one raw picture (BMP, grey and colour);
// - a whole cycle of 8 cameras x 4 detection steps (32 pictures, OK and NG)
//   taken and stored without rests: seconds per cycle, and what the writer's
//   rests of 200 ms per result picture add to it.
// Run: ./build/bench/bench_pictures

#include "CameraCore/MouldScene.h"
#include "inspection/FailImageHandover.h"
#include "mainwindow/SaveFialImageThread.h"
#include "startup/Globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMutex>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>

namespace {

constexpr int kCameras = 8;
constexpr int kSteps = 4;
constexpr int kPicturesPerCycle = kCameras * kSteps;
constexpr int kLimit = 50;

// The scene as the views hand it over: 32-bit RGB.
QImage scenePicture(MouldScene::Kind kind)
{
    const cv::Mat bgr = MouldScene::render(kind);
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    QImage picture(bgra.cols, bgra.rows, QImage::Format_RGB32);
    for (int y = 0; y < bgra.rows; ++y)
        std::memcpy(picture.scanLine(y), bgra.ptr(y), size_t(bgra.cols) * 4);
    return picture;
}

QImage greyPicture(MouldScene::Kind kind)
{
    cv::Mat grey;
    cv::cvtColor(MouldScene::render(kind), grey, cv::COLOR_BGR2GRAY);
    QImage picture(grey.cols, grey.rows, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << qRgb(i, i, i);
    picture.setColorTable(table);
    for (int y = 0; y < grey.rows; ++y)
        std::memcpy(picture.scanLine(y), grey.ptr(y), size_t(grey.cols));
    return picture;
}

// A temporary installation folder as the working directory.
class InstallFolder {
public:
    InstallFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~InstallFolder() { QDir::setCurrent(previous_); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

void setLimits()
{
    if (!pMutexSaveFail)
        pMutexSaveFail = new QMutex;
    gPicNumNG = kLimit;
    gPicNumOK = kLimit;
}

void fillHandover(int camera, int detect, int kind, const QImage& picture)
{
    FailImageLock lock;
    FailImageBuffer* slot = gpFailImage[FailSlot(camera, detect, kind)];
    std::memcpy(slot->pixels.data(), picture.constBits(), slot->pixels.size() * 4);
    gisSaveFail[FailSlot(camera, detect, kind)] = true;
}

void BM_StoreResultPicture(benchmark::State& state)
{
    const int kind = int(state.range(0));
    InstallFolder install;
    setLimits();
    PictureWriter writer;
    writer.setSender([](const QJsonObject&, const QString&) {});
    PendingPicture picture;
    picture.kind = kind == 0 ? PictureKind::NG : PictureKind::OK;
    picture.image = scenePicture(kind == 0 ? MouldScene::Occupied : MouldScene::Empty);
    picture.time = QDateTime(QDate(2026, 3, 14), QTime(9, 0));
    picture.failIndex = kind == 0 ? 3 : 0;
    // Fill the folder to its limit, so every write prunes one picture.
    for (int i = 0; i < kLimit; ++i) {
        writer.write(picture);
        picture.time = picture.time.addSecs(1);
    }
    for (auto _ : state) {
        const QString path = writer.write(picture);
        if (path.isEmpty())
            state.SkipWithError("the picture was not stored");
        picture.time = picture.time.addSecs(1);
    }
    state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cycles_8x4_per_s"] =
        benchmark::Counter(double(state.iterations()) / kPicturesPerCycle, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreResultPicture)->ArgName("ok")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TakeFromHandover(benchmark::State& state)
{
    setLimits();
    const int cameras = numCamera;
    const int detections = gDNum;
    numCamera = 1;
    gDNum = 1;
    AllocateFailImages(0, MouldScene::kWidth, MouldScene::kHeight, 1);
    const QImage picture = scenePicture(MouldScene::Occupied);
    SaveFialImageThread thread;
    PendingPicture taken;
    for (auto _ : state) {
        state.PauseTiming();
        fillHandover(0, 0, 0, picture);
        state.ResumeTiming();
        thread.collectFlagged();
        thread.queue().pop(&taken);
        benchmark::DoNotOptimize(taken.image.constBits());
    }
    ReleaseFailImages();
    numCamera = cameras;
    gDNum = detections;
}
BENCHMARK(BM_TakeFromHandover)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StoreRawPicture(benchmark::State& state)
{
    const bool colour = state.range(0) != 0;
    InstallFolder install;
    PictureWriter writer;
    writer.setOriginalLimits(kLimit, 0);
    PendingPicture picture;
    picture.kind = PictureKind::Original;
    picture.image = colour ? scenePicture(MouldScene::Empty) : greyPicture(MouldScene::Empty);
    picture.time = QDateTime(QDate(2026, 3, 14), QTime(9, 0));
    for (auto _ : state) {
        if (writer.write(picture).isEmpty())
            state.SkipWithError("the picture was not stored");
        picture.time = picture.time.addMSecs(40);
    }
    state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreRawPicture)->ArgName("colour")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One cycle: every camera's every step hands over one picture (NG on the
// mould checks of every second camera, OK otherwise); the writer takes them
// and stores them all.
void BM_Cycle8x4(benchmark::State& state)
{
    InstallFolder install;
    setLimits();
    const int cameras = numCamera;
    const int detections = gDNum;
    numCamera = kCameras;
    gDNum = kSteps;
    for (int c = 0; c < kCameras; ++c)
        AllocateFailImages(c, MouldScene::kWidth, MouldScene::kHeight, kSteps);
    const QImage ok = scenePicture(MouldScene::Empty);
    const QImage ng = scenePicture(MouldScene::Occupied);
    {
        SaveFialImageThread thread;
        thread.writer().setSender([](const QJsonObject&, const QString&) {});
        QDateTime time(QDate(2026, 3, 14), QTime(9, 0));
        int stored = 0;
        for (auto _ : state) {
            state.PauseTiming();
            for (int c = 0; c < kCameras; ++c) {
                for (int d = 0; d < kSteps; ++d) {
                    const bool isNg = (d % 2 == 1) && (c % 2 == 1);
                    fillHandover(c, d, isNg ? 0 : 1, isNg ? ng : ok);
                }
            }
            state.ResumeTiming();
            stored += thread.runPass();
        }
        state.counters["pictures_per_s"] = benchmark::Counter(double(stored), benchmark::Counter::kIsRate);
        // With the writer's rest of 200 ms after every result picture.
        state.counters["rests_s_per_cycle"] = kPicturesPerCycle * SaveFialImageThread::kPicturePauseMs / 1000.0;
        state.counters["dropped"] = thread.queue().dropped();
    }
    ReleaseFailImages();
    numCamera = cameras;
    gDNum = detections;
}
BENCHMARK(BM_Cycle8x4)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
