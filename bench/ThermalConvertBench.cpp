// The thermal camera's YV12 converters on the picture sizes of its
// resolution table (640 x 512 and the largest, 1600 x 1200), beside OpenCV's
// own YV12 conversion in the same run. The conversion thread runs at most
// every 30 ms, so one conversion must stay well below that.

#include "CameraCore/YV12Convert.h"

#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<uchar> picture(int w, int h)
{
    std::vector<uchar> p(size_t(w) * size_t(h) * 3 / 2);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uchar((i * 7) % 251);
    return p;
}

void BM_YV12ToRGB32(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const std::vector<uchar> src = picture(w, h);
    std::vector<uchar> dst(size_t(w) * size_t(h) * 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(YV12_to_RGB32(src.data(), dst.data(), w, h, false, false));
}

void BM_YV12ToGray(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const std::vector<uchar> src = picture(w, h);
    std::vector<uchar> dst(size_t(w) * size_t(h));
    for (auto _ : state)
        benchmark::DoNotOptimize(YV12_to_Gray(src.data(), dst.data(), w, h, false, false));
}

// Baseline: OpenCV's YV12 to BGRA (other coefficients, integer arithmetic).
void BM_OpenCvYV12ToBGRA(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    std::vector<uchar> src = picture(w, h);
    const cv::Mat yuv(h * 3 / 2, w, CV_8UC1, src.data());
    cv::Mat bgra(h, w, CV_8UC4);
    for (auto _ : state)
        cv::cvtColor(yuv, bgra, cv::COLOR_YUV2BGRA_YV12);
}

} // namespace

BENCHMARK(BM_OpenCvYV12ToBGRA)->Args({640, 512})->Args({1600, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YV12ToRGB32)->Args({640, 512})->Args({1600, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YV12ToGray)->Args({640, 512})->Args({1600, 1200})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
