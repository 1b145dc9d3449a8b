#include "platform/vision/SURF.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {
// A half-resolution copy (5 x 5 Gaussian, every second pixel) keeps this
// share of the variance of white pixel noise.
constexpr double kHalfNoise = 0.0748;
// A cell whose template varies by less than this (grey levels, standard
// deviation at half resolution, beyond its noise) has no features to
// compare.
constexpr double kMinSignal = 3.0;
// Noise may explain at most this share of a side's variance when the
// correlation is corrected for it.
constexpr double kMaxNoiseShare = 0.4;
constexpr int kSampleStep = 4;
// A cell scoring below this at the region's best place is tried at the
// other places too.
constexpr double kRecheckBelow = 90.0;
// The light of a press drifts by some 15 %.
constexpr double kLightDrift = 0.2;
} // namespace

void SURF::Create(int width, int height, const cv::Mat& mask)
{
    Clear();
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    mask_ = vision::fitGrey(mask, width_, height_, 255).clone();
    fullMask_ = cv::countNonZero(mask_) == width_ * height_;
    samples_ = vision::makeSamples(mask_, kSampleStep);
    innerMask_.release();
    cells_.clear();
    cellCount_ = 0;
    const int hw = (width_ + 1) / 2 - 2, hh = (height_ + 1) / 2 - 2;
    if (hw < 4 || hh < 4)
        return;
    if (!fullMask_) {
        cv::Mat half;
        cv::pyrDown(mask_, half);
        cv::threshold(half(cv::Rect(1, 1, hw, hh)), innerMask_, 200, 1, cv::THRESH_BINARY);
    }
    // Cells of about kCell full-resolution pixels.
    const int cell = kCell / 2;
    const int nx = std::max(1, (hw + cell / 2) / cell), ny = std::max(1, (hh + cell / 2) / cell);
    cellCount_ = nx * ny;
    for (int cy = 0; cy < ny; ++cy)
        for (int cx = 0; cx < nx; ++cx) {
            const int x0 = cx * hw / nx, x1 = (cx + 1) * hw / nx;
            const int y0 = cy * hh / ny, y1 = (cy + 1) * hh / ny;
            cells_.emplace_back(x0, y0, x1 - x0, y1 - y0);
        }
}

void SURF::AddTemp(const cv::Mat& crop, int, int, int)
{
    if (width_ <= 0 || height_ <= 0)
        return;
    Template t;
    t.image = vision::fitGrey(crop, width_, height_, 0).clone();
    t.mean = cv::mean(t.image, mask_)[0];
    const double noise = vision::pixelNoise(t.image, samples_);
    t.noiseVar = kHalfNoise * noise * noise;
    if (cellCount_ > 0) {
        cv::Mat half;
        cv::pyrDown(t.image, half);
        const cv::Rect inner(1, 1, (width_ + 1) / 2 - 2, (height_ + 1) / 2 - 2);
        half(inner).convertTo(t.innerF, CV_32F);
        t.inner = vision::makeNccTemplate(half(inner), innerMask_.empty() ? cv::Mat() : innerMask_ * 255);
        t.cells.assign(size_t(cellCount_), Cell());
        double all = 0, allSq = 0, n = 0;
        for (size_t c = 0; c < cells_.size(); ++c) {
            const cv::Rect& r = cells_[c];
            Cell& cell = t.cells[c];
            for (int y = r.y; y < r.br().y; ++y) {
                const float* row = t.innerF.ptr<float>(y);
                const uchar* m = innerMask_.empty() ? nullptr : innerMask_.ptr<uchar>(y);
                for (int x = r.x; x < r.br().x; ++x) {
                    if (m && !m[x])
                        continue;
                    cell.sum += row[x];
                    cell.sumSq += double(row[x]) * row[x];
                    cell.count += 1;
                }
            }
            all += cell.sum;
            allSq += cell.sumSq;
            n += cell.count;
        }
        if (n > 0)
            t.signal = std::max(0.0, (allSq - all * all / n) / n - t.noiseVar);
    }
    templates_.push_back(std::move(t));
}

void SURF::Train(int, int, int, int)
{
    valid_ = !templates_.empty() && cv::countNonZero(mask_) > 0;
}

float SURF::flatScore(double liveMean, double liveSignal, const Template& t) const
{
    // Brightness beyond the drift of the light, and variation the template
    // does not have, both in grey levels.
    const double off = std::max(0.0, std::abs(liveMean - t.mean) - kLightDrift * t.mean);
    const double excess = std::max(0.0, std::sqrt(liveSignal) - std::sqrt(t.signal) - 2.0);
    return float(std::clamp(100.0 * (1.0 - (off + excess) / 32.0), 0.0, 100.0));
}

float SURF::scoreAgainst(const Template& t, double liveNoiseVar, double liveMean) const
{
    if (!t.inner.valid() || std::sqrt(t.signal) < kMinSignal) {
        double signal = 0.0;
        if (!liveF_.empty()) {
            cv::Scalar m, s;
            const cv::Mat inner = liveF_(cv::Rect(1, 1, liveF_.cols - 2, liveF_.rows - 2));
            if (innerMask_.empty())
                cv::meanStdDev(inner, m, s);
            else
                cv::meanStdDev(inner, m, s, innerMask_);
            signal = std::max(0.0, s[0] * s[0] - liveNoiseVar);
        }
        return flatScore(liveMean, signal, t);
    }
    // Where the template sits best in the live crop, within the play.
    cv::Point at;
    double r = 0.0;
    if (!vision::bestPlacement(liveF_, t.inner, at, r))
        return 0.0f;
    // The least similar cell. A cell that looks changed there is tried at
    // the other places within the play too: a residual turn moves the
    // cells of a large region by different fractions of a pixel.
    const int play = liveF_.cols - t.innerF.cols;
    double worst = 100.0;
    bool any = false;
    for (size_t c = 0; c < cells_.size(); ++c) {
        double score = cellScore(t, c, at, liveNoiseVar);
        if (score < 0.0)
            continue;
        for (int dy = 0; dy <= play && score < kRecheckBelow; ++dy)
            for (int dx = 0; dx <= play && score < kRecheckBelow; ++dx)
                if (cv::Point(dx, dy) != at)
                    score = std::max(score, cellScore(t, c, cv::Point(dx, dy), liveNoiseVar));
        worst = std::min(worst, score);
        any = true;
    }
    if (!any)
        return flatScore(liveMean, 0.0, t);
    return float(worst);
}

double SURF::cellScore(const Template& t, size_t c, cv::Point at, double liveNoiseVar) const
{
    const Cell& tc = t.cells[c];
    const double n = tc.count;
    if (n < 16)
        return -1.0;
    const double vt = (tc.sumSq - tc.sum * tc.sum / n) / n;
    if (std::sqrt(std::max(0.0, vt - t.noiseVar)) < kMinSignal)
        return -1.0; // a flat cell: nothing to correlate
    const cv::Rect& r = cells_[c];
    double sum = 0, sumSq = 0, cross = 0;
    for (int y = r.y; y < r.br().y; ++y) {
        const float* tr = t.innerF.ptr<float>(y);
        const float* lr = liveF_.ptr<float>(y + at.y) + at.x;
        const uchar* m = innerMask_.empty() ? nullptr : innerMask_.ptr<uchar>(y);
        for (int x = r.x; x < r.br().x; ++x) {
            if (m && !m[x])
                continue;
            sum += lr[x];
            sumSq += double(lr[x]) * lr[x];
            cross += double(lr[x]) * tr[x];
        }
    }
    const double vl = (sumSq - sum * sum / n) / n;
    if (vl <= 1e-9)
        return 0.0;
    const double cov = (cross - sum * tc.sum / n) / n;
    // The correlation the two would have without their noise.
    const double reliableT = std::max(1.0 - kMaxNoiseShare, 1.0 - t.noiseVar / vt);
    const double reliableL = std::max(1.0 - kMaxNoiseShare, 1.0 - liveNoiseVar / vl);
    const double rc = std::clamp(cov / std::sqrt(vl * vt * reliableT * reliableL), 0.0, 1.0);
    return 100.0 * rc * rc;
}

float SURF::Match(const cv::Mat& live, cv::Mat& diff)
{
    diff.create(height_, width_, CV_8UC1);
    if (!valid_) {
        diff.setTo(0);
        return 0.0f;
    }
    const cv::Mat in = vision::fitGrey(live, width_, height_, 0);
    const double liveMean = cv::mean(in, mask_)[0];
    const double noise = vision::pixelNoise(in, samples_);
    const double liveNoiseVar = kHalfNoise * noise * noise;
    liveF_.release();
    if (cellCount_ > 0) {
        cv::pyrDown(in, half_);
        half_.convertTo(liveF_, CV_32F);
    }

    float best = -1.0f;
    const Template* closest = nullptr;
    for (const Template& t : templates_) {
        const float score = scoreAgainst(t, liveNoiseVar, liveMean);
        if (score > best) {
            best = score;
            closest = &t;
        }
    }
    // The strong differences, at the closest template's brightness.
    const double gain = closest->mean > 1.0 ? std::clamp(liveMean / closest->mean, 0.75, 1.33) : 1.0;
    closest->image.convertTo(scaled_, CV_8U, gain);
    cv::absdiff(in, scaled_, diff);
    cv::threshold(diff, diff, kDiffThreshold, 255, cv::THRESH_BINARY);
    if (!fullMask_)
        cv::bitwise_and(diff, mask_, diff);
    return std::max(0.0f, best);
}

void SURF::Clear()
{
    templates_.clear();
    valid_ = false;
}
