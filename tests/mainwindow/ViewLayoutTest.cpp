// The grid of the camera views on a 1920 x 1080 screen, and the zoom of the
// full-screen view.

#include "mainwindow/ViewLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One expected layout: `n` views sharing a single cell size, with `origins` holding the top-left
// corners in view order, so its length must equal `n`.
struct GridCase {
    int n;
    int cellWidth;
    int cellHeight;
    QVector<QPoint> origins;
};

// GoogleTest finds this overload by argument-dependent lookup and names the case by its view count
// in failures instead of dumping the struct's bytes.
void PrintTo(const GridCase& c, std::ostream* os)
{
    *os << c.n << " views";
}

class GridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTest, ViewsTakeTheirCellsRowByRow)
{
    const GridCase c = GetParam();
    const QVector<QRect> cells = ViewLayout::grid(c.n, 1920, 1080);
    // Fatal on purpose: the loop indexes `origins` by the cells' count, so a mismatch must end the
    // test first.
    ASSERT_EQ(cells.size(), c.origins.size());
    for (int i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].topLeft(), c.origins[i]) << "view " << i;
        EXPECT_EQ(cells[i].size(), QSize(c.cellWidth, c.cellHeight)) << "view " << i;
    }
}

// The expected columns go 1, 2, 2, 2, 3, 3, 4, 4 for one to eight views, with a second row from
// three views on. An incomplete last row keeps the cell size and leaves its tail empty.
INSTANTIATE_TEST_SUITE_P(
    OnFullHd, GridTest,
    ::testing::Values(GridCase{1, 1920, 1080, {{0, 0}}}, GridCase{2, 960, 1080, {{0, 0}, {960, 0}}},
                      GridCase{3, 960, 540, {{0, 0}, {960, 0}, {0, 540}}},
                      GridCase{4, 960, 540, {{0, 0}, {960, 0}, {0, 540}, {960, 540}}},
                      GridCase{5, 641, 540, {{0, 0}, {641, 0}, {1282, 0}, {0, 540}, {641, 540}}},
                      GridCase{6, 641, 540, {{0, 0}, {641, 0}, {1282, 0}, {0, 540}, {641, 540}, {1282, 540}}},
                      GridCase{7, 480, 540, {{0, 0}, {480, 0}, {960, 0}, {1440, 0}, {0, 540}, {480, 540}, {960, 540}}},
                      GridCase{8, 480, 540,
                               {{0, 0}, {480, 0}, {960, 0}, {1440, 0}, {0, 540}, {480, 540}, {960, 540}, {1440, 540}}}));

// QRect::right() is left + width - 1, so the third cell gives 1282 + 641 - 1 = 1922.
TEST(GridTest, SixViewsReachTwoPixelsPastTheScreenEdge)
{
    const QVector<QRect> cells = ViewLayout::grid(6, 1920, 1080);
    EXPECT_EQ(cells[2].right(), 1922);
}

// Each step multiplies the scale by 1.2: 19 steps give about 31.948, and the 20th would give about
// 38.3 but is held at 32.
TEST(ZoomTest, TwentyStepsReachTheCapAndStayThere)
{
    ViewLayout::Zoom z;
    for (int i = 0; i < 19; ++i)
        z = z.scaled(1, 960, 540);
    EXPECT_NEAR(z.scale, 31.948, 0.001);
    z = z.scaled(1, 960, 540);
    EXPECT_DOUBLE_EQ(z.scale, 32.0);
    z = z.scaled(1, 960, 540);
    EXPECT_DOUBLE_EQ(z.scale, 32.0);
}

TEST(ZoomTest, ZoomingOutSnapsBackToOneWithoutOffset)
{
    ViewLayout::Zoom z;
    z = z.scaled(1, 300, 200).scaled(1, 300, 200);
    EXPECT_NEAR(z.scale, 1.44, 1e-9);
    z = z.scaled(-1, 300, 200);
    EXPECT_NEAR(z.scale, 1.2, 1e-9);
    EXPECT_NE(z.x, 0.0);
    z = z.scaled(-1, 300, 200);
    // Compared exactly, unlike the steps before: 1.0 and the zero offsets must carry no rounding
    // residue.
    EXPECT_EQ(z.scale, 1.0);
    EXPECT_EQ(z.x, 0.0);
    EXPECT_EQ(z.y, 0.0);
}

// With the centre at 500, the first step gives x = 500 - 500 * 1.2 = -100, so the picture point is
// (500 + 100) / 1.2 = 500. After three steps the scale is 1.728 and x is -364, which still maps to
// 500.
TEST(ZoomTest, TheCentreKeepsPointingAtTheSamePicturePoint)
{
    ViewLayout::Zoom z;
    z = z.scaled(1, 500, 300);
    const double px = (500 - z.x) / z.scale;
    z = z.scaled(1, 500, 300).scaled(1, 500, 300);
    EXPECT_NEAR((500 - z.x) / z.scale, px, 1e-3);
    EXPECT_NEAR(z.x, 500 - 500 * z.scale, 1e-3);
}

TEST(ZoomTest, ResetAndPan)
{
    ViewLayout::Zoom z;
    const ViewLayout::Zoom still = z.moved(1, -1);
    EXPECT_EQ(still.x, 0.0) << "no pan at scale 1.0";
    EXPECT_EQ(still.y, 0.0);
    z = z.scaled(1, 100, 100);
    // A pan step grows with the scale: at 1.2, one unit moves the offset by 1.2.
    const ViewLayout::Zoom panned = z.moved(1, -1);
    EXPECT_NEAR(panned.x - z.x, 1.2, 1e-9);
    EXPECT_NEAR(panned.y - z.y, -1.2, 1e-9);
    // Direction 0 drops the zoom and the panned offset together, whatever the centre passed.
    const ViewLayout::Zoom reset = panned.scaled(0, 100, 100);
    EXPECT_EQ(reset.scale, 1.0);
    EXPECT_EQ(reset.x, 0.0);
}

} // namespace
