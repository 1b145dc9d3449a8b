// The engine on pictures of a mould: every function code must tell the empty
// mould from a left-over part, a missing pin or a spot, also when the mould
// moved by up to the offset setting and turned by a few degrees.

#include "tests/inspection/EngineFixture.h"
#include "tests/inspection/MouldTestScene.h"

#include <opencv2/imgproc.hpp>

#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

// Both sizes go to the scene and to the view, so positions read from the scene are pixels of the
// live picture.
constexpr int kW = 800;
constexpr int kH = 600;

struct Variant {
    const char* name;
    MouldTestScene::Faults faults;
    // Holds indices as returned by addRect and its siblings, not function codes. A region left out
    // is expected OK, and an empty set means the whole picture must pass.
    std::set<int> ng; // regions expected NG
};

struct Pose {
    const char* name;
    cv::Point2f shift;
    double angle;
    int angleSetting; // parameter 180
};

} // namespace

// Lays at least one region for each function code from 0 to 8 over a rendered mould. The engine is
// not asked for in SetUp, so a test can still change parameters and add regions before its first
// engine() call, which leaves the templates trained.
class SceneTest : public EngineFixture {
public:
protected:
    SceneTest() : scene(kW, kH) {}

    void SetUp() override
    {
        EngineFixture::SetUp();
        makeView(kW, kH, 2);
        // Slots 0 and 1 are drawn with the arguments 1 and 2, the live pictures of the tests with
        // 5, 7 or 9, so no live picture is drawn with a template's argument.
        setTemplate(0, 0, scene.render(1));
        setTemplate(0, 1, scene.render(2));
        p(149) = 1; // function 0 uses the region's own words
        // The search rectangle is the positioning box grown by this many pixels on each side. The
        // largest shift among the poses is 38, just inside it.
        p(154) = 40;
        // 0 switches the positioning on; the tests that want the homography alone store -1
        // instead.
        p(112) = 0;

        const cv::Rect c0 = scene.cavities()[0];
        const cv::Rect c1 = scene.cavities()[1];
        const int u = kH / 100;
        // With kH = 600, u is 6, so the inset takes 30 pixels off each side and keeps the region
        // clear of the cavity's border.
        auto inset = [&](cv::Rect r) { return cv::Rect(r.x + 5 * u, r.y + 5 * u, r.width - 10 * u, r.height - 10 * u); };
        const cv::Point pin3 = scene.pins()[3];
        const cv::Point pin0 = scene.pins()[0];
        const cv::Point core = scene.pins()[5];
        const cv::Rect plain = scene.plainPlate();

        regions.positioning = addRect(0, scene.landmark(), {3, 10, 0, 0});
        regions.greyCavity = addRect(0, inset(c0), {0, 3, 45, 100});
        regions.brightCavity = addRect(0, inset(c0), {5, 0, 170, 50});
        // The second word packs two bytes: 200 in the low one and 255 in the next, 65480 together.
        regions.pinRange = addRect(0, cv::Rect(pin3.x - 40, pin3.y - 40, 80, 80), {1, 200 | (255 << 8), 1000, 4000});
        regions.darkPlate = addRect(0, plain, {4, 0, 70, 30});
        regions.similarPins = addRect(0, cv::Rect(core.x - 25, c1.y + 45, 50, 170), {6, 0, 80, 0});
        regions.pinCount = addRect(0, inset(c1), {7, 3, 170, 3});
        regions.none = addRect(0, cv::Rect(30, 250, 60, 60), {8, 0, 0, 0});
        regions.ringPin = addRing(0, pin0, 40, 0, {0, 3, 45, 100});
        regions.polygonPlate = addPolygon(0, {QPoint(60, 330), QPoint(180, 330), QPoint(120, 450)}, {0, 3, 45, 60});
        // Lies wholly inside the grey region added next (x 110 to 249, y 460 to 539), so that
        // region has an ignored part and an inspected part.
        regions.ignored = addRect(0, cv::Rect(130, 470, 60, 60), {2, 0, 0, 0});
        regions.greyIgnoredPart = addRect(0, cv::Rect(110, 460, 140, 80), {0, 3, 45, 60});
    }

    std::vector<Variant> variants() const;
    // Inspects the live picture; every region's verdict against `ng`.
    void expectVerdicts(const Variant& v);
    // Region corners of the template, carried into the live picture by
    // `motion` (2x3 or 3x3) and back by the engine's correction: each must
    // land within a pixel of where it started.
    void expectLinedUp(const cv::Mat& motion);

    // Region indices in the order SetUp adds them. They are all 0 until SetUp has run, so
    // variants() must not be called before it.
    struct {
        int positioning, greyCavity, brightCavity, pinRange, darkPlate, similarPins, pinCount, none, ringPin,
            polygonPlate, ignored, greyIgnoredPart;
    } regions{};

    MouldTestScene scene;
};


// Each variant after the first puts a single fault into the mould and names the regions that must
// notice it. The other regions then double as a check against false alarms.
std::vector<Variant> SceneTest::variants() const
{
    const cv::Rect c1 = scene.cavities()[1];
    std::vector<Variant> out;
    out.push_back({"empty mould", {}, {}});
    // Two regions share the rectangle of cavity 0 under different function codes, so one left-over
    // part must turn both NG.
    Variant v{"left-over part", {}, {regions.greyCavity, regions.brightCavity}};
    v.faults.leftOverInCavity = 0;
    out.push_back(v);
    v = Variant{"missing guide pin", {}, {regions.pinRange}};
    v.faults.missingPin = 3;
    out.push_back(v);
    v = Variant{"missing core pin", {}, {regions.similarPins}};
    v.faults.missingPin = 5;
    out.push_back(v);
    v = Variant{"dark spot on the plate", {}, {regions.darkPlate}};
    v.faults.spot = scene.plainPlate().tl() + cv::Point(40, 90);
    out.push_back(v);
    v = Variant{"bright spot beside the core pins", {}, {regions.pinCount}};
    // The spot sits 40 pixels right of the cavity's centre. It alone sets its grey; the other
    // spots keep the default of Faults.
    v.faults.spot = cv::Point(c1.x + c1.width / 2 + 40, c1.y + c1.height / 2);
    v.faults.spotGrey = 240;
    out.push_back(v);
    v = Variant{"spot in the polygon", {}, {regions.polygonPlate}};
    // The triangle narrows from 120 pixels at y 330 to a point at y 450. At y 370 it is still 80
    // wide, which leaves 40 pixels on either side of the spot.
    v.faults.spot = cv::Point(120, 370);
    out.push_back(v);
    v = Variant{"spot in the ignored part", {}, {}};
    // This is the centre of the ignored square, yet also inside the grey region around it; the
    // expected set stays empty because ignoring must win.
    v.faults.spot = cv::Point(160, 500);
    out.push_back(v);
    v = Variant{"spot beside the ignored part", {}, {regions.greyIgnoredPart}};
    // Same height, but 39 pixels beyond the ignored square's last column (189) and still inside
    // the grey region, so ignoring must not spread over the whole region.
    v.faults.spot = cv::Point(228, 500);
    out.push_back(v);
    return out;
}

void SceneTest::expectVerdicts(const Variant& v)
{
    // Works on the picture last given to setLive, so callers set that first.
    inspect(0);
    EXPECT_EQ(view->resultOK, v.ng.empty() ? 1 : 0);
    for (int i = 0; i < store->roiCount[0]; ++i) {
        const bool ng = v.ng.count(i) > 0;
        // Runs over every region, including the positioning and ignore ones, which must report OK
        // as well.
        EXPECT_EQ(view->roiOK[0][i], ng ? 0 : 1) << "region " << i << ", value " << view->roiValue[0][i];
    }
    // An inspection that ran normally leaves no record in the window; if there are some, their
    // text becomes the failure message.
    EXPECT_TRUE(window->records.isEmpty()) << window->records.join(QLatin1Char('\n')).toStdString();
}

void SceneTest::expectLinedUp(const cv::Mat& motion)
{
    cv::Mat m;
    // The at<double> reads and the matrix products below need one common type, whatever type the
    // caller's matrix has.
    motion.convertTo(m, CV_64F);
    if (m.rows == 2)
        m.push_back(cv::Mat((cv::Mat_<double>(1, 3) << 0, 0, 1)));
    const CammerRecong::Correction& c = engine().lastCorrection();
    // A fatal assertion in a helper leaves only the helper; the calling test goes on with its next
    // variant.
    ASSERT_TRUE(c.applied);
    // The engine shifts by (-dx, -dy), then turns by -angle about the
    // positioning template's centre.
    cv::Mat back = cv::getRotationMatrix2D(
        cv::Point2f(float(engine().shapeCentreX[0]), float(engine().shapeCentreY[0])), c.turned ? -c.angle : 0.0, 1.0);
    back.push_back(cv::Mat((cv::Mat_<double>(1, 3) << 0, 0, 1)));
    cv::Mat shift = cv::Mat::eye(3, 3, CV_64F);
    shift.at<double>(0, 2) = -c.dx;
    shift.at<double>(1, 2) = -c.dy;
    // Read from right to left: mould motion, shift back, turn back. For a pure shift of (14, -9)
    // the engine should report dx 14 and dy -9, the turn is by 0, and the product is the identity.
    const cv::Mat total = back * shift * m;
    for (int i = 0; i < store->roiCount[0]; ++i) {
        const QRect r = store->imageRectOf(0, i);
        for (const QPoint q : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
            const cv::Mat p = (cv::Mat_<double>(3, 1) << q.x(), q.y(), 1.0);
            const cv::Mat w = total * p;
            // The divisor is 1 for a shift or turn and matters only when a 3x3 motion with
            // perspective is passed.
            const double x = w.at<double>(0) / w.at<double>(2), y = w.at<double>(1) / w.at<double>(2);
            EXPECT_LE(std::hypot(x - q.x(), y - q.y()), 1.0) << "region " << i << " corner (" << q.x() << ", "
                                                            << q.y() << ")";
        }
    }
}

namespace {
struct PoseCase {
    const char* name;
    cv::Point2f shift;
    double angle;     // degrees, about the picture's centre
    // Values from 1 to 180 let the engine turn the picture; 0 and 181 leave it with the shift
    // alone.
    int angleSetting; // parameter 180
};
} // namespace

class ScenePoseTest : public SceneTest, public ::testing::WithParamInterface<PoseCase> {};

TEST_P(ScenePoseTest, EveryFunctionTellsFaultsFromTheEmptyMould)
{
    const PoseCase pose = GetParam();
    // Stored before engine() so that training already sees it.
    p(180) = pose.angleSetting;
    engine();
    const cv::Point2f centre(kW / 2.0f, kH / 2.0f);
    for (const Variant& v : variants()) {
        SCOPED_TRACE(v.name);
        // The fault is drawn first and the finished picture moved afterwards, so the fault travels
        // with the mould and must be found in the same region for every pose.
        setLive(MouldTestScene::moved(scene.render(v.faults, 7), centre, pose.angle, pose.shift));
        expectVerdicts(v);
        // Reads the correction left by the inspection inside expectVerdicts, so it has to come
        // second.
        expectLinedUp(MouldTestScene::motion(centre, pose.angle, pose.shift));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Poses, ScenePoseTest,
    ::testing::Values(PoseCase{"still", {0, 0}, 0.0, 0}, PoseCase{"shifted", {14, -9}, 0.0, 0},
                      PoseCase{"shifted to the offset", {-38, 25}, 0.0, 0},
                      PoseCase{"turned", {12, 8}, 3.0, 10}, PoseCase{"turned back", {-20, 15}, -2.5, 10},
                      PoseCase{"turned, shift only allowed", {0, 0}, 0.0, 181}),
    [](const ::testing::TestParamInfo<PoseCase>& info) {
        // Test names may hold only letters, digits and underscores: "turned back" becomes
        // "turned_back". The cast is needed because std::isalnum is undefined for negative char
        // values.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(SceneTest, UnmovedMouldIsNotShifted)
{
    engine();
    setLive(scene.render(5));
    inspect(0);
    const CammerRecong::Correction& c = engine().lastCorrection();
    // Finding the mould in its place still counts as an applied correction, one with a shift of
    // zero.
    ASSERT_TRUE(c.applied);
    EXPECT_EQ(c.dx, 0);
    EXPECT_EQ(c.dy, 0);
    // The comparison yields 255 where pixels differ, so a count of 0 means the two images are
    // equal in every pixel.
    EXPECT_EQ(cv::countNonZero(work() != view->greyImage(view->rawFrame)), 0);
}

TEST_F(SceneTest, HomographyAlignsATiltedView)
{
    p(160) = 1;
    // With the positioning off, the homography alone has to bring the mould into place.
    p(112) = -1;
    // The camera looks at the mould from a little aside: tilt, turn and shift.
    cv::Mat truth = cv::getRotationMatrix2D(cv::Point2f(kW / 2.0f, kH / 2.0f), 2.0, 1.0);
    truth.push_back(cv::Mat((cv::Mat_<double>(1, 3) << 0, 0, 1)));
    truth.at<double>(0, 2) += 9;
    truth.at<double>(1, 2) -= 6;
    // The perspective terms make the divisor depend on the position: at (800, 0) it is 1 + 800 *
    // 2e-5 = 1.016, which pulls that point in by about 1.6 percent.
    truth.at<double>(2, 0) = 2e-5;
    truth.at<double>(2, 1) = -1e-5;
    engine();
    for (const Variant& v : variants()) {
        SCOPED_TRACE(v.name);
        cv::Mat live;
        cv::warpPerspective(scene.render(v.faults, 9), live, truth, cv::Size(kW, kH), cv::INTER_LINEAR,
                            cv::BORDER_REPLICATE);
        setLive(live);
        expectVerdicts(v);
        const cv::Mat h = engine().aligner(0).lastHomography();
        ASSERT_FALSE(h.empty());
        // truth leads from template to live pixels and h back again, so the product is the
        // identity up to a factor; hence the division by the third component.
        const cv::Mat total = h * truth;
        for (int i = 0; i < store->roiCount[0]; ++i) {
            const QRect r = store->imageRectOf(0, i);
            for (const QPoint q : {r.topLeft(), r.bottomRight()}) {
                const cv::Mat w = total * (cv::Mat_<double>(3, 1) << q.x(), q.y(), 1.0);
                EXPECT_NEAR(w.at<double>(0) / w.at<double>(2), q.x(), 1.0) << "region " << i;
                EXPECT_NEAR(w.at<double>(1) / w.at<double>(2), q.y(), 1.0) << "region " << i;
            }
        }
    }
}

TEST_F(SceneTest, HomographyMaskRegionsLimitTheTemplateFeatures)
{
    p(160) = 1;
    const cv::Rect left(20, 20, 300, 560);
    addRect(0, left, {10, 1, 1, 1});
    engine();
    const ImgHomoTrans& a = engine().aligner(0);
    ASSERT_FALSE(a.templateFeatures().keypoints.empty());
    for (const cv::KeyPoint& k : a.templateFeatures().keypoints) {
        // Keypoints are stored in the pixels of the scaled work image; dividing by the scale gives
        // template pixels, the unit of the region.
        const cv::Point2f full = k.pt / a.scale();
        EXPECT_TRUE(cv::Rect(left.x - 2, left.y - 2, left.width + 4, left.height + 4).contains(full)) << full;
    }
}

TEST_F(SceneTest, BlackOrFeaturelessFramePassesUnalignedAndIsNG)
{
    // Positioning is still on from SetUp, so both the homography and the shift get their chance to
    // fail on these frames.
    p(160) = 1;
    p(180) = 10;
    engine();
    // Grey 128 is the sharper case: a shift or warp that was applied after all would bring in
    // black pixels at the edges, which cannot be seen on a black frame.
    for (const int grey : {0, 128}) {
        SCOPED_TRACE(grey);
        setLive(cv::Mat(kH, kW, CV_8UC1, cv::Scalar(grey)));
        inspect(0);
        EXPECT_FALSE(engine().lastCorrection().applied);
        EXPECT_EQ(cv::countNonZero(view->greyImage(view->homoImage) != grey), 0) << "copied unaligned";
        EXPECT_EQ(cv::countNonZero(work() != grey), 0) << "copied unshifted";
        EXPECT_EQ(view->resultOK, 0) << "nothing of the mould is seen";
        EXPECT_EQ(view->roiOK[0][regions.greyCavity], 0);
        // Function 8 passes even here, so the overall NG comes from other regions.
        EXPECT_EQ(view->roiOK[0][regions.none], 1);
    }
}

// The rehearsal of the first alignment (run on another thread, as the
// start-up runs it on the inspection pool) changes nothing the engine or
// the view holds: the last alignment, the buffers and the verdicts stay.
TEST_F(SceneTest, AlignmentRehearsalLeavesEngineAndViewAsTheyWere)
{
    p(160) = 1;
    p(112) = -1;
    engine();
    cv::Mat live;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 6, 0, 1, -5);
    cv::warpAffine(scene.render(5), live, shift, cv::Size(kW, kH), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    setLive(live);
    inspect(0);
    // Copying a cv::Mat shares its pixels; without clone() a homography rewritten in place would
    // change this reference too and the check would prove nothing.
    const cv::Mat homography = engine().aligner(0).lastHomography().clone();
    ASSERT_FALSE(homography.empty());
    const size_t liveKeys = engine().aligner(0).liveFeatures().keypoints.size();
    const std::vector<uchar> raw = view->rawFrame, homo = view->homoImage, workBuf = view->workImage;
    const std::vector<uchar> tmpl(view->templates[0][0]);
    const int resultOK = view->resultOK;
    // Takes all kRegions entries, so a write beyond the regions in use is noticed as well.
    const std::vector<unsigned char> roiOK(view->roiOK[0], view->roiOK[0] + CammerRecong::kRegions);

    const std::function<void()> rehearsal = engine().alignmentRehearsal();
    ASSERT_TRUE(rehearsal);
    // Joined at once: the checks below read engine and view only after the other thread has ended.
    std::thread(rehearsal).join();

    EXPECT_EQ(cv::countNonZero(engine().aligner(0).lastHomography() != homography), 0);
    EXPECT_EQ(engine().aligner(0).liveFeatures().keypoints.size(), liveKeys);
    EXPECT_TRUE(view->rawFrame == raw && view->homoImage == homo && view->workImage == workBuf);
    EXPECT_TRUE(view->templates[0][0] == tmpl);
    EXPECT_EQ(view->resultOK, resultOK);
    EXPECT_EQ(std::vector<unsigned char>(view->roiOK[0], view->roiOK[0] + CammerRecong::kRegions), roiOK);
    // The same frame must give exactly the same homography again, so the rehearsal has left
    // nothing behind that influences a later alignment.
    inspect(0);
    EXPECT_EQ(cv::countNonZero(engine().aligner(0).lastHomography() != homography), 0);
    EXPECT_EQ(view->resultOK, resultOK);

    // Nothing to rehearse without alignment or without an enabled detection.
    p(160) = 0;
    EXPECT_FALSE(engine().alignmentRehearsal());
    // Switched back on so that the next empty result can come only from the disabled detection.
    p(160) = 1;
    p(102) = 0;
    EXPECT_FALSE(engine().alignmentRehearsal());
}
