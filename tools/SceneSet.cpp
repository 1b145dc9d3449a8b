/*
 * Builds a repeatable set of simulated mould pictures with known defects and writes them with a
 * table of what each one shows. The constructor only plans: it draws a Variation and a Truth for
 * each frame from one seeded generator and renders nothing. Rendering starts from a cached
 * noise-free mould, paints the defect, then applies movement, light, sensor noise, stuck pixels
 * and JPEG loss in that order. Defect positions in the table are therefore those of the unmoved
 * mould. Shapes are derived again from the Truth at render time, so randomDefect and shapeOf must
 * agree on sizes and notes.
 */
#include "tools/SceneSet.h"

#include "CameraCore/MouldScene.h"

#include <QBuffer>
#include <QImage>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

namespace sceneset {

namespace {

constexpr int kW = MouldScene::kWidth;
constexpr int kH = MouldScene::kHeight;

// A grey picture as a QImage sharing the picture's pixels.
QImage greyImage(const cv::Mat& grey)
{
    // The image does not own the pixels, so the cv::Mat must outlive it. The row step is passed
    // along, which also allows pictures with padded rows.
    return QImage(grey.data, grey.cols, grey.rows, int(grey.step), QImage::Format_Grayscale8);
}

// The picture after a round trip through a JPEG file of that quality.
cv::Mat throughJpeg(const cv::Mat& grey, int quality)
{
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::WriteOnly);
    greyImage(grey).save(&file, "JPEG", quality);
    const QImage read = QImage::fromData(bytes, "JPEG").convertToFormat(QImage::Format_Grayscale8);
    // The cv::Mat only looks into `read`, which ends with this function, hence the clone. QImage
    // may pad its rows, so their real length is given as the step.
    return cv::Mat(read.height(), read.width(), CV_8UC1, const_cast<uchar*>(read.constBits()),
                   size_t(read.bytesPerLine()))
        .clone();
}

cv::Point cavityCentre(int cavity)
{
    const cv::Rect box = MouldScene::cavityBox(cavity);
    return cv::Point(box.x + box.width / 2, box.y + box.height / 2);
}

// The empty mould before the sensor: grey, float.
const cv::Mat& cleanMould()
{
    // Kept as float so that painting, light and noise add up without rounding in between. The
    // cached picture is shared: a plain cv::Mat copy would still point to it, so render clones
    // before drawing.
    static std::once_flag once;
    static cv::Mat grey;
    std::call_once(once, [] {
        cv::Mat g;
        cv::cvtColor(MouldScene::renderNoiseFree(MouldScene::Empty), g, cv::COLOR_BGR2GRAY);
        g.convertTo(grey, CV_32F);
    });
    return grey;
}

// Squared distance from the frame centre, 0 there and 1 in the corners.
const cv::Mat& radiusSquared()
{
    static std::once_flag once;
    static cv::Mat r2;
    std::call_once(once, [] {
        r2.create(kH, kW, CV_32F);
        // The centre lies between pixels because both sizes are even. The middle of the left edge
        // gets about 0.76, as 959.5² is that share of 959.5² + 539.5².
        const double cx = (kW - 1) / 2.0, cy = (kH - 1) / 2.0, norm = cx * cx + cy * cy;
        for (int y = 0; y < kH; ++y) {
            float* row = r2.ptr<float>(y);
            for (int x = 0; x < kW; ++x)
                row[x] = float(((x - cx) * (x - cx) + (y - cy) * (y - cy)) / norm);
        }
    });
    return r2;
}

// A turned rounded rectangle as a polygon.
std::vector<cv::Point> turnedBox(cv::Point2f centre, cv::Size2f size, double angle)
{
    std::vector<cv::Point> out;
    // The corner radius is a quarter of the shorter side. Each corner is an arc of seven points,
    // 15 degrees apart, starting at the top right and going clockwise on the screen, which makes
    // 28 points; the turn is applied to each point afterwards.
    const float r = std::min(size.width, size.height) / 4;
    const float hx = size.width / 2 - r, hy = size.height / 2 - r;
    const cv::Point2f corners[4] = {{hx, -hy}, {hx, hy}, {-hx, hy}, {-hx, -hy}};
    const double a = angle * CV_PI / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    for (int c = 0; c < 4; ++c) {
        for (int s = 0; s <= 6; ++s) {
            const double t = (-90.0 + 90.0 * c + 15.0 * s) * CV_PI / 180.0;
            const double px = corners[c].x + r * std::cos(t), py = corners[c].y + r * std::sin(t);
            out.emplace_back(cvRound(centre.x + px * ca - py * sa), cvRound(centre.y + px * sa + py * ca));
        }
    }
    return out;
}

// Adds `contrast` grey levels where `mask` (8-bit, frame size) is set inside
// `at`, weighted by the mask's coverage.
void addWhere(cv::Mat& img, const cv::Mat& mask, const cv::Rect& at, double contrast)
{
    // `local` is a view into `img`, so adding to it changes the frame. A mask value of 128 with
    // contrast 50 adds about 25 levels.
    cv::Mat local = img(at);
    cv::Mat w;
    mask(at).convertTo(w, CV_32F, contrast / 255.0);
    local += w;
}

// Covers `img` with the flat grey `grey` where `mask` is set, weighted by the
// mask's coverage (anti-aliased edges).
void coverWith(cv::Mat& img, const cv::Mat& mask, const cv::Rect& at, double grey)
{
    cv::Mat local = img(at);
    cv::Mat w;
    mask(at).convertTo(w, CV_32F, 1.0 / 255.0);
    // Assigning an expression of the same size and type writes into the viewed pixels. With half
    // coverage, a floor of 100 under a grey of 160 becomes 130.
    local = local.mul(1.0 - w) + w * grey;
}

// Pins of a cavity in image pixels, with the radius of their bright ring.
std::vector<cv::Point> pinsOf(int cavity)
{
    // The first four pins stand on the cavity floor, the last two on the core insert. randomDefect
    // repeats those last two offsets for its missing pins, so they must be changed together.
    static const cv::Point offsets[6] = {{-170, -95}, {170, -95}, {-170, 95}, {170, 95}, {-60, -30}, {60, 30}};
    std::vector<cv::Point> out;
    for (const cv::Point& o : offsets)
        out.push_back(cavityCentre(cavity) + o);
    return out;
}
constexpr int kPinRing = 12;

cv::Rect insertBox(int cavity)
{
    const cv::Point c = cavityCentre(cavity);
    return cv::Rect(c.x - 105, c.y - 52, 210, 112);
}

double percentile(const cv::Mat& img, const cv::Mat& mask, double q)
{
    // Counts only pixels that are at least half covered. For 20 values and q = 0.9 the index is
    // 18, the second largest; the cap on the index keeps q = 1 inside the list, and an empty mask
    // gives 0.
    std::vector<float> v;
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x)
            if (mask.at<uchar>(y, x) > 127)
                v.push_back(img.at<float>(y, x));
    if (v.empty())
        return 0.0;
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

// Draws the defect of `t` into the clean grey mould `img`.
void drawDefect(cv::Mat& img, const Truth& t, const std::vector<cv::Point>& shape)
{
    if (t.kind == Defect::None)
        return;
    cv::Mat mask(img.size(), CV_8UC1, cv::Scalar(0));
    const cv::Rect frame(0, 0, img.cols, img.rows);
    // The box grows by 4 pixels on each side, so (10, 10, 20, 20) becomes (6, 6, 28, 28). This
    // leaves room for soft edges and line ends; drawing outside it has no effect, and the clip
    // keeps the views inside the frame.
    const cv::Rect at = (t.box + cv::Size(8, 8) - cv::Point(4, 4)) & frame;
    switch (t.kind) {
    case Defect::LeftOver: {
        // A flat moulded part, brighter by `contrast` than the brightest
        // tenth of the floor it covers; its edge is anti-aliased.
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{shape}, cv::Scalar(255), cv::LINE_AA);
        coverWith(img, mask, at, percentile(img(at), mask(at), 0.9) + t.contrast);
        break;
    }
    case Defect::Sheet:
    case Defect::Flash:
        cv::line(mask, shape[0], shape[1], cv::Scalar(255), t.width, cv::LINE_8);
        addWhere(img, mask, at, t.contrast);
        break;
    case Defect::Spot:
        cv::circle(mask, shape[0], t.width, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
        addWhere(img, mask, at, t.contrast);
        break;
    case Defect::ShortShot: {
        // The feature is not formed: the insert's own surface where it was.
        const double grey = img.at<float>(shape[1]);
        // shapeOf gives two points for a pin and three for the rib. The second is in both cases
        // the spot whose grey is copied; the pin circle is one pixel wider than the ring so that
        // no rim remains.
        if (shape.size() == 2)
            cv::circle(mask, shape[0], kPinRing + 1, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(mask, shape[0], shape[2], cv::Scalar(255), cv::FILLED);
        coverWith(img, mask, at, grey);
        break;
    }
    default:
        break;
    }
}

// The drawing instructions of a truth: made from the truth alone, so a frame
// can be rendered again from its line in truth.csv.
std::vector<cv::Point> shapeOf(const Truth& t)
{
    const cv::Point2f centre(t.box.x + t.box.width / 2.0f, t.box.y + t.box.height / 2.0f);
    switch (t.kind) {
    case Defect::LeftOver: {
        // The sides are in the ratio 1.5 to 1 and multiply to the wanted area. A share of 0.01 of
        // the 386 x 226 region is 872 pixels, giving about 36 x 24 before the corners are rounded.
        // randomDefect uses the same formula to reserve the box.
        const double w = std::sqrt(t.areaShare * SceneSet::cavityRegion(0).area() * 1.5);
        return turnedBox(centre, cv::Size2f(float(w), float(w / 1.5)), t.angle);
    }
    case Defect::Sheet:
    case Defect::Flash: {
        const cv::Point2f d(float(t.length - 1) / 2.0f, 0.0f);
        return {cv::Point(centre - d), cv::Point(centre + d)};
    }
    case Defect::Spot:
        return {cv::Point(centre)};
    case Defect::ShortShot: {
        const cv::Point c = cavityCentre(t.cavity);
        const cv::Point surface = c + cv::Point(30, -40); // bare insert top, away from rib and pins
        // The note chooses the shape, so its text must match randomDefect. br() lies one pixel
        // outside the box while cv::rectangle includes both corners, hence the subtraction.
        if (t.note == "rib")
            return {t.box.tl(), surface, t.box.br() - cv::Point(1, 1)};
        return {cv::Point(centre), surface};
    }
    default:
        return {};
    }
}

bool overlapsPin(const cv::Rect& box, int cavity)
{
    for (const cv::Point& p : pinsOf(cavity)) {
        // A square of 31 pixels around the pin: the ring radius plus 3 pixels of clearance on each
        // side.
        const cv::Rect pin(p.x - kPinRing - 3, p.y - kPinRing - 3, 2 * kPinRing + 7, 2 * kPinRing + 7);
        if ((pin & box).area() > 0)
            return true;
    }
    return false;
}

} // namespace

// These texts serve twice, as the kind column of truth.csv and as the file name prefix of the
// defect frames.
const char* defectName(Defect d)
{
    switch (d) {
    case Defect::None: return "good";
    case Defect::LeftOver: return "leftover";
    case Defect::Sheet: return "sheet";
    case Defect::Flash: return "flash";
    case Defect::ShortShot: return "shortshot";
    case Defect::Spot: return "spot";
    }
    return "?";
}

// DemoRegions trains its floor checks on this same rectangle, so a change here moves the trained
// regions and the placed defects together. The size is equal for all cavities, which lets shapeOf
// use cavity 0 for the area.
cv::Rect SceneSet::cavityRegion(int cavity)
{
    const cv::Point c = cavityCentre(cavity);
    return cv::Rect(c.x - 193, c.y - 111, 386, 226);
}

// Encloses insertBox with a margin of 10 pixels at the left, right and top and 6 at the bottom.
cv::Rect SceneSet::insertRegion(int cavity)
{
    const cv::Point c = cavityCentre(cavity);
    return cv::Rect(c.x - 115, c.y - 62, 230, 128);
}

// The serial number fixes cavity, size and strength, so that a run of serials steps through the
// combinations evenly; the generator decides only placement and the angle of a left-over part.
Truth SceneSet::randomDefect(Defect kind, int serial, cv::RNG& rng) const
{
    Truth t;
    t.kind = kind;
    t.cavity = serial % kCavities;
    const cv::Rect region = cavityRegion(t.cavity);
    const cv::Rect insert = insertBox(t.cavity);
    switch (kind) {
    case Defect::LeftOver: {
        static const double shares[] = {0.005, 0.01, 0.02, 0.04, 0.10, 0.30};
        static const int contrasts[] = {12, 15, 25, 50, 90};
        const int per = int(sizeof(contrasts) / sizeof(contrasts[0]));
        // The contrast changes with each serial and the share after every five, so 30 serials
        // cover all pairs. Serial 7 gives contrast 25 and share 0.01.
        t.areaShare = shares[(serial / per) % 6];
        t.contrast = contrasts[serial % per];
        const double w = std::sqrt(t.areaShare * region.area() * 1.5);
        // If no try meets the placement rule, the last box that fitted the region is kept.
        for (int attempt = 0; attempt < 400; ++attempt) {
            const double angle = rng.uniform(-20.0, 20.0);
            const double a = std::abs(angle) * CV_PI / 180.0;
            // Upright box around the turned part, with 2 spare pixels. The largest share, 0.30, is
            // about 198 x 132 and needs 234 x 194 at 20 degrees. The check below keeps the random
            // ranges from becoming empty.
            const int bw = int(std::ceil(w * std::cos(a) + w / 1.5 * std::sin(a))) + 2;
            const int bh = int(std::ceil(w * std::sin(a) + w / 1.5 * std::cos(a))) + 2;
            if (bw + 12 >= region.width || bh + 12 >= region.height)
                continue;
            t.box = cv::Rect(rng.uniform(region.x + 6, region.br().x - 6 - bw),
                             rng.uniform(region.y + 6, region.br().y - 6 - bh), bw, bh);
            t.angle = angle;
            // Small parts rest on the bare floor; large ones anywhere.
            if (t.areaShare >= 0.05 || ((t.box & insert).area() == 0 && !overlapsPin(t.box, t.cavity)))
                break;
        }
        break;
    }
    case Defect::Sheet:
    case Defect::Flash: {
        static const int sheetContrasts[] = {35, 60, 90};
        static const int flashContrasts[] = {25, 40, 60};
        // Width, contrast and length step like the digits of a counter, so 36 serials cover all
        // combinations. Serial 16 as a sheet has width 2, contrast 90 and length 160.
        t.width = 1 + serial % 3;
        t.contrast = kind == Defect::Sheet ? sheetContrasts[(serial / 3) % 3] : flashContrasts[(serial / 3) % 3];
        if (kind == Defect::Sheet) {
            t.length = 120 + 40 * ((serial / 9) % 4);
            // Along the floor above or below the insert, horizontal.
            const bool above = rng.uniform(0, 2) == 0;
            const int y = above ? rng.uniform(region.y + 8, insert.y - 8) : rng.uniform(insert.br().y + 8, region.br().y - 8);
            const int x = rng.uniform(region.x + 8, region.br().x - 8 - t.length);
            t.box = cv::Rect(x, y - t.width / 2, t.length, t.width);
        } else {
            // Flash at the insert's top or bottom edge.
            t.length = 60 + 30 * ((serial / 9) % 4);
            const bool top = rng.uniform(0, 2) == 0;
            const int y = top ? insert.y - 1 : insert.br().y;
            const int x = rng.uniform(insert.x + 4, insert.br().x - 4 - t.length);
            t.box = cv::Rect(x, y - t.width / 2, t.length, t.width);
        }
        break;
    }
    case Defect::Spot: {
        // For a spot, `width` holds the radius, 3 to 8. Serial 8 gives radius 5 and contrast -40,
        // a dark spot in a box of 11 x 11.
        t.width = 3 + serial % 6;
        const int magnitude = 25 + 15 * ((serial / 6) % 4);
        t.contrast = (serial / 2) % 2 == 0 ? -magnitude : magnitude;
        const int r = t.width;
        const cv::Point c(rng.uniform(region.x + r + 4, region.br().x - r - 4),
                          rng.uniform(region.y + r + 4, region.br().y - r - 4));
        t.box = cv::Rect(c.x - r, c.y - r, 2 * r + 1, 2 * r + 1);
        break;
    }
    case Defect::ShortShot: {
        const cv::Point c = cavityCentre(t.cavity);
        if (serial % 3 == 2) {
            t.note = "rib";
            t.box = cv::Rect(c.x - 84, c.y - 4, 168, 9);
        } else {
            t.note = serial % 3 == 0 ? "pin-left" : "pin-right";
            const cv::Point p = c + (serial % 3 == 0 ? cv::Point(-60, -30) : cv::Point(60, 30));
            t.box = cv::Rect(p.x - kPinRing - 1, p.y - kPinRing - 1, 2 * kPinRing + 3, 2 * kPinRing + 3);
        }
        // No contrast applies here, because drawDefect takes the covering grey from the insert
        // itself.
        t.contrast = 0;
        break;
    }
    default:
        break;
    }
    return t;
}

SceneSet::SceneSet(std::uint64_t seed, const Counts& counts) : seed_(seed)
{
    // One generator serves the whole plan, so changing a count shifts the random values of the
    // frames after it. The strongest good frames draw nothing from it.
    cv::RNG rng(seed);
    auto randomVariation = [&rng]() {
        Variation v;
        v.noiseSigma = rng.uniform(1.0, 3.0);
        v.saltRate = rng.uniform(0.0, 4e-4);
        v.gain = rng.uniform(0.85, 1.15);
        v.vignette = rng.uniform(0.0, 0.15);
        v.shift = cv::Point2f(float(rng.uniform(-3.0, 3.0)), float(rng.uniform(-3.0, 3.0)));
        v.angle = rng.uniform(-1.0, 1.0);
        v.jpegQuality = rng.uniform(70, 96);
        return v;
    };
    auto add = [this](const char* prefix, int serial, const Variation& v, const Truth& t) {
        Frame f;
        // The index is the frame's place in the list. write hands it back to render, which derives
        // the noise seed from it.
        f.index = int(frames_.size());
        char name[64];
        std::snprintf(name, sizeof(name), "%s-%03d", prefix, serial);
        f.name = name;
        f.variation = v;
        f.truth = t;
        frames_.push_back(f);
    };
    for (int k = 0; k < counts.strongestGood; ++k) {
        Variation v;
        // Noise, stuck pixels and vignetting sit at the upper limits of randomVariation, the JPEG
        // quality at the lowest, and the gain alternates between its two limits.
        v.noiseSigma = 3.0;
        v.saltRate = 4e-4;
        v.gain = k % 2 == 0 ? 0.85 : 1.15;
        v.vignette = 0.15;
        v.shift = cv::Point2f(k % 4 < 2 ? 3.0f : -3.0f, (k / 2) % 2 == 0 ? 3.0f : -3.0f);
        v.angle = (k / 4) % 2 == 0 ? 1.0 : -1.0;
        v.jpegQuality = 70;
        add("strong", k, v, Truth());
    }
    for (int k = 0; k < counts.good; ++k)
        add("good", k, randomVariation(), Truth());
    const struct {
        Defect kind;
        int count;
    } kinds[] = {{Defect::LeftOver, counts.leftOver}, {Defect::Sheet, counts.sheet}, {Defect::Flash, counts.flash},
                 {Defect::ShortShot, counts.shortShot}, {Defect::Spot, counts.spot}};
    for (const auto& k : kinds)
        for (int s = 0; s < k.count; ++s) {
            // Drawn in a statement of its own: inside the call, the order of the two argument
            // evaluations would be open and the set could differ between compilers.
            const Variation v = randomVariation();
            add(defectName(k.kind), s, v, randomDefect(k.kind, s, rng));
        }
}

cv::Mat SceneSet::render(const Variation& v, const Truth& t, std::uint64_t noiseSeed)
{
    cv::Mat img = cleanMould().clone();
    drawDefect(img, t, shapeOf(t));

    if (v.angle != 0.0 || v.shift.x != 0.0f || v.shift.y != 0.0f) {
        // Turns about the frame centre and then adds the shift. One degree moves a corner by about
        // 19 pixels, far more than the shift of up to 3; uncovered borders repeat the edge pixels.
        cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kW / 2.0f, kH / 2.0f), v.angle, 1.0);
        m.at<double>(0, 2) += v.shift.x;
        m.at<double>(1, 2) += v.shift.y;
        cv::Mat moved;
        cv::warpAffine(img, moved, m, img.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        img = moved;
    }
    // Light: drift and vignetting.
    cv::Mat light;
    // Gives gain * (1 - vignette * r²). With gain 1.15 and vignette 0.15 the centre is multiplied
    // by 1.15 and the corners by about 0.98.
    radiusSquared().convertTo(light, CV_32F, -v.gain * v.vignette, v.gain);
    img = img.mul(light);
    // Sensor noise and stuck pixels.
    cv::RNG rng(noiseSeed);
    if (v.noiseSigma > 0.0) {
        cv::Mat noise(img.size(), CV_32F);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, v.noiseSigma);
        img += noise;
    }
    cv::Mat out;
    // Rounds and clamps to 0..255. Stuck pixels follow after this step so that they are exactly
    // black or white before the JPEG loss.
    img.convertTo(out, CV_8U);
    if (v.saltRate > 0.0) {
        // The highest rate, 0.0004 of 1920 x 1080, gives 829 draws, alternately white and black. A
        // position may be drawn twice.
        const int n = int(v.saltRate * double(out.total()));
        for (int k = 0; k < n; ++k)
            out.at<uchar>(rng.uniform(0, out.rows), rng.uniform(0, out.cols)) = k % 2 == 0 ? 255 : 0;
    }
    if (v.jpegQuality > 0) {
        out = throughJpeg(out, v.jpegQuality);
    }
    return out;
}

cv::Mat SceneSet::render(int i) const
{
    const Frame& f = frames_.at(size_t(i));
    // Each frame gets its own noise seed, independent of the order of rendering: seed 2 with frame
    // 5 gives 2000012. An index outside the list throws in the line above.
    return render(f.variation, f.truth, seed_ * 1000003ULL + std::uint64_t(i) + 1);
}

cv::Mat SceneSet::templateFrame(int t)
{
    Variation v;
    v.noiseSigma = 2.0;
    v.vignette = 0.05;
    v.jpegQuality = 92;
    // The seed does not depend on the set's own, so the templates stay the same for all sets and
    // differ from each other only in their noise.
    return render(v, Truth(), 0x7E3A9000ULL + std::uint64_t(t));
}

std::string SceneSet::truthHeader()
{
    // The 21 columns must stay in the order in which truthLine writes them.
    return "name,kind,cavity,x,y,width,height,contrast,line_width,length,area_share,part_angle,note,"
           "noise_sigma,salt_rate,gain,vignette,shift_x,shift_y,turn,jpeg_quality";
}

std::string SceneSet::truthLine(const Frame& f)
{
    std::ostringstream s;
    const Truth& t = f.truth;
    const Variation& v = f.variation;
    // Fields are written without quotes, so a name or note containing a comma would shift the
    // columns.
    s << f.name << ',' << defectName(t.kind) << ',' << t.cavity << ',' << t.box.x << ',' << t.box.y << ','
      << t.box.width << ',' << t.box.height << ',' << t.contrast << ',' << t.width << ',' << t.length << ','
      << t.areaShare << ',' << t.angle << ',' << t.note << ',' << v.noiseSigma << ',' << v.saltRate << ',' << v.gain << ','
      << v.vignette << ',' << v.shift.x << ',' << v.shift.y << ',' << v.angle << ',' << v.jpegQuality;
    return s.str();
}

bool SceneSet::write(const std::string& dir, std::string* error) const
{
    // The folder must already exist, since opening a file does not create it. Opening the table
    // first reports a bad path before any frame is rendered.
    std::ofstream truth(dir + "/truth.csv");
    if (!truth) {
        if (error)
            *error = "cannot write " + dir + "/truth.csv";
        return false;
    }
    truth << truthHeader() << '\n';
    for (int t = 0; t < 2; ++t) {
        const std::string path = dir + "/template" + std::to_string(t) + ".png";
        if (!greyImage(templateFrame(t)).save(QString::fromStdString(path), "PNG")) {
            if (error)
                *error = "cannot write " + path;
            return false;
        }
    }
    for (const Frame& f : frames_) {
        const std::string path = dir + "/" + f.name + ".png";
        if (!greyImage(render(f.index)).save(QString::fromStdString(path), "PNG")) {
            if (error)
                *error = "cannot write " + path;
            return false;
        }
        // Written after the picture was saved, so the table lists no frame whose save failed.
        truth << truthLine(f) << '\n';
    }
    return bool(truth);
}

} // namespace sceneset
