/*
 * Builds the mould pictures in layers: draw paints the canvas and plate, then runners, cavities
 * and fittings on top, adds the part if asked, and lets finish apply light and noise to the whole.
 * Later layers cover earlier ones, so the order of the calls shapes the picture. One seeded
 * generator runs from baseCanvas to finish, which makes the sequence of random draws part of the
 * result. The constants at the top place both the drawing and the boxes that cavityBox reports.
 * Finished pictures are kept in a cache behind a mutex.
 */
#include "CameraCore/MouldScene.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

const cv::Rect kPlate(260, 70, 1400, 940);
const cv::Point kSprue(960, 540);
const cv::Size kCavitySize(440, 280);
// Row by row from the top left, 300 pixels to each side of the sprue and 210 above or below it.
// Labels and the part's cavity rely on this numbering.
const cv::Point kCavityCentres[4] = {{660, 330}, {1260, 330}, {660, 750}, {1260, 750}};
constexpr int kPartCavity = 1;                    // top right
const cv::Point2f kPartOffset(14.0f, -9.0f);      // where the part came to rest
constexpr float kPartAngle = 7.0f;                // degrees

cv::Scalar grey(double v) { return cv::Scalar(v + 4, v + 2, v); } // steel: a little blue

// A rounded rectangle as a polygon, turned by angle degrees about its centre.
std::vector<cv::Point> roundedRect(cv::Point2f centre, cv::Size2f size, float radius, float angle = 0.0f)
{
    std::vector<cv::Point2f> pts;
    // Centres of the corner arcs lie one radius inside the edges: 440 x 280 with radius 34 gives
    // 186 and 106.
    const float hx = size.width / 2 - radius;
    const float hy = size.height / 2 - radius;
    const cv::Point2f corners[4] = {{hx, -hy}, {hx, hy}, {-hx, hy}, {-hx, -hy}};
    for (int c = 0; c < 4; ++c) {
        // Each corner sweeps 90 degrees in nine points, starting at the top of the upper right
        // one. With y pointing down the 36 points run clockwise, and the straight sides come from
        // joining neighbouring corners.
        const double start = -90.0 + 90.0 * c;
        for (int s = 0; s <= 8; ++s) {
            const double a = (start + 90.0 * s / 8) * kPi / 180.0;
            pts.emplace_back(corners[c].x + radius * float(std::cos(a)), corners[c].y + radius * float(std::sin(a)));
        }
    }
    // A positive angle turns the shape clockwise on screen, as y points down. Rounding waits until
    // after the turn, so errors do not add up.
    const double ra = angle * kPi / 180.0;
    const float ca = float(std::cos(ra));
    const float sa = float(std::sin(ra));
    std::vector<cv::Point> out;
    out.reserve(pts.size());
    for (const cv::Point2f& p : pts)
        out.emplace_back(cvRound(centre.x + p.x * ca - p.y * sa), cvRound(centre.y + p.x * sa + p.y * ca));
    return out;
}

void fill(cv::Mat& img, const std::vector<cv::Point>& poly, const cv::Scalar& colour)
{
    std::vector<std::vector<cv::Point>> polys{poly};
    cv::fillPoly(img, polys, colour, cv::LINE_AA);
}

// Background, tie bars and the brushed plate. The shades are worked out in
// float and rounded once, pixel by pixel, into the 8-bit picture.
cv::Mat baseCanvas(cv::RNG& rng)
{
    const int w = MouldScene::kWidth;
    const int h = MouldScene::kHeight;
    const auto paint = [](uchar* p, float b, float g, float r) {
        p[0] = cv::saturate_cast<uchar>(b);
        p[1] = cv::saturate_cast<uchar>(g);
        p[2] = cv::saturate_cast<uchar>(r);
    };
    cv::Mat canvas(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
        const float v = 32.0f + 26.0f * float(y) / h;
        uchar* row = canvas.ptr<uchar>(y);
        for (int x = 0; x < w; ++x)
            paint(row + 3 * x, v + 6, v + 3, v);
    }
    // Chrome tie bars left and right of the plate.
    for (int bar = 0; bar < 2; ++bar) {
        const int x0 = bar == 0 ? 70 : 1710;
        const int width = 140;
        for (int x = x0; x < x0 + width; ++x) {
            const double t = (x - x0 + 0.5) / width;                // 0..1 across the bar
            // The cubed sine gathers the brightness near the middle, and the cosine pulls it
            // slightly to the left: about 213 at t = 0.5, close to 70 at both edges.
            const double shade = 70 + 170 * std::pow(std::sin(t * kPi), 3) * (0.75 + 0.25 * std::cos((t - 0.3) * 6));
            const cv::Scalar colour = grey(shade);
            for (int y = 0; y < h; ++y)
                paint(canvas.ptr<uchar>(y) + 3 * x, float(colour[0]), float(colour[1]), float(colour[2]));
        }
    }
    // Brushed steel: horizontal streaks plus fine grain, the same on all
    // three colours.
    cv::Mat streaks(kPlate.height, kPlate.width, CV_32F);
    rng.fill(streaks, cv::RNG::NORMAL, 0.0, 16.0);
    // Blurring 71 pixels along the row only turns noise into streaks, but shrinks its spread from
    // 16 to about 1.9; the factor 5 brings it back to about 9.5.
    cv::blur(streaks, streaks, cv::Size(71, 1));
    streaks *= 5.0;
    cv::Mat grain(kPlate.height, kPlate.width, CV_32F);
    rng.fill(grain, cv::RNG::NORMAL, 0.0, 3.0);
    streaks += grain;
    const cv::Scalar steel = grey(142);
    // A view into canvas, not a copy, so the writes below land in the returned picture.
    cv::Mat plate = canvas(kPlate);
    for (int y = 0; y < plate.rows; ++y) {
        uchar* p = plate.ptr<uchar>(y);
        const float* s = streaks.ptr<float>(y);
        for (int x = 0; x < plate.cols; ++x)
            paint(p + 3 * x, float(steel[0]) + s[x], float(steel[1]) + s[x], float(steel[2]) + s[x]);
    }
    return canvas;
}

void bevel(cv::Mat& img)
{
    const cv::Point tl = kPlate.tl();
    const cv::Point br = kPlate.br() - cv::Point(1, 1);
    // Seven nested frames, one pixel apart. The top edge falls from 205 to 133 and the bottom one
    // rises from 55 to 115, so both approach the plate's 142.
    for (int i = 0; i < 7; ++i) {
        cv::line(img, {tl.x + i, tl.y + i}, {br.x - i, tl.y + i}, grey(205 - 12 * i), 1);
        cv::line(img, {tl.x + i, tl.y + i}, {tl.x + i, br.y - i}, grey(195 - 12 * i), 1);
        cv::line(img, {tl.x + i, br.y - i}, {br.x - i, br.y - i}, grey(55 + 10 * i), 1);
        cv::line(img, {br.x - i, tl.y + i}, {br.x - i, br.y - i}, grey(65 + 10 * i), 1);
    }
}

void guidePillar(cv::Mat& img, cv::Point c)
{
    cv::circle(img, c, 60, grey(62), cv::FILLED, cv::LINE_AA);
    // Drawn from large to small so that each disc leaves a one-pixel ring of the one before: 120
    // at radius 48 up to 196.5 at 31.
    for (int r = 48; r > 30; --r)
        cv::circle(img, c, r, grey(120 + 4.5 * (48 - r)), cv::FILLED, cv::LINE_AA);
    cv::circle(img, c, 30, grey(24), cv::FILLED, cv::LINE_AA);
    // Angles run clockwise from the right, so 200 to 290 degrees puts the glint at the upper left,
    // where the light comes from.
    cv::ellipse(img, c, {22, 22}, 0, 200, 290, grey(150), 3, cv::LINE_AA);
}

void capScrew(cv::Mat& img, cv::Point c)
{
    cv::circle(img, c, 19, grey(70), cv::FILLED, cv::LINE_AA);
    cv::circle(img, c, 16, grey(178), cv::FILLED, cv::LINE_AA);
    cv::ellipse(img, c, {15, 15}, 0, 30, 150, grey(120), 2, cv::LINE_AA);
    std::vector<cv::Point> hex;
    for (int i = 0; i < 6; ++i) {
        const double a = (i * 60 + 15) * kPi / 180.0;
        hex.emplace_back(c.x + cvRound(8 * std::cos(a)), c.y + cvRound(8 * std::sin(a)));
    }
    fill(img, hex, grey(28));
}

void coolingFitting(cv::Mat& img, cv::Point c, const cv::Scalar& cap)
{
    std::vector<cv::Point> hex;
    for (int i = 0; i < 6; ++i) {
        const double a = i * 60 * kPi / 180.0;
        hex.emplace_back(c.x + cvRound(18 * std::cos(a)), c.y + cvRound(18 * std::sin(a)));
    }
    fill(img, hex, cv::Scalar(60, 150, 175)); // brass
    cv::circle(img, c, 11, cap, cv::FILLED, cv::LINE_AA);
    cv::circle(img, c + cv::Point(-3, -3), 3, cap + cv::Scalar(60, 60, 60), cv::FILLED, cv::LINE_AA);
}

void cavity(cv::Mat& img, int index)
{
    const cv::Point2f c(kCavityCentres[index]);
    const cv::Size2f size(kCavitySize);
    fill(img, roundedRect(c, size, 34), grey(168));                                   // lit lower wall
    // Moved up 6 and made 10 lower than the shape before, so 11 pixels of the lit wall stay
    // visible at the bottom.
    fill(img, roundedRect(c - cv::Point2f(0, 6), size - cv::Size2f(6, 10), 32), grey(56)); // shadowed walls
    const cv::Size2f floorSize = size - cv::Size2f(34, 34);
    fill(img, roundedRect(c + cv::Point2f(0, 2), floorSize, 22), grey(104));          // cavity floor
    // Polished floor: a faint highlight band across it.
    fill(img, roundedRect(c + cv::Point2f(0, -92), {floorSize.width - 60, 26}, 12), grey(111));
    // Core insert with a lit top edge and a rib.
    fill(img, roundedRect(c + cv::Point2f(0, 4), {210, 112}, 16), grey(84));
    fill(img, roundedRect(c + cv::Point2f(0, 0), {202, 104}, 14), grey(146));
    cv::line(img, cv::Point(c) + cv::Point(-80, 0), cv::Point(c) + cv::Point(80, 0), grey(96), 6, cv::LINE_AA);
    // Ejector pin holes: four in the floor, two in the insert.
    const cv::Point pins[6] = {{-170, -95}, {170, -95}, {-170, 95}, {170, 95}, {-60, -30}, {60, 30}};
    for (const cv::Point& p : pins) {
        const cv::Point q = cv::Point(c) + p;
        cv::circle(img, q, 12, grey(176), cv::FILLED, cv::LINE_AA);
        cv::circle(img, q, 9, grey(26), cv::FILLED, cv::LINE_AA);
        cv::circle(img, q + cv::Point(2, 2), 4, grey(48), cv::FILLED, cv::LINE_AA);
    }
    const std::string label = "CAV " + std::to_string(index + 1);
    // putText takes the baseline, so a label below needs more distance than one above: CAV 1 sits
    // at y 330 - 158 = 172, CAV 3 at 750 + 178 = 928.
    const int dy = index < 2 ? -kCavitySize.height / 2 - 18 : kCavitySize.height / 2 + 38;
    cv::putText(img, label, cv::Point(c) + cv::Point(-kCavitySize.width / 2 + 10, dy), cv::FONT_HERSHEY_SIMPLEX,
                0.9, grey(78), 2, cv::LINE_AA);
}

// The gate of a cavity: its corner nearest the sprue.
cv::Point gateOf(int index)
{
    const cv::Point c = kCavityCentres[index];
    const int sx = c.x < kSprue.x ? 1 : -1;
    const int sy = c.y < kSprue.y ? 1 : -1;
    // For cavity 1 the signs are -1 and 1, towards the sprue, giving (1260 - 190, 330 + 132) =
    // (1070, 462), 8 pixels inside the cavity's lower edge.
    return c + cv::Point(sx * (kCavitySize.width / 2 - 30), sy * (kCavitySize.height / 2 - 8));
}

void runners(cv::Mat& img)
{
    for (int i = 0; i < 4; ++i) {
        const cv::Point g = gateOf(i);
        // The runner goes level from the sprue to the gate's column and then straight up or down;
        // for cavity 1 the bend is (1070, 540).
        const cv::Point bend(g.x, kSprue.y);
        cv::line(img, kSprue, bend, grey(70), 18, cv::LINE_AA);
        cv::line(img, bend, g, grey(70), 18, cv::LINE_AA);
        cv::line(img, kSprue, bend, grey(122), 4, cv::LINE_AA);
        cv::line(img, bend, g, grey(122), 4, cv::LINE_AA);
    }
    cv::circle(img, kSprue, 40, grey(186), cv::FILLED, cv::LINE_AA);
    cv::circle(img, kSprue, 40, grey(90), 3, cv::LINE_AA);
    cv::circle(img, kSprue, 15, grey(20), cv::FILLED, cv::LINE_AA);
}

void dateStamp(cv::Mat& img, cv::Point c)
{
    cv::circle(img, c, 26, grey(90), cv::FILLED, cv::LINE_AA);
    cv::circle(img, c, 22, grey(160), cv::FILLED, cv::LINE_AA);
    for (int i = 0; i < 12; ++i) {
        const double a = i * 30 * kPi / 180.0;
        cv::line(img, c + cv::Point(cvRound(15 * std::cos(a)), cvRound(15 * std::sin(a))),
                 c + cv::Point(cvRound(20 * std::cos(a)), cvRound(20 * std::sin(a))), grey(70), 2, cv::LINE_AA);
    }
    cv::arrowedLine(img, c, c + cv::Point(9, -9), grey(50), 3, cv::LINE_AA, 0, 0.4);
}

// The moulded part left behind: a cream cup resting a little askew in its
// cavity, with the cold runner still attached at the gate.
void leftOverPart(cv::Mat& img)
{
    const cv::Point2f c = cv::Point2f(kCavityCentres[kPartCavity]) + kPartOffset;
    const cv::Size2f outer(kCavitySize.width - 44.0f, kCavitySize.height - 44.0f);

    // Soft shadow under the part, worked out only around it.
    const cv::Rect around = cv::Rect(cvRound(c.x - outer.width), cvRound(c.y - outer.height), cvRound(2 * outer.width),
                                     cvRound(2 * outer.height)) & cv::Rect(0, 0, img.cols, img.rows);
    cv::Mat shadow = cv::Mat::zeros(img.size(), CV_8UC1);
    fill(shadow, roundedRect(c + cv::Point2f(12, 14), outer, 24, kPartAngle), cv::Scalar(255));
    cv::Mat local = shadow(around);
    cv::GaussianBlur(local, local, cv::Size(0, 0), 9);
    cv::Mat shadowF, imgF;
    // Turns coverage into a brightness factor: 0 gives 1.0 and leaves the picture alone, 255 gives
    // 0.45.
    local.convertTo(shadowF, CV_32F, -0.55 / 255.0, 1.0);
    img(around).convertTo(imgF, CV_32FC3);
    cv::Mat shadowChannels[3] = {shadowF, shadowF, shadowF};
    cv::Mat shadow3;
    cv::merge(shadowChannels, 3, shadow3);
    cv::multiply(imgF, shadow3, imgF);
    // Size and type match the view, so convertTo writes straight into img; with a mismatch it
    // would allocate a separate matrix and the shadow would be lost.
    imgF.convertTo(img(around), CV_8UC3);

    const cv::Scalar cream(176, 206, 222);
    fill(img, roundedRect(c + cv::Point2f(3, 4), outer, 24, kPartAngle), cream * 0.72);       // lower rim in shade
    fill(img, roundedRect(c, outer, 24, kPartAngle), cream);                                  // part body
    fill(img, roundedRect(c - cv::Point2f(2, 3), outer - cv::Size2f(10, 10), 20, kPartAngle), cream * 1.08);
    fill(img, roundedRect(c + cv::Point2f(4, 6), {outer.width - 110, outer.height - 96}, 16, kPartAngle),
         cream * 0.8);                                                                         // inside of the cup
    fill(img, roundedRect(c + cv::Point2f(2, 4), {outer.width - 124, outer.height - 110}, 14, kPartAngle),
         cream * 0.9);
    // Two bosses and the cold runner from the gate towards the sprue.
    const double a = kPartAngle * kPi / 180.0;
    for (int s : {-1, 1}) {
        // The offset is turned with the part: 120 pixels at 7 degrees become about (119, 15),
        // which keeps both bosses on its long axis.
        const cv::Point2f off(float(s * 120 * std::cos(a)), float(s * 120 * std::sin(a)));
        cv::circle(img, c + off, 15, cream * 1.1, cv::FILLED, cv::LINE_AA);
        cv::circle(img, c + off, 7, cream * 0.7, cv::FILLED, cv::LINE_AA);
    }
    // Follows the part's shift but not its turn: (1070, 462) becomes (1084, 453), and the stub
    // ends at (1014, 517).
    const cv::Point gate = gateOf(kPartCavity) + cv::Point(cvRound(kPartOffset.x), cvRound(kPartOffset.y));
    const cv::Point stub(gate.x - 70, gate.y + 64);
    cv::line(img, gate, stub, cream * 0.75, 15, cv::LINE_AA);
    cv::line(img, gate, stub, cream, 9, cv::LINE_AA);
    cv::circle(img, stub, 9, cream * 0.85, cv::FILLED, cv::LINE_AA);
}

// Light from the upper left, and sensor noise (unless `noise` is false).
cv::Mat finish(const cv::Mat& img, cv::RNG& rng, bool noise)
{
    const int w = img.cols;
    const int h = img.rows;
    cv::Mat light(h, w, CV_32F);
    const cv::Point2f source(620, 260);
    // The diagonal scales the fall-off: the factor is 1.12 at the source and about 0.81 in the
    // lower right corner, 1536 pixels away.
    const float diag = std::hypot(float(w), float(h));
    for (int y = 0; y < h; ++y) {
        float* row = light.ptr<float>(y);
        const float dy2 = (y - source.y) * (y - source.y);
        for (int x = 0; x < w; ++x)
            row[x] = 1.12f - 0.45f / diag * std::sqrt((x - source.x) * (x - source.x) + dy2);
    }
    cv::Mat soft;
    // Softened before the grain is added, so edges blur slightly while the noise stays sharp.
    cv::GaussianBlur(img, soft, cv::Size(3, 3), 0);
    cv::Mat grain;
    // This is the last use of the generator, so leaving it out changes nothing else: both variants
    // share the same plate.
    if (noise) {
        grain.create(h, w, CV_32F);
        rng.fill(grain, cv::RNG::NORMAL, 0.0, 2.0);
    }
    // Each colour lit and grained in one pass over the picture, pixel by
    // pixel, without three-channel float copies of the light or the grain.
    cv::Mat out(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
        const uchar* s = soft.ptr<uchar>(y);
        const float* l = light.ptr<float>(y);
        const float* g = noise ? grain.ptr<float>(y) : nullptr;
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                float v = float(s[3 * x + c]) * l[x];
                if (g)
                    v += g[x];
                o[3 * x + c] = cv::saturate_cast<uchar>(v);
            }
        }
    }
    return out;
}

} // namespace

cv::Mat MouldScene::draw(Kind kind, bool noise)
{
    cv::RNG rng(0x4D4F554C); // fixed seed: the same picture every time
    cv::Mat img = baseCanvas(rng);
    bevel(img);
    runners(img);
    // Cavities come after the runners and cover their ends, which reach 8 pixels inside.
    for (int i = 0; i < 4; ++i)
        cavity(img, i);
    const int inset = 80;
    guidePillar(img, kPlate.tl() + cv::Point(inset, inset));
    guidePillar(img, {kPlate.br().x - inset, kPlate.y + inset});
    guidePillar(img, {kPlate.x + inset, kPlate.br().y - inset});
    guidePillar(img, kPlate.br() - cv::Point(inset, inset));
    // Five pairs, at x 510 to 1410; the lower row is shifted by 40.
    for (int x = kPlate.x + 250; x < kPlate.br().x - 200; x += 225) {
        capScrew(img, {x, kPlate.y + 36});
        capScrew(img, {x + 40, kPlate.br().y - 36});
    }
    for (int y = kPlate.y + 260; y < kPlate.br().y - 200; y += 210) {
        capScrew(img, {kPlate.x + 36, y});
        capScrew(img, {kPlate.br().x - 36, y + 30});
    }
    for (int k = 0; k < 3; ++k) {
        const int y = 330 + 210 * k;
        // Colours are blue, green, red: the left side starts with blue, and the opposite fitting
        // has the other colour.
        coolingFitting(img, {kPlate.x - 2, y}, k % 2 ? cv::Scalar(40, 45, 190) : cv::Scalar(190, 110, 35));
        coolingFitting(img, {kPlate.br().x + 1, y + 40}, k % 2 ? cv::Scalar(190, 110, 35) : cv::Scalar(40, 45, 190));
    }
    dateStamp(img, {kPlate.x + 190, kPlate.br().y - 150});
    cv::putText(img, "M-0417  2x2 CUP  PP", {1170, 172}, cv::FONT_HERSHEY_SIMPLEX, 0.7,
                grey(84), 2, cv::LINE_AA);
    // Added before finish so that light and noise fall on the part as on the mould.
    if (kind == Occupied)
        leftOverPart(img);
    return finish(img, rng, noise);
}

cv::Mat MouldScene::cached(Kind kind, bool noise)
{
    static std::mutex lock;
    static cv::Mat cache[2][2];
    const int k = kind == Occupied ? 1 : 0;
    // Held while drawing as well, so a second caller waits for the picture instead of rendering it
    // again.
    std::lock_guard<std::mutex> guard(lock);
    cv::Mat& slot = cache[noise ? 1 : 0][k];
    if (slot.empty())
        slot = draw(kind, noise);
    return slot;
}

cv::Mat MouldScene::render(Kind kind)
{
    return cached(kind, true);
}

cv::Mat MouldScene::renderNoiseFree(Kind kind)
{
    return cached(kind, false);
}

cv::Rect MouldScene::cavityBox(int cavity)
{
    // A number outside 0..3 gives an empty rectangle, while cavity 1 gives (1040, 190, 440, 280).
    if (cavity < 0 || cavity > 3)
        return cv::Rect();
    const cv::Point c = kCavityCentres[cavity];
    return cv::Rect(c.x - kCavitySize.width / 2, c.y - kCavitySize.height / 2, kCavitySize.width, kCavitySize.height);
}

cv::Rect MouldScene::leftOverPartBox()
{
    // The whole cavity serves as the box; the cold runner's stub, at (1014, 517), lies outside it.
    return cavityBox(kPartCavity);
}
