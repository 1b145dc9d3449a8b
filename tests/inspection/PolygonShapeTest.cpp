/*
 * Checks RePolygon by its results: the pixel mask from UpdateMask is compared with a slow
 * point-in-polygon test, while boxes, hit testing, vertex dragging, drawing and copying are held
 * against worked numbers. Shapes come from polygon(), which builds the object, sets its scale and
 * then calls setImageRect; UpdateMask comes after that, because the mask covers imageRect. The
 * PolygonTest fixture sets the screen size globals that bound a dragged vertex.
 */
#include "inspection/PolygonMask.h"
#include "inspection/RePolygon.h"
#include "startup/Globals.h"
#include "tests/support/ScopedValue.h"

#include <QImage>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// The mask as defined: one point-in-polygon test per pixel of the box.
cv::Mat maskByDefinition(const std::vector<QPoint>& pts, const QRect& box)
{
    // A box leaves out the last column and row, so a single vertex at (4, 4) gives right = 3 and
    // width 0. UpdateMask is empty for such a box, and a 0 x 0 matrix has the same size.
    if (box.width() <= 0 || box.height() <= 0)
        return cv::Mat(0, 0, CV_8UC1);
    std::vector<cv::Point> outline;
    for (const QPoint& p : pts)
        outline.emplace_back(p.x(), p.y());
    cv::Mat m(box.height(), box.width(), CV_8UC1);
    // Element (i, j) stands for image pixel (left + j, top + i). With the last argument false the
    // call returns only a sign, 0 meaning on an edge, so > 0 leaves outline pixels out of the
    // mask.
    for (int i = 0; i < m.rows; ++i)
        for (int j = 0; j < m.cols; ++j)
            m.at<uchar>(i, j) =
                cv::pointPolygonTest(outline, cv::Point2f(float(box.left() + j), float(box.top() + i)), false) > 0 ? 255
                                                                                                                    : 0;
    return m;
}

// The scale must be set before setImageRect, which divides the screen vertices by it to get the
// image vertices. At the default scale of 1 both sets are equal, so the reference test can take
// the screen vertices as they are.
std::unique_ptr<RePolygon> polygon(std::vector<QPoint> pts, float scale = 1.0f)
{
    auto p = std::make_unique<RePolygon>(int(pts.size()), pts.data());
    p->setShowA(scale, scale);
    p->setImageRect();
    return p;
}

// A failed ASSERT returns from this helper alone, so the calling loop still goes on to the next
// shape.
void expectMaskMatchesDefinition(const std::vector<QPoint>& pts, const char* what)
{
    auto p = polygon(pts);
    const cv::Mat fast = p->UpdateMask();
    const cv::Mat slow = maskByDefinition(pts, p->imageRect);
    // Sizes are compared first because the elementwise != below needs matrices of equal size.
    ASSERT_EQ(fast.size(), slow.size()) << what;
    if (!fast.empty()) {
        ASSERT_EQ(cv::countNonZero(fast != slow), 0) << what;
    }
}

class PolygonTest : public ::testing::Test {
protected:
    // The drag limits follow from these two values: x may reach 1024 - 3 = 1021 and y 768 - 3 =
    // 765. Other values here would need other drag cases below.
    ScopedValue<int> showW{gShowW, 1024};
    ScopedValue<int> showH{gShowH, 768};
};

TEST_F(PolygonTest, MaskEqualsThePointTestOnHandPickedShapes)
{
    // The collinear and two-vertex shapes have a box but no interior: (0, 0) and (9, 7) must give
    // 9 x 7 zeros. The star's centre is enclosed twice, so by even-odd it counts as outside and
    // stays 0.
    const struct { const char* what; std::vector<QPoint> pts; } cases[] = {
        {"square", {{2, 2}, {12, 2}, {12, 12}, {2, 12}}},
        {"triangle", {{0, 0}, {17, 5}, {3, 14}}},
        {"thin sliver", {{0, 0}, {40, 3}, {0, 1}}},
        {"steep sliver", {{0, 0}, {2, 30}, {1, 0}}},
        {"concave", {{0, 0}, {20, 0}, {20, 20}, {10, 5}, {0, 20}}},
        {"self-crossing bow tie", {{0, 0}, {20, 20}, {20, 0}, {0, 20}}},
        {"star (holes by even-odd)", {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}}},
        {"collinear", {{0, 0}, {5, 5}, {10, 10}}},
        {"repeated vertices", {{0, 0}, {0, 0}, {9, 0}, {9, 0}, {9, 9}, {0, 9}}},
        {"spike", {{0, 10}, {30, 10}, {15, 11}, {15, 0}, {14, 11}}},
        {"two vertices", {{0, 0}, {9, 7}}},
        {"one vertex", {{4, 4}}},
        {"clockwise", {{0, 0}, {0, 12}, {12, 12}, {12, 0}}},
        {"negative coordinates", {{-7, -3}, {6, -9}, {9, 8}}},
    };
    for (const auto& c : cases)
        expectMaskMatchesDefinition(c.pts, c.what);
}

TEST_F(PolygonTest, MaskEqualsThePointTestOnRandomShapes)
{
    // A fixed seed repeats the same shapes on each run of a build, so the round number in a
    // failure is enough to find the shape again.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 300; ++round) {
        // Gives 3 to 12 vertices with coordinates from 0 to span - 1, where span is 4 to 48. Small
        // spans make repeated vertices and crossing edges likely: span 4 has just 16 places for up
        // to 12 vertices.
        const int n = 3 + int(rng() % 10);
        const int span = 4 + int(rng() % 45);
        std::vector<QPoint> pts;
        for (int i = 0; i < n; ++i)
            pts.emplace_back(int(rng() % span), int(rng() % span));
        expectMaskMatchesDefinition(pts, ("random round " + std::to_string(round)).c_str());
    }
}

TEST_F(PolygonTest, LargeFreeHandOutlineStaysExact)
{
    // A wobbly closed stroke of 4000 vertices, one every pixel or so.
    std::vector<QPoint> pts;
    for (int i = 0; i < 4000; ++i) {
        const double a = 2 * M_PI * i / 4000;
        const double r = 150 + 30 * std::sin(7 * a) + 9 * std::sin(41 * a);
        // Before the cut to whole pixels, neighbouring points lie less than one pixel apart, so
        // many vertices repeat their predecessor. The mask has to cope with these zero-length
        // edges.
        pts.emplace_back(int(400 + r * std::cos(a)), int(300 + r * std::sin(a)));
    }
    // The 4000 vertices must fit into kMaxPoints. A longer outline would be cut, and the mask
    // would then differ from the full outline tested below.
    auto p = polygon(pts);
    const cv::Mat fast = p->UpdateMask();
    // The definition on a sample of rows (all columns), to keep the test quick.
    std::vector<cv::Point> outline;
    for (const QPoint& q : pts)
        outline.emplace_back(q.x(), q.y());
    for (int i = 0; i < fast.rows; i += 7)
        for (int j = 0; j < fast.cols; ++j) {
            const bool in = cv::pointPolygonTest(outline, cv::Point2f(float(p->imageRect.left() + j),
                                                                      float(p->imageRect.top() + i)), false) > 0;
            ASSERT_EQ(fast.at<uchar>(i, j), in ? 255 : 0) << i << "," << j;
        }
}

TEST_F(PolygonTest, BoxesLeaveOutTheLastColumnAndRow)
{
    // Dividing by 0.5 doubles the coordinates: x 10 to 50 becomes 20 to 100, y 20 to 70 becomes 40
    // to 140. QRect corners are inclusive, so a box ending at 99 is 99 - 20 + 1 = 80 wide.
    auto p = polygon({{10, 20}, {50, 20}, {50, 70}, {10, 70}}, 0.5f);
    EXPECT_EQ(p->imagePoints[1], QPoint(100, 40));
    EXPECT_EQ(p->imageRect, QRect(QPoint(20, 40), QPoint(99, 139)));
    // The selection box stays in screen pixels and gets its 20 px margin on the left and top only:
    // 10 - 20 = -10, but 50 - 1 = 49.
    EXPECT_EQ(p->rect, QRect(QPoint(-10, 0), QPoint(49, 69)));
    const cv::Mat m = p->UpdateMask();
    ASSERT_EQ(m.cols, 80);
    ASSERT_EQ(m.rows, 100);
    EXPECT_EQ(m.at<uchar>(0, 0), 0);   // on the outline
    EXPECT_EQ(m.at<uchar>(1, 1), 255); // strictly inside
    // This is image pixel (99, 139), one step inside the vertex (100, 140), so the far row and
    // column of the mask are filled, unlike the first ones.
    EXPECT_EQ(m.at<uchar>(99, 79), 255);
    // Image vertices round to even: 5 / 2 = 2.5 -> 2, 7 / 2 = 3.5 -> 4.
    auto q = polygon({{5, 7}, {9, 7}, {9, 9}}, 2.0f);
    EXPECT_EQ(q->imagePoints[0], QPoint(2, 4));
}

TEST_F(PolygonTest, DegeneratePolygons)
{
    RePolygon empty;
    empty.setShowA(1.0f, 1.0f);
    empty.setImageRect();
    EXPECT_EQ(empty.imageRect, QRect(QPoint(0, 0), QPoint(-1, -1)));
    EXPECT_TRUE(empty.UpdateMask().empty());
    QPoint p(0, 0);
    EXPECT_FALSE(empty.Contains(p)); // box (-20,-20)-(-1,-1)
    // The start value 5 proves that a miss writes -1. The polygon is selected so that the miss
    // comes from having no vertices.
    int handle = 5;
    empty.SetSelected(true);
    EXPECT_FALSE(empty.PtInCtrl({0, 0}, &handle));
    EXPECT_EQ(handle, -1);

    auto one = polygon({{30, 40}});
    EXPECT_EQ(one->rect, QRect(QPoint(10, 20), QPoint(29, 39)));
    EXPECT_TRUE(one->UpdateMask().empty());

    // More vertices than the polygon holds: cut, not written past the end.
    std::vector<QPoint> many(RePolygon::kMaxPoints + 5, QPoint(1, 1));
    RePolygon big(int(many.size()), many.data());
    EXPECT_EQ(big.count, RePolygon::kMaxPoints);
    RePolygon none(-3, many.data());
    EXPECT_EQ(none.count, 0);
}

TEST_F(PolygonTest, SmallPolygonsSelectByBoxLargeOnesByOutline)
{
    // Spans 59 px: any point of the box (margin 20 left and top) selects it.
    auto small = polygon({{100, 100}, {159, 100}, {100, 159}});
    // The slanted edge is x + y = 259 and this point sums to 316, so only the box rule can accept
    // it. The box ends at 159 - 1 = 158.
    QPoint corner(158, 158); // outside the triangle, inside the box
    EXPECT_TRUE(small->Contains(corner));
    QPoint margin(80, 80);
    EXPECT_TRUE(small->Contains(margin));
    QPoint past(159, 120);
    EXPECT_FALSE(small->Contains(past));

    // Spans 60 x 60: only strictly inside the outline.
    auto large = polygon({{100, 100}, {160, 100}, {100, 160}});
    // The box rule would accept the first and last of these points, and the edge point too; at
    // this size the outline decides alone.
    QPoint outside(158, 158), inside(110, 110), onEdge(130, 100), margin2(90, 110);
    EXPECT_FALSE(large->Contains(outside));
    EXPECT_TRUE(large->Contains(inside));
    EXPECT_FALSE(large->Contains(onEdge));
    EXPECT_FALSE(large->Contains(margin2));
}

TEST_F(PolygonTest, LowestVertexWinsTheHandle)
{
    // (105, 100) is 5 px from both vertex 0 and vertex 1, so the lower index has to win, not the
    // nearer vertex.
    auto p = polygon({{100, 100}, {110, 100}, {300, 300}, {100, 300}});
    int handle = 99;
    EXPECT_FALSE(p->PtInCtrl({105, 100}, &handle)); // not selected
    EXPECT_EQ(handle, -1);
    p->SetSelected(true);
    EXPECT_TRUE(p->PtInCtrl({105, 100}, &handle));
    EXPECT_EQ(handle, 0);
    EXPECT_TRUE(p->PtInCtrl({125, 100}, &handle)); // 25 from vertex 0, 15 from vertex 1
    EXPECT_EQ(handle, 1);
    // Inside the outline, but at least 90 px from every vertex on both axes: being inside gives no
    // handle.
    EXPECT_FALSE(p->PtInCtrl({200, 200}, &handle));
    EXPECT_EQ(handle, -1);
}

TEST_F(PolygonTest, VertexDragStaysThreePixelsInsideTheScreen)
{
    auto p = polygon({{100, 100}, {200, 100}, {150, 200}});
    struct Case { QPoint to; QPoint vertex; } cases[] = {
        {{3, 100}, {3, 100}},          // x = 3: allowed
        {{2, 100}, {100, 100}},        // x = 2: refused
        {{1022, 100}, {100, 100}},     // x = gShowW - 2: refused
        {{1021, 765}, {1021, 765}},    // the last allowed pixel
        {{500, 766}, {100, 100}},      // y = gShowH - 2: refused, x unchanged too
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh polygon, since an accepted drag would change the starting
        // vertex of the next one.
        auto q = polygon({{100, 100}, {200, 100}, {150, 200}});
        q->Resize(0, {100, 100}, c.to, 0.5f, 0.5f);
        EXPECT_EQ(q->points[0], c.vertex) << c.to.x() << "," << c.to.y();
    }
    const QRect boxBefore = p->imageRect;
    // Resize updates the dragged vertex and its image vertex, using the scale passed in: 301 / 0.5
    // = 602 and 103 / 0.5 = 206.
    p->Resize(1, {200, 100}, {301, 103}, 0.5f, 0.5f);
    EXPECT_EQ(p->points[1], QPoint(301, 103));
    EXPECT_EQ(p->imagePoints[1], QPoint(602, 206)); // image vertex follows with the given scale
    EXPECT_EQ(p->imageRect, boxBefore);             // boxes wait for setImageRect
    p->setImageRect();
    EXPECT_EQ(p->imageRect.right(), 301 - 1);      // the polygon's own scale (1) from here on
    p->Resize(7, {0, 0}, {5, 5}, 1.0f, 1.0f); // no such vertex: nothing happens
}

TEST_F(PolygonTest, DrawsTheOutlineWithOddEvenFill)
{
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter painter(&img);
    // Green and 1 px wide, so magenta on rows 20 and 21 must come from Draw setting its own wider
    // pen for a selected polygon.
    painter.setPen(QPen(Qt::green, 1));
    painter.setBrush(Qt::white);
    auto p = polygon({{20, 20}, {180, 20}, {180, 180}, {20, 180}});
    p->SetSelected(true);
    p->Draw(painter);
    painter.end();
    EXPECT_EQ(img.pixelColor(100, 20), QColor(Qt::magenta));
    EXPECT_EQ(img.pixelColor(100, 21), QColor(Qt::magenta));
    EXPECT_EQ(img.pixelColor(100, 100), QColor(Qt::white)); // the caller's brush fills
}

TEST_F(PolygonTest, CopiesAreWholeValues)
{
    auto p = polygon({{10, 10}, {90, 10}, {50, 80}});
    p->SetSelected(true);
    // Vertices, count, selection and the derived image box are copied together, so the copy needs
    // no new setImageRect.
    auto copy = std::make_unique<RePolygon>(*p);
    EXPECT_EQ(copy->count, 3);
    EXPECT_TRUE(copy->IsSelected());
    EXPECT_EQ(copy->imageRect, p->imageRect);
    EXPECT_EQ(copy->points[2], QPoint(50, 80));
}

} // namespace
