/*
 * Finds where a grey template lies in a larger image, and at what turn, by normalised correlation
 * from coarse to fine. CreateShape has to run first: it builds a pyramid of halved templates, the
 * candidate angles and, when turning is allowed, the gradient data for a least-squares pose
 * refinement. Find tries every angle on the coarsest level, descend narrows position and angle
 * level by level, and refine then fits the pose below pixel size. When the refinement fails or
 * strays, descend carries on to full resolution. Searching writes to buffers held by the object,
 * so searches on one object must not overlap.
 */
#include "platform/vision/FindShape.h"

#include "platform/vision/VisionImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kCoarsePixels = 16000;   // template size at the coarse level
constexpr int kMinCoarseSide = 16;
constexpr int kMaxAngles = 91;
constexpr int kRefineMargin = 2;       // pixels of play at each finer level
constexpr double kFinestStep = 0.25;   // degrees
constexpr int kRefinePixels = 60000;   // template size for the pose refinement
constexpr int kRefineIterations = 30;
constexpr double kBlurSigma = 1.0;
constexpr double kSettledShift = 0.05; // refiner pixels per step
constexpr double kSettledTurn = 2e-4;  // radians per step

// Turns counter-clockwise for positive degrees and keeps the size, so corners are cut off and
// uncovered pixels get the border value. At angle 0 the result shares its pixels with src.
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
    // Area averaging lets each result pixel stand for a whole block. The division drops a
    // remainder, and a side never falls below one pixel.
    cv::resize(src, out, cv::Size(std::max(1, src.cols / factor), std::max(1, src.rows / factor)), 0, 0,
               cv::INTER_AREA);
    return out;
}

cv::Mat binary(const cv::Mat& m)
{
    cv::Mat out;
    // Averaging leaves in-between values along a shrunken mask's edge; a pixel stays in the shape
    // when about half of it was covered.
    cv::threshold(m, out, 127, 255, cv::THRESH_BINARY);
    return out;
}

// Adds the row 0 0 1, so that maps can be multiplied and inverted.
cv::Matx33d full3(const cv::Matx23d& m)
{
    return cv::Matx33d(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), 0, 0, 1);
}

cv::Matx23d part23(const cv::Matx33d& m)
{
    return cv::Matx23d(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2));
}

// Level pixel -> full-resolution pixel for a shrink by `factor` (pixel
// centres kept).
cv::Matx33d levelToFull(int factor)
{
    // With factor 4 the offset is 1.5: level pixel 0 covers full pixels 0 to 3, whose centre is
    // 1.5.
    const double o = (factor - 1) / 2.0;
    return cv::Matx33d(factor, 0, o, 0, factor, o, 0, 0, 1);
}

// A turn by `theta` (radians, counter-clockwise on the screen) about `c`
// followed by a shift, as the 2x3 map of template pixels into the image.
cv::Matx23d euclid(double theta, cv::Point2d c, cv::Point2d shift)
{
    const double a = std::cos(theta), b = std::sin(theta);
    // The last column makes c itself land on c + shift whatever the angle. Find reads the angle
    // back with atan2(b, a), and buildRefiner's derivatives depend on these signs.
    return cv::Matx23d(a, b, c.x - a * c.x - b * c.y + shift.x, -b, a, c.y + b * c.x - a * c.y + shift.y);
}
} // namespace

void FindShape::CreateShape(const cv::Mat& templ, double, int, int angle, int centreX, int centreY, bool,
                            int, cv::Mat mask, int mode, int)
{
    // Stays false until everything is built, so an empty template leaves an object on which Find
    // returns false.
    valid_ = false;
    levels_.clear();
    refiner_ = Refiner();
    templ_ = vision::fitGrey(templ, templ.cols, templ.rows, 0).clone();
    if (templ_.empty())
        return;
    mask_ = vision::fitGrey(mask, templ_.cols, templ_.rows, 255).clone();
    // Any non-zero mask pixel counts as inside the shape.
    cv::threshold(mask_, mask_, 0, 255, cv::THRESH_BINARY);
    fullMask_ = cv::countNonZero(mask_) == int(mask_.total());
    centreX_ = centreX;
    centreY_ = centreY;
    // The mode is read as a percentage with a floor of one half: 80 demands a score of 0.8, 30
    // still demands 0.5.
    minScore_ = std::max(std::clamp(mode, 1, 100) / 100.0, 0.5);

    int coarseFactor = 1;
    // Halves while the template is above kCoarsePixels, unless the next size would be too small to
    // match. A 640 x 512 template ends at factor 8 (80 x 64), which gives the levels 8, 4, 2 and
    // 1.
    while ((templ_.cols / (coarseFactor * 2)) * (templ_.rows / (coarseFactor * 2)) >= kCoarsePixels / 4 &&
           templ_.cols / (coarseFactor * 2) >= kMinCoarseSide &&
           templ_.rows / (coarseFactor * 2) >= kMinCoarseSide &&
           (templ_.cols / coarseFactor) * (templ_.rows / coarseFactor) > kCoarsePixels)
        coarseFactor *= 2;

    angles_.clear();
    const int range = std::clamp(angle, 0, 180);
    if (range == 0) {
        angleStep_ = 0;
        angles_.push_back(0.0);
    } else {
        const int side = std::max(templ_.cols, templ_.rows) / coarseFactor;
        // Two pixels of movement at a distance of one template side set the step, at least one
        // degree: a coarse side of 80 gives about 1.4 degrees.
        angleStep_ = std::max(1.0, std::atan2(2.0, double(std::max(side, 1))) * 180.0 / CV_PI);
        // Widens the step to keep the list within kMaxAngles: a range of 180 gives 360 / 90 = 4
        // degrees.
        angleStep_ = std::max(angleStep_, 2.0 * range / (kMaxAngles - 1));
        // The small tolerance keeps the upper end of the range from being lost to rounding.
        for (double a = -range; a <= range + 1e-9; a += angleStep_)
            angles_.push_back(a);
    }
    // Coarsest first: buildLevels and Find take the front as the coarse level, and descend relies
    // on each factor being half the one before.
    for (int f = coarseFactor; f >= 1; f /= 2) {
        Level level;
        level.factor = f;
        level.templ = scaledDown(templ_, f);
        level.mask = f > 1 ? binary(scaledDown(mask_, f)) : mask_;
        levels_.push_back(level);
    }
    buildLevels();

    cv::Scalar m, s;
    cv::meanStdDev(templ_, m, s, mask_);
    // Less than one grey level of deviation inside the mask gives correlation nothing to compare;
    // Find then returns false.
    flat_ = s[0] < 1.0;
    if (range > 0 && !flat_)
        buildRefiner();
    valid_ = true;
}

// The coarse level holds the template turned by every candidate angle. A
// rectangular shape is compared by the centred box that stays inside the
// turned template at every angle of the range, which needs no mask (a masked
// correlation costs several times as much); other shapes by their turned
// masks.
void FindShape::buildLevels()
{
    Level& coarse = levels_.front();
    coarse.rotated.clear();
    coarse.masks.clear();
    coarse.offset = cv::Point(0, 0);
    cv::Rect inner(0, 0, coarse.templ.cols, coarse.templ.rows);
    double widest = 0.0;
    for (double a : angles_)
        widest = std::max(widest, std::min(std::abs(a), 90.0));
    if (fullMask_ && widest > 0.0) {
        const double c = std::cos(widest * CV_PI / 180.0), s = std::sin(widest * CV_PI / 180.0);
        const double w = coarse.templ.cols / 2.0, h = coarse.templ.rows / 2.0;
        // A box of the template's proportions, turned by the widest angle, reaches w * c + h * s
        // sideways and w * s + h * c upwards; shrink scales it to fit both. At 45 degrees an 80 x
        // 80 template gives 0.707, thus 56 - 2 = 54 pixels and an offset of 13.
        const double shrink = std::min(w / (w * c + h * s), h / (w * s + h * c));
        const int iw = std::max(4, int(std::floor(shrink * coarse.templ.cols)) - 2);
        const int ih = std::max(4, int(std::floor(shrink * coarse.templ.rows)) - 2);
        inner = cv::Rect((coarse.templ.cols - iw) / 2, (coarse.templ.rows - ih) / 2, iw, ih) &
                cv::Rect(0, 0, coarse.templ.cols, coarse.templ.rows);
        // Kept because a coarse match now locates the inner box; Find subtracts it to get the
        // template's corner.
        coarse.offset = inner.tl();
    }
    for (double a : angles_) {
        const cv::Mat t = turned(coarse.templ, a, 0);
        if (fullMask_) {
            coarse.rotated.push_back(a == 0.0 && widest == 0.0 ? t : t(inner).clone());
            // The empty entry keeps masks in step with angles_ and tells matchAt to correlate
            // without a mask.
            coarse.masks.emplace_back();
        } else {
            coarse.rotated.push_back(t);
            coarse.masks.push_back(turned(coarse.mask, a, 0));
        }
    }
}

// Prepares an inverse compositional Gauss-Newton fit: the derivatives are taken on the template,
// so they and the Hessian are computed once and each step of refine needs only a warp and three
// sums. The work is done on a local Refiner and assigned last, so every early return leaves
// refinement switched off.
void FindShape::buildRefiner()
{
    Refiner r;
    int factor = 1;
    // A 640 x 512 template goes to factor 4, as 320 x 256 is still above kRefinePixels. Both this
    // and the pyramid use powers of two, so descend can stop at this scale.
    while ((templ_.cols / factor) * (templ_.rows / factor) > kRefinePixels && templ_.cols / factor >= 64 &&
           templ_.rows / factor >= 64)
        factor *= 2;
    r.factor = factor;
    cv::Mat t;
    scaledDown(templ_, factor).convertTo(t, CV_32F);
    cv::GaussianBlur(t, t, cv::Size(0, 0), kBlurSigma);
    // Pixels whose gradient stencil lies inside the shape and the template.
    cv::Mat m = factor > 1 ? binary(scaledDown(mask_, factor)) : mask_.clone();
    // By default erosion does not eat inwards from the image's own edge, so the outline is blacked
    // out first.
    cv::rectangle(m, cv::Rect(0, 0, m.cols, m.rows), cv::Scalar(0), 3);
    cv::erode(m, m, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    if (cv::countNonZero(m) < 64)
        return;
    cv::Mat gx, gy;
    // A 3 x 3 Sobel answers a ramp of one grey level per pixel with 8; the factor 1/8 makes it a
    // true slope per pixel, so the solved shifts come out in pixels.
    cv::Sobel(t, gx, CV_32F, 1, 0, 3, 1.0 / 8.0);
    cv::Sobel(t, gy, CV_32F, 0, 1, 3, 1.0 / 8.0);
    const double cx = (t.cols - 1) / 2.0, cy = (t.rows - 1) / 2.0;
    r.sdAngle.create(t.size(), CV_32F);
    for (int y = 0; y < t.rows; ++y) {
        const float* px = gx.ptr<float>(y);
        const float* py = gy.ptr<float>(y);
        float* out = r.sdAngle.ptr<float>(y);
        // The change in brightness per radian of turn. In euclid, a small turn moves x by (y - cy)
        // and y by -(x - cx); another sign there would need another sign here.
        for (int x = 0; x < t.cols; ++x)
            out[x] = float(px[x] * (y - cy) - py[x] * (x - cx));
    }
    cv::Mat maskF;
    m.convertTo(maskF, CV_32F, 1.0 / 255.0);
    // Zero outside the shape, so the dot products over the whole matrix sum shape pixels only.
    r.sdAngle = r.sdAngle.mul(maskF);
    r.sdX = gx.mul(maskF);
    r.sdY = gy.mul(maskF);
    const cv::Mat* sd[3] = {&r.sdAngle, &r.sdX, &r.sdY};
    cv::Matx33d h;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            h(i, j) = sd[i]->dot(*sd[j]);
    // Close to zero when the pattern leaves a direction open, such as straight stripes, which look
    // the same when shifted along their length. No inverse is usable then.
    if (std::abs(cv::determinant(h)) < 1e-9)
        return;
    r.inverseHessian = h.inv();
    cv::Scalar mean, dev;
    cv::meanStdDev(t, mean, dev, m);
    if (dev[0] < 1.0)
        return;
    r.spread = dev[0];
    r.zeroMean = (t - mean[0]).mul(maskF);
    r.mask = m;
    r.centre = cv::Point2d(cx, cy);
    r.ready = true;
    refiner_ = r;
}

// Best place of one template anywhere in the image. False means only that the template does not
// fit; a poor match still returns true with a low score.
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
    // patchNaNs leaves infinities alone, so an infinite best is turned into the lowest score
    // instead of winning.
    score = std::isfinite(best) ? best : -1.0;
    return true;
}

// The pose maps full-resolution template pixels to search pixels. It is replaced only on success,
// so on false the caller still has its starting pose.
bool FindShape::refine(const cv::Mat& image, cv::Matx23d& pose)
{
    const Refiner& r = refiner_;
    if (!r.ready)
        return false;
    // The search image at the refiner's scale, blurred like the template.
    const cv::Mat level = scaledDown(image, r.factor);
    level.convertTo(blurred_, CV_32F);
    cv::GaussianBlur(blurred_, blurred_, cv::Size(0, 0), kBlurSigma);
    const cv::Matx33d toFull = levelToFull(r.factor);
    const cv::Matx33d toLevel = toFull.inv();
    // Read from right to left: template level to full size, through the pose, back to the image's
    // level. The last step of the method undoes this.
    cv::Matx33d m = toLevel * full3(pose) * toFull;

    bool converged = false;
    cv::Vec3d last(1.0, 1.0, 1.0);
    for (int it = 0; it < kRefineIterations; ++it) {
        // The map already leads from template to image, which is the direction an inverse-map warp
        // wants, so nothing is inverted here.
        cv::warpAffine(blurred_, warped_, part23(m), r.zeroMean.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        cv::Scalar mean, dev;
        cv::meanStdDev(warped_, mean, dev, r.mask);
        // A patch without contrast would make the scaling below divide by almost zero.
        if (dev[0] < 1e-3)
            return false;
        // The residual with the live patch brought to the template's contrast.
        cv::Mat e = (warped_ - mean[0]) * (r.spread / dev[0]);
        e.setTo(0, r.mask == 0);
        e -= r.zeroMean;
        const cv::Vec3d b(r.sdAngle.dot(e), r.sdX.dot(e), r.sdY.dot(e));
        const cv::Vec3d dp = r.inverseHessian * b;
        const cv::Matx23d step = euclid(dp[0], r.centre, cv::Point2d(dp[1], dp[2]));
        // The step was solved on the template's side, so it is inverted and applied before the
        // current map, not added to it.
        m = m * full3(step).inv();
        last = dp;
        if (std::abs(dp[0]) < 1e-5 && std::abs(dp[1]) < 0.005 && std::abs(dp[2]) < 0.005) {
            converged = true;
            break;
        }
    }
    // Under sensor noise the steps may keep wandering by a few thousandths
    // of a pixel without settling: a pose that moves that little is found.
    if (!converged && std::abs(last[0]) < kSettledTurn && std::abs(last[1]) < kSettledShift &&
        std::abs(last[2]) < kSettledShift)
        converged = true;
    if (!converged)
        return false;
    pose = part23(toFull * m * toLevel);
    return true;
}

// Starts from a result on level first, with at in that level's pixels. Position, angle, step and
// score are updated after each level, and reached names the last one done, so Find can resume from
// there. On false they may already have advanced.
bool FindShape::descend(const cv::Mat& image, size_t first, int lowestFactor, cv::Point& at, double& angle,
                        double& step, double& score, size_t& reached)
{
    reached = first;
    for (size_t k = first + 1; k < levels_.size() && levels_[k].factor >= lowestFactor; ++k) {
        const Level& level = levels_[k];
        const int f = level.factor;
        // From a step of 4 degrees, the following levels try 2, 1 and 0.5 degrees to either side.
        step /= 2.0;
        const cv::Point guess(at.x * 2, at.y * 2);
        // The window in full-resolution pixels, clipped to the image.
        cv::Rect win((guess.x - kRefineMargin) * f, (guess.y - kRefineMargin) * f,
                     (level.templ.cols + 2 * kRefineMargin) * f, (level.templ.rows + 2 * kRefineMargin) * f);
        win &= cv::Rect(0, 0, image.cols, image.rows);
        // Only the window is shrunk, not the whole image, which keeps the finer levels cheap.
        const cv::Mat part = scaledDown(image(win), f);
        const double tries[3] = {angle, angle - step, angle + step};
        // Below 0.125 degrees, or without turning, only the present angle is tried.
        const int count = (angleStep_ > 0 && step >= kFinestStep / 2) ? 3 : 1;
        double levelScore = -2.0;
        cv::Point levelAt = guess;
        double levelAngle = angle;
        for (int n = 0; n < count; ++n) {
            const double a = tries[n];
            // Once turned, even a full rectangle needs a mask, because its corners were filled
            // with black.
            const cv::Mat mask = (a == 0.0 && fullMask_) ? cv::Mat() : turned(level.mask, a, 0);
            const vision::NccTemplate t = vision::makeNccTemplate(turned(level.templ, a, 0), mask);
            cv::Point p;
            double s = -1.0;
            if (!vision::bestPlacement(part, t, p, s))
                continue;
            // The unchanged angle is tried first and wins a tie.
            if (s > levelScore) {
                levelScore = s;
                // The window starts at zero or at a multiple of f, so the division is exact and
                // gives level pixels.
                levelAt = cv::Point(win.x / f + p.x, win.y / f + p.y);
                levelAngle = a;
            }
        }
        // Still at its start value: no angle could be placed in the window.
        if (levelScore < -1.0)
            return false;
        at = levelAt;
        angle = levelAngle;
        score = levelScore;
        reached = k;
    }
    return true;
}

// Outputs are written only on success, and each pointer may be null. x and y give the corner the
// unturned template would have around the found centre, not a corner of the turned shape.
bool FindShape::Find(const cv::Mat& search, int, int* x, int* y, double* score, double* angle)
{
    if (!valid_ || flat_ || search.empty())
        return false;
    const cv::Mat image = vision::fitGrey(search, search.cols, search.rows, 0);
    if (image.cols < templ_.cols || image.rows < templ_.rows)
        return false;

    // Coarse: every candidate angle over the whole (scaled) search image.
    const Level& coarse = levels_.front();
    const cv::Mat coarseImage = scaledDown(image, coarse.factor);
    double bestScore = -2.0;
    cv::Point bestAt;
    double bestAngle = 0.0;
    for (size_t k = 0; k < angles_.size(); ++k) {
        cv::Point at;
        double s = -1.0;
        if (!matchAt(coarseImage, coarse.rotated[k], coarse.masks[k], at, s))
            continue;
        if (s > bestScore) {
            bestScore = s;
            bestAt = at;
            bestAngle = angles_[k];
        }
    }
    if (bestScore < -1.0)
        return false;

    bestAt -= coarse.offset;

    // Down to the refiner's scale; the pose refinement does the rest. Without
    // it (or when it fails) down to full resolution.
    double step = angleStep_;
    cv::Point at = bestAt;
    size_t reached = 0;
    const int lowest = refiner_.ready ? refiner_.factor : 1;
    if (!descend(image, 0, lowest, at, bestAngle, step, bestScore, reached))
        return false;
    // The score is judged at the level descend reached, not on the coarse level, where a weak best
    // candidate may still improve.
    if (bestScore < minScore_)
        return false;

    // The centre of the found template and its turn.
    const cv::Point2d half(templ_.cols / 2.0, templ_.rows / 2.0);
    const int f = levels_[reached].factor;
    cv::Point2d centre(at.x * f + half.x, at.y * f + half.y);
    double turn = bestAngle;
    bool refined = false;
    if (angleStep_ > 0 && refiner_.ready) {
        // Pose: template pixel -> search pixel, turned about the template's centre.
        cv::Matx23d pose = euclid(bestAngle * CV_PI / 180.0, half, cv::Point2d(at * f));
        if (refine(image, pose)) {
            const cv::Point2d c(pose(0, 0) * half.x + pose(0, 1) * half.y + pose(0, 2),
                                pose(1, 0) * half.x + pose(1, 1) * half.y + pose(1, 2));
            const double a = std::atan2(pose(0, 1), pose(0, 0)) * 180.0 / CV_PI;
            // A refinement that wandered off is discarded: at factor 4 the centre may move by at
            // most 9 pixels, and the angle by one degree or two steps, whichever is larger.
            if (cv::norm(c - centre) <= 2.0 * refiner_.factor + 1.0 &&
                std::abs(a - bestAngle) <= std::max(1.0, 2.0 * step)) {
                centre = c;
                turn = a;
                refined = true;
            }
        }
    }
    // Resumes at the level already reached, with the angle and step left there, and has to pass
    // the minimum score again. At factor 1 the descent's own result stands.
    if (!refined && levels_[reached].factor > 1) {
        // The rest of the way without the refinement.
        if (!descend(image, reached, 1, at, bestAngle, step, bestScore, reached) || bestScore < minScore_)
            return false;
        centre = cv::Point2d(at.x + half.x, at.y + half.y);
        turn = bestAngle;
    }
    if (x)
        *x = int(std::lround(centre.x - half.x));
    if (y)
        *y = int(std::lround(centre.y - half.y));
    // This is the correlation from descend; a successful refinement changes the pose but not the
    // score.
    if (score)
        *score = bestScore;
    if (angle)
        *angle = turn;
    return true;
}
