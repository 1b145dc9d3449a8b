#include "platform/vision/FindShape.h"

#include "platform/vision/VisionImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kCoarsePixels = 16000;  // template size at the coarse level
constexpr int kMinCoarseSide = 16;
constexpr int kMaxAngles = 91;
constexpr int kRefineMargin = 2;      // pixels of play at each finer level
constexpr double kFinestStep = 0.25;  // degrees

cv::Mat turned(const cv::Mat& src, double angle, int border)
{
    if (angle == 0.0)
        return src;
    const cv::Point2f centre(float(src.cols) / 2.0f, float(src.rows) / 2.0f);
    const cv::Mat m = cv::getRotationMatrix2D(centre, angle, 1.0);
    cv::Mat out;
    cv::warpAffine(src, out, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(border));
    return out;
}

cv::Mat scaledDown(const cv::Mat& src, int factor)
{
    if (factor <= 1)
        return src;
    cv::Mat out;
    cv::resize(src, out, cv::Size(std::max(1, src.cols / factor), std::max(1, src.rows / factor)), 0, 0,
               cv::INTER_AREA);
    return out;
}
} // namespace

void FindShape::CreateShape(const cv::Mat& templ, double, int, int angle, int centreX, int centreY, bool,
                            int, cv::Mat mask, int mode, int)
{
    valid_ = false;
    templ_ = vision::fitGrey(templ, templ.cols, templ.rows, 0).clone();
    if (templ_.empty())
        return;
    mask_ = vision::fitGrey(mask, templ_.cols, templ_.rows, 255).clone();
    cv::threshold(mask_, mask_, 0, 255, cv::THRESH_BINARY);
    fullMask_ = cv::countNonZero(mask_) == int(mask_.total());
    centreX_ = centreX;
    centreY_ = centreY;
    minScore_ = std::max(std::clamp(mode, 1, 100) / 100.0, 0.5);

    coarseFactor_ = 1;
    while ((templ_.cols / (coarseFactor_ * 2)) * (templ_.rows / (coarseFactor_ * 2)) >= kCoarsePixels / 4 &&
           templ_.cols / (coarseFactor_ * 2) >= kMinCoarseSide &&
           templ_.rows / (coarseFactor_ * 2) >= kMinCoarseSide &&
           (templ_.cols / coarseFactor_) * (templ_.rows / coarseFactor_) > kCoarsePixels)
        coarseFactor_ *= 2;

    angles_.clear();
    const int range = std::clamp(angle, 0, 180);
    if (range == 0) {
        angleStep_ = 0;
        angles_.push_back(0.0);
    } else {
        const int side = std::max(templ_.cols, templ_.rows) / coarseFactor_;
        angleStep_ = std::max(1.0, std::atan2(2.0, double(std::max(side, 1))) * 180.0 / CV_PI);
        angleStep_ = std::max(angleStep_, 2.0 * range / (kMaxAngles - 1));
        for (double a = -range; a <= range + 1e-9; a += angleStep_)
            angles_.push_back(a);
    }
    buildLevel(coarse_, coarseFactor_);

    cv::Scalar m, s;
    cv::meanStdDev(templ_, m, s, mask_);
    valid_ = true;
    flat_ = s[0] < 1.0;
}

void FindShape::buildLevel(Level& level, int factor)
{
    level.factor = factor;
    level.rotated.clear();
    level.masks.clear();
    const cv::Mat t = scaledDown(templ_, factor);
    cv::Mat m = scaledDown(mask_, factor);
    cv::threshold(m, m, 127, 255, cv::THRESH_BINARY);
    for (double a : angles_) {
        level.rotated.push_back(turned(t, a, 0));
        if (a == 0.0 && fullMask_)
            level.masks.emplace_back();
        else
            level.masks.push_back(turned(m, a, 0));
    }
}

bool FindShape::matchAt(const cv::Mat& image, const cv::Mat& templ, const cv::Mat& mask, cv::Point& at,
                        double& score)
{
    if (image.cols < templ.cols || image.rows < templ.rows || templ.empty())
        return false;
    if (mask.empty())
        cv::matchTemplate(image, templ, scores_, cv::TM_CCOEFF_NORMED);
    else
        cv::matchTemplate(image, templ, scores_, cv::TM_CCOEFF_NORMED, mask);
    // A flat stretch of the image gives no defined correlation.
    cv::patchNaNs(scores_, -1.0);
    double best = -1.0;
    cv::minMaxLoc(scores_, nullptr, &best, nullptr, &at);
    score = std::isfinite(best) ? best : -1.0;
    return true;
}

bool FindShape::Find(cv::Mat& search, int, int* x, int* y, double* score, double* angle)
{
    if (!valid_ || flat_ || search.empty())
        return false;
    const cv::Mat image = vision::fitGrey(search, search.cols, search.rows, 0);
    if (image.cols < templ_.cols || image.rows < templ_.rows)
        return false;

    // Coarse: every candidate angle over the whole (scaled) search image.
    int f = coarseFactor_;
    const cv::Mat coarse = scaledDown(image, f);
    double bestScore = -2.0;
    cv::Point bestAt;
    double bestAngle = 0.0;
    for (size_t k = 0; k < angles_.size(); ++k) {
        cv::Point at;
        double s = -1.0;
        if (!matchAt(coarse, coarse_.rotated[k], coarse_.masks[k], at, s))
            continue;
        if (s > bestScore) {
            bestScore = s;
            bestAt = at;
            bestAngle = angles_[k];
        }
    }
    if (bestScore < -1.0)
        return false;

    // Finer levels: a small window around the estimate, the angle refined by
    // half the previous step each time.
    double step = angleStep_;
    cv::Point at = bestAt;
    while (f > 1) {
        f /= 2;
        step /= 2.0;
        const int tw = templ_.cols / f;
        const int th = templ_.rows / f;
        const cv::Point guess(at.x * 2, at.y * 2);
        // The window in full-resolution pixels, clipped to the image.
        cv::Rect win((guess.x - kRefineMargin) * f, (guess.y - kRefineMargin) * f,
                     (tw + 2 * kRefineMargin) * f, (th + 2 * kRefineMargin) * f);
        win &= cv::Rect(0, 0, image.cols, image.rows);
        const cv::Mat part = scaledDown(image(win), f);
        const cv::Mat t = scaledDown(templ_, f);
        cv::Mat m = scaledDown(mask_, f);
        if (f > 1)
            cv::threshold(m, m, 127, 255, cv::THRESH_BINARY);
        std::vector<double> tries{bestAngle};
        if (angleStep_ > 0 && step >= kFinestStep / 2) {
            tries.push_back(bestAngle - step);
            tries.push_back(bestAngle + step);
        }
        double levelScore = -2.0;
        cv::Point levelAt = guess;
        double levelAngle = bestAngle;
        for (double a : tries) {
            const cv::Mat ta = turned(t, a, 0);
            const cv::Mat ma = (a == 0.0 && fullMask_) ? cv::Mat() : turned(m, a, 0);
            cv::Point p;
            double s = -1.0;
            if (!matchAt(part, ta, ma, p, s))
                continue;
            if (s > levelScore) {
                levelScore = s;
                levelAt = cv::Point(win.x / f + p.x, win.y / f + p.y);
                levelAngle = a;
            }
        }
        if (levelScore < -1.0)
            return false;
        at = levelAt;
        bestAngle = levelAngle;
        bestScore = levelScore;
    }

    if (bestScore < minScore_)
        return false;
    if (x)
        *x = at.x;
    if (y)
        *y = at.y;
    if (score)
        *score = bestScore;
    if (angle)
        *angle = bestAngle;
    return true;
}
