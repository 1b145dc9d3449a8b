/*
 * Prepares grey images and measures them for matching, by normalised correlation and by robust
 * brightness and noise figures. makeNccTemplate removes the mean and computes the sums once;
 * bestPlacement then slides the result over an image. makeSamples picks the pixels that
 * robustGain, robustResidual and pixelNoise read, and these bin their values into a histogram and
 * take its median, so nothing is sorted. No state is kept between calls. Sample points index rows
 * directly, so they must lie inside the images passed with them.
 */
#include "platform/vision/VisionImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace vision {

cv::Mat fitGrey(const cv::Mat& src, int width, int height, int fill)
{
    width = std::max(0, width);
    height = std::max(0, height);
    if (src.empty() || width == 0 || height == 0)
        return cv::Mat(height, width, CV_8UC1, cv::Scalar(fill));
    // A second header on src's pixels. The conversions below change the type, so OpenCV gives grey
    // a new buffer and src stays untouched.
    cv::Mat grey = src;
    if (grey.channels() == 3)
        cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    else if (grey.channels() == 4)
        cv::cvtColor(src, grey, cv::COLOR_BGRA2GRAY);
    // No scale is applied: a 16-bit value of 300 saturates to 255.
    if (grey.depth() != CV_8U)
        grey.convertTo(grey, CV_8U);
    if (grey.cols == width && grey.rows == height)
        return grey; // shares the pixels: callers only read it
    cv::Mat out(height, width, CV_8UC1, cv::Scalar(fill));
    const int w = std::min(width, grey.cols);
    const int h = std::min(height, grey.rows);
    // The overlap is anchored at the top left: a 100 x 50 source for 80 x 60 loses 20 columns and
    // leaves 10 rows of fill at the bottom.
    grey(cv::Rect(0, 0, w, h)).copyTo(out(cv::Rect(0, 0, w, h)));
    return out;
}

NccTemplate makeNccTemplate(const cv::Mat& templ, const cv::Mat& mask)
{
    NccTemplate t;
    if (templ.empty())
        return t;
    cv::Mat f;
    templ.convertTo(f, CV_32F);
    cv::Mat m8;
    // A mask with no zero pixel counts as no mask. t.mask then stays empty, which selects the
    // integral-image path in bestPlacement.
    const bool full = mask.empty() || cv::countNonZero(mask) == int(mask.total());
    if (!full) {
        cv::threshold(mask, m8, 0, 255, cv::THRESH_BINARY);
        m8.convertTo(t.mask, CV_32F, 1.0 / 255.0);
    }
    const cv::Scalar mean = full ? cv::mean(f) : cv::mean(f, m8);
    // With the mean removed the template sums to zero over its mask, so a constant brightness
    // offset in the image cancels in the dot product of bestPlacement.
    t.zeroMean = f - mean[0];
    if (!full)
        t.zeroMean = t.zeroMean.mul(t.mask);
    t.energy = t.zeroMean.dot(t.zeroMean);
    t.count = full ? double(f.total()) : double(cv::countNonZero(m8));
    return t;
}

bool bestPlacement(const cv::Mat& image, const NccTemplate& t, cv::Point& at, double& score)
{
    if (!t.valid() || image.cols < t.zeroMean.cols || image.rows < t.zeroMean.rows)
        return false;
    cv::Mat f;
    if (image.depth() == CV_32F)
        f = image;
    else
        image.convertTo(f, CV_32F);
    const int w = t.zeroMean.cols, h = t.zeroMean.rows;
    const bool full = t.mask.empty();
    // Sums over a full template's placements from integral images; a masked
    // template weighs every pixel with its mask.
    cv::Mat sum, sqsum, sq;
    if (full)
        cv::integral(f, sum, sqsum, CV_64F, CV_64F);
    else
        sq = f.mul(f);
    // An integral image has one row and column more than its source, so x + w and y + h stay valid
    // at the last placement. Four reads give the sum whatever the template size.
    auto boxSum = [w, h](const cv::Mat& ii, int x, int y) {
        return ii.at<double>(y + h, x + w) - ii.at<double>(y, x + w) - ii.at<double>(y + h, x) + ii.at<double>(y, x);
    };
    // Below the lowest possible coefficient of -1, so a value still under -1.5 after the loops
    // means that no placement was scored.
    double best = -2.0;
    for (int y = 0; y + h <= f.rows; ++y) {
        for (int x = 0; x + w <= f.cols; ++x) {
            const cv::Rect r(x, y, w, h);
            const double cross = f(r).dot(t.zeroMean);
            const double s1 = full ? boxSum(sum, x, y) : f(r).dot(t.mask);
            const double s2 = full ? boxSum(sqsum, x, y) : sq(r).dot(t.mask);
            // The sum of squared deviations from the window's mean: pixels 1, 2, 3, 4 give 30 - 10
            // x 10 / 4 = 5. The test below also keeps a zero or slightly negative rounding result
            // out of the square root.
            const double spread = s2 - s1 * s1 / t.count;
            if (spread <= 1e-6 * t.count)
                continue; // a flat stretch: no defined coefficient
            const double r2 = cross / std::sqrt(spread * t.energy);
            if (r2 > best) {
                best = r2;
                at = cv::Point(x, y);
            }
        }
    }
    if (best < -1.5)
        return false;
    // Rounding can lift a perfect match slightly above 1.
    score = std::min(1.0, best);
    return true;
}

Samples makeSamples(const cv::Mat& mask, int step)
{
    Samples s;
    step = std::max(1, step);
    for (int y = step / 2; y < mask.rows; y += step) {
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = step / 2; x < mask.cols; x += step)
            if (m[x] != 0)
                s.at.emplace_back(x, y);
    }
    return s;
}

namespace {

// The value below which half of the histogram's weight lies, in bins.
double histogramMedian(const std::vector<int>& hist, int total)
{
    // Rounded up, so of 5 counts the third decides. Callers rule out a total of 0, which would
    // stop at bin 0.
    const int half = (total + 1) / 2;
    int seen = 0;
    for (size_t k = 0; k < hist.size(); ++k) {
        seen += hist[k];
        if (seen >= half)
            return double(k) + 0.5;
    }
    return double(hist.size());
}

constexpr double kMadToSigma = 1.4826;

} // namespace

double robustGain(const cv::Mat& live, const cv::Mat& reference, const Samples& s)
{
    // Ratios 0.5..2.0 in steps of 1/256.
    constexpr double kLow = 0.5;
    constexpr int kBins = 384;
    std::vector<int> hist(kBins, 0);
    int total = 0;
    for (const cv::Point& p : s.at) {
        const int ref = reference.ptr<uchar>(p.y)[p.x];
        if (ref < 16)
            continue;
        const double r = double(live.ptr<uchar>(p.y)[p.x]) / ref;
        // Ratios out of range go to the end bins, so they still count on their side of the median.
        // Live 150 over reference 100 gives bin 256, read back as about 1.502.
        const int bin = std::clamp(int((r - kLow) * 256.0), 0, kBins - 1);
        ++hist[size_t(bin)];
        ++total;
    }
    if (total < 16)
        return 1.0;
    return kLow + histogramMedian(hist, total) / 256.0;
}

double robustResidual(const cv::Mat& live, const cv::Mat& reference, double gain, const Samples& s)
{
    // |difference| 0..255 in quarter grey levels.
    std::vector<int> hist(1024, 0);
    int total = 0;
    for (const cv::Point& p : s.at) {
        // Measured from zero, not from the median difference, so an offset that gain leaves behind
        // raises the result. Identical pictures give about 0.19, the centre of bin 0, rather than
        // 0.
        const double d = std::abs(live.ptr<uchar>(p.y)[p.x] - gain * reference.ptr<uchar>(p.y)[p.x]);
        ++hist[size_t(std::min(1023, int(d * 4.0)))];
        ++total;
    }
    if (total == 0)
        return 0.0;
    return kMadToSigma * histogramMedian(hist, total) / 4.0;
}

double pixelNoise(const cv::Mat& img, const Samples& s)
{
    // For white noise of deviation sigma, x - (left + right) / 2 has the
    // deviation sigma x sqrt(1.5).
    std::vector<int> hist(1024, 0);
    int total = 0;
    for (const cv::Point& p : s.at) {
        if (p.x < 1 || p.x + 1 >= img.cols)
            continue;
        const uchar* row = img.ptr<uchar>(p.y);
        const double d = std::abs(row[p.x] - 0.5 * (row[p.x - 1] + row[p.x + 1]));
        ++hist[size_t(std::min(1023, int(d * 4.0)))];
        ++total;
    }
    if (total == 0)
        return 0.0;
    return kMadToSigma * histogramMedian(hist, total) / 4.0 / std::sqrt(1.5);
}

} // namespace vision
