#include "platform/vision/VisionImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace vision {

cv::Mat fitGrey(const cv::Mat& src, int width, int height, int fill)
{
    cv::Mat out(std::max(0, height), std::max(0, width), CV_8UC1, cv::Scalar(fill));
    if (src.empty() || out.empty())
        return out;
    cv::Mat grey = src;
    if (grey.channels() == 3)
        cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    else if (grey.channels() == 4)
        cv::cvtColor(src, grey, cv::COLOR_BGRA2GRAY);
    if (grey.depth() != CV_8U)
        grey.convertTo(grey, CV_8U);
    if (grey.cols == width && grey.rows == height)
        return grey;  // shares the pixels: callers only read it
    const int w = std::min(width, grey.cols);
    const int h = std::min(height, grey.rows);
    grey(cv::Rect(0, 0, w, h)).copyTo(out(cv::Rect(0, 0, w, h)));
    return out;
}

} // namespace vision
