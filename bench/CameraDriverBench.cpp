// Frame hand-over of each camera driver at 1920 x 1080 colour: the driver's
// producer (grab thread or SDK callback) against a device that has a new
// frame whenever asked, the GUI side taking every new frame with GetImage.
// Reported per driver: frames per second the producer sustains and process
// CPU time per frame (producer, device and consumer together), beside the
// plain copy of one frame as the baseline.

#include "CameraCore/AnalogCamera.h"
#include "CameraCore/Do3thinkCamera.h"
#include "CameraCore/HikCamera.h"
#include "CameraCore/MindCamera.h"
#include "Static/NetIfProvider.h"
#include "platform/camsdk/VirtualCamera.h"
#include "tests/CameraCore/DriverRigs.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr int kColourBytes = kW * kH * 4;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

template <class Driver>
std::unique_ptr<CameraInterface> openDriver()
{
    Driver prototype;
    const QList<cameraInfo> list = prototype.FindCameras();
    if (list.isEmpty())
        return nullptr;
    std::unique_ptr<CameraInterface> camera(prototype.CreateNewCamera(list[0]));
    camera->SetColor(true);
    if (!camera->CameraOpen() || !camera->CameraStart())
        return nullptr;
    return camera;
}

// Each iteration waits for the next frame and takes it.
void handOver(benchmark::State& state, CameraInterface* camera)
{
    if (!camera) {
        state.SkipWithError("the driver did not open");
        return;
    }
    std::vector<uchar> view(static_cast<size_t>(kColourBytes));
    while (!camera->GetImage(view.data(), int(view.size())))
        QThread::usleep(200);
    const double cpu0 = processCpuSeconds();
    int frames = 0;
    for (auto _ : state) {
        while (!camera->GetImage(view.data(), int(view.size())))
            QThread::usleep(200);
        ++frames;
    }
    const double cpu = processCpuSeconds() - cpu0;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = frames ? cpu * 1000.0 / frames : 0.0;
    camera->CameraStop();
}

struct Rig {
    Rig()
    {
        QDir::setCurrent(dir.path());
        NetIfProvider::install(std::make_shared<FixedNetIfProvider>(std::vector<NetIfEntry>{}));
    }
    ~Rig()
    {
        VirtualCameraBus::instance().clear();
        FakeVideoBank::instance().clear();
        InstallVideoCaptureFactory({});
    }
    static void plug(VirtualMake make)
    {
        VirtualCameraConfig c;
        c.serial = "BENCH-000001";
        c.name = c.serial;
        c.manufacturer = "Hikrobot";
        c.width = kW;
        c.height = kH;
        c.colourSensor = true;
        c.fps = 100.0;
        VirtualCameraBus::instance().add(make, c);
    }
    QTemporaryDir dir;
};

void BM_CopyOneColourFrame(benchmark::State& state)
{
    std::vector<uchar> a(static_cast<size_t>(kColourBytes), 1);
    std::vector<uchar> b(static_cast<size_t>(kColourBytes));
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["cpu_ms_per_frame"] = 0; // see the time column
}
BENCHMARK(BM_CopyOneColourFrame)->Unit(benchmark::kMillisecond);

void BM_HandOverMindVision(benchmark::State& state)
{
    Rig rig;
    Rig::plug(VirtualMake::MindVision);
    auto camera = openDriver<MindCamera>();
    handOver(state, camera.get());
}
BENCHMARK(BM_HandOverMindVision)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void BM_HandOverHikvision(benchmark::State& state)
{
    Rig rig;
    Rig::plug(VirtualMake::HikMvs);
    auto camera = openDriver<HikCamera>();
    handOver(state, camera.get());
}
BENCHMARK(BM_HandOverHikvision)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

void BM_HandOverDo3think(benchmark::State& state)
{
    Rig rig;
    Rig::plug(VirtualMake::Do3think);
    auto camera = openDriver<Do3thinkCamera>();
    handOver(state, camera.get());
}
BENCHMARK(BM_HandOverDo3think)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void BM_HandOverUsb(benchmark::State& state)
{
    Rig rig;
    FakeVideoBank::instance().add(0, kW, kH);
    FakeVideoBank::instance().install(1);
    auto camera = openDriver<AnalogCamera>();
    handOver(state, camera.get());
}
BENCHMARK(BM_HandOverUsb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Nothing here may change the machine: the Do3think clean-up is only logged.
    setenv("MOULDMON_DRY_RUN", "1", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
