#include "platform/vision/GrayMatch.h"

#include "platform/vision/VisionImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

void GrayMatch::Create(int width, int height, const cv::Mat& mask, int)
{
    Clear();
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    mask_ = vision::fitGrey(mask, width_, height_, 255).clone();
}

void GrayMatch::AddTemp(const cv::Mat& crop)
{
    if (width_ <= 0 || height_ <= 0)
        return;
    templates_.push_back(vision::fitGrey(crop, width_, height_, 0).clone());
}

int GrayMatch::tolerance(int sensitivity, int amplify)
{
    const int s = std::clamp(sensitivity, 0, 255);
    const int a = std::clamp(amplify, 0, 4);
    return std::max(4, (255 - s) / (4 + 2 * a));
}

void GrayMatch::Train(int sensitivity, int amplify, int, int)
{
    valid_ = false;
    if (templates_.empty() || width_ <= 0 || height_ <= 0)
        return;
    cv::Mat lo = templates_.front().clone();
    cv::Mat hi = lo.clone();
    for (size_t k = 1; k < templates_.size(); ++k) {
        cv::min(lo, templates_[k], lo);
        cv::max(hi, templates_[k], hi);
    }
    // One pixel of play in every direction: edges that move by a pixel after
    // positioning are not defects.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::erode(lo, lo, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::dilate(hi, hi, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    const int t = tolerance(sensitivity, amplify);
    cv::subtract(lo, cv::Scalar(t), low_);
    cv::add(hi, cv::Scalar(t), high_);
    templates_.clear();
    templates_.shrink_to_fit();
    valid_ = true;
}

void GrayMatch::Match(const cv::Mat& live, cv::Mat& defects) const
{
    defects.create(height_, width_, CV_8UC1);
    defects.setTo(0);
    if (!valid_ || width_ <= 0 || height_ <= 0)
        return;
    const cv::Mat in = vision::fitGrey(live, width_, height_, 0);
    cv::Mat above;
    cv::compare(in, low_, defects, cv::CMP_LT);
    cv::compare(in, high_, above, cv::CMP_GT);
    cv::bitwise_or(defects, above, defects);
    cv::bitwise_and(defects, mask_, defects);
}

void GrayMatch::Clear()
{
    templates_.clear();
    low_.release();
    high_.release();
    valid_ = false;
}
