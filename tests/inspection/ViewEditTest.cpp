// Region editing by touch on the real camera view: drawing rectangles, rings
// and polygons, picking, moving and resizing, copying, the move and size
// buttons, deleting, and the hand-over of the edit copy to the live copy
// that the engine inspects.

#include "tests/inspection/EditTestSupport.h"

#include "inspection/CammerRecong.h"
#include "startup/Globals.h"
#include "widgets/ColorButton.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>

namespace {

// Drives the camera view with synthetic presses, drags and releases and checks the region data
// this leaves behind. Touches and buttons change an edit copy of shapes, words and masks, and a
// separate live copy is what the engine inspects. Within a detection, a region is found by its
// index: slot() turns it into the array position for shapes and words, while masks are held per
// detection and region. The last tests pass the edit copy on with RestorMask and CopyPara, then
// train the engine before running it on frames.
const QPoint kStart(100, 100);

class DrawTest : public EditTest {};

} // namespace

// ---- drawing ------------------------------------------------------------------

TEST_F(DrawTest, NewRectangleNeedsMoreThanNinePixelsBothWays)
{
    struct Case {
        QPoint end;
        bool created;
    };
    // The drag must grow by more than 9 on both axes, counted from (100, 100). An end of 110 gives
    // 10 and passes, 109 gives 9 and fails even when the other axis is long enough. The
    // differences are signed, so a drag to the left or upwards makes nothing: (60, 60) is 40 away
    // on both axes and is still refused.
    const Case cases[] = {
        {{110, 110}, true}, {{109, 110}, false}, {{110, 109}, false}, {{109, 109}, false},
        {{80, 200}, false},  {{200, 80}, false},  {{60, 60}, false},   {{400, 250}, true},
    };
    for (const Case& c : cases) {
        makeEditView();
        drawBox(1, kStart, c.end);
        SCOPED_TRACE(testing::Message() << "drag to " << c.end.x() << ", " << c.end.y());
        EXPECT_EQ(window->drawMode, 0);
        EXPECT_EQ(view->mouseMode, 0);
        EXPECT_FALSE(view->tempShapeShown);
        // This has to stop the test on a wrong count, since the checks below read slot 0.
        ASSERT_EQ(count(), c.created ? 1 : 0);
        EXPECT_EQ(view->selectedRoi, c.created ? 0 : -1);
        if (!c.created)
            continue;
        EXPECT_EQ(edit().shapeKind[slot(0)], CammerSingleton::KindRect);
        // The two-point QRect includes both corners, so a drag from 100 to 110 gives a region 11
        // pixels wide.
        EXPECT_EQ(edit().rects[slot(0)].rect, QRect(kStart, c.end));
        EXPECT_TRUE(edit().rects[slot(0)].IsSelected());
        // The edit mask covers the image box; the live copy is untouched.
        const QRect image = edit().rects[slot(0)].imageRect;
        // The mask is only as large as the region's box in image pixels, not as large as the whole
        // image.
        EXPECT_EQ(view->roiMasksEdit[0][0].cols, image.width());
        EXPECT_EQ(view->roiMasksEdit[0][0].rows, image.height());
        EXPECT_EQ(live().roiCount[0], 0);
        EXPECT_TRUE(view->roiMasks[0][0].empty());
        // The panel of the new region is up.
        EXPECT_FALSE(view->moveAllButton->isHidden());
    }
}

TEST_F(DrawTest, PressAndReleaseWithoutDraggingMakesNoRegion)
{
    // Mode 1 draws a rectangle and mode 4 a ring. A tap uses up either mode, so the user has to
    // choose the tool again.
    for (int mode : {1, 4}) {
        window->drawMode = mode;
        tap(kStart);
        EXPECT_EQ(count(), 0);
        EXPECT_EQ(window->drawMode, 0) << "mode " << mode;
    }
}

TEST_F(DrawTest, RingIsTheCircleInscribedAtTheDraggedCorner)
{
    // The drag spans 100 x 80 and the shorter side sets the diameter, so the radius is 80 / 2 =
    // 40. The circle touches the corner where the drag began, which puts its centre at 300 + 40 =
    // 340 on both axes. With a 960 pixel image on a 1920 pixel screen the radius halves to 20, and
    // the mask is 2 x 20 = 40 rows high.
    makeEditView(960, 540); // the image is half the screen
    drawBox(4, QPoint(300, 300), QPoint(400, 380));
    ASSERT_EQ(count(), 1);
    const Circle& ring = edit().circles[slot(0)];
    EXPECT_EQ(edit().shapeKind[slot(0)], CammerSingleton::KindRing);
    EXPECT_EQ(ring.radius, 40);
    EXPECT_EQ(QPoint(ring.centerX, ring.centerY), QPoint(340, 340));
    EXPECT_EQ(ring.imageRadius, 20);
    EXPECT_EQ(view->roiMasksEdit[0][0].rows, 40);
}

TEST_F(DrawTest, TheRubberBandStaysInsideTheScreen)
{
    window->drawMode = 1;
    press(QPoint(1800, 1000));
    drag(QPoint(1850, 1050));
    // This point is outside the 1920 x 1080 screen. The corner is held 3 pixels inside the edge,
    // at (1917, 1077), and the region is still created on release.
    drag(QPoint(2500, 1500));
    release(QPoint(2500, 1500));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(edit().rects[slot(0)].rect.bottomRight(), QPoint(1920 - 3, 1080 - 3));
}

TEST_F(DrawTest, FirstRegionTakesTheFirstFunctionTheSettingsAllow)
{
    struct Case {
        std::vector<int> allowed;
        int function;
        int wordB, wordC, wordA;
    };
    // Parameters 131 and 132 supply words A and C of function 0. Unusual values make it visible
    // that the last two cases really read them.
    params.p(131) = 4;
    params.p(132) = 321;
    // The order within a list has no effect, as the numbers only switch parameters on; the view
    // has its own search order. With 177 and 179 both on, for example, function 6 of 179 wins.
    // Word A of function 1 holds two bytes: 12800 is 50 x 256 + 0. When nothing usable is allowed,
    // the region falls back to function 0.
    const Case cases[] = {
        {{146, 175, 176, 177, 179}, 1, 80, 500, 12800},
        {{175, 176}, 4, 50, 100, 0},
        {{179, 177}, 6, 80, 0, 0},
        {{178}, 0, 45, 321, 4}, // temperature needs a thermal camera
        {{}, 0, 45, 321, 4},
    };
    for (const Case& c : cases) {
        // Clears the switches of the case before, which would otherwise still allow their
        // functions.
        for (int n : {146, 175, 176, 177, 178, 179})
            params.p(n) = 0;
        for (int n : c.allowed)
            params.p(n) = 1;
        makeEditView();
        drawBox(1, kStart, QPoint(300, 300));
        ASSERT_EQ(count(), 1);
        const int s = slot(0);
        EXPECT_EQ(edit().function[s], c.function);
        EXPECT_EQ(edit().sensitivity[s], c.wordB);
        EXPECT_EQ(edit().area[s], c.wordC);
        EXPECT_EQ(edit().minWH[s], c.wordA);
    }
}

TEST_F(DrawTest, LaterRegionsCopyTheWordsOfTheRegionBefore)
{
    params.p(146) = 1;
    drawBox(1, kStart, QPoint(300, 300));
    ASSERT_EQ(count(), 1);
    // None of these words is a default seen in the test above, so finding them in region 1 proves
    // they were copied from region 0.
    edit().minWH[slot(0)] = 7;
    edit().sensitivity[slot(0)] = 8;
    edit().area[slot(0)] = 9;
    edit().function[slot(0)] = 5;
    // Leaves an old output number in the place the next region will take. Outputs are indexed by
    // region alone, without slot(), and drawing must reset this one to 0 instead of copying or
    // keeping it.
    edit().outputNo[1] = 3;
    view->DeselectROI();
    drawBox(4, QPoint(500, 500), QPoint(700, 700));
    ASSERT_EQ(count(), 2);
    const int s = slot(1);
    EXPECT_EQ(edit().minWH[s], 7);
    EXPECT_EQ(edit().sensitivity[s], 8);
    EXPECT_EQ(edit().area[s], 9);
    EXPECT_EQ(edit().function[s], 5);
    EXPECT_EQ(edit().outputNo[1], 0) << "a new region of detection 0 starts on N1";
    EXPECT_EQ(view->selectedRoi, 1);
    EXPECT_FALSE(edit().rects[slot(0)].IsSelected());
}

TEST_F(DrawTest, FiftyRegionsAreTheLimit)
{
    // Lays the regions out 20 to a row, 30 pixels apart, with rows 60 apart. The last one ends
    // above y 150, so the drag from (700, 700) starts on free ground.
    for (int i = 0; i < 50; ++i)
        addRect(QRect(10 + 30 * (i % 20), 10 + 60 * (i / 20), 20, 20));
    // The answer is set up before the drag because the warning opens during it. Only the first 20
    // characters of the text are given for the comparison.
    boxes().expect(QStringLiteral("WarnBox"), 1, gaLanStr[36][1].left(20));
    drawBox(1, QPoint(700, 700), QPoint(800, 800));
    EXPECT_EQ(count(), 50);
    // Unlike a drag that is too short, a refusal at the limit leaves the drawing mode on.
    EXPECT_EQ(window->drawMode, 1) << "the next press starts the rectangle again";
    EXPECT_FALSE(view->tempShapeShown);
}

TEST_F(DrawTest, ClickedPolygonClosesNearItsFirstVertexOnceItHasThree)
{
    window->drawMode = 2;
    tap(QPoint(500, 500));
    tap(QPoint(700, 500));
    // The tap is 5 and 9 pixels from the first vertex. With two vertices it can't close the
    // polygon, and it isn't stored as a third one either, so the count stays at 2.
    tap(QPoint(505, 491)); // near the first vertex with only two stored
    EXPECT_EQ(view->polyCount, 2);
    EXPECT_EQ(count(), 0);
    tap(QPoint(700, 700));
    EXPECT_EQ(view->polyCount, 3);
    // Now three vertices are stored and an offset of 9 on both axes closes the polygon. The
    // closing tap adds no vertex, which is why the count below is 3 and not 4.
    tap(QPoint(509, 509));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(edit().shapeKind[slot(0)], CammerSingleton::KindPolygon);
    EXPECT_EQ(edit().polygons[slot(0)].count, 3);
    EXPECT_EQ(edit().polygons[slot(0)].points[2], QPoint(700, 700));
    EXPECT_EQ(window->drawMode, 0);
    EXPECT_EQ(view->polyCount, 0);
    EXPECT_FALSE(view->roiMasksEdit[0][0].empty());

    // The first click of the next polygon is a vertex wherever the last began.
    window->drawMode = 2;
    // This lies close to (500, 500), where the finished polygon began. It must count as a first
    // vertex, so closing has to depend on the current polygon alone.
    tap(QPoint(505, 505));
    EXPECT_EQ(view->polyCount, 1);
}

TEST_F(DrawTest, FreeHandStrokeNeedsSixVertices)
{
    for (int vertices : {5, 6}) {
        makeEditView();
        window->drawMode = 2;
        window->freeHand = true;
        press(QPoint(400, 400));
        // The points zigzag so that they don't fall on one line: (400, 400), (440, 490), (480,
        // 420) and so on. The first drag repeats the press point and the two make one vertex. The
        // release at (600, 600) adds none, so six drags give exactly six vertices.
        for (int i = 0; i < vertices; ++i)
            drag(QPoint(400 + 40 * i, 400 + (i % 2) * 80 + 10 * i));
        release(QPoint(600, 600));
        EXPECT_EQ(count(), vertices == 6 ? 1 : 0) << vertices << " vertices";
        // Both strokes end the drawing mode and empty the vertex list, including the one that was
        // too short to become a region.
        EXPECT_EQ(window->drawMode, 0);
        EXPECT_EQ(view->polyCount, 0);
        if (vertices == 6) {
            EXPECT_EQ(edit().polygons[slot(0)].count, 6);
        }
    }
    window->freeHand = false;
}

// ---- picking, moving, resizing ----------------------------------------------------

class PickTest : public EditTest {
protected:
    // The base class has to build the view before a region can be added. The region is added
    // without a touch, so no earlier selection is remembered; the test that copies with nothing
    // remembered relies on this.
    void SetUp() override
    {
        EditTest::SetUp();
        addRect(QRect(400, 300, 200, 150)); // (400, 300) .. (599, 449)
    }
};

TEST_F(PickTest, PressPicksAndDragMovesTheRegion)
{
    press(QPoint(500, 375));
    EXPECT_EQ(view->selectedRoi, 0);
    EXPECT_EQ(view->mouseMode, 2);
    // The pointer is only 2 and 1 pixels from the press. The small step isn't lost: the next drag
    // moves the region by the full distance from the press, 530 - 500 = 30 and 395 - 375 = 20.
    drag(QPoint(502, 376)); // below the 3-unit threshold
    EXPECT_EQ(edit().rects[slot(0)].rect.topLeft(), QPoint(400, 300));
    drag(QPoint(530, 395));
    EXPECT_EQ(edit().rects[slot(0)].rect, QRect(430, 320, 200, 150));
    // Copying a cv::Mat shares its pixels and keeps them alive. While this copy exists a new mask
    // can't be given the same address, so comparing the data pointers after the release is
    // reliable.
    const cv::Mat before = view->roiMasksEdit[0][0];
    release(QPoint(530, 395));
    EXPECT_EQ(view->mouseMode, 0);
    EXPECT_EQ(edit().rects[slot(0)].imageRect, QRect(430, 320, 200, 150));
    EXPECT_NE(view->roiMasksEdit[0][0].data, before.data) << "a new edit mask after the move";
    EXPECT_EQ(live().roiCount[0], 0);
}

TEST_F(PickTest, HandleResizesTheSelectedRegion)
{
    // The tap selects the region first, so that the press on its corner grips a handle (mode 3)
    // instead of starting a move (mode 2).
    tap(QPoint(500, 375));
    press(QPoint(599, 449)); // bottom-right corner
    EXPECT_EQ(view->mouseMode, 3);
    EXPECT_EQ(view->handleIndex, 7);
    drag(QPoint(639, 469));
    release(QPoint(639, 469));
    EXPECT_EQ(edit().rects[slot(0)].rect, QRect(QPoint(400, 300), QPoint(639, 469)));
    // Columns 400 to 639 count inclusively, which makes 240. The mask was therefore rebuilt for
    // the new size on release.
    EXPECT_EQ(view->roiMasksEdit[0][0].cols, 240);
}

TEST_F(PickTest, HoverShowsWhatAPressWouldDo)
{
    tap(QPoint(500, 375));
    const auto hover = [&](QPoint p) {
        // No button is held in this event, which makes it a hover and not a drag. It goes straight
        // to the view, and the cursor shape is read back afterwards.
        QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        return view->cursor().shape();
    };
    EXPECT_EQ(hover(QPoint(400, 300)), Qt::SizeFDiagCursor); // top-left corner
    // The right edge is at 599, not 600, because a QRect 200 wide that starts at 400 includes both
    // ends.
    EXPECT_EQ(hover(QPoint(599, 300)), Qt::SizeBDiagCursor); // top-right
    EXPECT_EQ(hover(QPoint(500, 300)), Qt::SizeVerCursor);   // top edge
    EXPECT_EQ(hover(QPoint(400, 375)), Qt::SizeHorCursor);   // left edge
    EXPECT_EQ(hover(QPoint(500, 375)), Qt::SizeAllCursor);   // body
    EXPECT_EQ(hover(QPoint(1500, 900)), Qt::ArrowCursor);
}

TEST_F(PickTest, RingHandleSetsTheRadius)
{
    addRing(QRect(800, 300, 200, 200), 20); // centre (900, 400), radius 100
    // The centre is in the hole of the ring, whose inner radius is 20, and the tap still selects
    // it.
    tap(QPoint(900, 400));
    ASSERT_EQ(view->selectedRoi, 1);
    press(QPoint(1000, 400)); // on the circle, right of the centre
    EXPECT_EQ(view->mouseMode, 3);
    EXPECT_EQ(view->handleIndex, 4);
    // The radius follows the pointer's distance from the fixed centre: 1040 - 900 = 140. The mask
    // then needs 2 x 140 = 280 rows.
    drag(QPoint(1040, 400));
    release(QPoint(1040, 400));
    const Circle& ring = edit().circles[slot(1)];
    EXPECT_EQ(ring.radius, 140);
    EXPECT_EQ(QPoint(ring.centerX, ring.centerY), QPoint(900, 400));
    EXPECT_EQ(view->roiMasksEdit[0][1].rows, 280);
}

TEST_F(PickTest, PolygonDragStopsAtTheViewEdgeAndVerticesMoveOneByOne)
{
    addPolygon({{100, 100}, {300, 100}, {200, 300}});
    tap(QPoint(200, 170));
    ASSERT_EQ(view->selectedRoi, 1);
    press(QPoint(200, 170));
    // The pointer moves 50 to the left and takes the first vertex from x 100 to x 50. Another 50
    // would put it at 0, so that whole step is dropped and the polygon keeps its shape.
    drag(QPoint(150, 170));
    EXPECT_EQ(edit().polygons[slot(1)].points[0], QPoint(50, 100));
    drag(QPoint(100, 170)); // the first vertex would reach x 0: refused
    EXPECT_EQ(edit().polygons[slot(1)].points[0], QPoint(50, 100));
    release(QPoint(100, 170));
    EXPECT_EQ(edit().polygons[slot(1)].imagePoints[0], QPoint(50, 100));

    // The second vertex began at x 300 and the move above shifted it to 250. For a polygon the
    // handle index is the index of the vertex.
    press(QPoint(250, 100)); // the second vertex
    EXPECT_EQ(view->mouseMode, 3);
    EXPECT_EQ(view->handleIndex, 1);
    drag(QPoint(260, 60));
    release(QPoint(260, 60));
    EXPECT_EQ(edit().polygons[slot(1)].points[1], QPoint(260, 60));
    EXPECT_EQ(edit().polygons[slot(1)].points[0], QPoint(50, 100));
    // The box around the polygon is worked out again after a vertex moves; its top follows the
    // vertex to y 60.
    EXPECT_EQ(edit().polygons[slot(1)].imageRect.top(), 60);
}

TEST_F(PickTest, PressBesideTheSelectedRegionOnlyDeselects)
{
    tap(QPoint(500, 375));
    press(QPoint(1500, 900));
    EXPECT_EQ(view->selectedRoi, -1);
    // The region is remembered after it is deselected, so that a later copy still has a source.
    EXPECT_EQ(view->lastSelectedRoi, 0);
    EXPECT_FALSE(edit().rects[slot(0)].IsSelected());
    release(QPoint(1500, 900));
    EXPECT_TRUE(view->moveAllButton->isHidden()) << "the panel is hidden with the selection";
}

TEST_F(PickTest, RoiSwitchAlternatesBetweenOverlappingRegions)
{
    addRect(QRect(450, 320, 200, 150));
    // Region 1 covers (450, 320) to (649, 469), so the point lies in both boxes and the lower
    // index wins. A tap alone would not reach region 1 here, which is what the switch is for.
    tap(QPoint(500, 375)); // on both: region 0 is picked first
    EXPECT_EQ(view->selectedRoi, 0);
    view->SlotNextROI();
    EXPECT_EQ(view->selectedRoi, 1);
    view->SlotNextROI();
    EXPECT_EQ(view->selectedRoi, 0);
    EXPECT_FALSE(edit().rects[slot(1)].IsSelected());
}

TEST_F(PickTest, PressesWhileAllViewsAreInTheGridOnlyEnlarge)
{
    // With cameras 0 and 1, a shown camera of 2 stands for the grid. The press lies on region 0
    // and a drawing mode is on, yet it may do no more than bring up the single view.
    numCamera = 2;
    window->shownCamera = 2;
    window->drawMode = 1;
    press(QPoint(500, 375));
    EXPECT_EQ(window->shownCamera, 0);
    EXPECT_EQ(view->selectedRoi, -1);
    EXPECT_EQ(view->mouseMode, 0);
    // This is a global, so it is set back for the tests that follow.
    numCamera = 1;
}

TEST_F(PickTest, ProbeAndPanFollowThePointer)
{
    makeEditView(960, 540);
    window->zoom = 2.0;
    window->panX = -100;
    window->panY = -50;
    press(QPoint(300, 250));
    EXPECT_EQ(window->lastPointerX, 300);
    EXPECT_EQ(window->probeX, 100); // (300 + 100) x 960 / (1920 x 2)
    EXPECT_EQ(window->probeY, 75);  // (250 + 50) x 540 / (1080 x 2)
    gSource = 1;
    window->zoomPanelState = 2;
    // The pointer moves by +20 and -10 and the pan takes the same steps: -100 becomes -80 and -50
    // becomes -60.
    drag(QPoint(320, 240));
    EXPECT_EQ(window->panX, -80);
    EXPECT_EQ(window->panY, -60);
    window->zoomPanelState = 1;
    drag(QPoint(400, 400));
    EXPECT_EQ(window->panX, -80) << "no pan while the zoom buttons are folded";
    window->zoom = 1.0;
    window->panX = window->panY = 0;
}

// ---- copying ------------------------------------------------------------------------

TEST_F(PickTest, CopyGoesToTheTouchedPoint)
{
    addRing(QRect(800, 300, 100, 100));
    addRect(QRect(1000, 300, 60, 40), 5);
    addRect(QRect(1200, 300, 80, 80), 4);
    edit().outputNo[3] = 2;
    // A press deselects region 3; the copy takes the region remembered.
    tap(QPoint(1240, 340));
    // Free ground, so this tap only drops the selection. Region 3 stays in lastSelectedRoi, and
    // the copy below depends on that.
    tap(QPoint(1700, 900));
    ASSERT_EQ(view->lastSelectedRoi, 3);
    boxes().expect(QStringLiteral("ChooseBox"), 1, gaLanStr[38][1]);
    window->copyPending = true;
    press(QPoint(300, 800));
    release(QPoint(300, 800));
    EXPECT_FALSE(window->copyPending);
    ASSERT_EQ(count(), 5);
    EXPECT_EQ(view->selectedRoi, 4);
    EXPECT_EQ(edit().function[slot(4)], 4);
    // A copy takes over the output number of its source, whereas a newly drawn region starts at 0.
    EXPECT_EQ(edit().outputNo[4], 2);
    const QRect copy = edit().rects[slot(4)].rect;
    EXPECT_EQ(copy.size(), QSize(80, 80));
    // With an even size the centre is rounded down. A box from 261 to 340 is 80 wide and gives 601
    // / 2 = 300.
    EXPECT_EQ(QPoint((copy.left() + copy.right()) / 2, (copy.top() + copy.bottom()) / 2), QPoint(300, 800));
    EXPECT_FALSE(view->roiMasksEdit[0][4].empty());

    // Any answer but yes copies nothing.
    boxes().expect(QStringLiteral("ChooseBox"), 0);
    window->copyPending = true;
    tap(QPoint(300, 300));
    EXPECT_EQ(count(), 5);
}

TEST_F(PickTest, CopyWithNothingRememberedTakesTheLastRegion)
{
    addRing(QRect(800, 300, 100, 100), 20, 7);
    ASSERT_EQ(view->lastSelectedRoi, -1);
    boxes().expect(QStringLiteral("ChooseBox"), 1);
    // The ring has radius 50, so a centre at (5, 5) would put most of it off the screen. It is
    // shifted as a whole until its box begins at the margin of 3, and it keeps its size.
    view->SlotCopyArea(QPoint(5, 5)); // pushed back inside the screen
    ASSERT_EQ(count(), 3);
    const Circle& ring = edit().circles[slot(2)];
    EXPECT_EQ(edit().shapeKind[slot(2)], CammerSingleton::KindRing);
    EXPECT_EQ(edit().function[slot(2)], 7);
    EXPECT_EQ(ring.rect.topLeft(), QPoint(3, 3));
    EXPECT_EQ(ring.innerRadius, 20);
}

TEST_F(PickTest, CopiedPolygonIsFlattenedOntoTheScreenMargin)
{
    addPolygon({{500, 500}, {700, 520}, {650, 700}});
    boxes().expect(QStringLiteral("ChooseBox"), 1);
    // The first vertex goes to the touched point, which shifts the polygon by (1300, 500). The
    // second would land on (2000, 1020) and the third on (1950, 1200). Each is limited on its own
    // to at most (1917, 1077), so the copy changes its shape, where a ring is pushed back whole.
    view->SlotCopyArea(QPoint(1800, 1000));
    ASSERT_EQ(count(), 3);
    const RePolygon& copy = edit().polygons[slot(2)];
    EXPECT_EQ(copy.points[0], QPoint(1800, 1000));
    EXPECT_EQ(copy.points[1], QPoint(1917, 1020));
    EXPECT_EQ(copy.points[2], QPoint(1917, 1077));
}

// ---- move and size buttons ------------------------------------------------------------

TEST_F(PickTest, MoveButtonsNudgeTheSelectedRegionOrAll)
{
    addPolygon({{100, 10}, {200, 10}, {150, 100}});
    tap(QPoint(500, 375));
    view->SlotMoveR();
    view->SlotMoveB();
    EXPECT_EQ(edit().rects[slot(0)].rect.topLeft(), QPoint(401, 301));
    EXPECT_EQ(edit().rects[slot(0)].imageRect.topLeft(), QPoint(401, 301));
    EXPECT_EQ(edit().polygons[slot(1)].points[0], QPoint(100, 10));

    // With the value 2 a button moves all regions, not just the selected one. Seven steps up take
    // the rectangle from 301 to 294 and the polygon's top from 10 to 3, which is the margin.
    view->moveAll = 2;
    for (int i = 0; i < 7; ++i)
        view->SlotMoveT();
    EXPECT_EQ(edit().rects[slot(0)].rect.top(), 294);
    EXPECT_EQ(edit().polygons[slot(1)].points[0].y(), 3);
    // The polygon's top vertex is at the margin: the whole step is refused
    // for it, the rectangle before it has moved.
    view->SlotMoveT();
    EXPECT_EQ(edit().rects[slot(0)].rect.top(), 293);
    EXPECT_EQ(edit().polygons[slot(1)].points[0].y(), 3);
}

TEST_F(PickTest, SizeButtonsChangeThePartTheObjectButtonNames)
{
    tap(QPoint(500, 375));
    EXPECT_EQ(view->objectButton->text(), gaLanStr[30][1]);
    // The buttons keep their names, but their effect depends on the chosen part and the shape. For
    // a rectangle they first move the top and left edges, and after SlotChangeObject the right
    // edge.
    view->SlotAdd10(); // top - 1
    view->SlotAdd1();  // left - 1
    EXPECT_EQ(edit().rects[slot(0)].rect.topLeft(), QPoint(399, 299));
    view->SlotChangeObject();
    EXPECT_EQ(view->objectButton->text(), gaLanStr[29][1]);
    view->SlotSub10(); // right + 1
    EXPECT_EQ(edit().rects[slot(0)].rect.right(), 600);
    // The box now runs from 399 to 600, which is 202 columns.
    EXPECT_EQ(view->roiMasksEdit[0][0].cols, 202);
    // A rectangle has two parts to choose from, so the second change returns to 0. A ring has
    // three: inner radius, outer radius and centre.
    view->SlotChangeObject();
    EXPECT_EQ(view->paraObject, 0);

    addRing(QRect(800, 300, 100, 100), 10);
    view->DeselectROI();
    tap(QPoint(850, 350));
    ASSERT_EQ(view->selectedRoi, 1);
    EXPECT_EQ(view->add10Button->text(), QStringLiteral("+10"));
    view->SlotAdd10(); // inner radius + 10
    EXPECT_EQ(edit().circles[slot(1)].innerRadius, 20);
    view->SlotChangeObject();
    view->SlotSub1(); // outer radius - 1
    EXPECT_EQ(edit().circles[slot(1)].radius, 49);
    view->SlotChangeObject();
    EXPECT_EQ(view->add10Button->text(), QStringLiteral("Y -1"));
    view->SlotSub10(); // centre x + 1
    EXPECT_EQ(edit().circles[slot(1)].centerX, 851);
}

// ---- deleting ---------------------------------------------------------------------------

TEST_F(PickTest, DeletingRegionZeroOfThreeShiftsTheRest)
{
    addRing(QRect(500, 350, 100, 100), 0, 5);
    addPolygon({{1000, 500}, {1200, 500}, {1100, 700}}, 7);
    edit().minWH[slot(1)] = 11;
    edit().area[slot(2)] = 22;
    edit().outputNo[1] = 1;
    edit().outputNo[2] = 3;
    // Remembers where the pixels are. After the deletion the same addresses must turn up one place
    // lower, which shows that the masks were moved along and not drawn again.
    const uchar* ringMask = view->roiMasksEdit[0][1].data;
    const uchar* polygonMask = view->roiMasksEdit[0][2].data;
    // Marks every pixel as ignored, so that the area cleared by the deletion stands out.
    std::fill(view->ignoreMask[0].begin(), view->ignoreMask[0].end(), uchar(255));

    view->DeleteROI(0);
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(edit().shapeKind[slot(0)], CammerSingleton::KindRing);
    EXPECT_EQ(edit().function[slot(0)], 5);
    EXPECT_EQ(edit().minWH[slot(0)], 11);
    EXPECT_EQ(edit().outputNo[0], 1);
    EXPECT_EQ(view->roiMasksEdit[0][0].data, ringMask);
    EXPECT_EQ(edit().shapeKind[slot(1)], CammerSingleton::KindPolygon);
    EXPECT_EQ(edit().function[slot(1)], 7);
    EXPECT_EQ(edit().area[slot(1)], 22);
    EXPECT_EQ(edit().outputNo[1], 3);
    EXPECT_EQ(view->roiMasksEdit[0][1].data, polygonMask);
    EXPECT_EQ(edit().polygons[slot(1)].points[2], QPoint(1100, 700));

    // The ignore mask is cleared in the deleted box, also where the ring
    // overlaps it, and saved.
    const auto ignored = [&](int x, int y) { return view->ignoreMask[0][size_t(y) * 1920 + size_t(x)]; };
    // The cleared box includes its last column and row, 599 and 449; the pixel at x 600 keeps its
    // 255. The point (550, 400) also belongs to the ring, and it is cleared all the same.
    EXPECT_EQ(ignored(400, 300), 0);
    EXPECT_EQ(ignored(599, 449), 0);
    EXPECT_EQ(ignored(550, 400), 0);
    EXPECT_EQ(ignored(600, 449), 255);
    EXPECT_EQ(ignored(550, 451), 255);
    EXPECT_TRUE(QFile::exists(view->detectionFolder(0) + QStringLiteral("/ignorepoint.bmp")));
}

// ---- hand-over ----------------------------------------------------------------------------

class HandOverTest : public EditTest {};

TEST_F(HandOverTest, BackMaskSharesTheLiveMasks)
{
    // Four detections and region 49 reach the last entries that BackMask has to copy, so a loop
    // that ends too early would show.
    gDNum = 4;
    view->roiMasks[3][49] = cv::Mat(5, 5, CV_8UC1, cv::Scalar(255));
    view->BackMask();
    EXPECT_EQ(view->roiMasksEdit[3][49].data, view->roiMasks[3][49].data);
    gDNum = 2;
}

TEST_F(HandOverTest, RestorMaskLeavesWhatCopyParaFills)
{
    struct Case {
        int twoSame, mode, detect0;
        std::vector<int> copied;
    };
    // The list names the detections whose edit mask becomes the live mask; the others must keep
    // their own. With parameter 110 off all four are taken. With it on, modes 1 and 2 take 0 and
    // 1, while mode 0 takes 0 and 2 if parameter 102 is on and all four if not.
    const Case cases[] = {
        {0, 2, 1, {0, 1, 2, 3}},
        {1, 2, 1, {0, 1}},
        {1, 1, 0, {0, 1}},
        {1, 0, 1, {0, 2}},
        {1, 0, 0, {0, 1, 2, 3}},
    };
    gDNum = 4;
    for (const Case& c : cases) {
        params.p(110) = c.twoSame;
        params.p(170) = c.mode;
        params.p(102) = c.detect0;
        for (int d = 0; d < 4; ++d) {
            // Both masks are made anew for each case, because a hand-over leaves the two sharing
            // pixels and the next case would then find them equal from the start.
            view->roiMasks[d][0] = cv::Mat(2, 2, CV_8UC1, cv::Scalar(1));
            view->roiMasksEdit[d][0] = cv::Mat(3, 3, CV_8UC1, cv::Scalar(2));
        }
        view->RestorMask();
        for (int d = 0; d < 4; ++d) {
            const bool copied = std::find(c.copied.begin(), c.copied.end(), d) != c.copied.end();
            EXPECT_EQ(view->roiMasks[d][0].data == view->roiMasksEdit[d][0].data, copied)
                << "110=" << c.twoSame << " 170=" << c.mode << " detection " << d;
        }
    }
    params.p(102) = 0;
    gDNum = 2;
}

TEST_F(HandOverTest, CopyParaCopiesTheProductDetectionsIntoTheMouldDetections)
{
    gDNum = 4;
    params.p(170) = 1;
    // The regions go straight into the live copy, since CopyPara reads and writes there and not in
    // the edit copy.
    AddRectRegion(*view, live(), 0, QRect(100, 100, 50, 50), 4);
    AddRingRegion(*view, live(), 1, QRect(300, 300, 80, 80), 10, 5);
    live().rects[slot(0)].SetSelected(true);
    live().minWH[slot(0)] = 33;
    live().outputNo[0] = 2;
    // An old count in a target detection must be replaced by the count of its source, here 1, and
    // not added to.
    live().roiCount[3] = 7;
    // In mode 1, detection 0 is copied to 2 and detection 1 to 3. Shapes, words and functions are
    // copied and the masks share their pixels, but the selection mark is cleared.
    view->CopyPara();
    EXPECT_EQ(live().roiCount[2], 1);
    EXPECT_EQ(live().roiCount[3], 1);
    EXPECT_EQ(live().rects[slot(0, 2)].rect, QRect(100, 100, 50, 50));
    EXPECT_FALSE(live().rects[slot(0, 2)].IsSelected());
    EXPECT_EQ(live().minWH[slot(0, 2)], 33);
    EXPECT_EQ(live().function[slot(0, 3)], 5);
    EXPECT_EQ(live().shapeKind[slot(0, 3)], CammerSingleton::KindRing);
    EXPECT_EQ(view->roiMasks[2][0].data, view->roiMasks[0][0].data);
    EXPECT_EQ(view->roiMasks[3][0].data, view->roiMasks[1][0].data);
    params.p(170) = 0;
    gDNum = 2;
}

// A rectangle drawn over a spot, handed over to the live copy, is what the
// engine inspects: NG there, OK elsewhere.
TEST_F(HandOverTest, DrawnRegionIsInspected)
{
    params.p(176) = 1; // regions start as bright areas: B 200, C 100
    std::vector<uchar> frame(size_t(1920) * 1080, 90);
    for (int y = 500; y < 530; ++y)
        for (int x = 800; x < 830; ++x)
            frame[size_t(y) * 1920 + size_t(x)] = 250;

    drawBox(1, QPoint(750, 450), QPoint(900, 600)); // over the spot
    view->DeselectROI();
    drawBox(1, QPoint(200, 200), QPoint(350, 350)); // elsewhere
    ASSERT_EQ(count(), 2);
    ASSERT_EQ(edit().function[slot(0)], CammerRecong::FuncBright);
    ASSERT_EQ(edit().function[slot(1)], CammerRecong::FuncBright);

    // Saving hands the edit copy over and trains the detection.
    live() = edit();
    view->RestorMask();
    EXPECT_EQ(view->roiMasks[0][0].data, view->roiMasksEdit[0][0].data);
    params.p(102) = 1;
    view->engine->CreateHomoShape(0);
    view->engine->CreateShape(0);
    view->engine->VarTrain(0);

    // For each frame the order is the same: deliver it, fetch it with UpdateImage, align with
    // HomoTransShape and ShapeMatch, then Run. The training above is done once and serves both
    // frames.
    ScriptedCamera::script().deliver(frame);
    ASSERT_TRUE(view->UpdateImage());
    view->engine->HomoTransShape(0);
    view->engine->ShapeMatch();
    view->engine->Run(0);
    EXPECT_EQ(view->resultOK, 0);
    EXPECT_EQ(view->roiOK[0][0], 0) << "the spot is found";
    // The spot is 30 x 30 pixels, but an outline through the centres of its border pixels encloses
    // 29 x 29 = 841. That is well above the area word of 100, so the region is NG.
    EXPECT_EQ(view->roiValue[0][0], 29 * 29);
    EXPECT_EQ(view->roiOK[0][1], 1);

    // Without the spot both are OK.
    ScriptedCamera::script().deliver(std::vector<uchar>(size_t(1920) * 1080, 90));
    ASSERT_TRUE(view->UpdateImage());
    view->engine->HomoTransShape(0);
    view->engine->ShapeMatch();
    view->engine->Run(0);
    EXPECT_EQ(view->resultOK, 1);
}
