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
    const cv::Rect inner(kShift, kShift, width_ - 2 * kShift, height_ - 2 * kShift);
    if (inner.width >= 8 && inner.height >= 8)
        t.inner = vision::makeNccTemplate(t.image(inner), fullMask_ ? cv::Mat() : mask_(inner));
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

float SURF::scoreAgainst(const cv::Mat& in, const cv::Mat& inF, const Template& t) const
{
    if (t.stddev < kFlatStddev || !t.inner.valid())
        return flatScore(in, t);
    // The template without a border of kShift pixels, slid over the live
    // crop: the best normalised correlation within +-kShift pixels.
    cv::Point at;
    double r = 0.0;
    if (!vision::bestPlacement(inF, t.inner, at, r))
        r = 0.0;
    // The share of the template's variation that the live crop reproduces.
    r = std::clamp(r, 0.0, 1.0);
    return float(r * r * 100.0);
}

float SURF::Match(const cv::Mat& live, cv::Mat& diff)
{
    diff.create(height_, width_, CV_8UC1);
    diff.setTo(0);
    if (!valid_)
        return 0.0f;
    const cv::Mat in = vision::fitGrey(live, width_, height_, 0);
    in.convertTo(liveF_, CV_32F);

    float best = -1.0f;
    const Template* closest = nullptr;
    for (const Template& t : templates_) {
        const float score = scoreAgainst(in, liveF_, t);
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
