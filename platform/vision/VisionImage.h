#pragma once
// Small image pieces shared by the matchers.

#include <opencv2/core.hpp>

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

} // namespace vision
