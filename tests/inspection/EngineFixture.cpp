/*
 * Builds a small camera view, a region store and a parameter record, and runs the engine on them.
 * After SetUp a test calls makeView, then adds templates and regions; the first engine() call
 * trains on what is there, and retrain repeats that for later changes. The add helpers fill in a
 * shape and leave the words and the mask to finish. inspect judges the frame last given to
 * setLive.
 */
#include "tests/inspection/EngineFixture.h"

#include "records/ZAF_NETMN.h"
#include "tests/inspection/MonitorLinkScope.h"
#include "startup/Globals.h"

#include <cstring>

void EngineFixture::SetUp()
{
    para = std::make_unique<WizardPara>();
    // Must come before the first p() call, which reads through this pointer.
    gpWPara = para.get();
    // Parameters 102 to 109 enable detections 0 to 7. A test that needs detection 1 sets 103
    // before the engine is built.
    for (int d = 0; d < 8; ++d)
        p(102 + d) = d == 0 ? 1 : 0;
    p(112) = -1; // positioning off unless a test turns it on
    p(160) = 0;  // no homography unless a test turns it on
    p(131) = 1;
    p(132) = 100;
    p(165) = 1;
    window = std::make_unique<RecordingWindow>();
    InstallAcceptingMonitorLink();
}

// para stays alive here: the saved globals are declared after it, so gpWPara is put back before
// the record is freed.
void EngineFixture::TearDown()
{
    // The engine goes first because it was built on raw pointers to the store and the view.
    eng.reset();
    store.reset();
    view.reset();
    window.reset();
    RemoveMonitorLink();
}

// Call this before engine(): an existing engine would keep pointers to the view and store replaced
// here.
void EngineFixture::makeView(int width, int height, int slotCount, bool colour)
{
    gShowW = width;
    gShowH = height;
    gTempNum = slotCount;
    gisColor = colour ? 1 : 0;
    view = std::make_unique<TestView>(0);
    view->allocateBuffers(width, height, colour, 4, slotCount);
    store = std::make_unique<CammerSingleton>(0);
    view->regionStore = store.get();
}

void EngineFixture::setTemplate(int d, int t, const cv::Mat& picture)
{
    cv::Mat dst = view->templateImage(d, t);
    ASSERT_FALSE(dst.empty());
    ASSERT_EQ(dst.type(), picture.type());
    // dst is a header on the view's own buffer. copyTo fills that buffer only if the size matches
    // too, so the picture must be W x H; otherwise dst gets new memory and the view keeps its old
    // template.
    picture.copyTo(dst);
    // Replacing a valid template leaves the count as it is.
    if (view->templateValid[d][size_t(t)] == 0) {
        view->templateValid[d][size_t(t)] = 1;
        ++view->templateCount[d];
    }
}

void EngineFixture::setLive(const cv::Mat& picture)
{
    ASSERT_EQ(size_t(picture.total() * picture.elemSize()), view->rawFrame.size());
    // memcpy reads one unbroken block, so a cut-out of a larger picture is refused.
    ASSERT_TRUE(picture.isContinuous());
    std::memcpy(view->rawFrame.data(), picture.data, view->rawFrame.size());
}

int EngineFixture::finish(int d, int i, const RegionWords& words)
{
    const int s = CammerSingleton::slot(d, i);
    store->function[s] = words.func;
    store->minWH[s] = words.a;
    store->sensitivity[s] = words.b;
    store->area[s] = words.c;
    // Comes last, since the mask is built from the shape that the caller has already stored.
    view->roiMasks[d][i] = store->rebuildShape(d, i, view->screenScaleX, view->screenScaleY);
    return i;
}

int EngineFixture::addRect(int d, const cv::Rect& box, const RegionWords& words)
{
    const int i = store->roiCount[d]++;
    const int s = CammerSingleton::slot(d, i);
    store->shapeKind[s] = CammerSingleton::KindRect;
    store->rects[s].rect = QRect(box.x, box.y, box.width, box.height);
    return finish(d, i, words);
}

int EngineFixture::addRing(int d, cv::Point centre, int radius, int inner, const RegionWords& words)
{
    const int i = store->roiCount[d]++;
    const int s = CammerSingleton::slot(d, i);
    store->shapeKind[s] = CammerSingleton::KindRing;
    Circle& c = store->circles[s];
    c.centerX = centre.x;
    c.centerY = centre.y;
    c.radius = radius;
    c.innerRadius = inner;
    c.UpdateRect();
    return finish(d, i, words);
}

int EngineFixture::addPolygon(int d, const QVector<QPoint>& vertices, const RegionWords& words)
{
    const int i = store->roiCount[d]++;
    const int s = CammerSingleton::slot(d, i);
    store->shapeKind[s] = CammerSingleton::KindPolygon;
    RePolygon& poly = store->polygons[s];
    poly.count = vertices.size();
    for (int k = 0; k < vertices.size(); ++k)
        poly.points[k] = vertices[k];
    return finish(d, i, words);
}

CammerRecong& EngineFixture::engine()
{
    if (!eng)
        eng = std::make_unique<CammerRecong>(store.get(), view.get());
    return *eng;
}

void EngineFixture::retrain(int d)
{
    CammerRecong& e = engine();
    e.CreateHomoShape(d);
    e.CreateShape(d);
    e.VarTrain(d);
}

void EngineFixture::inspect(int d)
{
    CammerRecong& e = engine();
    // Set before the steps run; ShapeMatch is given no detection by argument.
    window->currentDetect = d;
    e.HomoTransShape(d);
    e.ShapeMatch();
    e.Run(d);
}
