/*
 * Checks shifting, turning and five-frame filtering of 8-bit grey pictures by exact pixel values.
 * Small numbered or single-dot pictures give results that can be worked out by hand, and noise
 * pictures are compared with transformReference(), a plain step-by-step version of the same
 * transform. That reference calls MoveImage() itself, so it is only as good as the MoveImage
 * tests, which compute their expectations pixel by pixel.
 */
#include "Static/ImageGeometry.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

// Pixel (x, y) = 1 + x + 10 y, so every pixel is told apart.
cv::Mat numbered(int w, int h)
{
    // Values start at 1, so a 0 in a result can only be an uncovered pixel. They must fit a byte:
    // the largest picture used, 23 x 17, reaches 1 + 22 + 160 = 183.
    cv::Mat m(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<uchar>(y, x) = uchar(1 + x + 10 * y);
    return m;
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are compared first, because the element-wise comparison needs matching
    // matrices.
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

// The shift-and-turn as written out step by step: pad the whole square,
// shift it, warp all of it, cut the window. The library must agree with it.
cv::Mat transformReference(const cv::Mat& src, cv::Point shift, cv::Point centre, double angle)
{
    // About the longer side times the square root of 2, so a turned picture has room. For 160 x
    // 120 the side is 226, with left = 33 and top = 53.
    const int side = int(std::max(src.rows, src.cols) * 1.414);
    const int left = (side - src.cols) / 2;
    const int top = (side - src.rows) / 2;
    // The size comes from the borders and not from side, since halving can drop a pixel: 23 x 17
    // has side 32 but pads to 31 x 31.
    cv::Mat padded, shifted(src.rows + 2 * top, src.cols + 2 * left, src.type()), turned;
    cv::copyMakeBorder(src, padded, top, top, left, left, cv::BORDER_CONSTANT, cv::Scalar(0));
    MoveImage(padded, shifted, shift.x, shift.y);
    // The centre is given in picture coordinates and has to move with the border.
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(centre.x + left), float(centre.y + top)), angle, 1.0);
    cv::warpAffine(shifted, turned, m, padded.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return turned(cv::Rect(left, top, src.cols, src.rows)).clone();
}

TEST(MoveImage, ShiftsAndZeroesUncoveredPixels)
{
    const cv::Mat src = numbered(6, 4);
    // Includes shifts of exactly the width or height and far beyond, where nothing of the source
    // remains.
    struct Case { int dx, dy; } cases[] = {{0, 0}, {2, 1}, {-3, 2}, {1, -3}, {-5, -3}, {6, 0}, {0, -4}, {100, 100}};
    for (const Case& c : cases) {
        // The fill of 0xEE exposes any pixel that MoveImage() leaves unwritten.
        cv::Mat dst(src.size(), CV_8UC1, cv::Scalar(0xEE));
        MoveImage(src, dst, c.dx, c.dy);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                // Looks backwards from target to source: with shift (2, 1), target (2, 1) shows
                // source (0, 0), and targets without a source must be 0.
                const int sx = x - c.dx, sy = y - c.dy;
                const int expect = (sx >= 0 && sx < 6 && sy >= 0 && sy < 4) ? src.at<uchar>(sy, sx) : 0;
                ASSERT_EQ(dst.at<uchar>(y, x), expect) << "shift " << c.dx << "," << c.dy << " at " << x << "," << y;
            }
    }
}

TEST(MoveImage, InPlaceAndUnsizedDestination)
{
    const cv::Mat src = numbered(5, 5);
    cv::Mat expect(src.size(), CV_8UC1);
    MoveImage(src, expect, 1, 2);

    cv::Mat inPlace = src.clone();
    // Source and destination share memory here, so a copy in the wrong order would overwrite rows
    // still to be read.
    MoveImage(inPlace, inPlace, 1, 2);
    EXPECT_TRUE(same(inPlace, expect));

    cv::Mat unsized;
    MoveImage(src, unsized, 1, 2);
    EXPECT_TRUE(same(unsized, expect));
}

TEST(TransformImage, NoShiftNoTurnIsIdentity)
{
    const cv::Mat src = numbered(23, 17);
    cv::Mat dst;
    TransformImage(src, dst, {0, 0}, {11, 8}, 0.0);
    EXPECT_TRUE(same(dst, src));
    TransformImage(src, dst, {3, -2}, {5, 5}, 0.0);
    cv::Mat moved(src.size(), CV_8UC1);
    MoveImage(src, moved, 3, -2);
    EXPECT_TRUE(same(dst, moved));
}

TEST(TransformImage, TurnsCounterClockwiseAboutTheCentre)
{
    cv::Mat src = cv::Mat::zeros(41, 41, CV_8UC1);
    src.at<uchar>(20, 30) = 200; // 10 px right of the centre (20, 20)
    cv::Mat dst;
    TransformImage(src, dst, {0, 0}, {20, 20}, 90.0);
    EXPECT_EQ(dst.at<uchar>(10, 20), 200); // now 10 px above it
    // The sum shows that the dot is moved whole, with nothing spread to neighbours by
    // interpolation.
    EXPECT_EQ(cv::sum(dst)[0], 200.0);

    // Shift first, then turn: (25, 20) moves to (30, 20), then turns to (20, 10).
    src = cv::Mat::zeros(41, 41, CV_8UC1);
    src.at<uchar>(20, 25) = 200;
    TransformImage(src, dst, {5, 0}, {20, 20}, 90.0);
    EXPECT_EQ(dst.at<uchar>(10, 20), 200);
    EXPECT_EQ(cv::sum(dst)[0], 200.0);

    // A turn about a centre off the frame's middle.
    TransformImage(src, dst, {0, 0}, {25, 30}, -90.0); // clockwise: above the centre goes right
    EXPECT_EQ(dst.at<uchar>(30, 35), 200);             // (25, 20) is 10 above (25, 30) -> 10 right
}

TEST(TransformImage, ContentShiftedOffTheFrameCanTurnBackIn)
{
    cv::Mat src = cv::Mat::zeros(40, 40, CV_8UC1);
    // By the reference's sums a 40-pixel side pads to 56, 8 on each side, so columns -8 to 47
    // exist and x = 45 survives. The half turn then gives 2 * 40 - 45 = 35.
    src.at<uchar>(20, 35) = 200;
    cv::Mat dst;
    // Shifted to x = 45 (outside the frame, inside the padding), then half a
    // turn about (40, 20) brings it to x = 35.
    TransformImage(src, dst, {10, 0}, {40, 20}, 180.0);
    EXPECT_EQ(dst.at<uchar>(20, 35), 200);
    // Without padding the pixel would be lost.
    cv::Mat moved(src.size(), CV_8UC1), turned;
    MoveImage(src, moved, 10, 0);
    EXPECT_EQ(cv::countNonZero(moved), 0);
}

TEST(TransformImage, AgreesWithTheStepByStepDefinition)
{
    cv::Mat src(120, 160, CV_8UC1);
    // The fixed seed makes the same picture on every run.
    cv::RNG rng(7);
    rng.fill(src, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(src, src, cv::Size(5, 5), 0);
    // Besides ordinary turns, the cases put the centre on a corner and outside the picture, and
    // shift the content out completely (200 of 160 columns).
    struct Case { cv::Point shift, centre; double angle; } cases[] = {
        {{0, 0}, {80, 60}, 0.0},      {{4, -3}, {80, 60}, 2.5},   {{-12, 7}, {30, 90}, -17.0},
        {{25, 25}, {150, 10}, 45.0},  {{0, 0}, {0, 0}, 90.0},     {{-60, 0}, {159, 119}, 179.0},
        {{3, 3}, {-20, 200}, 33.3},   {{200, 0}, {80, 60}, 10.0},
    };
    for (const Case& c : cases) {
        cv::Mat dst;
        TransformImage(src, dst, c.shift, c.centre, c.angle);
        const cv::Mat ref = transformReference(src, c.shift, c.centre, c.angle);
        EXPECT_TRUE(same(dst, ref)) << "angle " << c.angle;
    }
}

TEST(TransformImage, RepeatedCallsOfDifferentSizesStayClean)
{
    // Calls reuse their work square; nothing of an earlier picture may remain.
    cv::Mat big(60, 80, CV_8UC1, cv::Scalar(255)), dst;
    // Leaves white pixels behind in the work square, which the black pictures after it would show.
    TransformImage(big, dst, {30, 0}, {40, 30}, 0.0);
    cv::Mat black = cv::Mat::zeros(60, 80, CV_8UC1);
    TransformImage(black, dst, {-10, 5}, {40, 30}, 13.0);
    EXPECT_EQ(cv::countNonZero(dst), 0);
    // A small picture and then a large one again, to catch remains outside the small picture's
    // area.
    cv::Mat small = cv::Mat::zeros(10, 12, CV_8UC1);
    TransformImage(small, dst, {0, 0}, {6, 5}, 90.0);
    EXPECT_EQ(cv::countNonZero(dst), 0);
    TransformImage(black, dst, {0, 0}, {40, 30}, 45.0);
    EXPECT_EQ(cv::countNonZero(dst), 0);
}

TEST(TimeFilter, WeightsFiveFramesAndRefusesFewer)
{
    QList<cv::Mat> frames;
    for (int i = 0; i < 5; ++i)
        frames.append(cv::Mat(3, 3, CV_8UC1, cv::Scalar(i == 2 ? 200 : 0)));
    cv::Mat out;
    TimeFilter(frames, out);
    ASSERT_EQ(out.type(), CV_8UC1);
    // The other four frames are 0, so the result is the middle frame's weight alone.
    EXPECT_EQ(out.at<uchar>(1, 1), 120); // 0.6 x 200

    cv::Mat kept(2, 2, CV_8UC1, cv::Scalar(9));
    // With four frames the call must leave the output as it was, still 9.
    frames.removeLast();
    TimeFilter(frames, kept);
    EXPECT_EQ(kept.at<uchar>(0, 0), 9);
    // Five frames again, but the last differs in size, which must be refused in the same way.
    frames.append(cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)));
    TimeFilter(frames, kept);
    EXPECT_EQ(kept.at<uchar>(0, 0), 9);
}

} // namespace
