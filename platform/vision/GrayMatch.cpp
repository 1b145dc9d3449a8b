#include "platform/vision/GrayMatch.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kSampleStep = 4;
// The light of a press drifts by some 15 %, vignetting adds a little: a
// region brighter or darker than that is not explained by the light.
constexpr double kMinGain = 0.75;
constexpr double kMaxGain = 1.33;
// Share of an edge's contrast by which the band widens along it.
constexpr double kEdgePlay = 0.2;
} // namespace

void GrayMatch::Create(int width, int height, const cv::Mat& mask, int)
{
    Clear();
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    cv::threshold(vision::fitGrey(mask, width_, height_, 255), mask_, 0, 255, cv::THRESH_BINARY);
}

void GrayMatch::AddTemp(const cv::Mat& crop)
{
    if (width_ <= 0 || height_ <= 0)
        return;
    templates_.push_back(vision::fitGrey(crop, width_, height_, 0).clone());
}

double GrayMatch::noiseFactor(int sensitivity, int amplify)
{
    const double s = std::clamp(sensitivity, 0, 255);
    const double a = std::clamp(amplify, 0, 4);
    return (1.5 + 3.0 * (255.0 - s) / 255.0) / (1.0 + 0.5 * a);
}

void GrayMatch::Train(int sensitivity, int amplify, int, int)
{
    valid_ = false;
    if (templates_.empty() || width_ <= 0 || height_ <= 0)
        return;
    samples_ = vision::makeSamples(mask_, kSampleStep);
    // The templates' own noise: from the difference of two of them, or from
    // the pixel noise of a single one.
    if (templates_.size() >= 2) {
        const double spread = vision::robustResidual(templates_[0], templates_[1], 1.0, samples_);
        templateNoise_ = spread / std::sqrt(2.0);
    } else {
        templateNoise_ = vision::pixelNoise(templates_[0], samples_);
    }
    // The band is spanned by lightly smoothed templates, so that their own
    // noise does not widen it; the live crop's noise is allowed for at
    // matching time.
    cv::Mat sum(height_, width_, CV_32F, cv::Scalar(0));
    std::vector<cv::Mat> smooth(templates_.size());
    for (size_t k = 0; k < templates_.size(); ++k) {
        cv::GaussianBlur(templates_[k], smooth[k], cv::Size(3, 3), 0.8, 0.8, cv::BORDER_REPLICATE);
        cv::accumulate(smooth[k], sum);
    }
    sum.convertTo(mid_, CV_8U, 1.0 / double(templates_.size()));
    cv::Mat lo = smooth.front().clone();
    cv::Mat hi = lo.clone();
    for (size_t k = 1; k < smooth.size(); ++k) {
        cv::min(lo, smooth[k], lo);
        cv::max(hi, smooth[k], hi);
    }
    // One pixel of play in every direction: edges that move by a pixel after
    // positioning are not defects.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::erode(lo, lo, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::dilate(hi, hi, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    // Along edges the band widens with the edge's contrast: compression and
    // a turn of a fraction of a pixel disturb an edge in proportion to it.
    cv::Mat range;
    cv::subtract(hi, lo, range);
    cv::addWeighted(lo, 1.0, range, -kEdgePlay, 0.0, low_);
    cv::addWeighted(hi, 1.0, range, kEdgePlay, 0.0, high_);
    factor_ = noiseFactor(sensitivity, amplify);
    trainedCount_ = int(templates_.size());
    templates_.clear();
    templates_.shrink_to_fit();
    valid_ = true;
}

void GrayMatch::Match(const cv::Mat& live, cv::Mat& defects)
{
    defects.create(height_, width_, CV_8UC1);
    if (!valid_ || width_ <= 0 || height_ <= 0) {
        defects.setTo(0);
        return;
    }
    // A 3 x 3 median first: stuck pixels and their compression smear are
    // no defects, while a sheet edge two pixels wide keeps its shape.
    const cv::Mat raw = vision::fitGrey(live, width_, height_, 0);
    cv::medianBlur(raw, filtered_, 3);
    const cv::Mat& in = filtered_;
    // The light: what brings the crop to the templates' brightness.
    const double gain = std::clamp(vision::robustGain(in, mid_, samples_), kMinGain, kMaxGain);
    // The noise: how far the crop strays from the templates, once the light
    // is matched. A large left-over part must not pass for noise: the
    // estimate is bounded by the pixel noise of the crop itself and of the
    // templates.
    const double residual = vision::robustResidual(in, mid_, gain, samples_);
    const double pixel = vision::pixelNoise(raw, samples_);
    const double noise = std::min(residual, std::max(3.5, 2.0 * pixel + templateNoise_));
    tolerance_ = std::max(kMinTolerance, factor_ * noise);

    // Defects: inside the mask and outside the band at this light.
    low_.convertTo(lowLive_, CV_8U, gain, -tolerance_);
    high_.convertTo(highLive_, CV_8U, gain, tolerance_);
    cv::inRange(in, lowLive_, highLive_, inside_);
    cv::subtract(mask_, inside_, defects);
}

void GrayMatch::Clear()
{
    templates_.clear();
    low_.release();
    high_.release();
    mid_.release();
    samples_ = vision::Samples();
    templateNoise_ = 0.0;
    valid_ = false;
}
