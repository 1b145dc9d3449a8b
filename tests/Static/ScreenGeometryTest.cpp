/*
 * Checks hit testing of points and lines and the clamping of values and rectangles to the screen.
 * The limits come from the globals gShowW and gShowH, which the fixture sets to 1024 x 768 for
 * each test. With a margin of 3 that allows 3 to 1021 across and 3 to 765 down.
 */
#include "Static/ScreenGeometry.h"
#include "startup/Globals.h"
#include "tests/support/ScopedValue.h"

#include <gtest/gtest.h>

namespace {

class ScreenGeometry : public ::testing::Test {
protected:
    ScopedValue<int> showW{gShowW, 1024};
    ScopedValue<int> showH{gShowH, 768};
};

TEST_F(ScreenGeometry, ToleranceIsClampedAndStrict)
{
    struct Case { int distance, t; bool hit; } cases[] = {
        {2, 1, true}, {3, 1, false},    // t = 1 works as 3
        {49, 80, true}, {50, 80, false}, // t = 80 works as 50
        {19, 20, true}, {20, 20, false}, // a distance equal to t misses
        {0, -5, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointAround({100, 100}, {100 + c.distance, 100 - c.distance}, c.t), c.hit) << c.distance << "/" << c.t;
        EXPECT_EQ(PointAround({100, 100}, {100 + c.distance, 100}, c.t), c.hit);
        EXPECT_EQ(LineAround(100, 100 - c.distance, c.t), c.hit);
        // The point's second coordinate is compared with the line, and 50 has to lie within the
        // span 10 to 90.
        EXPECT_EQ(LineAround(100, 100 + c.distance, 50, 10, 90, c.t), c.hit);
    }
    // Both offsets must be inside the tolerance.
    EXPECT_FALSE(PointAround({0, 0}, {1, 25}, 20));
    // The span of the line is inclusive at both ends.
    EXPECT_TRUE(LineAround(5, 5, 10, 10, 20, 3));
    EXPECT_TRUE(LineAround(5, 5, 20, 10, 20, 3));
    EXPECT_FALSE(LineAround(5, 5, 9, 10, 20, 3));
    EXPECT_FALSE(LineAround(5, 5, 21, 10, 20, 3));
}

TEST_F(ScreenGeometry, ValuesKeepAThreePixelMargin)
{
    struct Case { int v, horizontal, out; } cases[] = {
        {2, 1, 3}, {3, 1, 3}, {-50, 1, 3}, {1022, 1, 1021}, {1021, 1, 1021}, {5000, 1, 1021},
        {766, 0, 765}, {765, 0, 765}, {1000, 0, 765}, {2, 0, 3},
    };
    for (const Case& c : cases) {
        int v = c.v;
        // The size 1920 x 1080 has no effect on the result: both forms must give the same limits.
        CheckInRange(&v, c.horizontal, 1920, 1080);
        EXPECT_EQ(v, c.out) << c.v << (c.horizontal ? " across" : " down");
        v = c.v;
        CheckInRange(&v, c.horizontal);
        EXPECT_EQ(v, c.out);
    }
    CheckInRange(static_cast<int*>(nullptr), 1); // no crash
}

TEST_F(ScreenGeometry, RectanglesMoveInsideKeepingTheirSize)
{
    // A rectangle is shifted as a whole, so -10 to 40 becomes 3 to 53. The left edge is handled
    // before the right: 0 to 1100 first moves to 3 to 1103, then back by 82 to -79 to 1021.
    struct Case { QRect in, out; } cases[] = {
        {QRect(QPoint(-10, 100), QPoint(40, 200)), QRect(QPoint(3, 100), QPoint(53, 200))},
        {QRect(QPoint(1000, 760), QPoint(1030, 770)), QRect(QPoint(991, 755), QPoint(1021, 765))},
        {QRect(QPoint(40, 200), QPoint(-10, 100)), QRect(QPoint(3, 100), QPoint(53, 200))}, // swapped edges
        {QRect(QPoint(10, 10), QPoint(20, 20)), QRect(QPoint(10, 10), QPoint(20, 20))},
        // Wider than the screen: pushed left past the margin, not clamped again.
        {QRect(QPoint(0, 10), QPoint(1100, 20)), QRect(QPoint(-79, 10), QPoint(1021, 20))},
    };
    for (const Case& c : cases) {
        QRect r = c.in;
        CheckInRange(&r, 1920, 1080, true);
        EXPECT_EQ(r, c.out) << c.in.left() << "," << c.in.top();
        r = c.in;
        CheckInRange(&r, true);
        EXPECT_EQ(r, c.out);
    }
}

TEST_F(ScreenGeometry, RectangleEdgesClampOneByOne)
{
    // Without moving, each edge is clamped by itself, so the size may change. The swapped left and
    // right edges come out in order.
    QRect r(QPoint(1030, -4), QPoint(-10, 900));
    CheckInRange(&r, false);
    EXPECT_EQ(r, QRect(QPoint(3, 3), QPoint(1021, 765)));
}

} // namespace
