#pragma once
// Small image pieces shared by the matchers.

#include <opencv2/core.hpp>

#include <vector>

namespace vision {

// `src` as an 8-bit single-channel image of exactly width x height: converted
// from other depths or channel counts, padded with `fill` or cut where the
// size differs. An empty source gives an image filled with `fill`. A source
// that already fits is returned as it is (no copy).
cv::Mat fitGrey(const cv::Mat& src, int width, int height, int fill);

// A template prepared for normalised correlation: its pixels minus their
// mean inside the mask (0 outside), the mask as 0/1 floats (empty: every
// pixel counts), and the sums the correlation needs.
struct NccTemplate {
    cv::Mat zeroMean;   // CV_32F
    cv::Mat mask;       // CV_32F 0/1, empty for a full mask
    double energy = 0;  // sum of zeroMean^2
    double count = 0;   // pixels in the mask
    bool valid() const { return !zeroMean.empty() && energy > 1e-6 && count > 0; }
};
NccTemplate makeNccTemplate(const cv::Mat& templ, const cv::Mat& mask);

// The placement of `t` in `image` (8-bit or float, at least the template's
// size) with the highest normalised correlation coefficient, tried at every
// placement directly: meant for small windows (a few pixels of play), where
// it is far cheaper than a transform-based correlation. False when no
// placement has a defined coefficient (flat image or template).
bool bestPlacement(const cv::Mat& image, const NccTemplate& t, cv::Point& at, double& score);

// A sparse grid of the pixels a region is judged by (every `step`-th pixel
// of every `step`-th row inside the mask): robust measures of brightness and
// noise need only a share of the pixels.
struct Samples {
    std::vector<cv::Point> at;
};
Samples makeSamples(const cv::Mat& mask, int step);

// The factor that brings `live` to the brightness of `reference` (both
// 8-bit, same size): the median of live / reference over the samples whose
// reference is not too dark to divide by. 1 when too few samples qualify.
// Robust to anything covering less than half of the samples.
double robustGain(const cv::Mat& live, const cv::Mat& reference, const Samples& s);
// The spread of live - gain x reference over the samples, as the standard
// deviation of a normal distribution with the same median absolute
// deviation (grey levels).
double robustResidual(const cv::Mat& live, const cv::Mat& reference, double gain, const Samples& s);
// The pixel noise of one picture, from the median absolute deviation of
// each sample from the mean of its left and right neighbours: smooth
// structure and edges (a minority of the samples) hardly count.
double pixelNoise(const cv::Mat& img, const Samples& s);

} // namespace vision
