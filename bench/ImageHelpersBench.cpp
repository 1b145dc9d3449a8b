// The pixel and image helpers on 1920 x 1080 frames (the synthetic mould
// picture), each beside the plain OpenCV call it stands for, in the same run.

#include "CameraCore/MouldScene.h"
#include "Static/ImageHelpers.h"
#include "inspection/PolygonMask.h"

#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Times image helpers and their OpenCV counterparts on shared input: two lazily built frames, one
// with four channels and one grey derived from it, plus a generated polygon outline. Each
// benchmark prepares its input and most buffers before the timed loop, so rendering and first
// conversions stay out of the figures. The colour and shift cases then turn the iteration count
// into throughput through setBytes, while the polygon cases report time alone. The cached frames
// pass from one benchmark to the next, so they must stay unmodified for results to compare.
constexpr int kW = 1920;
constexpr int kH = 1080;

// A colour camera frame of the synthetic mould with a left-over part.
const cv::Mat& colourFrame()
{
    // Built on the first call and kept for the whole run; callers fetch it before their loop, so
    // the rendering is not timed.
    static cv::Mat frame = [] {
        cv::Mat m;
        cv::cvtColor(MouldScene::render(MouldScene::Occupied), m, cv::COLOR_BGR2BGRA);
        return m;
    }();
    return frame;
}

const cv::Mat& greyFrame()
{
    static cv::Mat frame = [] {
        cv::Mat g;
        cv::cvtColor(colourFrame(), g, cv::COLOR_RGBA2GRAY);
        return g;
    }();
    return frame;
}

// Call it after the timed loop, when state.iterations() holds the final count. perIteration is the
// size of the source frame, not of source plus result: 1920 x 1080 x 4 = 8294400 bytes for colour,
// 2073600 for grey. The product is formed in 64 bits because the colour figure passes the signed
// 32-bit range at 259 iterations.
void setBytes(benchmark::State& state, size_t perIteration)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(perIteration));
}

// ---- grey and hue ---------------------------------------------------------------

void BM_RGBA2Gray(benchmark::State& state)
{
    // The helper takes a bare int pointer with a width and height and no row stride. A clone is
    // continuous, so its kW * kH pixels lie without gaps, and the shared frame stays out of the
    // helper's reach.
    cv::Mat src = colourFrame().clone();
    std::vector<uchar> dst(size_t(kW) * kH);
    for (auto _ : state) {
        RGBA2Gray(dst.data(), reinterpret_cast<int*>(src.data), kW, kH);
        benchmark::DoNotOptimize(dst.data());
    }
    setBytes(state, src.total() * 4);
}
BENCHMARK(BM_RGBA2Gray)->Unit(benchmark::kMillisecond);

void BM_OpenCV_cvtColor_RGBA2GRAY(benchmark::State& state)
{
    const cv::Mat& src = colourFrame();
    cv::Mat dst(kH, kW, CV_8UC1);
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_RGBA2GRAY);
        benchmark::DoNotOptimize(dst.data);
    }
    setBytes(state, src.total() * 4);
}
BENCHMARK(BM_OpenCV_cvtColor_RGBA2GRAY)->Unit(benchmark::kMillisecond);

void BM_RGBA2Hue(benchmark::State& state)
{
    cv::Mat src = colourFrame().clone();
    std::vector<uchar> dst(size_t(kW) * kH);
    for (auto _ : state) {
        RGBA2Hue(dst.data(), reinterpret_cast<int*>(src.data), kW, kH);
        benchmark::DoNotOptimize(dst.data());
    }
    setBytes(state, src.total() * 4);
}
BENCHMARK(BM_RGBA2Hue)->Unit(benchmark::kMillisecond);

void BM_OpenCV_cvtColor_RGB2HSV_FULL_hue(benchmark::State& state)
{
    const cv::Mat& src = colourFrame();
    // rgb and hsv get their memory in the first pass and keep it afterwards, as size and type do
    // not change.
    cv::Mat rgb, hsv, hue(kH, kW, CV_8UC1);
    for (auto _ : state) {
        cv::cvtColor(src, rgb, cv::COLOR_RGBA2RGB);
        // The FULL variant spreads 360 degrees of hue over the whole byte, so 120 degrees becomes
        // 85; the plain variant would halve the degrees to 60.
        cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV_FULL);
        cv::extractChannel(hsv, hue, 0);
        benchmark::DoNotOptimize(hue.data);
    }
    setBytes(state, src.total() * 4);
}
BENCHMARK(BM_OpenCV_cvtColor_RGB2HSV_FULL_hue)->Unit(benchmark::kMillisecond);

// ---- shift ---------------------------------------------------------------------------

void BM_MoveImage(benchmark::State& state)
{
    const cv::Mat& src = greyFrame();
    cv::Mat dst(src.size(), CV_8UC1);
    for (auto _ : state) {
        MoveImage(src, dst, 37, -21);
        benchmark::DoNotOptimize(dst.data);
    }
    setBytes(state, src.total());
}
BENCHMARK(BM_MoveImage)->Unit(benchmark::kMillisecond);

void BM_OpenCV_warpAffine_shift(benchmark::State& state)
{
    const cv::Mat& src = greyFrame();
    cv::Mat dst(src.size(), CV_8UC1);
    // Without WARP_INVERSE_MAP this is the forward mapping: source pixel (100, 100) lands on (137,
    // 79). The offsets must match those given to MoveImage above, or the two timings no longer
    // describe the same shift.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 37, 0, 1, -21);
    for (auto _ : state) {
        cv::warpAffine(src, dst, m, src.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
        benchmark::DoNotOptimize(dst.data);
    }
    setBytes(state, src.total());
}
BENCHMARK(BM_OpenCV_warpAffine_shift)->Unit(benchmark::kMillisecond);

// ---- shift and turn ------------------------------------------------------------------------

void BM_TransformImage(benchmark::State& state)
{
    const cv::Mat& src = greyFrame();
    cv::Mat dst;
    for (auto _ : state) {
        TransformImage(src, dst, {12, -7}, {900, 560}, 2.5);
        benchmark::DoNotOptimize(dst.data);
    }
    setBytes(state, src.total());
}
BENCHMARK(BM_TransformImage)->Unit(benchmark::kMillisecond);

// The same result computed over the whole padded square, step by step.
void BM_TransformImage_wholeSquare(benchmark::State& state)
{
    const cv::Mat& src = greyFrame();
    cv::Mat padded, shifted, turned, dst;
    // Pads to a square of about the longer side times the root of two, leaving room for the turn.
    // For this frame side = int(1920 * 1.414) = 2714, left = 397 and top = 817.
    const int side = int(std::max(src.rows, src.cols) * 1.414);
    const int left = (side - src.cols) / 2, top = (side - src.rows) / 2;
    for (auto _ : state) {
        cv::copyMakeBorder(src, padded, top, top, left, left, cv::BORDER_CONSTANT, cv::Scalar(0));
        // Allocates in the first pass only; later calls find the same size and type and keep the
        // buffer.
        shifted.create(padded.size(), CV_8UC1);
        MoveImage(padded, shifted, 12, -7);
        // The pivot is given in frame coordinates, so the padding is added: (900, 560) becomes
        // (1297, 1377) in the square. The angle is in degrees.
        const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(900.0f + left, 560.0f + top), 2.5, 1.0);
        cv::warpAffine(shifted, turned, m, padded.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        // The crop alone would be a view into turned; cloning gives dst its own memory and puts
        // that copy into the measured time.
        dst = turned(cv::Rect(left, top, src.cols, src.rows)).clone();
        benchmark::DoNotOptimize(dst.data);
    }
    setBytes(state, src.total());
}
BENCHMARK(BM_TransformImage_wholeSquare)->Unit(benchmark::kMillisecond);

void BM_OpenCV_warpAffine_rotate(benchmark::State& state)
{
    const cv::Mat& src = greyFrame();
    cv::Mat dst(src.size(), CV_8UC1);
    // Turn only, with no shift and no padding, so this covers less work than the two benchmarks
    // above.
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(900.0f, 560.0f), 2.5, 1.0);
    for (auto _ : state) {
        cv::warpAffine(src, dst, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        benchmark::DoNotOptimize(dst.data);
    }
    setBytes(state, src.total());
}
BENCHMARK(BM_OpenCV_warpAffine_rotate)->Unit(benchmark::kMillisecond);

// ---- polygon mask -----------------------------------------------------------------------------

std::vector<QPoint> wobblyOutline(int n)
{
    std::vector<QPoint> pts;
    for (int i = 0; i < n; ++i) {
        // The angle stops one step short of the full circle, so the first point is not repeated at
        // the end. The radius stays between 225 and 375, which keeps the outline around (960, 540)
        // well inside the frame.
        const double a = 2 * M_PI * i / n;
        const double r = 300 + 60 * std::sin(7 * a) + 15 * std::sin(41 * a);
        pts.emplace_back(int(960 + r * std::cos(a)), int(540 + r * std::sin(a)));
    }
    return pts;
}

QRect boxOf(const std::vector<QPoint>& pts)
{
    // Needs at least one point, since the first one seeds both corners.
    int x0 = pts[0].x(), y0 = pts[0].y(), x1 = x0, y1 = y0;
    for (const QPoint& p : pts) {
        x0 = std::min(x0, p.x());
        y0 = std::min(y0, p.y());
        x1 = std::max(x1, p.x());
        y1 = std::max(y1, p.y());
    }
    // QRect's second corner is inclusive, so subtracting 1 makes the width exactly x1 - x0: from
    // 600 to 1300 the corner is 1299 and the width 700.
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

void BM_PolygonMask(benchmark::State& state)
{
    const std::vector<QPoint> pts = wobblyOutline(int(state.range(0)));
    const QRect box = boxOf(pts);
    for (auto _ : state) {
        // The mask is a fresh local in each pass, so releasing it is timed too.
        cv::Mat m = PolygonMask(pts.data(), int(pts.size()), box);
        benchmark::DoNotOptimize(m.data);
    }
}
BENCHMARK(BM_PolygonMask)->Arg(1000)->Arg(8096)->Unit(benchmark::kMillisecond);

// One cv::pointPolygonTest per pixel of the box, every 8th row (times 8 gives the whole box).
void BM_OpenCV_pointPolygonTest_perPixel_eighthOfRows(benchmark::State& state)
{
    const std::vector<QPoint> pts = wobblyOutline(int(state.range(0)));
    const QRect box = boxOf(pts);
    std::vector<cv::Point> outline;
    for (const QPoint& p : pts)
        outline.emplace_back(p.x(), p.y());
    cv::Mat m(box.height(), box.width(), CV_8UC1);
    for (auto _ : state) {
        // Adding the box corner turns mask indices into frame coordinates. With the distance flag
        // false the test returns 1, 0 or -1, so points exactly on the outline count as outside.
        for (int i = 0; i < m.rows; i += 8)
            for (int j = 0; j < m.cols; ++j)
                m.at<uchar>(i, j) = cv::pointPolygonTest(outline, cv::Point2f(float(box.left() + j),
                                                                              float(box.top() + i)), false) > 0 ? 255 : 0;
        benchmark::DoNotOptimize(m.data);
    }
}
// Runs the 1000-point outline only, so compare it with that case of BM_PolygonMask.
BENCHMARK(BM_OpenCV_pointPolygonTest_perPixel_eighthOfRows)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
