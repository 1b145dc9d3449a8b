// The demo's regions and words on a fixed handful of frames of the scene
// set: good frames under the strongest noise, drift, vignetting and
// vibration pass; a few frames of every defect kind alarm in the region
// over the defect and nowhere else.

#include "tests/inspection/EngineFixture.h"
#include "tools/DemoRegions.h"
#include "tools/SceneSet.h"

#include "platform/vision/FindShape.h"

#include <functional>
#include <string>
#include <vector>

using sceneset::Defect;
using sceneset::Frame;
using sceneset::SceneSet;

namespace {

struct Pick {
    const char* what;
    std::function<bool(const Frame&)> takes;
    int count; // how many frames of the set that match
};

std::vector<Pick> picks()
{
    auto leftOver = [](double share, int contrast) {
        return [share, contrast](const Frame& f) {
            return f.truth.kind == Defect::LeftOver && f.truth.areaShare == share && f.truth.contrast == contrast;
        };
    };
    return {
        {"good, strongest noise, drift and vibration", [](const Frame& f) { return f.name.rfind("strong", 0) == 0; }, 8},
        {"left-over part 1 % +15", leftOver(0.01, 15), 2},
        {"left-over part 4 % +15", leftOver(0.04, 15), 1},
        {"left-over part 0.5 % +90", leftOver(0.005, 90), 1},
        {"sheet edge 2 px", [](const Frame& f) { return f.truth.kind == Defect::Sheet && f.truth.width == 2; }, 2},
        {"sheet edge 3 px", [](const Frame& f) { return f.truth.kind == Defect::Sheet && f.truth.width == 3; }, 1},
        {"flash 3 px", [](const Frame& f) { return f.truth.kind == Defect::Flash && f.truth.width == 3; }, 1},
        {"short shot: pin", [](const Frame& f) { return f.truth.kind == Defect::ShortShot && f.truth.note != "rib"; }, 2},
        {"short shot: rib", [](const Frame& f) { return f.truth.kind == Defect::ShortShot && f.truth.note == "rib"; }, 1},
        {"spot r 8", [](const Frame& f) { return f.truth.kind == Defect::Spot && f.truth.width == 8; }, 2},
    };
}

} // namespace

class SceneSetTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        makeView(1920, 1080, 2);
        setTemplate(0, 0, SceneSet::templateFrame(0));
        setTemplate(0, 1, SceneSet::templateFrame(1));
        for (const auto& [n, v] : DemoRegions::parameters())
            p(n) = v;
        for (const DemoRegions::Region& r : DemoRegions::regions())
            addRect(0, r.box, {r.func, r.a, r.b, r.c});
        engine();
    }
};

TEST_F(SceneSetTest, DemoRegionsJudgeAFixedSubsetAsItsTruthSays)
{
    const SceneSet set; // the default seed
    for (const Pick& pick : picks()) {
        int taken = 0;
        for (const Frame& f : set.frames()) {
            if (taken == pick.count || !pick.takes(f))
                continue;
            ++taken;
            SCOPED_TRACE(std::string(pick.what) + ": " + f.name);
            setLive(set.render(f.index));
            inspect(0);
            bool alarmedOverDefect = false;
            for (int i = 0; i < store->roiCount[0]; ++i) {
                if (store->function[CammerSingleton::slot(0, i)] == CammerRecong::FuncPosition)
                    continue;
                const QRect q = store->imageRectOf(0, i);
                const cv::Rect box(q.x(), q.y(), q.width(), q.height());
                const bool over = f.truth.kind != Defect::None && (box & f.truth.box).area() > 0;
                if (over)
                    alarmedOverDefect = alarmedOverDefect || view->roiOK[0][i] == 0;
                else
                    EXPECT_EQ(view->roiOK[0][i], 1) << "region " << i << ", value " << view->roiValue[0][i];
            }
            if (f.truth.kind == Defect::None)
                EXPECT_EQ(view->resultOK, 1);
            else
                EXPECT_TRUE(alarmedOverDefect) << "the defect in cavity " << f.truth.cavity << " passed";
            EXPECT_TRUE(window->records.isEmpty());
        }
        EXPECT_EQ(taken, pick.count) << pick.what;
    }
}

TEST(SceneSet, SameSeedSameFramesAndTruthInsideItsCavity)
{
    const SceneSet a(7), b(7), c(8);
    ASSERT_EQ(a.frames().size(), b.frames().size());
    for (size_t k = 0; k < a.frames().size(); ++k) {
        EXPECT_EQ(SceneSet::truthLine(a.frames()[k]), SceneSet::truthLine(b.frames()[k]));
        const sceneset::Truth& t = a.frames()[k].truth;
        if (t.kind != Defect::None)
            EXPECT_EQ(t.box & SceneSet::cavityRegion(t.cavity), t.box) << a.frames()[k].name;
    }
    const int last = int(a.frames().size()) - 1;
    EXPECT_EQ(cv::countNonZero(a.render(last) != b.render(last)), 0);
    EXPECT_GT(cv::countNonZero(a.render(last) != c.render(last)), 0);
}

// The demo's positioning template under sensor noise and compression: the
// turn is measured to a tenth of a degree (the pose refinement wanders by a
// few thousandths of a pixel without settling exactly, and half-degree steps
// would leave pixels of error at the cavities).
TEST(SceneSet, SmallTurnsOfTheMouldAreMeasuredFinely)
{
    cv::Rect box;
    for (const DemoRegions::Region& r : DemoRegions::regions())
        if (r.func == CammerRecong::FuncPosition)
            box = r.box;
    const cv::Mat templ = SceneSet::templateFrame(0);
    FindShape fs;
    fs.CreateShape(templ(box), 0.0, 0, 2, box.x + box.width / 2, box.y + box.height / 2, false, 255,
                   cv::Mat(box.size(), CV_8UC1, cv::Scalar(255)), 10, 0);
    const cv::Rect search(box.x - 12, box.y - 12, box.width + 24, box.height + 24);
    const SceneSet set;
    int tried = 0;
    for (const Frame& f : set.frames()) {
        // A stretch of good frames of the default set (good-218 is the one
        // that showed it).
        if (f.truth.kind != Defect::None || f.name < "good-210" || f.name > "good-225")
            continue;
        SCOPED_TRACE(f.name);
        ++tried;
        cv::Mat part = set.render(f.index)(search).clone();
        int x = 0, y = 0;
        double score = 0.0, angle = 99.0;
        ASSERT_TRUE(fs.Find(part, 0, &x, &y, &score, &angle));
        EXPECT_NEAR(angle, f.variation.angle, 0.1);
    }
    EXPECT_EQ(tried, 16);
}
