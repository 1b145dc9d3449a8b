#include "Static/ImageGeometry.h"

#include <QtGlobal>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace {

// Copies the part of src that stays inside after a shift by (dx, dy) into dst
// (same size and type as src) and zeroes only the strips left uncovered.
void shiftInto(const cv::Mat& src, cv::Mat& dst, int dx, int dy)
{
    const int w = src.cols;
    const int h = src.rows;
    if (dx <= -w || dx >= w || dy <= -h || dy >= h) {
        dst.setTo(0);
        return;
    }
    const int x0 = std::max(0, dx);
    const int y0 = std::max(0, dy);
    const int x1 = std::min(w, w + dx);
    const int y1 = std::min(h, h + dy);
    if (y0 > 0)
        dst.rowRange(0, y0).setTo(0);
    if (y1 < h)
        dst.rowRange(y1, h).setTo(0);
    if (x0 > 0)
        dst(cv::Rect(0, y0, x0, y1 - y0)).setTo(0);
    if (x1 < w)
        dst(cv::Rect(x1, y0, w - x1, y1 - y0)).setTo(0);
    src(cv::Rect(x0 - dx, y0 - dy, x1 - x0, y1 - y0)).copyTo(dst(cv::Rect(x0, y0, x1 - x0, y1 - y0)));
}

bool sharesPixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.datastart && a.datastart == b.datastart;
}

// Fixed point of the turn's source positions: 1/1024 px, rounded to 1/32 px
// (cv::INTER_BITS) for the interpolation table, as cv::warpAffine works.
constexpr int kPositionBits = 10;
constexpr double kPositionScale = 1 << kPositionBits;
constexpr int kTableBits = cv::INTER_BITS;
constexpr int kTableMask = cv::INTER_TAB_SIZE - 1;
constexpr int kRowsPerBlock = 8;

// dst = the window at `window` (dst's size) of the image `turn` makes of a
// zero plane holding `placed` at `at`, bilinear. The source positions are
// computed as cv::warpAffine computes them for its output pixel (x, y) +
// window, so the result is that of warping the whole plane and cutting the
// window, pixel for pixel, at the cost of the window alone.
void turnWindow(const cv::Mat& placed, cv::Point at, const cv::Mat& turn, cv::Point window, cv::Mat& dst)
{
    cv::Mat inverse;
    cv::invertAffineTransform(turn, inverse);
    const double* m = inverse.ptr<double>();
    const int cols = dst.cols;
    std::vector<int> colX(static_cast<size_t>(cols)), colY(static_cast<size_t>(cols));
    for (int x = 0; x < cols; ++x) {
        colX[size_t(x)] = cv::saturate_cast<int>(m[0] * (x + window.x) * kPositionScale);
        colY[size_t(x)] = cv::saturate_cast<int>(m[3] * (x + window.x) * kPositionScale);
    }
    const int half = 1 << (kPositionBits - kTableBits - 1); // rounds to the table step
    const int atX = at.x << kTableBits;
    const int atY = at.y << kTableBits;
    cv::parallel_for_(cv::Range(0, dst.rows), [&](const cv::Range& rows) {
        cv::Mat whole(kRowsPerBlock, cols, CV_16SC2);
        cv::Mat fraction(kRowsPerBlock, cols, CV_16UC1);
        for (int y = rows.start; y < rows.end; y += kRowsPerBlock) {
            const int n = std::min(kRowsPerBlock, rows.end - y);
            for (int i = 0; i < n; ++i) {
                const int row = y + i + window.y;
                const int rowX = cv::saturate_cast<int>((m[1] * row + m[2]) * kPositionScale) + half;
                const int rowY = cv::saturate_cast<int>((m[4] * row + m[5]) * kPositionScale) + half;
                short* w = whole.ptr<short>(i);
                ushort* f = fraction.ptr<ushort>(i);
                for (int x = 0; x < cols; ++x) {
                    const int sx = ((rowX + colX[size_t(x)]) >> (kPositionBits - kTableBits)) - atX;
                    const int sy = ((rowY + colY[size_t(x)]) >> (kPositionBits - kTableBits)) - atY;
                    w[2 * x] = cv::saturate_cast<short>(sx >> kTableBits);
                    w[2 * x + 1] = cv::saturate_cast<short>(sy >> kTableBits);
                    f[x] = ushort((sy & kTableMask) * cv::INTER_TAB_SIZE + (sx & kTableMask));
                }
            }
            cv::Mat out = dst.rowRange(y, y + n);
            cv::remap(placed, out, whole.rowRange(0, n), fraction.rowRange(0, n), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar(0));
        }
    });
}

} // namespace

void MoveImage(cv::Mat src, cv::Mat& dst, int dx, int dy)
{
    if (src.empty()) {
        dst.release();
        return;
    }
    if (sharesPixels(src, dst))
        src = src.clone();
    dst.create(src.size(), src.type());
    shiftInto(src, dst, dx, dy);
}

void TransformImage(cv::Mat src, cv::Mat& dst, cv::Point shift, cv::Point centre, double angle)
{
    if (src.empty()) {
        dst.release();
        return;
    }
    if (sharesPixels(src, dst))
        src = src.clone();

    // The shifted image sits on a zero square of 1.414 x the longer side, src
    // centred in it, so content shifted off the frame stays available to the
    // turn. The square is never built: src lands at (left, top) + shift, cut
    // at the square's edges, and only that part is read.
    const int side = int(std::max(src.rows, src.cols) * 1.414);
    const int left = (side - src.cols) / 2;
    const int top = (side - src.rows) / 2;
    const cv::Size square(src.cols + 2 * left, src.rows + 2 * top);
    const int x0 = std::max(0, left + shift.x);
    const int y0 = std::max(0, top + shift.y);
    const int x1 = std::min(square.width, left + shift.x + src.cols);
    const int y1 = std::min(square.height, top + shift.y + src.rows);
    dst.create(src.size(), src.type());
    if (x0 >= x1 || y0 >= y1) {
        dst.setTo(0);
        return;
    }
    const cv::Mat placed = src(cv::Rect(x0 - left - shift.x, y0 - top - shift.y, x1 - x0, y1 - y0));
    const cv::Mat turn =
        cv::getRotationMatrix2D(cv::Point2f(float(centre.x + left), float(centre.y + top)), angle, 1.0);
    turnWindow(placed, cv::Point(x0, y0), turn, cv::Point(left, top), dst);
}

void Threshold(const cv::Mat&, const cv::Mat&, cv::Mat, int, int)
{
}

void TimeFilter(QList<cv::Mat> frames, cv::Mat& out)
{
    if (frames.size() < 5) {
        qWarning("TimeFilter: %d frames, five are needed", int(frames.size()));
        return;
    }
    for (int i = 0; i < 5; ++i) {
        if (frames[i].empty() || frames[i].size() != frames[0].size() || frames[i].type() != frames[0].type()) {
            qWarning("TimeFilter: frame %d differs in size or type", i);
            return;
        }
    }
    out = 0.065 * frames[0] + 0.135 * frames[1] + 0.6 * frames[2] + 0.135 * frames[3] + 0.065 * frames[4];
}
