#pragma once
// Small image conversions shared by the matchers.

#include <opencv2/core.hpp>

namespace vision {
// `src` as an 8-bit single-channel image of exactly width x height: converted
// from other depths or channel counts, padded with `fill` or cut where the
// size differs. An empty source gives an image filled with `fill`.
cv::Mat fitGrey(const cv::Mat& src, int width, int height, int fill);
}
