#include "inspection/Circle.h"
#include "inspection/ClustomRect.h"
#include "inspection/RegionClip.h"

#include <gtest/gtest.h>

namespace {

TEST(RegionClip, RingBoxPastTheFrameIsCutWithItsMask)
{
    // A ring whose centre is near the frame's corner: its box starts at -40.
    Circle c;
    c.centerX = 20;
    c.centerY = 30;
    c.radius = 60;
    c.innerRadius = 10;
    c.UpdateRect();
    c.setShowA(1.0f, 1.0f);
    c.setImageRect();
    ASSERT_EQ(c.imageRect, QRect(QPoint(-40, -30), QPoint(79, 89)));
    const cv::Mat mask = c.UpdateMask();
    cv::Rect roi;
    cv::Mat roiMask;
    ASSERT_TRUE(ClipRegion(c.imageRect, mask, 640, 480, roi, roiMask));
    EXPECT_EQ(roi, cv::Rect(0, 0, 80, 90));
    ASSERT_EQ(roiMask.size(), roi.size());
    // Every element still stands for the same image pixel.
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x)
            ASSERT_EQ(roiMask.at<uchar>(y, x), mask.at<uchar>(y + 30, x + 40)) << x << "," << y;
    // And a frame crop with it is legal.
    cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(9));
    EXPECT_EQ(frame(roi).size(), roiMask.size());
}

TEST(RegionClip, RoundingOnePixelPastTheEdge)
{
    ClustomRect r;
    r.rect = QRect(QPoint(1000, 700), QPoint(1023, 767));
    r.setShowA(1024.0f / 1280.0f, 768.0f / 1024.0f);
    r.setImageRect();
    r.imageRect.setRight(1280); // as far as rounding can take it
    const cv::Mat mask = r.UpdateMask();
    cv::Rect roi;
    cv::Mat roiMask;
    ASSERT_TRUE(ClipRegion(r.imageRect, mask, 1280, 1024, roi, roiMask));
    EXPECT_EQ(roi.x + roi.width, 1280);
    EXPECT_EQ(roi.width, r.imageRect.width() - 1);
    EXPECT_EQ(roiMask.cols, roi.width);
}

TEST(RegionClip, NothingInsideOrMismatchedMask)
{
    cv::Rect roi(1, 2, 3, 4);
    cv::Mat roiMask(2, 2, CV_8UC1);
    const QRect outside(QPoint(700, 10), QPoint(760, 40));
    EXPECT_FALSE(ClipRegion(outside, cv::Mat(31, 61, CV_8UC1, cv::Scalar(255)), 640, 480, roi, roiMask));
    EXPECT_TRUE(roi.empty());
    EXPECT_TRUE(roiMask.empty());
    const QRect inside(QPoint(10, 10), QPoint(19, 19));
    EXPECT_FALSE(ClipRegion(inside, cv::Mat(5, 5, CV_8UC1), 640, 480, roi, roiMask));
    EXPECT_FALSE(ClipRegion(QRect(), cv::Mat(), 640, 480, roi, roiMask));
    // A region without a mask of its own is cut all the same.
    EXPECT_TRUE(ClipRegion(QRect(QPoint(630, 470), QPoint(649, 489)), cv::Mat(), 640, 480, roi, roiMask));
    EXPECT_EQ(roi, cv::Rect(630, 470, 10, 10));
    EXPECT_TRUE(roiMask.empty());
    EXPECT_TRUE(ClipToImage(QRect(QPoint(-5, -5), QPoint(-1, -1)), 640, 480).empty());
    EXPECT_EQ(ClipToImage(QRect(QPoint(-5, 470), QPoint(700, 500)), 640, 480), cv::Rect(0, 470, 640, 10));
    EXPECT_EQ(ClipToImage(inside, 640, 480), cv::Rect(10, 10, 10, 10));
}

} // namespace
