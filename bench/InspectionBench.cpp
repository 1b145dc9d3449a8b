// The inspection engine on 1920 x 1080 grey frames of a mould, in one run so
// the figures compare: SIFT detection at the work scale alone (the part of
// the alignment that is fixed), one detection as the cycle runs it
// (HomoTransShape + ShapeMatch + Run with 50 regions of mixed function
// codes), the same for 1, 4 and 8 cameras (one after another, and at once on
// a thread each), its stages, and training.
//
//   ./build/bench/bench_inspection --benchmark_repetitions=9 \
//       --benchmark_report_aggregates_only=true \
//       --benchmark_enable_random_interleaving=true

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerViewData.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/inspection/MouldTestScene.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/matchers.hpp>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

const MouldTestScene& scene()
{
    static const MouldTestScene s(kW, kH);
    return s;
}

// The live frame: the mould a little moved and turned, with a part left in
// cavity 0, so that the regions there find something.
const cv::Mat& liveFrame()
{
    static const cv::Mat frame = [] {
        MouldTestScene::Faults f;
        f.leftOverInCavity = 0;
        return MouldTestScene::moved(scene().render(f, 11), cv::Point2f(kW / 2.0f, kH / 2.0f), 1.5,
                                     cv::Point2f(12, -8));
    }();
    return frame;
}

struct Settings {
    bool homography = true;
    int angle = 0; // parameter 180
};

void applySettings(const Settings& s)
{
    static WizardPara para;
    gpWPara = &para;
    for (int d = 0; d < 8; ++d)
        para.p(102 + d) = d == 0 ? 1 : 0;
    para.p(112) = 0;
    para.p(123) = 0;
    para.p(131) = 3;
    para.p(132) = 100;
    para.p(149) = 1;
    para.p(154) = 40;
    para.p(160) = s.homography ? 1 : 0;
    para.p(165) = 3;
    para.p(180) = s.angle;
    gShowW = kW;
    gShowH = kH;
    gTempNum = 2;
    gisColor = 0;
}

// One camera: view buffers, two templates, 50 regions and a trained engine.
struct Station {
    std::unique_ptr<CammerViewData> view;
    std::unique_ptr<CammerSingleton> store;
    std::unique_ptr<CammerRecong> engine;

    explicit Station(int camera)
    {
        view = std::make_unique<CammerViewData>(camera);
        view->allocateBuffers(kW, kH, false, 2, 2);
        for (int t = 0; t < 2; ++t) {
            scene().render(1 + t).copyTo(view->templateImage(0, t));
            view->templateValid[0][size_t(t)] = 1;
        }
        view->templateCount[0] = 2;
        store = std::make_unique<CammerSingleton>(camera);
        view->regionStore = store.get();
        addRegions();
        engine = std::make_unique<CammerRecong>(store.get(), view.get());
        const cv::Mat& live = liveFrame();
        std::memcpy(view->rawFrame.data(), live.data, view->rawFrame.size());
    }

    void add(const cv::Rect& r, int func, int a, int b, int c)
    {
        const int i = store->roiCount[0]++;
        const int s = CammerSingleton::slot(0, i);
        store->shapeKind[s] = CammerSingleton::KindRect;
        store->rects[s].rect = QRect(r.x, r.y, r.width, r.height);
        store->function[s] = func;
        store->minWH[s] = a;
        store->sensitivity[s] = b;
        store->area[s] = c;
        view->roiMasks[0][i] = store->rebuildShape(0, i, 1.0f, 1.0f);
    }

    // 50 regions: the positioning template, a homography mask, an ignore
    // area, the cavities, and a grid of regions of every inspecting
    // function over the plate.
    void addRegions()
    {
        const MouldTestScene& sc = scene();
        add(sc.landmark(), 3, 10, 0, 0);
        add(cv::Rect(40, 40, kW - 80, kH - 80), 10, 1, 1, 1);
        add(cv::Rect(60, 900, 200, 120), 2, 0, 0, 0);
        for (const cv::Rect& c : sc.cavities()) {
            const cv::Rect in(c.x + 30, c.y + 30, c.width - 60, c.height - 60);
            add(in, 0, 3, 45, 100);
            add(in, 5, 0, 170, 50);
            add(in, 7, 3, 170, 3);
        }
        const int funcs[] = {0, 1, 4, 5, 6, 7, 0, 8, 0, 6, 4};
        int k = 0;
        for (int row = 0; row < 5 && store->roiCount[0] < 50; ++row) {
            for (int col = 0; col < 9 && store->roiCount[0] < 50; ++col, ++k) {
                const cv::Rect r(30 + col * 210, 60 + row * 200, 170, 120);
                const int f = funcs[k % 11];
                switch (f) {
                case 1:
                    add(r, 1, 120 | (180 << 8), 0, 20000);
                    break;
                case 4:
                    add(r, 4, 0, 60, 400);
                    break;
                case 5:
                    add(r, 5, 0, 230, 400);
                    break;
                case 6:
                    add(r, 6, 0, 60, 0);
                    break;
                case 7:
                    add(r, 7, 3, 230, 20);
                    break;
                default:
                    add(r, f, 3, 45, 2000);
                    break;
                }
            }
        }
    }

    void inspect()
    {
        engine->HomoTransShape(0);
        engine->ShapeMatch();
        engine->Run(0);
    }
};

void BM_SiftAtWorkScale(benchmark::State& state)
{
    const double scale = std::min(1.0, std::sqrt(500000.0 / (double(kW) * kH)));
    cv::Mat scaled;
    cv::resize(liveFrame(), scaled, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    const cv::Ptr<cv::SIFT> sift = cv::SIFT::create(0, 3, 0.04, 10.0, 1.6);
    cv::detail::ImageFeatures features;
    for (auto _ : state) {
        cv::detail::computeImageFeatures(sift, scaled, features);
        benchmark::DoNotOptimize(features.keypoints.data());
    }
    state.counters["keypoints"] = double(features.keypoints.size());
}

void BM_Detection(benchmark::State& state)
{
    applySettings({state.range(0) != 0, int(state.range(1))});
    Station station(0);
    for (auto _ : state)
        station.inspect();
    int ng = 0;
    for (int i = 0; i < station.store->roiCount[0]; ++i)
        ng += station.view->roiOK[0][i] == 0 ? 1 : 0;
    state.counters["regions"] = station.store->roiCount[0];
    state.counters["ng_regions"] = ng; // the regions over the occupied cavity (more when the turn is left)
}

void BM_Cameras(benchmark::State& state)
{
    applySettings({true, 0});
    std::vector<std::unique_ptr<Station>> stations;
    for (int c = 0; c < state.range(0); ++c)
        stations.push_back(std::make_unique<Station>(c));
    for (auto _ : state)
        for (auto& s : stations)
            s->inspect();
}

// The cameras of one step inspected at once, one thread per camera as the
// cycle's pool runs them: the wall time of the whole step.
void BM_CamerasAtOnce(benchmark::State& state)
{
    applySettings({true, 0});
    std::vector<std::unique_ptr<Station>> stations;
    for (int c = 0; c < state.range(0); ++c)
        stations.push_back(std::make_unique<Station>(c));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (auto& s : stations)
            threads.emplace_back([&s] { s->inspect(); });
        for (std::thread& t : threads)
            t.join();
    }
}

void BM_HomoTransShape(benchmark::State& state)
{
    applySettings({true, 0});
    Station station(0);
    for (auto _ : state)
        station.engine->HomoTransShape(0);
}

void BM_ShapeMatch(benchmark::State& state)
{
    applySettings({false, int(state.range(0))});
    Station station(0);
    station.engine->HomoTransShape(0);
    for (auto _ : state)
        station.engine->ShapeMatch();
}

void BM_Run50(benchmark::State& state)
{
    applySettings({false, 0});
    Station station(0);
    station.engine->HomoTransShape(0);
    station.engine->ShapeMatch();
    for (auto _ : state)
        station.engine->Run(0);
}

void BM_VarTrain50(benchmark::State& state)
{
    applySettings({true, 0});
    Station station(0);
    for (auto _ : state)
        station.engine->VarTrain(0);
}

void BM_TrainDetection(benchmark::State& state)
{
    applySettings({true, 10});
    Station station(0);
    for (auto _ : state) {
        station.engine->CreateHomoShape(0);
        station.engine->CreateShape(0);
        station.engine->VarTrain(0);
    }
}

} // namespace

BENCHMARK(BM_SiftAtWorkScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detection)
    ->ArgNames({"homography", "angle"})
    ->Args({1, 0})
    ->Args({1, 10})
    ->Args({0, 0})
    ->Args({0, 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cameras)->ArgName("cameras")->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CamerasAtOnce)->ArgName("cameras")->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomoTransShape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeMatch)->ArgName("angle")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VarTrain50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrainDetection)->Unit(benchmark::kMillisecond);

// MOULDMON_BENCH_THREADS=n runs OpenCV's parallel loops on n threads (the
// target PC has two cores); unset: OpenCV's default.
int main(int argc, char** argv)
{
    const QByteArray threads = qgetenv("MOULDMON_BENCH_THREADS");
    if (!threads.isEmpty())
        cv::setNumThreads(threads.toInt());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
