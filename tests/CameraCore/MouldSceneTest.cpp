/*
 * Checks the drawn mould pictures by measuring their pixels: size and type, brightness and
 * contrast, corners to align on, and the difference between the empty and the occupied scene. The
 * scenes are rendered anew for each check, so the exact zero differences also require that
 * rendering gives the same pixels every time.
 */
#include "CameraCore/MouldScene.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

cv::Mat grey(MouldScene::Kind kind)
{
    cv::Mat g;
    cv::cvtColor(MouldScene::render(kind), g, cv::COLOR_BGR2GRAY);
    return g;
}

TEST(MouldScene, FullHdColourPictures)
{
    for (MouldScene::Kind kind : {MouldScene::Empty, MouldScene::Occupied}) {
        const cv::Mat img = MouldScene::render(kind);
        EXPECT_EQ(img.size(), cv::Size(1920, 1080));
        EXPECT_EQ(img.type(), CV_8UC3);
    }
}

TEST(MouldScene, EmptyMouldHasStructureToAlignOn)
{
    const cv::Mat g = grey(MouldScene::Empty);
    cv::Scalar mean, stddev;
    cv::meanStdDev(g, mean, stddev);
    EXPECT_GT(mean[0], 60.0);
    EXPECT_LT(mean[0], 180.0);
    EXPECT_GT(stddev[0], 25.0);
    // Plenty of corners for a feature-based alignment.
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(g, corners, 2000, 0.01, 10);
    EXPECT_GT(corners.size(), 300u);
    // Each cavity is darker than the plate around it.
    for (int c = 0; c < 4; ++c) {
        const cv::Rect box = MouldScene::cavityBox(c);
        const double inside = cv::mean(g(box))[0];
        // The plate sample is the cavity box moved down by half its height plus 90 rows. Clipping
        // it to the picture matters because OpenCV refuses a region that leaves the image.
        const double plate = cv::mean(g((box + cv::Point(0, box.height / 2 + 90)) & cv::Rect(0, 0, 1920, 1080)))[0];
        EXPECT_LT(inside, plate + 5) << "cavity " << c;
    }
}

TEST(MouldScene, LeftOverPartShowsOnlyInItsCavity)
{
    cv::Mat diff;
    cv::absdiff(grey(MouldScene::Empty), grey(MouldScene::Occupied), diff);
    const cv::Rect box = MouldScene::leftOverPartBox();
    EXPECT_GT(cv::mean(diff(box))[0], 40.0);
    // Outside the part's cavity (and its shadow and runner stub) nothing changes.
    cv::Mat outside = diff.clone();
    // Grows the part's box by 140 to the left, 60 to the right, 40 up and 100 down; this area is
    // blanked before the rest must be exactly zero.
    const cv::Rect around(box.x - 140, box.y - 40, box.width + 200, box.height + 140);
    outside(around & cv::Rect(0, 0, 1920, 1080)).setTo(0);
    EXPECT_EQ(cv::countNonZero(outside), 0);
    // And the three other cavities are unchanged.
    for (int c : {0, 2, 3})
        EXPECT_EQ(cv::countNonZero(diff(MouldScene::cavityBox(c))), 0) << c;
}

} // namespace
