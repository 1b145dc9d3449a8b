// Per-region inspection on small hand-made frames: the measured values, the
// limits of every function code, the records for the remote monitor, the
// region errors and the preview of one region.

#include "tests/inspection/EngineFixture.h"

#include "records/TemperatureChartData.h"
#include "records/Chart.h"
#include "records/TemperatureChartWidget.h"
#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"
#include "tests/records/TemperatureRows.h"
#include "tests/support/ScopedInstallDir.h"
#include "tests/support/ScopedValue.h"

#include <QtCharts/QLineSeries>

#include <opencv2/imgproc.hpp>

namespace {
constexpr int kW = 320;
constexpr int kH = 240;

// Looks the link up on each call, as a test may replace it. The list grows from run to run, so a
// test with several runs clears it first or expects the sum.
const QList<param_roi>& reported()
{
    return ZAF_NETMN::__instance->roiResultList;
}
} // namespace

// A 320 x 240 grey view whose template and live frame both start as flat grey 100. A test paints
// its defects into live, and whatever it leaves alone equals the template.
class RunTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        makeView(kW, kH);
        setTemplate(0, 0, cv::Mat(kH, kW, CV_8UC1, cv::Scalar(100)));
        live = cv::Mat(kH, kW, CV_8UC1, cv::Scalar(100));
    }
    // Runs detection d on `live` (no alignment, no positioning).
    void run(int d = 0)
    {
        setLive(live);
        // The first call trains on the templates and regions present by then. Later calls return
        // the same engine without training, so a test that changes what was trained calls retrain
        // itself.
        engine();
        inspect(d);
    }
    cv::Mat live;
};

TEST_F(RunTest, DetectionWithoutRegionsIsOKAndReportsNothing)
{
    run();
    EXPECT_EQ(view->resultOK, 1);
    EXPECT_TRUE(reported().isEmpty());
}

TEST_F(RunTest, BrightBlobCountAboveTheLimitIsNG)
{
    // Function 7 counts blobs: word A is the closing size, B the grey limit and C the highest
    // count that passes. The loop draws four separate squares at x = 20, 60, 100 and 140, one more
    // than the 3 allowed.
    const int i = addRect(0, cv::Rect(10, 10, 200, 100), {7, 1, 128, 3});
    for (int k = 0; k < 4; ++k)
        cv::rectangle(live, cv::Rect(20 + 40 * k, 30, 10, 10), cv::Scalar(200), cv::FILLED);
    run();
    EXPECT_EQ(view->roiOK[0][i], 0);
    EXPECT_EQ(view->roiValue[0][i], 4);
    ASSERT_EQ(reported().size(), 1);
    const param_roi& r = reported()[0];
    EXPECT_EQ(r.algorithm_type, 7);
    EXPECT_EQ(r.algorithm_result, 4);
    EXPECT_EQ(r.algorithm_premin, 0);
    EXPECT_EQ(r.algorithm_premax, 3);
    // Mind the polarity: 0 marks the failed region here, while a region that passes before any
    // failure reports 1.
    EXPECT_EQ(r.is_alarm, 0);
    // Boxes in image pixels, right and bottom exclusive.
    EXPECT_EQ(view->roiBlobs[0][i][0][0], 4);
    // Entry 0 holds the number of boxes, so the boxes themselves start at entry 1. The order of
    // the blobs is left open, hence the search for the first square.
    bool seen = false;
    for (int k = 1; k <= 4; ++k) {
        const int* b = view->roiBlobs[0][i][k];
        if (b[0] == 20 && b[1] == 30 && b[2] == 30 && b[3] == 40)
            seen = true;
    }
    EXPECT_TRUE(seen);
}

namespace {
// One row of the area test against a limit of 498. Without invert an area up to and including 498
// passes; with invert the area must reach 498 to pass.
struct AreaCase {
    const char* what;
    bool invert;                  // parameter 155
    std::vector<cv::Rect> defects; // bright rectangles on the flat frame
    int area;                     // sum of their contour areas
    bool ok;
};
}

class GreyTemplateAreaTest : public RunTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(GreyTemplateAreaTest, AreaAgainstTheAreaSetting)
{
    const AreaCase c = GetParam();
    p(149) = 0;   // area limit from parameter 132, opening from 131
    p(132) = 498;
    p(131) = 1;
    p(155) = c.invert ? 1 : 0;
    // Word C is 7, far below the measured areas. The 498 case passes only because parameter 132 is
    // the limit and word C is merely reported.
    const int i = addRect(0, cv::Rect(0, 0, 300, 220), {0, 9, 45, 7});
    for (const cv::Rect& r : c.defects)
        live(r).setTo(255);
    run();
    EXPECT_EQ(view->roiValue[0][i], c.area);
    EXPECT_EQ(view->roiOK[0][i], c.ok ? 1 : 0);
    ASSERT_EQ(reported().size(), 1);
    EXPECT_EQ(reported()[0].algorithm_premin, 0);
    EXPECT_EQ(reported()[0].algorithm_premax, 7) << "the region's own word C is reported";
}

// By that formula 21 x 26 gives 20 * 25 - 2 = 498 and 4 x 168 gives 3 * 167 - 2 = 499. The two
// squares of the third case give 398 and 98, together 496. The rows thus sit on the limit or
// within two of it, so a changed comparison or filter shows up.
INSTANTIATE_TEST_SUITE_P(
    Limits, GreyTemplateAreaTest,
    // The matcher's 3 x 3 median takes the corner pixel off each rectangle:
    // a w x h rectangle measures (w - 1)(h - 1) - 2.
    ::testing::Values(AreaCase{"498 at limit 498", false, {cv::Rect(20, 20, 21, 26)}, 498, true},
                      AreaCase{"499 above it", false, {cv::Rect(20, 20, 4, 168)}, 499, false},
                      AreaCase{"NG image, 496 below it", true,
                               {cv::Rect(20, 20, 21, 21), cv::Rect(100, 100, 11, 11)}, 496, false},
                      AreaCase{"NG image, 498 at it", true, {cv::Rect(20, 20, 21, 26)}, 498, true}));

TEST_F(RunTest, OwnOpeningSizeZeroIsUsedAsOne)
{
    // With 149 at 1 the opening size comes from word A of the region. The two regions share one
    // rectangle and differ in that word alone, so equal values show that 0 acts as 1.
    p(149) = 1;
    const int i = addRect(0, cv::Rect(0, 0, 100, 100), {0, 0, 45, 1000});
    const int one = addRect(0, cv::Rect(0, 0, 100, 100), {0, 1, 45, 1000});
    live(cv::Rect(10, 10, 3, 12)).setTo(255); // three pixels wide: found whole
    run();
    EXPECT_EQ(view->roiOK[0][i], 1);
    EXPECT_EQ(view->roiValue[0][i], 2 * 11 - 2);
    EXPECT_EQ(view->roiValue[0][i], view->roiValue[0][one]) << "size 0 opens as size 1";
}

// The box list is capped but the area sum is not. The 12 pixel pitch keeps the squares apart, 24
// to a row. A 3 x 3 square has a contour area of 2 * 2 = 4, so 150 of them give 600, where the 99
// boxed ones alone would give 396.
TEST_F(RunTest, AtMost99BoxesButTheAreaOfAllBlobs)
{
    const int i = addRect(0, cv::Rect(0, 0, 300, 200), {5, 0, 200, 100000});
    int placed = 0;
    for (int y = 2; y < 190 && placed < 150; y += 12)
        for (int x = 2; x < 290 && placed < 150; x += 12, ++placed)
            live(cv::Rect(x, y, 3, 3)).setTo(250);
    ASSERT_EQ(placed, 150);
    run();
    EXPECT_EQ(view->roiBlobs[0][i][0][0], 99);
    EXPECT_EQ(view->roiValue[0][i], 150 * 4);
}

namespace {
// One row for a function code: the region's words, the grey of the patch, and the value, verdict
// and reported limits that must follow.
struct ThresholdCase {
    const char* what;
    RegionWords words;
    int grey; // of a 20 x 20 patch on the grey-100 frame
    int value;
    bool ok;
    int lower, upper;
};
}

class ThresholdFunctionTest : public RunTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ThresholdFunctionTest, AreaOrCountAgainstTheWords)
{
    const ThresholdCase c = GetParam();
    const int i = addRect(0, cv::Rect(10, 10, 100, 100), c.words);
    // The patch lies wholly inside the region and has a single grey, so it is found whole or not
    // at all: 19 * 19 = 361 or 0.
    live(cv::Rect(30, 30, 20, 20)).setTo(c.grey);
    run();
    EXPECT_EQ(view->roiValue[0][i], c.value);
    EXPECT_EQ(view->roiOK[0][i], c.ok ? 1 : 0);
    ASSERT_EQ(reported().size(), 1);
    EXPECT_EQ(reported()[0].algorithm_premin, c.lower);
    EXPECT_EQ(reported()[0].algorithm_premax, c.upper);
}

// For function 1 word A packs the two greys, B is the least area and C the greatest. The limits
// themselves belong to the range: bright limit 200 finds grey 200, and 201 does not. In the first
// dark case the word is 50 + 7 * 256 = 1842; taken whole it would let the grey-100 background
// count as dark. The unknown code fails because 361 is above 132's limit of 100, although its
// reported word C is 5000.
INSTANTIATE_TEST_SUITE_P(
    Functions, ThresholdFunctionTest,
    ::testing::Values(
        // 1: grey range 180..220 in either byte order; area 19 x 19 = 361.
        ThresholdCase{"grey range", {1, 180 | (220 << 8), 300, 400}, 200, 361, true, 300, 400},
        ThresholdCase{"grey range reversed", {1, 220 | (180 << 8), 300, 400}, 200, 361, true, 300, 400},
        ThresholdCase{"grey range too small", {1, 180 | (220 << 8), 400, 500}, 200, 361, false, 400, 500},
        ThresholdCase{"grey range too large", {1, 180 | (220 << 8), 100, 300}, 200, 361, false, 100, 300},
        // 4: dark 0..B low byte; the byte above is not part of the limit.
        ThresholdCase{"dark area", {4, 0, 50 | (7 << 8), 300}, 20, 361, false, 0, 300},
        ThresholdCase{"dark area within limit", {4, 0, 50, 400}, 20, 361, true, 0, 400},
        ThresholdCase{"dark limit excludes brighter", {4, 0, 19, 10}, 20, 0, true, 0, 10},
        // 5: bright B low byte..255.
        ThresholdCase{"bright area", {5, 0, 200, 300}, 200, 361, false, 0, 300},
        ThresholdCase{"bright limit excludes darker", {5, 0, 201, 10}, 200, 0, true, 0, 10},
        // Unknown codes: thresholded as 5, judged as 0 (area limit 132 = 100).
        ThresholdCase{"unknown code", {42, 0, 200, 5000}, 200, 361, false, 0, 5000},
        // 8: nothing is measured.
        ThresholdCase{"none", {8, 0, 0, 50}, 255, 0, true, 0, 50}));

TEST_F(RunTest, SimilarityScoreAgainstItsMinimum)
{
    // The flat grey-100 template: a live region of the same grey scores 100,
    // one of grey 200 nothing.
    struct Case {
        int grey, b, score;
        bool ok;
    };
    // A score equal to the minimum passes, as 100 against 100 and 0 against 0 show.
    for (const Case& c : {Case{100, 80, 100, true}, Case{100, 100, 100, true}, Case{200, 80, 0, false},
                          Case{200, 0, 0, true}}) {
        // Setting the count back makes addRect reuse index 0, so one region exists per case.
        store->roiCount[0] = 0;
        const int i = addRect(0, cv::Rect(20, 20, 60, 60), {6, 0, c.b, 7});
        // engine() trains only when it is built, so from the second case on the region added anew
        // needs this call.
        retrain(0);
        live.setTo(100);
        live(cv::Rect(20, 20, 60, 60)).setTo(c.grey);
        ZAF_NETMN::__instance->roiResultList.clear();
        run();
        EXPECT_EQ(view->roiValue[0][i], c.score) << c.grey << " " << c.b;
        EXPECT_EQ(view->roiOK[0][i], c.ok ? 1 : 0) << c.grey << " " << c.b;
        ASSERT_EQ(reported().size(), 1);
        EXPECT_EQ(reported()[0].algorithm_result, c.score);
        EXPECT_EQ(reported()[0].algorithm_premin, c.b);
        // This function has no upper limit: -1 is reported in place of the region's word C, which
        // is 7.
        EXPECT_EQ(reported()[0].algorithm_premax, -1);
    }
}

TEST_F(RunTest, BlobSizeClosesGapsBeforeCounting)
{
    // Two bright squares one pixel apart: closed into one blob by size 3,
    // counted apart by size 1 (and by 0, used as 1).
    live(cv::Rect(30, 30, 10, 10)).setTo(200);
    live(cv::Rect(41, 30, 10, 10)).setTo(200);
    // The squares cover columns 30 to 39 and 41 to 50, so column 40 is the gap to close. With a
    // limit of 1 the merged blob passes and the two separate ones fail.
    for (const auto& ac : {std::pair<int, int>{3, 1}, {1, 2}, {0, 2}}) {
        store->roiCount[0] = 0;
        const int i = addRect(0, cv::Rect(10, 10, 100, 100), {7, ac.first, 128, 1});
        run();
        EXPECT_EQ(view->roiValue[0][i], ac.second) << "size " << ac.first;
        EXPECT_EQ(view->roiOK[0][i], ac.second > 1 ? 0 : 1) << "size " << ac.first;
    }
}

TEST_F(RunTest, ThresholdFuncKeepsBothEnds)
{
    cv::Mat ramp(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v)
        ramp.at<uchar>(0, v) = uchar(v);
    // The ramp holds each grey value once, so the number of kept pixels is high - low + 1, for
    // example 161 for 40..200. The pairs include both ends of the byte range and single values,
    // where an exclusive comparison would lose pixels.
    for (const auto& lh : {std::pair<int, int>{0, 0}, {0, 255}, {17, 17}, {40, 200}, {255, 255}}) {
        cv::Mat out;
        CammerRecong::ThresholdFUNC(ramp, out, lh.first, lh.second);
        // The two-threshold definition: (255 - src <= 255 - low) and (src <= high).
        cv::Mat inv = 255 - ramp, a, b, expected;
        // THRESH_BINARY_INV keeps values up to and including the threshold. For low = 17 grey 17
        // becomes 238, which is not above 238 and stays, while grey 16 becomes 239 and drops out.
        cv::threshold(inv, a, 255 - lh.first, 255, cv::THRESH_BINARY_INV);
        cv::threshold(ramp, b, lh.second, 255, cv::THRESH_BINARY_INV);
        cv::bitwise_and(a, b, expected);
        EXPECT_EQ(cv::countNonZero(out != expected), 0) << lh.first << ".." << lh.second;
        EXPECT_EQ(cv::countNonZero(out), lh.second - lh.first + 1);
    }
}

// The record carries the verdict of the run so far, not just that of its region. Region 2 starts
// at x = 110 and holds the patch, whose area of 361 exceeds 50. Region 5 passes on its own, with
// roiOK 1, but its record still says 0.
TEST_F(RunTest, LaterRegionsKeepThePassingRecordsOfAFailedRun)
{
    p(132) = 100;
    for (int k = 0; k < 6; ++k)
        addRect(0, cv::Rect(10 + 50 * k, 10, 40, 40), {5, 0, 200, 50});
    live(cv::Rect(110, 15, 20, 20)).setTo(255); // inside region 2 only
    run();
    EXPECT_EQ(view->resultOK, 0);
    ASSERT_EQ(reported().size(), 6);
    EXPECT_EQ(reported()[1].is_alarm, 1) << "before the failure";
    EXPECT_EQ(reported()[2].is_alarm, 0);
    EXPECT_EQ(reported()[5].is_alarm, 0) << "a passing region after it reports 0";
    EXPECT_EQ(view->roiOK[0][5], 1);
    EXPECT_EQ(view->roiOK[0][2], 0);
}

TEST_F(RunTest, NothingIsQueuedWhileSendingIsNotAllowed)
{
    addRect(0, cv::Rect(10, 10, 40, 40), {5, 0, 200, 50});
    // The fixture opens the send gate; closing it must keep the records out of the list although
    // the region is inspected as usual.
    ZAF_NETMN::__instance->serverConnected = false;
    run();
    EXPECT_TRUE(reported().isEmpty());
    delete ZAF_NETMN::__instance;
    // Cleared by hand so that the run finds no link and has to create one, instead of meeting a
    // pointer to the deleted object.
    ZAF_NETMN::__instance = nullptr;
    run();
    ASSERT_NE(ZAF_NETMN::__instance, nullptr) << "the link is created when missing";
    EXPECT_TRUE(ZAF_NETMN::__instance->roiResultList.isEmpty()) << "a new link does not send";
}

TEST_F(RunTest, RegionErrorsAreRecordedAndTheRestIsInspected)
{
    // Set before run builds the engine, so that detection 1 is trained along with detection 0.
    p(102 + 1) = 1;
    setTemplate(1, 0, cv::Mat(kH, kW, CV_8UC1, cv::Scalar(100)));
    const int noMask = addRect(1, cv::Rect(10, 10, 40, 40), {5, 0, 200, 50});
    const int outside = addRect(1, cv::Rect(400, 300, 40, 40), {5, 0, 200, 50});
    const int ring = addRing(1, cv::Point(5, 5), 30, 0, {5, 0, 200, 50}); // reaches past the frame
    const int fine = addRect(1, cv::Rect(100, 100, 40, 40), {5, 0, 200, 50});
    // addRect has just built this mask; emptying it provokes error -1. The rectangle at (400, 300)
    // lies outside the 320 x 240 frame and provokes -3.
    view->roiMasks[1][noMask] = cv::Mat();
    // Marker values that inspection would overwrite, to show that a region in error keeps its
    // previous value and verdict.
    view->roiValue[1][noMask] = 77;
    view->roiOK[1][noMask] = 1;
    // The patch is inside the ring's radius of 30: its farthest pixel (19, 19) is about 20 from
    // the centre (5, 5). Hence the full 361.
    live(cv::Rect(0, 0, 20, 20)).setTo(255);
    run(1);
    // The second number of a record is the detection and the third the error code. The region is
    // not named, so the order of the regions tells the two apart.
    EXPECT_EQ(window->records, (QStringList{"REG RUN ERROR = 0, 1, -1", "REG RUN ERROR = 0, 1, -3"}));
    EXPECT_EQ(view->resultOK, 0);
    EXPECT_EQ(view->roiValue[1][noMask], 77) << "untouched by the error";
    EXPECT_EQ(view->roiOK[1][noMask], 1);
    EXPECT_EQ(view->roiValue[1][ring], 361) << "a ring cut at the frame's corner is inspected";
    EXPECT_EQ(view->roiOK[1][ring], 0);
    EXPECT_EQ(view->roiOK[1][fine], 1);
    ASSERT_EQ(reported().size(), 2) << "no record for a region in error";
    (void)outside;
}

// Parameter 104 is 0 and detection 2 has no template, so building the engine leaves it untrained.
// The run then records -2 and counts as failed.
TEST_F(RunTest, UntrainedDetectionIsAnError)
{
    addRect(2, cv::Rect(10, 10, 40, 40), {5, 0, 200, 50});
    run(2);
    EXPECT_EQ(window->records, QStringList{"REG RUN ERROR = 0, 2, -2"});
    EXPECT_EQ(view->resultOK, 0);
}

TEST_F(RunTest, OverlapShowsTheLaterRegionsResult)
{
    addRect(0, cv::Rect(10, 10, 60, 60), {5, 0, 200, 10000});
    // The two regions share the square from (40, 40) to (69, 69). Region 1 looks for grey 0 to 50,
    // so neither the bright patch nor the background gives it a result there.
    addRect(0, cv::Rect(40, 40, 60, 60), {4, 0, 50, 10000});
    live(cv::Rect(45, 45, 10, 10)).setTo(255); // bright: found by region 0 only
    run();
    // A header on the view's buffer, so the check after the second run sees the new result without
    // fetching it again.
    const cv::Mat t = view->greyImage(view->testMask);
    EXPECT_EQ(cv::countNonZero(t(cv::Rect(45, 45, 10, 10))), 0) << "region 1's empty result covers it";
    live(cv::Rect(45, 45, 10, 10)).setTo(100);
    // This patch lies in region 0 alone, so its 10 x 10 pixels stay visible.
    live(cv::Rect(20, 20, 10, 10)).setTo(255);
    run();
    EXPECT_EQ(cv::countNonZero(t(cv::Rect(20, 20, 10, 10))), 100);
}

TEST_F(RunTest, TemperatureWithOffsetAndLowByteLimit)
{
    struct Case {
        int a, b, c, reading, value;
        bool ok;
    };
    // Readings are in hundredths of a degree. The high byte of word A is a signed offset in
    // degrees: 250 stands for 250 - 256 = -6, so 2500 becomes 2500 - 600 = 1900. The verdict
    // compares whole degrees with word B and the low byte of word C.
    const Case cases[] = {
        {250 << 8, 20, 65, 2500, 1900, false}, // offset -6: 19 below 20
        {250 << 8, 19, 65, 2500, 1900, true},
        {5 << 8, 20, 0x0141, 6000, 6500, true},   // 65: upper judged 65 (low byte)
        {6 << 8, 20, 0x0141, 6000, 6600, false},  // 66 above 65
        {0, -40, 30, -150, -150, true},           // -1.5 truncates to -1
    };
    for (const Case& c : cases) {
        store->roiCount[0] = 0;
        const int i = addRect(0, cv::Rect(10, 10, 20, 20), {9, c.a, c.b, c.c});
        view->temperature = c.reading;
        ZAF_NETMN::__instance->roiResultList.clear();
        run();
        EXPECT_EQ(view->roiValue[0][i], c.value);
        EXPECT_EQ(view->roiOK[0][i], c.ok ? 1 : 0) << c.reading;
        ASSERT_EQ(reported().size(), 1);
        EXPECT_EQ(reported()[0].algorithm_premin, c.b);
        // The record carries word C whole: 0x0141 is reported as 321 although the verdict used its
        // low byte, 65.
        EXPECT_EQ(reported()[0].algorithm_premax, c.c);
    }
}

TEST_F(RunTest, TemperaturesReachTheHistoryOnceARun)
{
    ScopedInstallDir dir;
    ScopedValue<int> cameras(numCamera, 1), detections(gDNum, 2);
    // Both singletons are dropped so that the run creates them anew, inside the temporary
    // installation directory.
    delete TemperatureChartWidget::instance;
    TemperatureChartWidget::instance = nullptr;
    delete TemperatureChartData::instance;
    TemperatureChartData::instance = nullptr;
    addRect(0, cv::Rect(10, 10, 20, 20), {9, 0, 0, 100});
    addRect(0, cv::Rect(40, 10, 20, 20), {5, 0, 200, 50});
    addRect(0, cv::Rect(70, 10, 20, 20), {9, 0, 0, 100});
    view->temperature = 2345;
    // The history is kept for thermal or simulated cameras, and this flag makes the test view
    // count as one.
    view->isSimulated = true;
    run();
    ASSERT_NE(TemperatureChartData::instance, nullptr);
    TemperatureChartData& t = *TemperatureChartData::instance;
    auto rows = temperatureRows(QStringLiteral("TemperatureData.db"), 0);
    // Two temperature regions share one row. Region r has column 2 + r, after the two time
    // columns, and the region that measures no temperature leaves its column empty.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0], rows[0][1]) << "insertTime and D0Time";
    EXPECT_EQ(rows[0][2].toDouble(), 23.45);
    EXPECT_FALSE(rows[0][3].isValid()) << "region 1 is no temperature region";
    EXPECT_EQ(rows[0][4].toDouble(), 23.45);
    ASSERT_TRUE(t.todaySeries[0].contains(QStringLiteral("D0_T2")));
    EXPECT_DOUBLE_EQ(t.todaySeries[0][QStringLiteral("D0_T0")].last().y(), 23.45);
    ASSERT_NE(TemperatureChartWidget::instance, nullptr);
    t.showingToday = true;
    TemperatureChartWidget::instance->charts[0]->changeSeries(QStringLiteral("D0_T2"));
    run();
    // One point from the first run, drawn when the series was chosen, and one added by the second
    // run.
    EXPECT_EQ(TemperatureChartWidget::instance->charts[0]->shownSeries()->count(), 2);

    // A camera that is neither thermal nor simulated keeps no history.
    view->isSimulated = false;
    run();
    EXPECT_EQ(temperatureRows(QStringLiteral("TemperatureData.db"), 0).size(), 2);
    // Dropped while the temporary directory still exists, so that later tests do not meet objects
    // tied to it.
    delete TemperatureChartWidget::instance;
    TemperatureChartWidget::instance = nullptr;
    delete TemperatureChartData::instance;
    TemperatureChartData::instance = nullptr;
}

TEST_F(RunTest, BrightnessIsMatchedOnlyToAMeasuredNorm)
{
    // Turns on the matching of the live frame's brightness to the template's norm.
    p(159) = 1;
    // A dark-area check over a bright part of the frame: nothing there is
    // dark, unless the frame were normalised to a norm never measured.
    const int bright = addRect(0, cv::Rect(10, 10, 50, 50), {4, 0, 60, 100});
    const int dim = addRect(0, cv::Rect(100, 10, 50, 50), {4, 0, 60, 100});
    live(cv::Rect(100, 10, 50, 50)).setTo(50);
    run();
    // Function 4 compares with no template, so training had no reason to measure one and the norm
    // stays 0. Scaling to that norm would blacken the frame and fail the bright region.
    EXPECT_DOUBLE_EQ(engine().referenceNorm[0], 0.0) << "no template was processed";
    EXPECT_EQ(view->roiOK[0][bright], 1) << "nothing normalises the frame to an unknown norm";
    EXPECT_EQ(view->roiValue[0][bright], 0);
    // The patch of grey 50 falls within 0 to 60 and measures 49 * 49 = 2401, far above 100.
    EXPECT_EQ(view->roiOK[0][dim], 0) << "the check itself sees a dark area";

    // A grey-template region makes training measure the template.
    store->roiCount[0] = 0;
    const int grey = addRect(0, cv::Rect(10, 10, 50, 50), {0, 3, 45, 100});
    retrain(0);
    // The norm is the root of the summed squares: for a flat grey 100 that is 100 * sqrt(76800),
    // about 27713.
    EXPECT_NEAR(engine().referenceNorm[0], 100.0 * std::sqrt(double(kW * kH)), 1.0);
    // Half the template's brightness. Unscaled, the frame would differ by 50 everywhere, more than
    // the region's word B of 45; doubled, it equals the template.
    live.setTo(50); // a dim frame
    run();
    EXPECT_EQ(view->roiOK[0][grey], 1) << "the dim frame is brought to the template's brightness";
}

TEST_F(RunTest, AMaskThatDoesNotFitItsRegionIsAnErrorNotASmallerRegion)
{
    const int fits = addRect(0, cv::Rect(20, 20, 40, 40), {5, 0, 200, 50});
    const int stale = addRect(0, cv::Rect(200, 100, 40, 40), {5, 0, 200, 50});
    // The mask of an older, smaller shape: it covers only the rectangle's
    // top-left quarter, and the part lies in the rest.
    view->roiMasks[0][stale] = cv::Mat(20, 20, CV_8UC1, cv::Scalar(255));
    // The part starts 25 pixels into the region, beyond the 20 x 20 mask. If the region were cut
    // down to its mask, it would pass with the part unseen, so the misfit has to be an error.
    live(cv::Rect(225, 125, 10, 10)).setTo(255);
    run();
    EXPECT_EQ(window->records, QStringList{"REG RUN ERROR = 0, 0, -3"});
    EXPECT_EQ(view->resultOK, 0);
    EXPECT_EQ(view->roiOK[0][fits], 1);
    ASSERT_EQ(reported().size(), 1) << "no record for the region in error";
}

TEST_F(RunTest, ColourFramesAreReducedToGreyOrHue)
{
    // Replaces the grey view made by SetUp, which is possible because no engine has been built
    // yet.
    makeView(kW, kH, 1, true);
    setTemplate(0, 0, cv::Mat(kH, kW, CV_8UC4, cv::Scalar(0, 0, 0, 0)));
    const int i = addRect(0, cv::Rect(10, 10, 100, 100), {5, 0, 80, 50});
    cv::Mat colour(kH, kW, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    colour(cv::Rect(20, 20, 21, 21)).setTo(cv::Scalar(0, 255, 0, 0)); // byte 1 alone
    // Called directly, since run() would hand over the grey member frame, which has a quarter of
    // the bytes this view needs.
    setLive(colour);
    gisGrayHue = 1; // grey: 0.587 * 255 = 149
    engine();
    inspect(0);
    EXPECT_EQ(view->roiValue[0][i], 400);
    // Pixel (25, 25) lies inside the patch. The weighted sum is 149.685, cut to 149, and the 21 x
    // 21 patch measures 20 * 20 = 400.
    EXPECT_EQ(view->reducedImage[size_t(25 * kW + 25)], 149);
    // The mode is read at each inspection, so no retraining is needed here. A pure green has a hue
    // of 120 degrees, a third of the circle, and 85 is a third of 255.
    gisGrayHue = 0; // hue: byte 1 alone is 85, still above the limit 80
    inspect(0);
    EXPECT_EQ(view->reducedImage[size_t(25 * kW + 25)], 85);
    EXPECT_EQ(view->roiValue[0][i], 400);
}

TEST_F(RunTest, PreviewOfOneRegionOnTheShownTemplate)
{
    auto editCopy = std::make_unique<CammerSingleton>(0); // far too large for the stack
    CammerSingleton& edit = *editCopy;
    view->regionEdit = &edit;
    cv::Mat shown(kH, kW, CV_8UC1, cv::Scalar(100));
    // Three rows of 40 patches, 2 x 2 pixels each and all within the 250 x 30 region. They are
    // painted into the template because the preview works on that; no live frame is set in this
    // test.
    for (int k = 0; k < 120; ++k)
        shown(cv::Rect(2 + 6 * (k % 40), 2 + 6 * (k / 40), 2, 2)).setTo(250);
    setTemplate(0, 0, shown);
    engine();
    // Does for the edit store what the fixture's addRect does for the live one, and puts the mask
    // into the edit masks that the preview uses.
    auto add = [&](const RegionWords& words) {
        const int i = edit.roiCount[0]++;
        const int s = CammerSingleton::slot(0, i);
        edit.shapeKind[s] = CammerSingleton::KindRect;
        edit.rects[s].rect = QRect(0, 0, 250, 30);
        edit.function[s] = words.func;
        edit.minWH[s] = words.a;
        edit.sensitivity[s] = words.b;
        edit.area[s] = words.c;
        view->roiMasksEdit[0][i] = edit.rebuildShape(0, i, 1.0f, 1.0f);
        return i;
    };
    const int count = add({7, 1, 200, 3});
    const int grey = add({0, 3, 45, 100});
    // A leftover from an earlier preview. Pixel 5 of the top row is outside the patches, so if it
    // were not cleared the count below would be 481 instead of 480.
    view->testMask[5] = 9;
    engine().RunTest(0, count);
    EXPECT_EQ(view->roiValue[0][count], 120) << "the count is not capped at 99";
    EXPECT_EQ(view->roiBlobs[0][count][0][0], 0) << "no boxes";
    EXPECT_TRUE(view->testShown);
    EXPECT_EQ(view->repaints, 1);
    EXPECT_EQ(cv::countNonZero(view->greyImage(view->testMask)), 120 * 4);

    view->testShown = false;
    // The repaint also clears the previous preview, which is why the mask is empty afterwards.
    engine().RunTest(0, grey);
    EXPECT_FALSE(view->testShown) << "function 0 is only repainted";
    EXPECT_EQ(view->repaints, 2);
    EXPECT_EQ(cv::countNonZero(view->greyImage(view->testMask)), 0);
    // The edit store holds regions 0 and 1. An index past them ends the call before any repaint.
    engine().RunTest(0, 5);
    EXPECT_EQ(view->repaints, 2) << "no such region";
    EXPECT_EQ(store->roiCount[0], 0) << "the live store is not touched";
    // The view lives on until TearDown, while the edit store is freed at the end of this test.
    view->regionEdit = nullptr;
}

// Run off the GUI thread keeps its region reports and error records until
// they are handed over, then they arrive as a plain run gives them.
TEST_F(RunTest, DeferredReportsArriveOnlyWhenFlushedInTheirOrder)
{
    p(102 + 1) = 1;
    setTemplate(1, 0, cv::Mat(kH, kW, CV_8UC1, cv::Scalar(100)));
    const int noMask = addRect(1, cv::Rect(10, 10, 40, 40), {5, 0, 200, 50});
    addRect(1, cv::Rect(100, 100, 40, 40), {5, 0, 200, 50});
    addRect(1, cv::Rect(150, 150, 40, 40), {1, 0, 0, 10});
    view->roiMasks[1][noMask] = cv::Mat();
    // Detection 1 has no temperature region yet, so it may run on a worker. This call also builds
    // the engine, which the direct uses of eng below rely on.
    EXPECT_TRUE(engine().runsOnOwnData(1));
    ZAF_NETMN::__instance->roiResultList.clear();
    // Has to precede the run: from here on records and reports are held back until flushReports.
    eng->deferReports();
    run(1);
    EXPECT_TRUE(reported().isEmpty()) << "nothing shared is touched while deferring";
    EXPECT_TRUE(window->records.isEmpty());
    eng->flushReports();
    EXPECT_EQ(window->records, QStringList{"REG RUN ERROR = 0, 1, -1"});
    ASSERT_EQ(reported().size(), 2);
    // Region 0 is in error and has no report, so the list starts with region 1 and keeps the order
    // of the regions.
    EXPECT_EQ(reported()[0].roi_id, 1);
    EXPECT_EQ(reported()[1].roi_id, 2);

    // Not deferring any more: the next run reports at once.
    run(1);
    // The two flushed reports are still in the list, and the direct run adds two more.
    EXPECT_EQ(reported().size(), 4);

    // A temperature region reads through the driver: not for a worker.
    addRect(1, cv::Rect(200, 20, 20, 20), {9, 0, 0, 0x7F});
    EXPECT_FALSE(eng->runsOnOwnData(1));
}
