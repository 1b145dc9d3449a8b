// Training and positioning rules: the positioning template and its search
// rectangle, which templates are learnt, ignore areas, and the shift of an
// unmoved or moved part.

#include "tests/inspection/EngineFixture.h"
#include "tests/inspection/MouldTestScene.h"

#include <opencv2/imgproc.hpp>

namespace {
constexpr int kW = 640;
constexpr int kH = 480;
}

class TrainTest : public EngineFixture {
protected:
    // No engine is asked for here, so each test can store its parameters and regions first.
    void SetUp() override
    {
        EngineFixture::SetUp();
        makeView(kW, kH);
        setTemplate(0, 0, MouldTestScene(kW, kH).render(1));
        p(112) = 0;
    }
};

TEST_F(TrainTest, WithoutPositioningRegionTheDefaultBlockIsUsed)
{
    p(154) = 40;
    engine();
    EXPECT_EQ(engine().shapeCentreX[0], 400);
    EXPECT_EQ(engine().shapeCentreY[0], 300);
    // The block is centred on (400, 300): 160 + 480 / 2 and 120 + 360 / 2. It ends at 640 and 480,
    // the picture's size.
    EXPECT_EQ(engine().positioningBox(0), cv::Rect(160, 120, 480, 360)) << "reaches the right and bottom edges";
    // Grown by 40 on each side and cut at the picture: the left edge is 160 - 40 = 120, the right
    // stays at 640, which leaves a width of 520.
    EXPECT_EQ(engine().searchRect[0], cv::Rect(120, 80, 520, 400));
    EXPECT_TRUE(engine().shapeFinders[0].IsValid());
    EXPECT_DOUBLE_EQ(engine().shapeFinders[0].minScore(), 0.5) << "mode 5";
}

TEST_F(TrainTest, OnlyTheFirstPositioningRegionCounts)
{
    p(154) = 40;
    addRect(0, cv::Rect(10, 10, 100, 100), {3, 70, 0, 0});
    addRect(0, cv::Rect(300, 200, 120, 90), {3, 90, 0, 0});
    engine();
    EXPECT_EQ(engine().positioningBox(0), cv::Rect(10, 10, 100, 100));
    // The left edge would be 10 - 40 = -30 and is cut to 0; the right one is 110 + 40 = 150.
    EXPECT_EQ(engine().searchRect[0], cv::Rect(0, 0, 150, 150));
    EXPECT_EQ(engine().shapeCentreX[0], 60);
    EXPECT_DOUBLE_EQ(engine().shapeFinders[0].minScore(), 0.7) << "mode = word A of the first";
}

TEST_F(TrainTest, PositioningOffOrColourLeavesTheFrameAlone)
{
    // Stored before training, so no shape finder is made and the search rectangle stays empty.
    p(112) = -1;
    engine();
    EXPECT_FALSE(engine().shapeFinders[0].IsValid());
    EXPECT_EQ(engine().searchRect[0], cv::Rect(0, 0, 0, 0));
    cv::Mat live(kH, kW, CV_8UC1);
    // A random frame gives every displaced pixel a good chance to show up in the comparison.
    cv::randu(live, 0, 256);
    setLive(live);
    inspect(0);
    EXPECT_FALSE(engine().lastCorrection().applied);
    EXPECT_EQ(cv::countNonZero(work() != live), 0);
}

TEST_F(TrainTest, AngleSettingOutsideOneTo180ShiftsOnly)
{
    const MouldTestScene scene(kW, kH);
    addRect(0, scene.landmark(), {3, 10, 0, 0});
    p(154) = 30;
    for (const int setting : {0, 181}) {
        SCOPED_TRACE(setting);
        p(180) = setting;
        p(112) = 0;
        // Dropping the engine forces a new one, trained with the setting of this round.
        eng.reset();
        setLive(MouldTestScene::moved(scene.render(3), cv::Point2f(0, 0), 0.0, cv::Point2f(7, -5)));
        inspect(0);
        const CammerRecong::Correction& c = engine().lastCorrection();
        ASSERT_TRUE(c.applied);
        EXPECT_FALSE(c.turned);
        EXPECT_EQ(c.dx, 7);
        EXPECT_EQ(c.dy, -5);
        // Shifted back: the work image equals the template away from the edges.
        const cv::Mat tmpl = view->templateImage(0, 0);
        cv::Mat diff;
        // Moving the part back by (-7, 5) uncovers 7 columns at the right and 5 rows at the top.
        // The 20 pixel margin keeps both out of the mean.
        cv::absdiff(work()(cv::Rect(20, 20, kW - 40, kH - 40)), tmpl(cv::Rect(20, 20, kW - 40, kH - 40)), diff);
        EXPECT_LT(cv::mean(diff)[0], 3.0);
        // Columns 633 to 639 would have to come from 640 to 646 of the live picture, which do not
        // exist.
        EXPECT_EQ(cv::countNonZero(work()(cv::Rect(kW - 7, 0, 7, kH))), 0) << "uncovered pixels are 0";
    }
}

TEST_F(TrainTest, TemplatesAreLearntFromValidSlotsUpToTheCount)
{
    // Replaces the view from SetUp by one with five template slots; slots 1, 2 and 4 get no
    // picture and must be skipped.
    makeView(kW, kH, 5);
    // Slots 0 and 3 hold grey 100 and 160; a frame of 160 matches only when
    // slot 3 was learnt.
    setTemplate(0, 0, cv::Mat(kH, kW, CV_8UC1, cv::Scalar(100)));
    setTemplate(0, 3, cv::Mat(kH, kW, CV_8UC1, cv::Scalar(160)));
    p(149) = 1;
    const int i = addRect(0, cv::Rect(50, 50, 100, 100), {0, 1, 45, 10});
    setLive(cv::Mat(kH, kW, CV_8UC1, cv::Scalar(160)));
    engine();
    inspect(0);
    EXPECT_EQ(view->roiOK[0][i], 1) << "both valid slots learnt";
    // The norm of an even picture is its grey times the root of the pixel count, here about 88681.
    // Had slot 0 been processed last, it would be about 55426.
    EXPECT_NEAR(engine().referenceNorm[0], 160.0 * std::sqrt(double(kW * kH)), 1.0) << "the last one processed";

    // Slot 3 keeps its picture; only the lower count excludes it from the next training.
    view->templateCount[0] = 1;
    retrain(0);
    inspect(0);
    EXPECT_EQ(view->roiOK[0][i], 0) << "only slot 0 learnt";
}

TEST_F(TrainTest, IgnoreRegionsReplaceTheIgnoreImageInTheirRectangle)
{
    // The ignore image marks two pixels; a ring ignore region's box covers
    // the first, its ring covers neither.
    cv::Mat ignore(kH, kW, CV_8UC1, view->ignoreMask[0].data());
    // The Mat is only a header over the view's own buffer, so this writes straight into the ignore
    // image the engine will read. The pixel is about 68 from the ring's centre, beyond its radius
    // of 50.
    ignore.at<uchar>(102, 102) = 255; // in the ring's box corner, outside the ring
    ignore.at<uchar>(300, 300) = 255; // far away
    addRing(0, cv::Point(150, 150), 50, 0, {2, 0, 0, 0});
    engine();
    // The detection mask is the reverse of the ignore image: 255 is inspected, 0 is ignored.
    const cv::Mat& dm = engine().detectionMask[0];
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(dm.at<uchar>(102, 102), 255) << "inspected: the ring's box replaced the ignore image there";
    EXPECT_EQ(dm.at<uchar>(300, 300), 0) << "ignored";
    EXPECT_EQ(dm.at<uchar>(150, 150), 0) << "inside the ring: ignored";
}

TEST_F(TrainTest, AnyNonZeroIgnoreByteIsIgnored)
{
    // An ignore picture of grey levels (a painted or scaled mask): every
    // non-zero byte is an ignored pixel, as the view shows it.
    cv::Mat ignore(kH, kW, CV_8UC1, view->ignoreMask[0].data());
    // Five blocks of 10 x 10 pixels, one for each level, start at x 60, 80, 100, 120 and 140, all
    // within the region added below.
    const int levels[] = {1, 77, 128, 254, 255};
    for (int k = 0; k < 5; ++k)
        ignore(cv::Rect(60 + 20 * k, 60, 10, 10)).setTo(levels[k]);
    const int i = addRect(0, cv::Rect(50, 50, 120, 40), {5, 0, 200, 0});
    engine();
    const cv::Mat& dm = engine().detectionMask[0];
    ASSERT_FALSE(dm.empty());
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(cv::countNonZero(dm(cv::Rect(60 + 20 * k, 60, 10, 10))), 0) << "ignore byte " << levels[k];
    EXPECT_EQ(cv::countNonZero(dm == 0) + cv::countNonZero(dm == 255), kW * kH) << "inspect or ignore, nothing else";

    // Bright spots on exactly the ignored pixels: the region finds nothing.
    cv::Mat live = MouldTestScene(kW, kH).render(1).clone();
    // Blackening the region leaves the ignored blocks as its only bright pixels, so any value
    // above 0 must come from them.
    live(cv::Rect(50, 50, 120, 40)).setTo(0);
    for (int k = 0; k < 5; ++k)
        live(cv::Rect(60 + 20 * k, 60, 10, 10)).setTo(255);
    setLive(live);
    // Without positioning the frame stays where it is; a shift by one pixel would already move
    // bright columns onto inspected pixels.
    p(112) = -1;
    inspect(0);
    EXPECT_EQ(view->roiValue[0][i], 0);
    EXPECT_EQ(view->roiOK[0][i], 1);
}

TEST_F(TrainTest, DisabledDetectionsAreNotTrained)
{
    setTemplate(1, 0, MouldTestScene(kW, kH).render(1));
    addRect(1, cv::Rect(10, 10, 50, 50), {0, 3, 45, 100});
    engine();
    EXPECT_TRUE(engine().detectionMask[1].empty());
    EXPECT_FALSE(engine().grayMatchers[1][0].IsValid());
    EXPECT_FALSE(engine().shapeFinders[1].IsValid());
    // An explicit retrain trains the detection although it is still disabled.
    retrain(1);
    EXPECT_FALSE(engine().detectionMask[1].empty());
    EXPECT_TRUE(engine().grayMatchers[1][0].IsValid());
}

TEST_F(TrainTest, RetrainingReplacesTheMatchers)
{
    const int i = addRect(0, cv::Rect(10, 10, 50, 50), {6, 0, 80, 0});
    engine();
    EXPECT_TRUE(engine().surfMatchers[0][i].IsValid());
    // Changes the function code of the existing region in place, so its index stays valid. Code 6
    // uses the surf matcher and code 0 the grey one; retraining has to empty the first and fill
    // the second.
    store->function[CammerSingleton::slot(0, i)] = 0;
    retrain(0);
    EXPECT_FALSE(engine().surfMatchers[0][i].IsValid()) << "cleared before training";
    EXPECT_TRUE(engine().grayMatchers[0][i].IsValid());
}
