/*
 * Checks ClustomRect in screen and image coordinates: selection with a margin, handle lookup, edge
 * dragging, the image box with its mask, and drawing. Most cases start from selectedRect(), whose
 * size fixes the tolerances and expected corners. Image results need the order setShowA,
 * setImageRect, UpdateMask, since the box is derived from the scale and the mask from the box.
 */
#include "inspection/ClustomRect.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

ClustomRect selectedRect()
{
    ClustomRect r;
    // Both corners belong to a QRect, so this is 199 - 100 + 1 = 100 wide and 149 - 100 + 1 = 50
    // high.
    r.rect = QRect(QPoint(100, 100), QPoint(199, 149));
    r.SetSelected(true);
    return r;
}

TEST(ClustomRect, SelectionReachesTwentyPixelsAround)
{
    ClustomRect r = selectedRect();
    // The margin is inclusive on all four sides: x runs from 100 - 20 = 80 to 199 + 20 = 219, y
    // from 80 to 149 + 20 = 169. One pixel further is a miss.
    struct Case { QPoint p; bool in; } cases[] = {
        {{80, 80}, true},   {{219, 169}, true}, {{79, 100}, false}, {{220, 120}, false},
        {{150, 79}, false}, {{150, 170}, false}, {{150, 120}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.Contains(c.p), c.in) << c.p.x() << "," << c.p.y();
}

TEST(ClustomRect, HandlesInTheirOrder)
{
    ClustomRect r = selectedRect(); // 100 wide (sides 25 px), 50 high (sides 12 px)
    // Corners are tried before sides. A side's tolerance is a quarter of the size across it, in
    // whole numbers: 100 / 4 = 25 for left and right, 50 / 4 = 12 for top and bottom, both strict.
    // At (120, 100) the corner is 20 off and misses, then the left side matches before the top.
    struct Case { QPoint p; int handle; } cases[] = {
        {{119, 119}, 0},  // corner tolerance 20, strict
        {{120, 100}, 3},  // left side before top side
        {{150, 105}, 1},  // top side
        {{100, 160}, 5},  // bottom-left corner
        {{181, 100}, 2},  {{199, 149}, 7},
        {{223, 125}, 4},  // right side, 25 px tolerance (24 off)
        {{224, 125}, -1}, // 25 off: a miss
        {{150, 160}, 6},  // bottom side, 12 px tolerance (11 off)
        {{150, 161}, -1}, // 12 off: miss
        {{124, 125}, 3},  // 24 off the left edge
        {{125, 125}, -1}, {{150, 125}, -1}, {{100, 151}, 5}, {{75, 125}, -1},
    };
    for (const Case& c : cases) {
        // 99 is no valid handle, so a call that leaves the output unwritten fails here on hits and
        // misses alike.
        int handle = 99;
        EXPECT_EQ(r.PtInCtrl(c.p, &handle), c.handle >= 0) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(handle, c.handle) << c.p.x() << "," << c.p.y();
    }
}

TEST(ClustomRect, UnselectedHasNoHandles)
{
    ClustomRect r = selectedRect();
    r.SetSelected(false);
    int handle = 5;
    EXPECT_FALSE(r.PtInCtrl({100, 100}, &handle));
    EXPECT_EQ(handle, -1);
    // An unselected rectangle also accepts a null handle pointer and simply reports a miss.
    EXPECT_FALSE(r.PtInCtrl({100, 100}, nullptr));
}

TEST(ClustomRect, TinyRectangleSidesUseTheMinimumTolerance)
{
    ClustomRect r;
    r.rect = QRect(QPoint(500, 500), QPoint(507, 507)); // 8 px: sides 2 -> 3
    r.SetSelected(true);
    int handle = 0;
    r.PtInCtrl({500, 503}, &handle);
    EXPECT_EQ(handle, 0); // the corners (20 px) cover the whole of a tiny box first
    // Now 101 high, so y = 550 is 50 px from both ends and out of reach of the corners. Only the
    // left and right sides with their tolerance of 3 remain: (502, 550) is 2 off the left edge.
    r.rect = QRect(QPoint(500, 500), QPoint(507, 600));
    r.PtInCtrl({502, 550}, &handle);
    EXPECT_EQ(handle, 3);
    r.PtInCtrl({503, 550}, &handle);
    EXPECT_EQ(handle, -1); // 3 off the left edge and 4 off the right edge: both miss
    r.PtInCtrl({505, 550}, &handle);
    EXPECT_EQ(handle, 4);
}

TEST(ClustomRect, ImageGeometryRoundsOriginAndSizeApart)
{
    ClustomRect r;
    r.rect = QRect(QPoint(10, 10), QPoint(109, 59));
    r.setShowA(0.5f, 0.5f);
    r.setImageRect();
    // Origin 10 / 0.5 = 20 and width 100 / 0.5 = 200, so the inclusive right edge is 20 + 200 - 1
    // = 219.
    EXPECT_EQ(r.imageRect, QRect(QPoint(20, 20), QPoint(219, 119)));
    const cv::Mat mask = r.UpdateMask();
    ASSERT_EQ(mask.type(), CV_8UC1);
    EXPECT_EQ(mask.rows, 100);
    EXPECT_EQ(mask.cols, 200);
    EXPECT_EQ(cv::countNonZero(mask == 255), 100 * 200);

    // Ties go to even: origin 5 / 2 = 2.5 -> 2, size 5 / 2 = 2.5 -> 2; 7 / 2 -> 4 (3.5 -> 4).
    r.rect = QRect(QPoint(5, 7), QPoint(9, 13));
    r.setShowA(2.0f, 2.0f);
    r.setImageRect();
    // The far corner follows from the rounded origin and size: 2 + 2 - 1 = 3 and 4 + 4 - 1 = 7.
    // Rounding the far edge by itself could give another size.
    EXPECT_EQ(r.imageRect, QRect(QPoint(2, 4), QPoint(3, 7)));
    // Scale 0.8 (1024 screen / 1280 image): x1 1019 / 0.8 = 1273.75 -> 1274; width 5 / 0.8 = 6.25 -> 6.
    r.rect = QRect(QPoint(1019, 0), QPoint(1023, 9));
    r.setShowA(0.8f, 0.8f);
    r.setImageRect();
    EXPECT_EQ(r.imageRect.left(), 1274);
    // 1274 + 6 - 1 = 1279, the last column of a 1280 px wide image.
    EXPECT_EQ(r.imageRect.right(), 1279);
}

TEST(ClustomRect, RefusedScaleAndDegenerateBoxes)
{
    ClustomRect r;
    r.setShowA(0.0f, 1.0f); // refused: the scale stays 1
    // The 2 would be valid alone, but the negative second factor refuses the whole call, so scaleX
    // stays 1.
    r.setShowA(2.0f, -1.0f);
    EXPECT_EQ(r.scaleX, 1.0f);
    r.rect = QRect(); // null
    r.setImageRect();
    EXPECT_TRUE(r.UpdateMask().empty());
    // Width is 40 - 50 + 1 = -9; a negative size has to end in an empty mask like the null
    // rectangle.
    r.rect = QRect(QPoint(50, 50), QPoint(40, 60)); // inverted
    r.setImageRect();
    EXPECT_TRUE(r.UpdateMask().empty());
    r.rect = QRect(QPoint(50, 50), QPoint(50, 50)); // one pixel
    r.setImageRect();
    EXPECT_EQ(r.UpdateMask().total(), 1u);
}

TEST(ClustomRect, ResizeMovesTheEdgesOfTheHandle)
{
    // The drag below is (15 - 10, 7 - 10) = (5, -3). Edges move by this difference, not to the
    // pointer: handle 0 takes left from 100 to 105 and top from 100 to 97. Handles outside 0 to 7
    // change nothing.
    struct Case { int handle; QRect out; } cases[] = {
        {0, QRect(QPoint(105, 97), QPoint(199, 149))}, {1, QRect(QPoint(100, 97), QPoint(199, 149))},
        {2, QRect(QPoint(100, 97), QPoint(204, 149))}, {3, QRect(QPoint(105, 100), QPoint(199, 149))},
        {4, QRect(QPoint(100, 100), QPoint(204, 149))}, {5, QRect(QPoint(105, 100), QPoint(199, 146))},
        {6, QRect(QPoint(100, 100), QPoint(199, 146))}, {7, QRect(QPoint(100, 100), QPoint(204, 146))},
        {8, QRect(QPoint(100, 100), QPoint(199, 149))}, {-1, QRect(QPoint(100, 100), QPoint(199, 149))},
    };
    for (const Case& c : cases) {
        ClustomRect r = selectedRect();
        r.Resize(c.handle, {10, 10}, {15, 7});
        EXPECT_EQ(r.rect, c.out) << "handle " << c.handle;
    }
    // Dragging past the opposite edge leaves the rectangle inverted for the view to normalise.
    ClustomRect r = selectedRect();
    // The left edge moves by 260 - 100 = 160 and lands at 260, beyond the right edge at 199.
    // GetRectExt hands out this inverted rectangle unchanged.
    r.Resize(3, {100, 120}, {260, 120});
    EXPECT_EQ(r.rect.left(), 260);
    EXPECT_EQ(r.rect.right(), 199);
    QRect out;
    r.GetRectExt(out);
    EXPECT_EQ(out, r.rect);
}

TEST(ClustomRect, DrawsThreePixelOutlineMagentaWhenSelected)
{
    QImage img(300, 200, QImage::Format_RGB32);
    for (bool selected : {false, true}) {
        // The image is shared by both rounds, so the outline of the first must be wiped before the
        // second.
        img.fill(Qt::black);
        QPainter p(&img);
        p.setPen(QPen(Qt::green, 1));
        ClustomRect r = selectedRect();
        r.SetSelected(selected);
        r.Draw(p);
        EXPECT_EQ(p.pen().width(), 3); // the last pen stays set
        p.end();
        const QColor expect = selected ? QColor(Qt::magenta) : QColor(Qt::green);
        EXPECT_EQ(img.pixelColor(150, 100), expect);
        EXPECT_EQ(img.pixelColor(150, 101), expect); // 3 px wide
        EXPECT_EQ(img.pixelColor(150, 99), expect);
        EXPECT_EQ(img.pixelColor(150, 125), QColor(Qt::black)); // not filled
    }
}

} // namespace
