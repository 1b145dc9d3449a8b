// Construction, alignment and positioning of the inspection engine.

#include "inspection/CammerRecong.h"

#include "Static/ImageGeometry.h"
#include "inspection/CammerRecongSupport.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerViewData.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

using namespace recong;

namespace {
// Match confidence of the homography alignment.
constexpr float kAlignmentConfidence = 0.4f;
} // namespace

namespace recong {
// Returns a header over the pool's memory without owning it: the pool must outlive the image, and
// the next call on the same pool may overwrite or free its pixels. The pool only grows, so a 100 x
// 100 request after a 640 x 480 one allocates nothing. Unless zeroed, the image holds leftovers of
// earlier use.
cv::Mat scratchImage(cv::Mat& pool, cv::Size size, bool zeroed)
{
    const size_t need = size_t(std::max(0, size.width)) * size_t(std::max(0, size.height));
    if (pool.total() < need)
        pool.create(1, int(need), CV_8UC1);
    cv::Mat m(size, CV_8UC1, pool.data);
    if (zeroed)
        m.setTo(0);
    return m;
}
} // namespace recong

CammerRecong::CammerRecong(CammerSingleton* s, CammerViewData* v) : store(s), view(v)
{
    for (cv::Rect& r : searchRect)
        r = cv::Rect(0, 0, 0, 0);
    if (!store || !view) {
        qCritical() << "inspection engine: built without a region store or camera view; nothing is trained";
        return;
    }
    for (int d = 0; d < kDetections; ++d) {
        if (param(kDetectionEnabled + d) != 0) {
            CreateHomoShape(d);
            CreateShape(d);
            VarTrain(d);
        }
    }
}

CammerRecong::~CammerRecong() = default;

bool CammerRecong::grey() const
{
    return gisColor == 0;
}

void CammerRecong::copyFrame(const std::vector<uchar>& src, std::vector<uchar>& dst)
{
    // Taking the smallest of the three sizes keeps the copy inside both buffers; bytes of dst past
    // it keep their old values.
    const size_t n = std::min({src.size(), dst.size(), size_t(std::max(0, view->frameBytes))});
    if (n > 0 && src.data() != dst.data())
        std::memcpy(dst.data(), src.data(), n);
}

cv::Rect CammerRecong::defaultBlock() const
{
    const int w = view->imageWidth;
    const int h = view->imageHeight;
    // Three quarters of the size from an origin at one quarter reaches the right and bottom edges:
    // 640 x 480 gives (160, 120) with 480 x 360.
    return cv::Rect(w / 4, h / 4, 3 * w / 4, 3 * h / 4) & cv::Rect(0, 0, w, h);
}

// Returns 1 on every path, so the result does not tell whether the frame was aligned.
int CammerRecong::HomoTransShape(int d)
{
    if (!view || d < 0 || d >= kDetections)
        return 1;
    if (param(kAngleCorrection) == 0 || !grey()) {
        copyFrame(view->rawFrame, view->homoImage);
        return 1;
    }
    const cv::Mat raw = view->greyImage(view->rawFrame);
    cv::Mat homo = view->greyImage(view->homoImage);
    if (raw.empty() || homo.empty())
        return 1;
    if (!aligners[d].transImageHomo(raw, homo, kAlignmentConfidence))
        copyFrame(view->rawFrame, view->homoImage);
    return 1;
}

std::function<void()> CammerRecong::alignmentRehearsal() const
{
    if (!view || param(kAngleCorrection) == 0 || !grey())
        return {};
    for (int d = 0; d < kDetections; ++d) {
        if (param(kDetectionEnabled + d) == 0 || !aligners[d].trained())
            continue;
        const cv::Mat frame = view->templateImage(d, 0);
        if (frame.empty() || frame.type() != CV_8UC1)
            continue;
        // The closure owns its aligner copy and its pixels and holds neither this nor view, so
        // later training or a new template does not disturb it.
        return [aligner = aligners[d].detachedCopy(), frame = frame.clone()]() mutable {
            cv::Mat out;
            aligner.transImageHomo(frame, out, kAlignmentConfidence);
        };
    }
    return {};
}

void CammerRecong::ShapeMatch()
{
    // Reset first, so that every fallback below leaves lastCorrection() reporting nothing applied.
    correction_ = Correction();
    if (!view)
        return;
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    const int d = win ? win->currentDetect : 0;
    if (d < 0 || d >= kDetections) {
        qWarning() << "positioning: current detection" << d << "does not exist; the frame passes unshifted";
        copyFrame(view->homoImage, view->workImage);
        return;
    }
    const cv::Rect& sr = searchRect[d];
    if (param(kMotionCorrect) == -1 || !shapeFinders[d].IsValid() || !grey() || sr.empty()) {
        copyFrame(view->homoImage, view->workImage);
        return;
    }
    const cv::Mat homo = view->greyImage(view->homoImage);
    cv::Mat work = view->greyImage(view->workImage);
    // homo(sr) throws when the box leaves the image, so a box not wholly inside it is handled like
    // positioning switched off.
    if (homo.empty() || work.empty() || (sr & cv::Rect(0, 0, homo.cols, homo.rows)) != sr) {
        copyFrame(view->homoImage, view->workImage);
        return;
    }
    int x = 0, y = 0;
    double score = 0.0, angle = 0.0;
    if (!shapeFinders[d].Find(homo(sr), 0, &x, &y, &score, &angle)) {
        copyFrame(view->homoImage, view->workImage);
        return;
    }
    // Find gives the template's top-left in the search image: the part moved
    // by (search origin + found corner - trained corner). Shifting by the
    // opposite brings it back onto the trained position.
    const int dx = sr.x + x - shapeRect_[d].x;
    const int dy = sr.y + y - shapeRect_[d].y;
    correction_.applied = true;
    correction_.dx = dx;
    correction_.dy = dy;
    // Outside 1 to 180 the angle found is dropped: the frame is only shifted, and the correction
    // keeps angle 0 and turned false.
    const int angleSetting = param(kAngle);
    if (angleSetting >= 1 && angleSetting <= 180) {
        correction_.angle = angle;
        correction_.turned = true;
        TransformImage(homo, work, cv::Point(-dx, -dy), cv::Point(shapeCentreX[d], shapeCentreY[d]), -angle);
    } else {
        MoveImage(homo, work, -dx, -dy);
    }
}
