#include "inspection/Circle.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

Circle ring(int cx, int cy, int r, int inner)
{
    Circle c;
    c.centerX = cx;
    c.centerY = cy;
    c.radius = r;
    c.innerRadius = inner;
    c.UpdateRect();
    return c;
}

TEST(Circle, DefaultRingIsEmpty)
{
    Circle c;
    EXPECT_TRUE(c.rect.isNull());
    EXPECT_EQ(c.radius, 0);
    EXPECT_EQ(c.centerX, 0);
    EXPECT_FALSE(c.IsSelected());
    c.setImageRect();
    EXPECT_TRUE(c.UpdateMask().empty());
}

TEST(Circle, MaskIncludesInnerEdgeExcludesOuterEdge)
{
    Circle c;
    c.imageRadius = 100;
    c.imageInnerRadius = 30;
    const cv::Mat m = c.UpdateMask();
    ASSERT_EQ(m.rows, 200);
    ASSERT_EQ(m.cols, 200);
    EXPECT_EQ(m.at<uchar>(100, 100), 0);   // centre: inside the hole
    EXPECT_EQ(m.at<uchar>(100, 130), 255); // distance exactly 30
    EXPECT_EQ(m.at<uchar>(100, 129), 0);
    EXPECT_EQ(m.at<uchar>(0, 100), 0);     // distance exactly 100
    EXPECT_EQ(m.at<uchar>(1, 100), 255);
    EXPECT_EQ(m.at<uchar>(100, 199), 255); // 99
    // Every element by the rule.
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 200; ++j) {
            const int d2 = (j - 100) * (j - 100) + (i - 100) * (i - 100);
            ASSERT_EQ(m.at<uchar>(i, j), (900 <= d2 && d2 < 10000) ? 255 : 0) << i << "," << j;
        }
    c.imageInnerRadius = 0; // a full disc
    EXPECT_EQ(c.UpdateMask().at<uchar>(100, 100), 255);
    c.imageRadius = 1;
    const cv::Mat tiny = c.UpdateMask();
    ASSERT_EQ(tiny.rows, 2);
    EXPECT_EQ(cv::countNonZero(tiny), 1); // only (1, 1), at distance 0
    EXPECT_EQ(tiny.at<uchar>(1, 1), 255);
}

TEST(Circle, ImageGeometryTruncatesCentreRoundsRadii)
{
    Circle c = ring(101, 51, 25, 7);
    c.setShowA(2.0f, 4.0f);
    c.setImageRect();
    EXPECT_EQ(c.imageCenterX, 50); // 50.5 truncated
    EXPECT_EQ(c.imageCenterY, 12); // 12.75 truncated
    EXPECT_EQ(c.imageRadius, 9);   // (12.5 + 6.25) / 2 = 9.375
    EXPECT_EQ(c.imageInnerRadius, 3); // (3.5 + 1.75) / 2 = 2.625
    EXPECT_EQ(c.imageRect, QRect(QPoint(41, 3), QPoint(58, 20)));
    EXPECT_EQ(c.UpdateMask().rows, 18);
    // Ties go to even: (10 / 4 + 10 / 4) / 2 = 2.5 -> 2.
    c = ring(40, 40, 10, 0);
    c.setShowA(4.0f, 4.0f);
    c.setImageRect();
    EXPECT_EQ(c.imageRadius, 2);
}

TEST(Circle, UpdateAllInscribesAtTheTopLeft)
{
    Circle c;
    c.rect = QRect(QPoint(10, 10), QPoint(109, 49));
    c.innerRadius = 35;
    c.UpdateAll();
    EXPECT_EQ(c.radius, 20);
    EXPECT_EQ(c.centerX, 30);
    EXPECT_EQ(c.centerY, 30);
    EXPECT_EQ(c.rect, QRect(QPoint(10, 10), QPoint(49, 49)));
    EXPECT_EQ(c.innerRadius, 20); // kept within the ring
    c.innerRadius = -4;
    c.UpdateRect();
    EXPECT_EQ(c.innerRadius, 0);
}

TEST(Circle, ResizeSetsTheRadiusToTheDraggedPoint)
{
    Circle c = ring(200, 200, 80, 60);
    c.Resize(3, {0, 0}, {250, 209}); // distance 50.8
    EXPECT_EQ(c.radius, 50);
    EXPECT_EQ(c.innerRadius, 50);
    EXPECT_EQ(c.rect, QRect(QPoint(150, 150), QPoint(249, 249)));
    c.Resize(0, {0, 0}, {200, 200});
    EXPECT_EQ(c.radius, 0);
    EXPECT_TRUE(c.rect.isNull());
}

TEST(Circle, HandlesOnTheOuterBand)
{
    Circle c = ring(300, 300, 100, 40);
    c.SetSelected(true);
    struct Case { QPoint p; int handle; } cases[] = {
        {{300, 200}, 6}, {{300, 400}, 1}, {{319, 200}, 6}, // straight above / below the centre
        {{400, 300}, 4}, {{200, 300}, 3},                  // right / left
        {{230, 370}, 0}, {{230, 230}, 5}, {{370, 370}, 2}, {{370, 230}, 7},
        {{300, 300}, -1},  // centre: not on the band
        {{300, 179}, -1},  // 121 away
        {{300, 180}, 6},   // 120 away: edge of the band included
        {{300, 220}, 6},   // 80 away
        {{300, 221}, -1},  // 79 away
        {{320, 200}, 7},   // 20 off the vertical: a quarter
    };
    for (const Case& k : cases) {
        int handle = 99;
        EXPECT_EQ(c.PtInCtrl(k.p, &handle), k.handle >= 0) << k.p.x() << "," << k.p.y();
        EXPECT_EQ(handle, k.handle) << k.p.x() << "," << k.p.y();
    }
    c.SetSelected(false);
    int handle = 0;
    EXPECT_FALSE(c.PtInCtrl({300, 200}, &handle));
    EXPECT_EQ(handle, -1);
}

TEST(Circle, SelectionUsesTheOuterSquare)
{
    Circle c = ring(300, 300, 100, 90);
    EXPECT_TRUE(c.Contains({300, 300}));  // inside the hole still selects
    EXPECT_TRUE(c.Contains({180, 180}));  // corner of the square plus margin
    EXPECT_TRUE(c.Contains({419, 419}));
    EXPECT_FALSE(c.Contains({420, 300}));
    EXPECT_FALSE(c.Contains({179, 300}));
}


// Rings without area: the inner circle as large as the outer one, a radius
// of 0, and a ring smaller than the handle tolerance.
TEST(Circle, DegenerateRings)
{
    Circle flat = ring(100, 100, 30, 30);
    flat.setShowA(1.0f, 1.0f);
    flat.setImageRect();
    const cv::Mat m = flat.UpdateMask();
    ASSERT_EQ(m.rows, 60);
    ASSERT_EQ(m.cols, 60);
    EXPECT_EQ(cv::countNonZero(m), 0) << "inner edge at the outer edge: no pixel lies in between";
    EXPECT_EQ(ring(100, 100, 30, -5).innerRadius, 0);

    // Radius 0: no image pixels, still selectable around its centre.
    Circle dot = ring(50, 50, 0, 0);
    dot.setShowA(1.0f, 1.0f);
    dot.setImageRect();
    EXPECT_TRUE(dot.UpdateMask().empty());
    EXPECT_TRUE(dot.Contains({50, 50}));
    EXPECT_TRUE(dot.Contains({30, 69}));
    EXPECT_FALSE(dot.Contains({70, 50}));
    EXPECT_FALSE(dot.Contains({29, 50}));

    // The handle band reaches 20 px either side of the outline, so for
    // rings of radius below 20 it starts at 20 - radius.
    struct Case { int radius; QPoint p; int handle; } cases[] = {
        {0, {50, 50}, -1}, {0, {50, 31}, -1}, {0, {50, 30}, 6}, {0, {50, 70}, 1}, {0, {50, 71}, -1},
        {5, {50, 50}, -1}, {5, {50, 36}, -1}, {5, {50, 35}, 6}, {5, {75, 50}, 4}, {5, {76, 50}, -1},
    };
    for (const Case& k : cases) {
        Circle c = ring(50, 50, k.radius, 0);
        c.SetSelected(true);
        int handle = 99;
        EXPECT_EQ(c.PtInCtrl(k.p, &handle), k.handle >= 0) << k.radius << ": " << k.p.x() << "," << k.p.y();
        EXPECT_EQ(handle, k.handle) << k.radius << ": " << k.p.x() << "," << k.p.y();
    }
}
TEST(Circle, DrawsOuterCircleAndYellowInnerCircle)
{
    QImage img(400, 400, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setPen(QPen(Qt::green, 1));
    Circle c = ring(200, 200, 100, 40);
    c.SetSelected(true);
    c.Draw(p);
    EXPECT_EQ(p.pen().color(), QColor(Qt::yellow));
    p.end();
    EXPECT_EQ(img.pixelColor(200, 100), QColor(Qt::magenta)); // top of the outer circle
    EXPECT_EQ(img.pixelColor(200, 160), QColor(Qt::yellow));  // top of the inner circle
    EXPECT_EQ(img.pixelColor(200, 200), QColor(Qt::black));
}

} // namespace
