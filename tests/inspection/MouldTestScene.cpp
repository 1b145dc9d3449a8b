/*
 * Draws a grey picture of an opened mould in two stages. The constructor paints what all pictures
 * share into plate_ and works out the positions and radii that the accessors hand out. render()
 * then copies plate_, adds pins and requested faults, and finishes with blur and optional noise,
 * so one scene serves many pictures. Positions are fractions of width and height, while radii and
 * strokes scale with u_, which depends on the height alone. moved() warps a finished picture with
 * the matrix from motion(); neither needs a scene.
 */
#include "tests/inspection/MouldTestScene.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

cv::Point at(double x, double y) { return cv::Point(int(std::lround(x)), int(std::lround(y))); }

// Two overlapping rectangles form a cross and four discs fill its corners. Capping the radius at
// half the shorter side keeps the rectangle sizes from going negative: a 20 x 8 box asked for
// radius 10 gets 4.
void roundedBox(cv::Mat& img, const cv::Rect& r, int radius, const cv::Scalar& grey)
{
    radius = std::min({radius, r.width / 2, r.height / 2});
    cv::rectangle(img, cv::Rect(r.x + radius, r.y, r.width - 2 * radius, r.height), grey, cv::FILLED);
    cv::rectangle(img, cv::Rect(r.x, r.y + radius, r.width, r.height - 2 * radius), grey, cv::FILLED);
    // br() lies one pixel outside the box, hence the extra -1: with x = 10, width 20 and radius 4
    // the right centre is 25 and the disc ends at 29, the last column.
    for (const cv::Point c : {cv::Point(r.x + radius, r.y + radius), cv::Point(r.br().x - radius - 1, r.y + radius),
                              cv::Point(r.x + radius, r.br().y - radius - 1),
                              cv::Point(r.br().x - radius - 1, r.br().y - radius - 1)})
        cv::circle(img, c, radius, grey, cv::FILLED, cv::LINE_AA);
}

void bolt(cv::Mat& img, cv::Point c, int r)
{
    cv::circle(img, c, r + 2, cv::Scalar(95), cv::FILLED, cv::LINE_AA);
    cv::circle(img, c, r, cv::Scalar(178), cv::FILLED, cv::LINE_AA);
    std::vector<cv::Point> hex;
    for (int k = 0; k < 6; ++k) {
        const double a = CV_PI / 3.0 * k + 0.3;
        hex.push_back(at(c.x + 0.45 * r * std::cos(a), c.y + 0.45 * r * std::sin(a)));
    }
    cv::fillConvexPoly(img, hex, cv::Scalar(40), cv::LINE_AA);
}

} // namespace

MouldTestScene::MouldTestScene(int width, int height) : w_(width), h_(height), u_(height / 100.0)
{
    const double W = w_, H = h_;
    // One generator with a fixed seed feeds streaks, grain and marks in turn, so a given size
    // always yields the same plate. An added or removed draw changes the values of those after it.
    cv::RNG rng(20240611);

    // Brushed plate: horizontal streaks over a soft light gradient.
    cv::Mat streaks(h_, w_, CV_32F);
    rng.fill(streaks, cv::RNG::NORMAL, 0.0, 14.0);
    // The kernel is one row high, which smears the noise sideways only. "| 1" makes its width odd:
    // at 480 rows u_ is 4.8, so 38 becomes 39.
    cv::blur(streaks, streaks, cv::Size(std::max(3, int(8 * u_)) | 1, 1));
    cv::Mat plate(h_, w_, CV_32F);
    for (int y = 0; y < h_; ++y) {
        float* row = plate.ptr<float>(y);
        const float* s = streaks.ptr<float>(y);
        for (int x = 0; x < w_; ++x)
            row[x] = float(kPlateGrey + 10.0 * (x / W - 0.5) - 6.0 * (y / H - 0.5)) + s[x];
    }
    // Grain of the steel: soft speckles a few pixels across.
    cv::Mat grain(h_, w_, CV_32F);
    rng.fill(grain, cv::RNG::NORMAL, 0.0, 80.0);
    // Blurring shrinks the spread a lot, which is why the noise starts at 80: with sigma 1.5 about
    // 15 grey levels remain.
    cv::GaussianBlur(grain, grain, cv::Size(0, 0), std::max(1.5, 0.3 * u_));
    plate += grain;
    plate.convertTo(plate_, CV_8U);

    cavities_ = {cv::Rect(at(0.27 * W, 0.30 * H), at(0.47 * W, 0.72 * H)),
                 cv::Rect(at(0.55 * W, 0.30 * H), at(0.75 * W, 0.72 * H))};
    plain_ = cv::Rect(at(0.81 * W, 0.34 * H), at(0.95 * W, 0.66 * H));
    landmark_ = cv::Rect(at(0.36 * W, 0.03 * H), at(0.64 * W, 0.25 * H));
    pinRadius_ = std::max(3, int(std::lround(4.5 * u_)));
    ejectorRadius_ = std::max(3, int(std::lround(2.6 * u_)));

    // Tests p against the cavities and the plain stretch, each grown by margin on all four sides.
    // Both must be set before the marks are drawn.
    auto busy = [&](cv::Point p, int margin) {
        for (const cv::Rect& c : cavities_)
            if ((c + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)).contains(p))
                return true;
        return (plain_ + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)).contains(p);
    };

    // Machining marks and punch marks on the bare plate.
    const int marks = 360;
    for (int k = 0; k < marks; ++k) {
        const cv::Point a(rng.uniform(0, w_), rng.uniform(0, h_));
        if (busy(a, int(6 * u_)))
            continue;
        if (k % 3 == 0) {
            const double ang = rng.uniform(0.0, CV_PI);
            const double len = rng.uniform(3.0, 9.0) * u_;
            const cv::Point b = at(a.x + len * std::cos(ang), a.y + len * std::sin(ang));
            if (busy(b, int(2 * u_)))
                continue;
            cv::line(plate_, a, b, cv::Scalar(rng.uniform(95, 125)), std::max(1, int(0.4 * u_)), cv::LINE_AA);
        } else if (k % 3 == 1) {
            // The margin of 6 units tested above exceeds the dot's radius: at 480 rows that is 28
            // pixels against at most 6, so dots stay out of the kept areas.
            cv::circle(plate_, a, std::max(2, int(rng.uniform(0.6, 1.4) * u_)), cv::Scalar(rng.uniform(85, 115)),
                       cv::FILLED, cv::LINE_AA);
        } else {
            const cv::Point b = a + cv::Point(int(rng.uniform(1.5, 4.0) * u_), int(rng.uniform(1.5, 4.0) * u_));
            if (busy(b, int(2 * u_)))
                continue;
            cv::rectangle(plate_, a, b, cv::Scalar(rng.uniform(175, 200)), std::max(1, int(0.3 * u_)),
                          cv::LINE_AA);
        }
    }

    // Bolt heads and engraved numbers: the landmark and some more.
    const int boltR = std::max(4, int(std::lround(3.2 * u_)));
    // The first four bolts lie inside landmark_, as do the texts "M-17" and "3A" below. Moving
    // them changes what a template cut from that box contains.
    for (const cv::Point c : {at(0.40 * W, 0.08 * H), at(0.47 * W, 0.18 * H), at(0.57 * W, 0.07 * H),
                              at(0.61 * W, 0.19 * H), at(0.05 * W, 0.50 * H), at(0.97 * W, 0.88 * H),
                              at(0.30 * W, 0.92 * H), at(0.70 * W, 0.92 * H)})
        bolt(plate_, c, boltR);
    const double fs = 0.09 * u_;
    const int ft = std::max(1, int(0.35 * u_));
    cv::putText(plate_, "M-17", at(0.48 * W, 0.11 * H), cv::FONT_HERSHEY_SIMPLEX, fs, cv::Scalar(70), ft, cv::LINE_AA);
    cv::putText(plate_, "3A", at(0.51 * W, 0.22 * H), cv::FONT_HERSHEY_SIMPLEX, fs, cv::Scalar(205), ft, cv::LINE_AA);
    cv::putText(plate_, "K2", at(0.03 * W, 0.97 * H), cv::FONT_HERSHEY_SIMPLEX, fs, cv::Scalar(70), ft, cv::LINE_AA);
    cv::putText(plate_, "07", at(0.88 * W, 0.10 * H), cv::FONT_HERSHEY_SIMPLEX, fs, cv::Scalar(70), ft, cv::LINE_AA);

    // Cavities: a bright rim, a dark floor with a little shading.
    const int rim = std::max(2, int(1.2 * u_));
    for (const cv::Rect& c : cavities_) {
        // The larger box goes first; the floor painted over it leaves only a ring of width rim
        // visible.
        roundedBox(plate_, c + cv::Size(2 * rim, 2 * rim) - cv::Point(rim, rim), int(4 * u_), cv::Scalar(190));
        roundedBox(plate_, c, int(4 * u_), cv::Scalar(kCavityGrey));
        cv::Mat floor = plate_(c);
        // floor is a view into plate_, so this writes to the plate itself. Only pixels of exactly
        // kCavityGrey are shaded, which spares the rim in the rounded corners. The grey rises from
        // 62 at the top to 70 at the bottom.
        for (int y = 0; y < floor.rows; ++y)
            for (int x = 0; x < floor.cols; ++x)
                if (floor.at<uchar>(y, x) == kCavityGrey)
                    floor.at<uchar>(y, x) = cv::saturate_cast<uchar>(kCavityGrey + 8.0 * y / floor.rows);
    }
    // Ejector holes in the floor of cavity 0.
    const cv::Rect& c0 = cavities_[0];
    for (const double fy : {0.22, 0.78}) {
        const cv::Point e = at(c0.x + 0.5 * c0.width, c0.y + fy * c0.height);
        ejectors_.push_back(e);
        cv::circle(plate_, e, ejectorRadius_ + std::max(1, int(0.5 * u_)), cv::Scalar(120), cv::FILLED, cv::LINE_AA);
        cv::circle(plate_, e, ejectorRadius_, cv::Scalar(22), cv::FILLED, cv::LINE_AA);
    }
    // Guide pins at the corners, core pins in a row in cavity 1.
    pins_ = {at(0.14 * W, 0.16 * H), at(0.86 * W, 0.16 * H), at(0.14 * W, 0.84 * H), at(0.86 * W, 0.84 * H)};
    const cv::Rect& c1 = cavities_[1];
    for (const double fy : {0.28, 0.50, 0.72})
        pins_.push_back(at(c1.x + 0.5 * c1.width, c1.y + fy * c1.height));
}

cv::Mat MouldTestScene::render(const Faults& f, int noiseSeed) const
{
    cv::Mat img = plate_.clone();
    for (int k = 0; k < int(pins_.size()); ++k) {
        const cv::Point p = pins_[size_t(k)];
        // Core pins get two thirds of the radius: at 480 rows 22 becomes 14.
        const int r = k < 4 ? pinRadius_ : std::max(3, pinRadius_ * 2 / 3);
        if (k == f.missingPin) {
            cv::circle(img, p, std::max(2, r / 2), cv::Scalar(70), cv::FILLED, cv::LINE_AA); // empty socket
            continue;
        }
        cv::circle(img, p, r + std::max(1, r / 5), cv::Scalar(100), cv::FILLED, cv::LINE_AA);
        cv::circle(img, p, r, cv::Scalar(kPinGrey), cv::FILLED, cv::LINE_AA);
        cv::circle(img, p - cv::Point(r / 3, r / 3), std::max(1, r / 4), cv::Scalar(250), cv::FILLED, cv::LINE_AA);
    }
    // An index outside the cavities, such as the default -1, draws no part. Being drawn after the
    // pins, a part in cavity 1 covers the middle core pin.
    if (f.leftOverInCavity >= 0 && f.leftOverInCavity < int(cavities_.size())) {
        const cv::Rect c = cavities_[size_t(f.leftOverInCavity)];
        const cv::Rect part(c.x + c.width / 5, c.y + c.height / 4, c.width * 3 / 5, c.height / 2);
        roundedBox(img, part, int(3 * u_), cv::Scalar(kPartGrey));
        cv::circle(img, (part.tl() + part.br()) / 2, std::max(2, int(2.5 * u_)), cv::Scalar(120), cv::FILLED,
                   cv::LINE_AA);
    }
    // Only a negative x means "no spot". The spot comes last, so it lies on top of pins and parts.
    if (f.spot.x >= 0)
        cv::circle(img, f.spot, f.spotRadius, cv::Scalar(f.spotGrey), cv::FILLED, cv::LINE_AA);

    // Blur precedes noise, otherwise it would smooth the noise away as well.
    cv::GaussianBlur(img, img, cv::Size(3, 3), 0.8);
    if (noiseSeed != 0) {
        // Signed 16-bit sums keep the negative noise values; the conversion back clamps to 0..255.
        // Equal seeds give equal noise.
        cv::Mat noise(img.size(), CV_16S);
        cv::RNG(uint64(noiseSeed)).fill(noise, cv::RNG::NORMAL, 0.0, 1.5);
        cv::Mat wide;
        img.convertTo(wide, CV_16S);
        wide += noise;
        wide.convertTo(img, CV_8U);
    }
    return img;
}

cv::Mat MouldTestScene::motion(cv::Point2f centre, double angle, cv::Point2f shift)
{
    // The shift is added to the translation column, so it acts after the turn: centre itself lands
    // on centre + shift. The matrix holds doubles, as at<double> requires.
    cv::Mat m = cv::getRotationMatrix2D(centre, angle, 1.0);
    m.at<double>(0, 2) += shift.x;
    m.at<double>(1, 2) += shift.y;
    return m;
}

cv::Mat MouldTestScene::moved(const cv::Mat& picture, cv::Point2f centre, double angle, cv::Point2f shift)
{
    cv::Mat out;
    // warpAffine takes the forward matrix, from source to result, and inverts it itself.
    cv::warpAffine(picture, out, motion(centre, angle, shift), picture.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    return out;
}
