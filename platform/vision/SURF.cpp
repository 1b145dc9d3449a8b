#include "platform/vision/SURF.h"

#include "platform/vision/VisionImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kFlatStddev = 4.0;
}

void SURF::Create(int width, int height, const cv::Mat& mask)
{
    Clear();
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    mask_ = vision::fitGrey(mask, width_, height_, 255).clone();
    fullMask_ = width_ > 0 && height_ > 0 && cv::countNonZero(mask_) == width_ * height_;
}

void SURF::AddTemp(const cv::Mat& crop, int, int, int)
{
    if (width_ <= 0 || height_ <= 0)
        return;
    Template t;
    t.image = vision::fitGrey(crop, width_, height_, 0).clone();
    cv::Scalar m, s;
    cv::meanStdDev(t.image, m, s, mask_);
    t.mean = m[0];
    t.stddev = s[0];
    templates_.push_back(std::move(t));
}

void SURF::Train(int, int, int, int)
{
    valid_ = !templates_.empty() && cv::countNonZero(mask_) > 0;
}

float SURF::flatScore(const cv::Mat& live, const Template& t) const
{
    cv::Scalar m, s;
    cv::meanStdDev(live, m, s, mask_);
    const double off = std::abs(m[0] - t.mean) + std::max(0.0, s[0] - t.stddev);
    return float(std::clamp(100.0 * (1.0 - off / 64.0), 0.0, 100.0));
}

float SURF::scoreAgainst(const cv::Mat& in, const Template& t)
{
    const int innerW = width_ - 2 * kShift;
    const int innerH = height_ - 2 * kShift;
    if (t.stddev < kFlatStddev || innerW < 8 || innerH < 8)
        return flatScore(in, t);
    // The template without a border of kShift pixels, slid over the live
    // crop: the best normalised correlation within +-kShift pixels.
    const cv::Rect inner(kShift, kShift, innerW, innerH);
    if (fullMask_)
        cv::matchTemplate(in, t.image(inner), scores_, cv::TM_CCOEFF_NORMED);
    else
        cv::matchTemplate(in, t.image(inner), scores_, cv::TM_CCOEFF_NORMED, mask_(inner));
    double maxVal = 0;
    cv::minMaxLoc(scores_, nullptr, &maxVal);
    if (!std::isfinite(maxVal))
        maxVal = 0;
    // The share of the template's variation that the live crop reproduces.
    const double r = std::clamp(maxVal, 0.0, 1.0);
    return float(r * r * 100.0);
}

float SURF::Match(cv::Mat& live, cv::Mat& diff)
{
    diff.create(height_, width_, CV_8UC1);
    diff.setTo(0);
    if (!valid_)
        return 0.0f;
    const cv::Mat in = vision::fitGrey(live, width_, height_, 0);

    float best = -1.0f;
    const Template* closest = nullptr;
    for (const Template& t : templates_) {
        const float score = scoreAgainst(in, t);
        if (score > best) {
            best = score;
            closest = &t;
        }
    }
    cv::absdiff(in, closest->image, diff);
    cv::threshold(diff, diff, kDiffThreshold, 255, cv::THRESH_BINARY);
    cv::bitwise_and(diff, mask_, diff);
    return std::max(0.0f, best);
}

void SURF::Clear()
{
    templates_.clear();
    valid_ = false;
}
