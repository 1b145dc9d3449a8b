/*
 * Checks GrayMatch, SURF and FindShape against synthetic pictures made from fixed random seeds, so
 * each run sees the same pixels. Helpers build a scene or a faint texture, then shift, turn,
 * relight or add noise to it. GrayMatch and SURF tests go through Create, AddTemp, Train and Match
 * in that order, then judge the defect picture or the score. FindShape tests cut a template with
 * CreateShape, move the whole scene by a known amount, and compare the position and angle from
 * Find with that amount. No state is shared between tests.
 */
#include "platform/vision/FindShape.h"
#include "platform/vision/GrayMatch.h"
#include "platform/vision/SURF.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

// A textured grey scene: plates, holes and pins with soft edges and a little
// sensor noise, the same for the same seed.
cv::Mat scene(int w = 640, int h = 480, int noiseSeed = 1)
{
    // The shapes come from a generator with a fixed seed and the noise from a second one seeded by
    // noiseSeed. Two calls with the same size but different noiseSeed therefore give the same
    // scene under different noise. Another size gives another scene, because the positions are
    // drawn from 0 to w and 0 to h.
    cv::Mat img(h, w, CV_8UC1, cv::Scalar(110));
    cv::RNG rng(12345);
    for (int k = 0; k < 40; ++k) {
        cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        int r = rng.uniform(6, 40);
        cv::circle(img, c, r, cv::Scalar(rng.uniform(20, 235)), cv::FILLED, cv::LINE_AA);
    }
    for (int k = 0; k < 25; ++k) {
        cv::Point a(rng.uniform(0, w), rng.uniform(0, h));
        cv::Point b = a + cv::Point(rng.uniform(10, 90), rng.uniform(10, 60));
        cv::rectangle(img, a, b, cv::Scalar(rng.uniform(20, 235)), cv::FILLED, cv::LINE_AA);
    }
    cv::GaussianBlur(img, img, cv::Size(3, 3), 0.8);
    cv::Mat noise(h, w, CV_8SC1);
    cv::RNG nrng(noiseSeed);
    // The upper bound is exclusive, so the noise takes the whole values -2 to 2.
    nrng.fill(noise, cv::RNG::UNIFORM, -2, 3);
    cv::Mat out;
    // The sum is formed in signed 16 bits because the noise can be negative. Going back to 8 bits
    // saturates, so a value below 0 becomes 0 instead of wrapping to a bright grey.
    img.convertTo(out, CV_16S);
    cv::Mat n16;
    noise.convertTo(n16, CV_16S);
    out += n16;
    out.convertTo(out, CV_8U);
    return out;
}

// Moves the content right by dx and down by dy, keeping the size. Pixels that enter at the border
// repeat the nearest edge pixel, so no artificial black edge appears.
cv::Mat shifted(const cv::Mat& src, int dx, int dy)
{
    cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat out;
    cv::warpAffine(src, out, m, src.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

// Turns the content by deg degrees without scaling it; positive is counter-clockwise on the
// screen. The point `centre` stays in place, which lets the tests compare shifts measured there.
cv::Mat turnedAbout(const cv::Mat& src, cv::Point2f centre, double deg)
{
    cv::Mat out;
    cv::warpAffine(src, out, cv::getRotationMatrix2D(centre, deg, 1.0), src.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    return out;
}

// Lies at least 150 pixels inside the 640 x 480 scene. A scene is shifted first and cropped
// afterwards, so what enters the region is real scene content and not the repeated border.
const cv::Rect kRegion(200, 150, 160, 120);

} // namespace

TEST(GrayMatchTest, FindsLeftOverPartAndSpotButNotNoise)
{
    const cv::Mat ref = scene();
    GrayMatch gm;
    const cv::Mat mask(kRegion.size(), CV_8UC1, cv::Scalar(255));
    gm.Create(kRegion.width, kRegion.height, mask, 0);
    EXPECT_FALSE(gm.IsValid());
    gm.AddTemp(ref(kRegion));
    // The second template differs from the first only in its noise, which gives the training two
    // samples of the same good part.
    gm.AddTemp(scene(640, 480, 2)(kRegion));
    gm.Train(45, 0, 100, 150);
    ASSERT_TRUE(gm.IsValid());

    cv::Mat out = cv::Mat::zeros(kRegion.size(), CV_8UC1);
    gm.Match(scene(640, 480, 3)(kRegion), out);
    EXPECT_EQ(cv::countNonZero(out), 0) << "sensor noise alone is no defect";

    gm.Match(shifted(ref, 1, 0)(kRegion), out);
    EXPECT_EQ(cv::countNonZero(out), 0) << "a one-pixel residual shift is no defect";

    struct Case { const char* what; cv::Scalar grey; cv::Rect where; };
    const Case cases[] = {
        {"dark left-over part", cv::Scalar(5), cv::Rect(40, 30, 20, 20)},
        {"bright spot", cv::Scalar(250), cv::Rect(100, 70, 20, 20)},
    };
    for (const auto& c : cases) {
        cv::Mat live = ref.clone();
        // The crop is a view into `live`, so painting the patch changes `live`; the clone above
        // keeps `ref` intact for the next case.
        cv::Mat crop = live(kRegion);
        const cv::Mat before = crop(c.where).clone();
        crop(c.where).setTo(c.grey);
        // Only pixels that really changed can be found.
        cv::Mat diff;
        cv::absdiff(before, crop(c.where), diff);
        gm.Match(crop, out);
        // Counts the patch pixels that differ by more than the tolerance plus 10 grey levels.
        // Where the scene was already close to the patch colour nothing can be found: grey 12
        // painted over with 5 changes by 7 and is not expected as a defect.
        const int changed = cv::countNonZero(diff > gm.lastTolerance() + 10);
        EXPECT_GE(cv::countNonZero(out), changed * 8 / 10) << c.what;
        // 400 is the full area of the 20 x 20 patch, so defects may not spread beyond that amount.
        EXPECT_LE(cv::countNonZero(out), 400) << c.what;
        EXPECT_EQ(cv::countNonZero(out(cv::Rect(0, 0, 20, 20))), 0) << c.what << ": far corner clean";
    }
}

TEST(GrayMatchTest, MaskedPixelsAreNeverDefects)
{
    const cv::Mat ref = scene();
    cv::Mat mask(kRegion.size(), CV_8UC1, cv::Scalar(255));
    // Masks out the left 80 of 160 columns. The black square painted later lies in that half and
    // must stay unreported, while the white one at columns 120 to 139 must be found.
    mask(cv::Rect(0, 0, 80, 120)).setTo(0);
    GrayMatch gm;
    gm.Create(kRegion.width, kRegion.height, mask, 0);
    gm.AddTemp(ref(kRegion));
    gm.Train(200, 4, 100, 150);
    cv::Mat live = ref(kRegion).clone();
    live(cv::Rect(10, 10, 30, 30)).setTo(0);
    live(cv::Rect(120, 10, 20, 20)).setTo(255);
    cv::Mat out;
    gm.Match(live, out);
    EXPECT_EQ(cv::countNonZero(out(cv::Rect(0, 0, 80, 120))), 0);
    EXPECT_GT(cv::countNonZero(out(cv::Rect(80, 0, 80, 120))), 0);
    ASSERT_EQ(out.type(), CV_8UC1);
    ASSERT_EQ(out.size(), kRegion.size());
}

TEST(GrayMatchTest, WithoutTemplateItIsInvalidAndFindsNothing)
{
    GrayMatch gm;
    gm.Create(50, 40, cv::Mat(), 0);
    gm.Train(45, 0, 100, 150);
    EXPECT_FALSE(gm.IsValid());
    cv::Mat out;
    // cv::Mat takes rows before columns, so this 40 x 50 picture matches the width 50 and height
    // 40 given to Create.
    gm.Match(cv::Mat(40, 50, CV_8UC1, cv::Scalar(0)), out);
    EXPECT_EQ(out.size(), cv::Size(50, 40));
    EXPECT_EQ(cv::countNonZero(out), 0);
}

TEST(GrayMatchTest, HigherSensitivityOrAmplifyNarrowsTheBand)
{
    EXPECT_GT(GrayMatch::noiseFactor(45, 0), GrayMatch::noiseFactor(200, 0));
    EXPECT_GT(GrayMatch::noiseFactor(45, 0), GrayMatch::noiseFactor(45, 4));
    EXPECT_GT(GrayMatch::noiseFactor(255, 4), 0.0);
    // Values outside the range act like its nearest end: -5 gives the same factor as 0, and 9 the
    // same as 4.
    EXPECT_EQ(GrayMatch::noiseFactor(-5, 9), GrayMatch::noiseFactor(0, 4));
}

TEST(SurfTest, ScoreScaleFromIdenticalToUnrelated)
{
    const cv::Mat ref = scene();
    SURF s;
    s.Create(kRegion.width, kRegion.height, cv::Mat(kRegion.size(), CV_8UC1, cv::Scalar(255)));
    s.AddTemp(ref(kRegion).clone(), 1, 50, 80);
    s.Train(0, 0, 0, 0);
    ASSERT_TRUE(s.IsValid());
    cv::Mat diff;
    cv::Mat same = scene(640, 480, 7)(kRegion).clone();
    EXPECT_GE(s.Match(same, diff), 97.0f);
    EXPECT_EQ(cv::countNonZero(diff), 0);

    cv::Mat moved = shifted(ref, 2, -1)(kRegion).clone();
    EXPECT_GE(s.Match(moved, diff), 90.0f) << "two pixels of play";

    // Rows 300 to 419 do not overlap the template's rows 150 to 269, so this is different content
    // from the same scene.
    cv::Mat other = ref(cv::Rect(20, 300, kRegion.width, kRegion.height)).clone();
    EXPECT_LT(s.Match(other, diff), 50.0f);
    EXPECT_GT(cv::countNonZero(diff), 0);

}

TEST(SurfTest, MissingPinFallsBelowTheDefaultLimit)
{
    // Draws the first `count` pins from the left, so pins(2) lacks the one at (120, 60) and is
    // otherwise identical to pins(3).
    auto pins = [](int count) {
        cv::Mat img(120, 160, CV_8UC1, cv::Scalar(110));
        const cv::Point at[] = {{40, 60}, {80, 60}, {120, 60}};
        for (int k = 0; k < count; ++k)
            cv::circle(img, at[k], 12, cv::Scalar(210), cv::FILLED, cv::LINE_AA);
        return img;
    };
    SURF s;
    s.Create(160, 120, cv::Mat());
    s.AddTemp(pins(3), 1, 50, 80);
    s.Train(0, 0, 0, 0);
    cv::Mat diff;
    cv::Mat all = pins(3);
    EXPECT_GE(s.Match(all, diff), 99.0f);
    cv::Mat oneMissing = pins(2);
    EXPECT_LT(s.Match(oneMissing, diff), 80.0f);
    // The window encloses the missing disc, which spans 108 to 132 across and 48 to 72 down. Its
    // area is about 452 pixels, so more than 300 means roughly two thirds of it must be marked.
    EXPECT_GT(cv::countNonZero(diff(cv::Rect(100, 40, 40, 40))), 300) << "the missing pin is marked";
    // The two remaining pins end at column 92, so columns 0 to 99 hold only unchanged content.
    EXPECT_EQ(cv::countNonZero(diff(cv::Rect(0, 0, 100, 120))), 0);
}

TEST(SurfTest, FlatRegionsCompareTheirGrey)
{
    SURF s;
    s.Create(60, 40, cv::Mat());
    s.AddTemp(cv::Mat(40, 60, CV_8UC1, cv::Scalar(120)), 1, 50, 80);
    s.Train(0, 0, 0, 0);
    cv::Mat diff;
    cv::Mat same(40, 60, CV_8UC1, cv::Scalar(121));
    EXPECT_GE(s.Match(same, diff), 98.0f);
    // 80 grey levels below the template. With no structure to compare, grey alone must bring the
    // score to 0 and mark all 2400 pixels.
    cv::Mat darker(40, 60, CV_8UC1, cv::Scalar(40));
    EXPECT_EQ(s.Match(darker, diff), 0.0f);
    EXPECT_EQ(cv::countNonZero(diff), 60 * 40);
}

namespace {

// A low-contrast textured surface (blasted or brushed steel): smooth
// grain a few pixels across with the given grey spread (standard
// deviation) around 120, the same for every call.
cv::Mat texture(cv::Size size, double spread)
{
    cv::Mat f(size, CV_32F);
    cv::RNG(77).fill(f, cv::RNG::NORMAL, 0.0, 1.0);
    cv::GaussianBlur(f, f, cv::Size(0, 0), 2.0);
    // Blurring shrinks the spread by an amount that is measured here instead of assumed. The
    // rescaling then sets it exactly: with spread 3, a pixel one standard deviation above the mean
    // ends at 123.
    cv::Scalar mean, sd;
    cv::meanStdDev(f, mean, sd);
    f = (f - mean[0]) * (spread / sd[0]) + 120.0;
    return f;
}

// A camera frame of `scene` (float): lit by `gain`, with Gaussian noise.
cv::Mat frame(const cv::Mat& scene, double gain, double sigma, int seed)
{
    // The noise is added after the gain, so its strength does not depend on the light. All of it
    // is done in float, and only the last conversion rounds and limits the result to 0 to 255. At
    // gain 0.85 the mean grey of 120 becomes 102.
    cv::Mat noise(scene.size(), CV_32F);
    cv::RNG(uint64(seed)).fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat out;
    cv::Mat lit = scene * gain + noise;
    lit.convertTo(out, CV_8U);
    return out;
}

} // namespace

// The similarity check at its default limit of 80: an unchanged surface
// passes however faint its texture, under the noise of a worn sensor and
// the drift of the light; the same surface with a missing feature fails.
TEST(SurfTest, UnchangedFaintTexturePassesUnderNoiseAndMissingFeatureFails)
{
    const cv::Size size(160, 120);
    const double spreads[] = {3.0, 4.5, 8.0};
    for (double spread : spreads) {
        SCOPED_TRACE(spread);
        cv::Mat withPin = texture(size, spread);
        cv::circle(withPin, cv::Point(110, 60), 12, cv::Scalar(200), cv::FILLED, cv::LINE_AA);
        cv::circle(withPin, cv::Point(110, 60), 6, cv::Scalar(40), cv::FILLED, cv::LINE_AA);
        for (const cv::Mat& surface : {texture(size, spread), withPin}) {
            SURF s;
            s.Create(size.width, size.height, cv::Mat());
            // Templates use noise seeds 1 and 2 at sigma 2, live frames seeds 10 to 13 at sigma 3.
            // A live frame thus never repeats a template's noise and is always the noisier one.
            s.AddTemp(frame(surface, 1.0, 2.0, 1), 1, 50, 80);
            s.AddTemp(frame(surface, 1.0, 2.0, 2), 1, 50, 80);
            s.Train(0, 0, 0, 0);
            cv::Mat diff;
            for (const double gain : {0.85, 1.0, 1.15}) {
                for (int seed = 10; seed < 14; ++seed) {
                    cv::Mat live = frame(surface, gain, 3.0, seed);
                    EXPECT_GE(int(s.Match(live, diff)), 80) << "gain " << gain << ", seed " << seed;
                }
            }
        }
        // The pin is gone: the surface shows where it stood.
        SURF s;
        // Trained with the pin in place and then shown the bare texture. The grain is the same in
        // both, so apart from noise only the pin's disc differs.
        s.Create(size.width, size.height, cv::Mat());
        s.AddTemp(frame(withPin, 1.0, 2.0, 1), 1, 50, 80);
        s.Train(0, 0, 0, 0);
        cv::Mat diff;
        for (int seed = 20; seed < 24; ++seed)
            EXPECT_LT(int(s.Match(frame(texture(size, spread), 1.0, 3.0, seed), diff)), 80) << seed;
    }
}

// The grey template check under the same conditions: a good region finds
// nothing, a faint left-over part and a thin sheet edge are found.
TEST(GrayMatchTest, GoodRegionPassesUnderNoiseAndDriftFaintPartAndSheetAreFound)
{
    const cv::Size size(300, 200);
    const cv::Mat surface = texture(size, 3.0);
    GrayMatch gm;
    gm.Create(size.width, size.height, cv::Mat(size, CV_8UC1, cv::Scalar(255)), 0);
    gm.AddTemp(frame(surface, 1.0, 2.0, 1));
    gm.AddTemp(frame(surface, 1.0, 2.0, 2));
    gm.Train(45, 0, 100, 150);
    // Counts defect pixels after a small opening, which removes single isolated pixels but keeps
    // areas at least two pixels wide, such as the sheet edge below.
    auto area = [](const cv::Mat& defects) {
        cv::Mat open;
        cv::morphologyEx(defects, open, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2, 2)));
        return cv::countNonZero(open);
    };
    cv::Mat out;
    for (const double gain : {0.85, 1.0, 1.15}) {
        SCOPED_TRACE(gain);
        for (int seed = 30; seed < 34; ++seed) {
            cv::Mat live = frame(surface, gain, 3.0, seed);
            // A few stuck pixels, as a worn sensor has.
            for (int k = 0; k < 12; ++k)
                live.at<uchar>(7 + 13 * k, 11 + 23 * k) = k % 2 ? 255 : 0;
            gm.Match(live, out);
            // The twelve stuck pixels lie far apart, at rows 7 to 150 and columns 11 to 264, so
            // the opening in `area` drops them. The limit of 10 leaves room for a few chance
            // clusters of noise.
            EXPECT_LE(area(out), 10) << seed;
        }
        // A part 15 grey levels brighter than the surface, 1 % of the region.
        cv::Mat part = surface.clone();
        part(cv::Rect(100, 60, 30, 20)).setTo(135);
        gm.Match(frame(part, gain, 3.0, 40), out);
        // 400 of the part's 600 pixels must be found. At gain 0.85 this is hardest, as the 15
        // levels of contrast shrink to about 13.
        EXPECT_GE(area(out(cv::Rect(100, 60, 30, 20))), 400);
        // A sheet edge two pixels wide and 120 long, 35 grey levels brighter.
        cv::Mat sheet = surface.clone();
        sheet(cv::Rect(90, 150, 120, 2)) += 35.0;
        gm.Match(frame(sheet, gain, 3.0, 41), out);
        // The edge covers 240 pixels, of which three quarters must be found. The window is two
        // pixels wider on each side, so a slightly displaced mark still counts.
        EXPECT_GE(area(out(cv::Rect(88, 148, 124, 6))), 180);
    }
}

TEST(SurfTest, UntrainedScoresZero)
{
    SURF s;
    s.Create(30, 30, cv::Mat());
    // Training with no template added must leave the object invalid, and Match then gives 0, the
    // failing end of the scale.
    s.Train(0, 0, 0, 0);
    EXPECT_FALSE(s.IsValid());
    cv::Mat live(30, 30, CV_8UC1, cv::Scalar(9)), diff;
    EXPECT_EQ(s.Match(live, diff), 0.0f);
}

namespace {
// One pose for FindShape: a shift in pixels, a turn in degrees with counter-clockwise positive,
// and the angle range handed to CreateShape. The turn must lie within plus or minus that range.
struct FindCase {
    const char* what;
    int dx, dy;
    double turn;
    int range;
};
}

class FindShapeTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindShapeTest, RecoversShiftAndTurn)
{
    const FindCase c = GetParam();
    const cv::Mat ref = scene();
    const cv::Rect r(180, 120, 240, 200);
    const cv::Point centre(r.x + r.width / 2, r.y + r.height / 2);
    FindShape fs;
    fs.CreateShape(ref(r), 0.0, 0, c.range, centre.x, centre.y, false, 255,
                   cv::Mat(r.size(), CV_8UC1, cv::Scalar(255)), 10, 0);
    ASSERT_TRUE(fs.IsValid());

    // The turn comes before the shift so that the centre ends exactly dx, dy away. In the other
    // order the shift itself would be turned: for 12, 6 and -3 degrees the centre would land about
    // 0.7 pixels off.
    cv::Mat live = turnedAbout(ref, cv::Point2f(centre.x, centre.y), c.turn);
    live = shifted(live, c.dx, c.dy);
    // Must exceed the largest shift in the cases, 23 pixels, or the template would leave the
    // search area.
    const int margin = 40;
    const cv::Rect search = cv::Rect(r.x - margin, r.y - margin, r.width + 2 * margin, r.height + 2 * margin) &
                            cv::Rect(0, 0, ref.cols, ref.rows);
    cv::Mat crop = live(search).clone();
    int x = -1, y = -1;
    double score = 0, angle = 99;
    ASSERT_TRUE(fs.Find(crop, 0, &x, &y, &score, &angle)) << c.what;
    // Find answers in coordinates of the crop, so the crop's origin is added and the template's
    // subtracted. For a shift of 17 the crop starts at 140 and x should be 57: 140 + 57 - 180 =
    // 17.
    EXPECT_NEAR(search.x + x - r.x, c.dx, 1) << c.what;
    EXPECT_NEAR(search.y + y - r.y, c.dy, 1) << c.what;
    EXPECT_NEAR(angle, c.turn, 0.1) << c.what;
    EXPECT_GE(score, fs.minScore());
}

TEST(FindShapeMaskTest, ARoundShapeIsPositionedByItsMaskedPixels)
{
    // A round positioning region: the pixels outside its circle change
    // from frame to frame and must not matter.
    const cv::Mat ref = scene();
    const cv::Rect r(200, 140, 200, 200);
    const cv::Point centre(r.x + r.width / 2, r.y + r.height / 2);
    cv::Mat mask(r.size(), CV_8UC1, cv::Scalar(0));
    cv::circle(mask, cv::Point(100, 100), 95, cv::Scalar(255), cv::FILLED);
    FindShape fs;
    fs.CreateShape(ref(r), 0.0, 0, 10, centre.x, centre.y, false, 255, mask, 10, 0);
    for (const double turn : {0.0, 2.5, -4.0}) {
        cv::Mat live = shifted(turnedAbout(ref, cv::Point2f(centre.x, centre.y), turn), 9, -6);
        cv::Mat ring(live.size(), CV_8UC1, cv::Scalar(0));
        // Follows the shape to its shifted place. Its radius of 99 leaves a band of about four
        // pixels of real scene around the mask's 95, so the painted surroundings do not touch the
        // masked pixels.
        cv::circle(ring, centre + cv::Point(9, -6), 99, cv::Scalar(255), cv::FILLED);
        live.setTo(30, ring == 0); // everything around the round shape changed
        const cv::Rect search(r.x - 30, r.y - 30, r.width + 60, r.height + 60);
        cv::Mat crop = live(search).clone();
        int x = 0, y = 0;
        double score = 0, angle = 0;
        ASSERT_TRUE(fs.Find(crop, 0, &x, &y, &score, &angle)) << turn;
        EXPECT_NEAR(search.x + x - r.x, 9, 1) << turn;
        EXPECT_NEAR(search.y + y - r.y, -6, 1) << turn;
        EXPECT_NEAR(angle, turn, 0.1);
    }
}

TEST(FindShapeMaskTest, LargeTemplateKeepsItsPrecision)
{
    // A template too large for full-resolution refinement is refined at
    // half resolution and must still be exact to a pixel and a tenth of a degree.
    const cv::Mat ref = scene(1280, 960);
    const cv::Rect r(240, 200, 700, 500);
    const cv::Point centre(r.x + r.width / 2, r.y + r.height / 2);
    FindShape fs;
    fs.CreateShape(ref(r), 0.0, 0, 8, centre.x, centre.y, false, 255, cv::Mat(), 10, 0);
    cv::Mat live = shifted(turnedAbout(ref, cv::Point2f(centre.x, centre.y), -3.3), -14, 11);
    // The margin of 40 covers the shift of -14, 11. The search starts at 200, 160, so x should
    // come out near 26 and y near 51.
    const cv::Rect search(r.x - 40, r.y - 40, r.width + 80, r.height + 80);
    cv::Mat crop = live(search).clone();
    int x = 0, y = 0;
    double score = 0, angle = 0;
    ASSERT_TRUE(fs.Find(crop, 0, &x, &y, &score, &angle));
    EXPECT_NEAR(search.x + x - r.x, -14, 1);
    EXPECT_NEAR(search.y + y - r.y, 11, 1);
    EXPECT_NEAR(angle, -3.3, 0.05);
}

// The third case allows an angle but has no turn, which checks that the angle search does not
// report one that is not there.
INSTANTIATE_TEST_SUITE_P(Poses, FindShapeTest,
                         ::testing::Values(FindCase{"unmoved", 0, 0, 0.0, 0},
                                           FindCase{"shifted", 17, -11, 0.0, 0},
                                           FindCase{"shifted, angle allowed", -23, 9, 0.0, 10},
                                           FindCase{"turned", 0, 0, 4.0, 10},
                                           FindCase{"turned back and shifted", 12, 6, -3.0, 10}));

TEST(FindShapeEdgeTest, FlatOrForeignImagesAreNotFound)
{
    const cv::Mat ref = scene();
    const cv::Rect r(180, 120, 240, 200);
    FindShape fs;
    fs.CreateShape(ref(r), 0.0, 0, 0, 300, 220, false, 255, cv::Mat(), 60, 0);
    // Larger than the 240 x 200 template, so this picture and the noise below must be refused for
    // their content and not for their size.
    cv::Mat black(320, 400, CV_8UC1, cv::Scalar(0));
    int x, y;
    double s, a;
    EXPECT_FALSE(fs.Find(black, 0, &x, &y, &s, &a));
    cv::Mat noise(320, 400, CV_8UC1);
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 256);
    EXPECT_FALSE(fs.Find(noise, 0, &x, &y, &s, &a));
    cv::Mat small(100, 100, CV_8UC1, cv::Scalar(0));
    EXPECT_FALSE(fs.Find(small, 0, &x, &y, &s, &a)) << "search smaller than the template";

    FindShape flat;
    flat.CreateShape(cv::Mat(50, 50, CV_8UC1, cv::Scalar(90)), 0.0, 0, 0, 25, 25, false, 255, cv::Mat(), 10, 0);
    // The flat template fits equally well at every offset in this picture, so a perfect match
    // would still say nothing about position.
    cv::Mat img(100, 100, CV_8UC1, cv::Scalar(90));
    EXPECT_FALSE(flat.Find(img, 0, &x, &y, &s, &a)) << "no texture, no position";
}
