// What the camera view paints: the frame, the overlays, the regions with
// their labels, the blob boxes and the status lines, checked at known places.

#include "tests/inspection/ViewTestSupport.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/FailImageHandover.h"
#include "inspection/RecordPictures.h"
#include "inspection/RegionLabel.h"
#include "startup/Globals.h"

#include <QPainter>
#include <QTimer>

namespace {

// kGrey has to match the value 90 of the frame delivered in SetUp; it stands for a place where
// nothing was painted over the frame.
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kDarkBlue = qRgb(0, 0, 128);
const QRgb kCyan = qRgb(0, 255, 255);
const QRgb kGrey = qRgb(90, 90, 90);

// View, screen and camera all measure 1920 x 1080 here, so region, image and painted coordinates
// are the same numbers. Tests that need a scale render to another size or build their own view.
class RenderTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        view = makeScriptedView(1920, 1080);
        ASSERT_TRUE(view->cameraOpened);
        // The frame has to be delivered before UpdateImage is called, and the asserted result
        // makes sure that later checks do not run on a view without a picture.
        ScriptedCamera::script().deliver(std::vector<uchar>(1920 * 1080, 90));
        ASSERT_TRUE(view->UpdateImage());
        // One region of detection 0: the rectangle (400, 300) .. (599, 449).
        region = AddRectRegion(*view, *view->regionStore, 0, QRect(400, 300, 200, 150), CammerRecong::FuncGreyRange);
        window->currentDetect = 0;
    }

    CammerWidget* view = nullptr;
    int region = 0;
};

} // namespace

TEST_F(RenderTest, FrameFillsTheView)
{
    const QImage image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(960, 700), kGrey, 0));
    EXPECT_TRUE(IsColour(image.pixel(1900, 1070), kGrey, 0));
    // A half-size view shows the whole frame scaled.
    std::vector<uchar> frame(1920 * 1080, 90);
    // The step from 90 to 200 at column 1000 lands at x = 500 in the half-size view, so the
    // samples at 400 and 600 lie on either side of it.
    for (int y = 0; y < 1080; ++y)
        for (int x = 1000; x < 1920; ++x)
            frame[size_t(y) * 1920 + x] = 200;
    ScriptedCamera::script().deliver(frame);
    view->UpdateImage();
    const QImage half = render(*view, QSize(960, 540));
    EXPECT_TRUE(IsColour(half.pixel(400, 300), kGrey, 0));
    EXPECT_TRUE(IsColour(half.pixel(600, 300), qRgb(200, 200, 200), 0));
    // 960 / 1920 and 540 / 1080 both give 0.5. The scales are read after rendering because they
    // follow the size last painted.
    EXPECT_FLOAT_EQ(view->winScaleX, 0.5f);
    EXPECT_FLOAT_EQ(view->showScaleY, 0.5f);
}

TEST_F(RenderTest, ResultRegionsAndLabelsAreDrawn)
{
    window->showState = 1; // result shown
    view->resultOK = 0;
    view->roiOK[0][region] = 0;
    view->roiValue[0][region] = 1234;
    QImage image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(400, 375), kRed, 0)) << "left edge of the NG region";
    // The region covers rows 300 to 449, so its bottom edge belongs on row 449, the last row
    // inside, and not on 450.
    EXPECT_TRUE(IsColour(image.pixel(500, 449), kRed, 0)) << "bottom edge";
    EXPECT_TRUE(IsColour(image.pixel(500, 375), kGrey, 0)) << "inside stays the frame";
    // Rows 273 to 297 end just above the region's top edge at 300, so the red outline does not add
    // to the count.
    EXPECT_GT(CountColour(image, QRect(400, 273, 300, 25), kRed), 20) << "label above the region";
    EXPECT_GT(CountColour(image, QRect(5, 45, 90, 45), kRed), 20) << "\"NG\" at (5, 85)";

    view->resultOK = 1;
    view->roiOK[0][region] = 1;
    image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(400, 375), kGreen, 0));
    // The same view is rendered again, so red left here would mean that the earlier result is
    // still shown.
    EXPECT_EQ(CountColour(image, QRect(5, 45, 90, 45), kRed), 0);
    EXPECT_GT(CountColour(image, QRect(5, 45, 90, 45), kGreen), 20) << "\"OK\"";
}

TEST_F(RenderTest, RegionsAppearWhileWaitingOnlyWhenAskedAndThenDarkBlue)
{
    window->showState = 0;
    QImage image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(400, 375), kGrey, 0));
    // The parameter is read while painting: the next render shows the regions with no other change
    // to the view.
    params.p(156) = 1;
    image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(400, 375), kDarkBlue, 0));
}

TEST_F(RenderTest, PositioningRegionsAreNotDrawnInTheInspectionView)
{
    // If it were drawn, its left edge would pass through (1000, 650), the point sampled below. The
    // ordinary region is checked as well, so a view that draws no regions at all cannot pass.
    const int r = AddRectRegion(*view, *view->regionStore, 0, QRect(1000, 600, 100, 100), CammerRecong::FuncPosition);
    window->showState = 1;
    view->roiOK[0][r] = 1;
    view->roiOK[0][region] = 1;
    const QImage image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(400, 375), kGreen, 0));
    EXPECT_TRUE(IsColour(image.pixel(1000, 650), kGrey, 0));
}

TEST_F(RenderTest, TemplateViewShowsTheEditCopyAndIgnoredPixelsInsideRegions)
{
    gSource = 0;
    // The edited detection is 1 while currentDetect stays 0, so a view that took its regions from
    // the wrong one of the two would show the rectangle of SetUp.
    window->editDetection = 1;
    window->showState = 3;
    const int r = AddRectRegion(*view, *view->regionEdit, 1, QRect(800, 500, 100, 100), CammerRecong::FuncGreyRange);
    // Masks have one byte per image pixel, addressed as row * width + column. The first marked
    // pixel is thus column 850, row 550, inside the region's 800 to 899 by 500 to 599.
    std::vector<uchar>& mask = view->ignoreMask[1];
    mask[size_t(550) * 1920 + 850] = 255; // inside the region
    mask[size_t(50) * 1920 + 1700] = 255; // outside every region
    QImage image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(850, 550), kCyan, 0));
    EXPECT_FALSE(IsColour(image.pixel(1700, 50), kCyan, 0)) << "overlays stay inside the regions";
    EXPECT_TRUE(IsColour(image.pixel(800, 550), kGreen, 0)) << "edit copy drawn";
    EXPECT_TRUE(IsColour(image.pixel(400, 375), kGrey, 0)) << "live regions are not drawn here";
    // 1079 - 79 puts the legend area at rows 1000 to 1024, well away from the label and the region
    // sampled in this test.
    EXPECT_GT(CountColour(image, QRect(10, 1079 - 79, 150, 25), qRgb(0, 0, 255)), 10) << "filter-size legend";
    EXPECT_GT(CountColour(image, QRect(800, 473, 300, 25), kGreen), 10) << "label above the region";

    // A selected region: only it is drawn, and its label moves to the template line.
    AddRectRegion(*view, *view->regionEdit, 1, QRect(1200, 500, 100, 100), CammerRecong::FuncGreyRange);
    // The selection is kept in two places, as the region index in the view and as a flag on the
    // shape itself, and the test sets both so that they agree.
    view->selectedRoi = r;
    view->regionEdit->rects[CammerSingleton::slot(1, r)].SetSelected(true);
    image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(1200, 550), kGrey, 0));
    EXPECT_TRUE(IsColour(image.pixel(800, 550), qRgb(255, 0, 255), 0)) << "selected outline in magenta";
    EXPECT_EQ(CountColour(image, QRect(800, 473, 300, 25), kGreen), 0) << "its label moved to the template line";
    // The selection is still set here, so this shows that moveAll overrides the hiding of
    // unselected regions.
    view->moveAll = 2;
    image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(1200, 550), kGreen, 0)) << "moving all: every region drawn";
}

TEST_F(RenderTest, TestPreviewOfTheSelectedRegion)
{
    gSource = 1;
    window->showState = 3;
    view->selectedRoi = region;
    view->testShown = true;
    // Both marked pixels are set in the same mask. Column 420, row 320 lies within the region's
    // 400 to 599 by 300 to 449, the second one far outside, so the pair shows that the preview is
    // cut to the selected region.
    view->testMask[size_t(320) * 1920 + 420] = 255;
    view->testMask[size_t(700) * 1920 + 1500] = 255; // outside the region
    const QImage image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(420, 320), kCyan, 0));
    EXPECT_TRUE(IsColour(image.pixel(1500, 700), kGrey, 0));
}

TEST_F(RenderTest, DefectPixelsAndBlobBoxesInTheAlarm)
{
    gSource = 1;
    window->showState = 2;
    view->resultOK = 0;
    view->roiOK[0][region] = 0;
    // Row 400 is inside the region but below the blob box, which ends at row 380. Defect pixel and
    // box can therefore be checked independently of each other.
    view->testMask[size_t(400) * 1920 + 500] = 255;
    int (&blobs)[CammerViewData::kBlobEntries][4] = view->roiBlobs[0][region];
    // The first row carries the box count and the second the box itself, from (450, 330) to (520,
    // 380).
    blobs[0][0] = 1;
    blobs[1][0] = 450;
    blobs[1][1] = 330;
    blobs[1][2] = 520;
    blobs[1][3] = 380;

    view->alarmBlink = 1;
    QImage image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(500, 400), kRed, 0)) << "defect pixel";
    EXPECT_TRUE(IsColour(image.pixel(450, 350), kRed, 0)) << "blob box left edge";
    EXPECT_TRUE(IsColour(image.pixel(480, 355), kGrey, 0)) << "inside the box";

    view->alarmBlink = 0;
    image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(500, 400), kGrey, 0)) << "blink phase 0 hides the defects";
    // The box does not take part in the blinking: it stays red in the phase that hides the defect
    // pixels.
    EXPECT_TRUE(IsColour(image.pixel(450, 350), kRed, 0));

    // Boxes belong to the alarm only.
    window->showState = 1;
    // The blob data is unchanged, so the missing box is due to showState alone.
    image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(450, 350), kGrey, 0));
}

TEST_F(RenderTest, StatusLinesFollowTheCycle)
{
    window->detectState = 3;
    window->showState = 0;
    QImage image = render(*view);
    EXPECT_GT(CountColour(image, QRect(5, 5, 600, 40), kRed), 30) << "\"stopping\" in red";
    window->detectState = 1;
    window->cyclePhase = 1;
    image = render(*view);
    // This area ends at x = 504, short of the countdown at 525 and the counters at 750, so each
    // status text is counted by itself.
    EXPECT_EQ(CountColour(image, QRect(5, 5, 500, 40), kRed), 0);
    EXPECT_GT(CountColour(image, QRect(5, 5, 500, 40), kGreen), 30);
    EXPECT_GT(CountColour(image, QRect(750, 5, 600, 40), kGreen), 30) << "NG / Total / FPS line";

    // The countdown of the first running delay, at (525, 40).
    EXPECT_EQ(CountColour(image, QRect(525, 5, 120, 40), kGreen), 0);
    QTimer delay;
    // 100 seconds keep the timer active for the whole test. The number shown comes from the
    // countdown entry and not from the timer, which just marks the delay as running.
    delay.start(100000);
    window->countdownTimers[1] = &delay;
    window->countdown[1] = 2.5f;
    image = render(*view);
    EXPECT_GT(CountColour(image, QRect(525, 5, 120, 40), kGreen), 20);
    // Tests the limit itself: at exactly 0.02 the number must already be gone, although the timer
    // is still running.
    window->countdown[1] = 0.02f;
    image = render(*view);
    EXPECT_EQ(CountColour(image, QRect(525, 5, 120, 40), kGreen), 0) << "0.02 s and less is hidden";
    // The window holds a plain pointer to a timer that is local to this test, so it must be
    // cleared before the timer goes out of scope.
    window->countdownTimers[1] = nullptr;
}

TEST_F(RenderTest, ViewBeyondTheCameraCountPaintsNothing)
{
    // With a count of 0 even the first view, camera 0, is beyond the limit. The variable is
    // global, so it is set back to 1 below for later tests.
    numCamera = 0;
    const QImage image = render(*view);
    EXPECT_EQ(CountColour(image, image.rect(), kGrey, 0), 0);
    numCamera = 1;
}

TEST_F(RenderTest, OverlaysOfRegionsReachingPastTheFrameStayInsideIt)
{
    // A ring whose bounding square reaches 130 px past the right and bottom
    // edges, every pixel ignored and every test pixel set.
    gSource = 0;
    window->editDetection = 0;
    window->showState = 3;
    const int ring = AddRingRegion(*view, *view->regionEdit, 0, QRect(1850, 1010, 200, 200), 0, CammerRecong::FuncGreyRange);
    // Guards the set-up: if the stored box were cut to the frame, nothing would reach past the
    // edge and the checks below would prove nothing.
    ASSERT_GT(view->regionEdit->imageRectOf(0, ring).right(), 1919);
    // Filling the whole mask means that an overlay pixel placed wrongly anywhere shows up in
    // colour instead of going unnoticed.
    std::fill(view->ignoreMask[0].begin(), view->ignoreMask[0].end(), uchar(255));
    std::fill(view->testMask.begin(), view->testMask.end(), uchar(255));
    QImage image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(1919, 1079), kCyan, 0)) << "the box's part inside the frame";
    // The ring's centre is (1950, 1110) with radius 100, so this point, about 127 pixels away, is
    // outside the circle but inside its square. The overlay follows the bounding square and not
    // the circle.
    EXPECT_TRUE(IsColour(image.pixel(1860, 1020), kCyan, 0));
    EXPECT_FALSE(IsColour(image.pixel(1840, 1079), kCyan, 0)) << "left of the box";
    // The box is 130 columns too wide. Written without clipping, those columns of row 1010 would
    // land in columns 0 to 129 of row 1011, which is where this area begins.
    EXPECT_EQ(CountColour(image, QRect(0, 1011, 130, 69), kCyan, 0), 0) << "nothing wraps into the next rows";

    // The defect pixels of an NG result in the alarm, the same region live.
    AddRingRegion(*view, *view->regionStore, 0, QRect(1850, 1010, 200, 200), 0, CammerRecong::FuncGreyRange);
    gSource = 1;
    window->showState = 2;
    view->resultOK = 0;
    // Index 1 is the ring just added; the rectangle from SetUp already holds index 0 in the live
    // regions.
    view->roiOK[0][1] = 0;
    view->alarmBlink = 1;
    image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(1919, 1060), kRed, 0));
}

TEST_F(RenderTest, StoredNgFramesWithPanAndTheirCounters)
{
    gSource = 2;
    window->detectState = 3;
    window->editDetection = 0;
    window->shownCamera = 5; // stored frames pan and zoom whichever camera is shown
    // Moves the frame's left edge to x = 200, so the sample at 100 lies beside the frame and the
    // one at 300 on it.
    window->panX = 200.0;
    view->ngFrameNext[0] = 7;
    QImage image = render(*view);
    EXPECT_FALSE(IsColour(image.pixel(100, 700), kGrey, 0)) << "left of the panned frame";
    EXPECT_TRUE(IsColour(image.pixel(300, 700), kGrey, 0));
    EXPECT_GT(CountColour(image, QRect(5, 5, 500, 40), kRed), 30) << "\"Cam 1 Prod stopping\" in red";
    EXPECT_GT(CountColour(image, QRect(600, 5, 600, 40), kGreen), 30) << "\"Lately Prod NG 1 / 3\"";
    EXPECT_TRUE(IsColour(image.pixel(400, 375), kGrey, 0)) << "no regions over stored frames";

    window->detectState = 2;
    image = render(*view);
    EXPECT_EQ(CountColour(image, QRect(5, 5, 500, 40), kRed), 0);
    EXPECT_GT(CountColour(image, QRect(5, 5, 500, 40), kCyan), 30) << "\"resampling\" in cyan";
    window->panX = 0.0;
    window->shownCamera = 0;
}

TEST_F(RenderTest, SavedRecordPicturesWithTheirCaption)
{
    RecordPictures& rec = recordPictures();
    // The record pictures are shared state outside the fixture. They are reset here and again at
    // the end, so that neither an earlier test nor this one leaves a picture behind.
    rec = RecordPictures();
    const QRgb kOrange = qRgb(200, 100, 0);
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(kOrange);
    rec.picture = picture;
    rec.pictureName = QStringLiteral("2026-03-04 05.06.07");
    // The picture itself is loaded already, so this shows that the count decides whether it is
    // painted.
    rec.pictureCount = 0;
    gSource = 4;
    QImage image = render(*view);
    EXPECT_FALSE(IsColour(image.pixel(960, 700), kOrange, 0)) << "nothing to show without pictures";
    // Grey would mean that the view fell back to the camera frame, which is still held from SetUp.
    EXPECT_FALSE(IsColour(image.pixel(960, 700), kGrey, 0)) << "not the live frame either";
    EXPECT_GT(CountColour(image, QRect(5, 5, 900, 40), kGreen), 30) << "caption at (5, 40)";

    rec.pictureCount = 3;
    rec.pictureIndex = 1;
    image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(960, 700), kOrange, 0));
    EXPECT_EQ(CountColour(image, QRect(655, 58, 700, 35), kGreen), 0) << "the file name is part of the caption";

    // Japanese: the file name leaves the caption and stands by itself at (655, 85).
    gLan = 3;
    gSource = 3;
    image = render(*view);
    EXPECT_GT(CountColour(image, QRect(655, 58, 700, 35), kGreen), 20);
    // The language is global too and goes back to the value that the other captions are checked
    // with.
    gLan = 1;
    rec = RecordPictures();
}

// A camera smaller than the screen: regions are kept in screen coordinates,
// blob boxes and overlays in image pixels; each lands where it belongs.
TEST_F(ViewTest, RegionsBoxesAndDefectsOfACameraSmallerThanTheScreen)
{
    CammerWidget* view = makeScriptedView(960, 540);
    ASSERT_TRUE(view->cameraOpened);
    // The regions below are given in screen pixels and land at half those numbers in the image, so
    // the test makes sure of the factor first.
    ASSERT_FLOAT_EQ(view->screenScaleX, 2.0f);
    ScriptedCamera::script().deliver(std::vector<uchar>(960 * 540, 90));
    ASSERT_TRUE(view->UpdateImage());
    const int rect = AddRectRegion(*view, *view->regionStore, 0, QRect(400, 300, 200, 150), CammerRecong::FuncGreyRange);
    const int ring = AddRingRegion(*view, *view->regionStore, 0, QRect(1000, 300, 200, 200), 50, CammerRecong::FuncGreyRange);
    // The square (1000, 300, 200, 200) halves to (500, 150, 100, 100), which confirms that the
    // image copy is derived when the region is added.
    ASSERT_EQ(view->regionStore->circles[CammerSingleton::slot(0, ring)].imageRect, QRect(500, 150, 100, 100));
    gSource = 1;
    window->showState = 2;
    window->currentDetect = 0;
    view->resultOK = 0;
    view->roiOK[0][rect] = 0;
    view->roiOK[0][ring] = 1;
    view->alarmBlink = 1;
    view->testMask[size_t(200) * 960 + 250] = 255; // image (250, 200): inside the rectangle's image box
    int (&blobs)[CammerViewData::kBlobEntries][4] = view->roiBlobs[0][rect];
    blobs[0][0] = 1;
    // In image pixels the box runs from (225, 165) to (260, 190); doubled, it is expected on the
    // screen from (450, 330) to (520, 380).
    blobs[1][0] = 225;
    blobs[1][1] = 165;
    blobs[1][2] = 260;
    blobs[1][3] = 190;

    const QImage image = render(*view);
    EXPECT_TRUE(IsColour(image.pixel(400, 375), kRed, 0)) << "rectangle outline at its screen place";
    // Image pixel (250, 200) covers screen columns 500 and 501 and rows 400 and 401. The far
    // corner is sampled to show that the pixel is really doubled; x = 498 below belongs to image
    // column 249, which is not set.
    EXPECT_TRUE(IsColour(image.pixel(501, 401), kRed, 0)) << "defect pixel, image (250, 200) doubled";
    EXPECT_TRUE(IsColour(image.pixel(498, 401), kGrey, 0));
    EXPECT_TRUE(IsColour(image.pixel(450, 350), kRed, 0)) << "blob box left edge, image x 225 doubled";
    EXPECT_TRUE(IsColour(image.pixel(470, 350), kGrey, 0));
    EXPECT_GT(CountColour(image, QRect(998, 395, 5, 10), kGreen), 0) << "ring outline, left";
    // The ring's centre is at screen x = 1100, so the inner radius of 50 puts its left edge at
    // 1050, in the middle of the window from 1048 to 1052.
    EXPECT_GT(CountColour(image, QRect(1048, 395, 5, 10), qRgb(255, 255, 0)), 0) << "inner circle in yellow";
}

TEST(RegionLabelTest, LabelsByFunction)
{
    WizardPara params;
    // The global points to a local object, so it must be set back to null before the test returns.
    gpWPara = &params;
    // Function 0 shows this common limit: the first case expects 70, although the region's own
    // numbers are 5 and 9.
    params.p(132) = 70;
    auto store = std::make_unique<CammerSingleton>(0);
    struct Case {
        int function;
        // b goes into sensitivity and c into area. Which of them appears depends on the function:
        // both for 1 and 9, b for 6, c for 4. For function 9 just the low byte of c counts, so
        // 0x1A00 + 80 reads as 80, and the value 2534 is shown in hundredths as 25.34.
        int b, c, value, count;
        // For function 9 a label meant for a picture also ends with the raw value, here 2534.
        bool picture;
        const char* expected;
    };
    const Case cases[] = {
        {0, 5, 9, 12, 1, false, "1: 70 / 12 "},
        {1, 40, 90, 7, 1, false, "1: 40--90 / 7 "},
        {6, 80, 3, 91, 1, false, "1: 80 / 91 "},
        {9, 20, 0x1A00 + 80, 2534, 1, false, "1: 20--80 / 25.34 "},
        {9, 20, 0x1A00 + 80, 2534, 1, true, "1: 20--80 / 25.34  / 2534 "},
        {4, 5, 300, 12, 1, false, "1: 300 / 12 "},
        {1, 40, 90, 7, 11, false, "1: 7"},
        {9, 20, 80, 2534, 11, false, "1: 25.34"},
    };
    for (const Case& c : cases) {
        // With 11 regions the expected label shrinks to number and value, without the limits.
        store->roiCount[0] = c.count;
        store->function[0] = c.function;
        store->sensitivity[0] = c.b;
        store->area[0] = c.c;
        EXPECT_EQ(RegionLabel::label(*store, 0, 0, c.value, c.picture), QString::fromUtf8(c.expected))
            << "function " << c.function;
    }
    // Switches function 0 from the common limit 70 to the region's own area, so 300 appears
    // instead.
    params.p(149) = 1;
    store->roiCount[0] = 1;
    store->function[0] = 0;
    store->area[0] = 300;
    EXPECT_EQ(RegionLabel::label(*store, 0, 0, 3, false), QStringLiteral("1: 300 / 3 ")) << "own word C";
    gpWPara = nullptr;
}

// The frame is converted only where the view shows it. Whatever the view's
// size, pan and zoom, every pixel must be the one the painter's own
// non-smooth scaling of the whole frame gives, overlays included: a zoomed
// half-size view shows single frame pixels, not a blown-up small image.
TEST_F(ViewTest, FrameAndOverlaysAreSampledAsThePainterScalesTheWholeFrame)
{
    CammerWidget* view = makeScriptedView(1920, 1080);
    ASSERT_TRUE(view->cameraOpened);
    std::vector<uchar> frame(1920 * 1080);
    // Neighbouring pixels differ by 7 across and 13 down, modulo 256, so sampling one pixel off
    // gives another grey and is caught.
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x)
            frame[size_t(y) * 1920 + x] = uchar((x * 7 + y * 13) & 0xFF);
    ScriptedCamera::script().deliver(frame);
    ASSERT_TRUE(view->UpdateImage());
    // Every third pixel of the region's image box (300..899 x 200..599) ignored.
    AddRectRegion(*view, *view->regionEdit, 0, QRect(300, 200, 600, 400), CammerRecong::FuncGreyRange);
    std::vector<uchar>& mask = view->ignoreMask[0];
    // The mask is set all over the frame, while the expected picture below marks the box alone.
    // Overlay pixels painted outside the box would not match it.
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x)
            mask[size_t(y) * 1920 + x] = (x + y) % 3 == 0 ? 255 : 0;
    window->editDetection = 0;
    window->currentDetect = 0;
    window->showState = 0;

    // The whole frame with the overlay marked inside the box, as it used to be drawn.
    QImage plain(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            const int g = frame[size_t(y) * 1920 + x];
            plain.setPixel(x, y, qRgb(g, g, g));
        }
    QImage marked = plain;
    for (int y = 200; y < 600; ++y)
        for (int x = 300; x < 900; ++x)
            if (mask[size_t(y) * 1920 + x])
                marked.setPixel(x, y, qRgb(0, 255, 255));

    // Pan and zoom take effect when shown is true, that is when the window's shown camera is this
    // view's. The sizes include 480 x 540, with unequal scales of 0.25 and 0.5, and 1000 x 700,
    // whose scales are not simple fractions.
    struct Case {
        QSize size;
        bool shown;
        double panX, panY, zoom;
    };
    const Case cases[] = {
        {{1920, 1080}, false, 0, 0, 1},   {{960, 540}, false, 0, 0, 1},      {{480, 540}, false, 0, 0, 1},
        {{1000, 700}, false, 0, 0, 1},    {{1920, 1080}, true, 200, -100, 1}, {{960, 540}, true, -300.5, -200.25, 2.5},
        {{480, 540}, true, 40.3, 20.7, 0.5}, {{1000, 700}, true, -120, -80, 1.7},
    };
    for (const Case& c : cases) {
        window->shownCamera = c.shown ? 0 : 5;
        window->panX = c.panX;
        window->panY = c.panY;
        window->zoom = c.zoom;
        for (const bool templateView : {false, true}) {
            gSource = templateView ? 0 : -1;
            const QImage image = render(*view, c.size);
            QImage expected(c.size, QImage::Format_RGB32);
            expected.fill(Qt::black);
            {
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                if (c.shown) {
                    // Translating before scaling keeps the pan in view pixels: a point x of the
                    // unzoomed view lands at panX + zoom * x, the formula used for the compared
                    // areas below.
                    painter.translate(c.panX, c.panY);
                    painter.scale(c.zoom, c.zoom);
                }
                const QImage& source = templateView ? marked : plain;
                painter.drawImage(QRectF(0, 0, c.size.width(), c.size.height()), source, QRectF(source.rect()));
            }
            // The frame's place below the status lines (the view's background
            // around it); in the template view inside the region, clear of its outline.
            const QRectF place = c.shown ? QRectF(c.panX, c.panY, c.size.width() * c.zoom, c.size.height() * c.zoom)
                                         : QRectF(QPoint(0, 0), c.size);
            QRect compared = QRect(0, 110, c.size.width(), c.size.height() - 110) & place.toRect();
            if (templateView) {
                // Uses the scales set by the render above. At 960 x 540 with zoom 2.5 and pan
                // -300.5, the box starts at x = 300 * 0.5 * 2.5 - 300.5 = 74.5 and is 750 wide.
                const QRectF box(300 * view->winScaleX, 200 * view->winScaleY, 600 * view->winScaleX,
                                 400 * view->winScaleY);
                const QRectF onScreen = c.shown ? QRectF(c.panX + box.x() * c.zoom, c.panY + box.y() * c.zoom,
                                                         box.width() * c.zoom, box.height() * c.zoom)
                                                : box;
                compared &= onScreen.toAlignedRect().adjusted(4, 4, -4, -4);
            }
            int differ = 0;
            // QRect's bottom() and right() are the last row and column inside the rectangle, hence
            // the <= in both loops.
            for (int y = compared.top(); y <= compared.bottom(); ++y)
                for (int x = compared.left(); x <= compared.right(); ++x)
                    differ += image.pixel(x, y) != expected.pixel(x, y);
            EXPECT_EQ(differ, 0) << c.size.width() << "x" << c.size.height() << (c.shown ? " shown" : "")
                                 << " pan " << c.panX << "," << c.panY << " zoom " << c.zoom
                                 << (templateView ? " template view" : " live view");
            // An empty area would also give no differences, so its size is checked. The template
            // view at 480 x 540 with zoom 0.5 still compares 68 x 57 = 3876 pixels.
            EXPECT_GT(compared.width() * compared.height(), 1000);
        }
    }
    window->shownCamera = 0;
    window->panX = window->panY = 0.0;
    window->zoom = 1.0;
}
