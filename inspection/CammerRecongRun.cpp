// Per-region inspection: Run judges every region of a detection on the
// positioned frame; RunTest previews one region while it is edited.

#include "inspection/CammerRecong.h"

#include "Static/PixelConvert.h"
#include "inspection/CammerRecongSupport.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerViewData.h"
#include "platform/Clock.h"
#include "platform/vision/VisionImage.h"
#include "records/TemperatureFeed.h"
#include "records/ZAF_NETMN.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"

#include <QDateTime>
#include <QDebug>
#include <QPointF>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace recong;

namespace {

// Indices into regionWork_, one pool per image. judgeRegion holds headers over several of them at
// once, and a header shares its pool's memory, so two images under one index would overwrite each
// other.
enum Scratch { kInspect = 0, kFound = 1, kResult = 2 };

// Regions with these functions are used up by training: VarTrain cuts the ignore regions out of
// detectionMask, and CreateShape and CreateHomoShape read the other two kinds. They carry no
// verdict of their own.
bool skipped(int func)
{
    return func == CammerRecong::FuncIgnore || func == CammerRecong::FuncPosition ||
           func == CammerRecong::FuncHomographyMask;
}

// Tells RunTest whether threshold() can produce a preview. Codes below 0 or above 10 count as
// thresholds too, and threshold() then gives them its default range from b to 255.
bool isThresholdFunction(int func)
{
    return func == CammerRecong::FuncGreyRange || func == CammerRecong::FuncDark ||
           func == CammerRecong::FuncBright || func == CammerRecong::FuncBrightCount || func < 0 || func > 10;
}

void morph(const cv::Mat& src, cv::Mat& dst, int op, int size)
{
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size));
    // The default border value keeps the outside of the crop from influencing the result, so a
    // blob touching the region's edge is not eroded from that side. src and dst may be the same
    // image, as in threshold().
    cv::morphologyEx(src, dst, op, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
}

// An R-sized 8-bit result, whatever size the matcher wrote.
void fitTo(cv::Mat& img, cv::Size size)
{
    if (img.size() != size || img.type() != CV_8UC1)
        img = vision::fitGrey(img, size.width, size.height, 0).clone();
}

} // namespace

void CammerRecong::ThresholdFUNC(cv::Mat src, cv::Mat& dst, int low, int high)
{
    // Equal to (255 - src <= 255 - low) AND (src <= high), in one pass.
    cv::inRange(src, cv::Scalar(low), cv::Scalar(high), dst);
}

// The threshold of functions 1, 4, 5, 7 and unknown codes, ANDed with the
// pixels to inspect (and closed for function 7). Returns the opening size.
int CammerRecong::threshold(const cv::Mat& crop, const cv::Mat& inspect, int func, int a, int b,
                            cv::Mat& out) const
{
    // The default range serves the bright functions and unknown codes: b = 200 keeps grey levels
    // 200 to 255, both ends included.
    int low = b & 0xFF;
    int high = 255;
    int size = param(kMinSpot);
    if (func == FuncGreyRange) {
        // Both bounds are packed into the two low bytes of a, in either order: a = 0xC832 holds 50
        // and 200 and keeps 50 to 200, and so does 0x32C8.
        low = std::min(a & 0xFF, (a >> 8) & 0xFF);
        high = std::max(a & 0xFF, (a >> 8) & 0xFF);
    } else if (func == FuncDark) {
        low = 0;
        high = b & 0xFF;
    }
    ThresholdFUNC(crop, out, low, high);
    cv::bitwise_and(out, inspect, out);
    if (func == FuncBrightCount) {
        // For this function a is a kernel size, not a grey level. Closing joins fragments before
        // they are counted, and the same size is returned for the opening that the caller applies
        // next.
        size = std::max(1, a);
        morph(out, out, cv::MORPH_CLOSE, size);
    }
    return size;
}

void CammerRecong::opened(const cv::Mat& src, cv::Mat& dst, int size)
{
    if (size <= 1)
        src.copyTo(dst); // a 1 x 1 opening changes nothing
    else
        morph(src, dst, cv::MORPH_OPEN, size);
}

// Picks the image that the regions of detection d are judged on. A grey camera uses the work image
// directly; a colour camera first has its four-byte pixels reduced to one byte each. The result is
// empty when there is no buffer, which Run treats as a failed inspection.
cv::Mat CammerRecong::inspectedImage(int d)
{
    cv::Mat image;
    if (grey()) {
        image = view->greyImage(view->workImage);
    } else {
        image = view->greyImage(view->reducedImage);
        if (!image.empty() && view->workImage.size() >= size_t(4) * size_t(view->pixelCount)) {
            int* src = reinterpret_cast<int*>(view->workImage.data());
            if (gisGrayHue)
                RGBA2Gray(image.data, src, view->imageWidth, view->imageHeight);
            else
                RGBA2Hue(image.data, src, view->imageWidth, view->imageHeight);
        }
    }
    // Brightness matched to the templates; never to a norm that was not
    // measured (that would blacken the frame).
    if (!image.empty() && param(kMatchBrightness) != 0 && referenceNorm[d] > 0.0) {
        // Scales the pixels by reference norm / frame norm: with a reference of 20000 and a frame
        // of 10000 each grey level doubles, saturating at 255. The separate target keeps the
        // source image unscaled. VarTrain sets the reference while it feeds templates to the
        // matchers.
        cv::normalize(image, normalised_, referenceNorm[d], 0.0, cv::NORM_L2);
        return normalised_;
    }
    return image;
}

// A region that cannot be judged fails the whole detection, though its own roiOK entry is left
// alone and judged_ does not count it. The codes come from judgeRegion: -1 no region mask, -2 no
// detection mask, -3 no usable part inside the frame.
void CammerRecong::regionError(int d, int code)
{
    view->resultOK = 0;
    const QString line = QStringLiteral("REG RUN ERROR = %1, %2, %3").arg(view->cameraNo).arg(d).arg(code);
    qWarning().noquote() << line;
    if (deferring_)
        pendingRecords_ << line;
    else if (ViZiDorivoBase* win = ViZiDorivoBase::instance())
        win->InsertRecord(line);
}

// False as soon as one region reads a temperature, because readTemperature goes through
// TemperatureFeed and the camera's temperature reading instead of just the image. An invalid d or
// a missing store gives true, as Run then returns at once.
bool CammerRecong::runsOnOwnData(int d) const
{
    if (!store || d < 0 || d >= kDetections)
        return true;
    const int count = std::clamp(store->roiCount[d], 0, kRegions);
    for (int i = 0; i < count; ++i) {
        if (store->function[CammerSingleton::slot(d, i)] == FuncTemperature)
            return false;
    }
    return true;
}

// Delivers what regionError and reportRegion held back while deferring_ was set, in the order it
// was recorded. Both lists are emptied even when there is no window or the link is not sending, so
// nothing is carried over to a later flush.
void CammerRecong::flushReports()
{
    deferring_ = false;
    ViZiDorivoBase* win = ViZiDorivoBase::instance();
    for (const QString& line : pendingRecords_) {
        if (win)
            win->InsertRecord(line);
    }
    pendingRecords_.clear();
    if (!pendingRegions_.empty()) {
        ZAF_NETMN* link = ZAF_NETMN::getInstance();
        if (link->isAllowSnd() >= 1) {
            for (const param_roi& rec : pendingRegions_)
                link->roiResultList.append(rec);
        }
    }
    pendingRegions_.clear();
}

// Needs the final value in roiValue before the call, since the record copies it from there. A
// failure pulls resultOK down to 0 and a pass leaves it as it is, so one bad region decides the
// detection.
void CammerRecong::reportRegion(int d, int i, int func, int lower, int upper, bool ng)
{
    ++judged_;
    if (ng) {
        view->resultOK = 0;
        view->roiOK[d][i] = 0;
    }
    param_roi rec;
    rec.camera = view->cameraNo;
    rec.detect = d;
    rec.roi_id = i;
    rec.algorithm_type = func;
    rec.algorithm_result = view->roiValue[d][i];
    rec.algorithm_premin = lower;
    rec.algorithm_premax = upper;
    rec.is_alarm = ng ? 0 : view->resultOK;
    if (deferring_) {
        pendingRegions_.push_back(rec);
        return;
    }
    ZAF_NETMN* link = ZAF_NETMN::getInstance();
    if (link->isAllowSnd() >= 1)
        link->roiResultList.append(rec);
}

void CammerRecong::readTemperature(int d, int i)
{
    const int s = CammerSingleton::slot(d, i);
    // The second byte of minWH is a signed offset with its own split: 0 to 100 stay positive, 101
    // to 255 become -155 to -1. For example 0xF600 gives 246 - 256 = -10.
    const int b = (store->minWH[s] >> 8) & 0xFF;
    temperatureOffset = b <= 100 ? b : b - 256;
    // Values are in hundredths, hence the factor 100: a reading of 3650 with offset -10 becomes
    // 2650, that is 26.5.
    const int value = view->HotCameraGetTemperature(d, i) + 100 * temperatureOffset;
    view->roiValue[d][i] = value;
    if (view->isThermal || view->isSimulated) {
        const double t = value / 100.0;
        const qint64 now = Clock::instance().wallMs();
        tempIds_.append(i);
        tempTimes_.append(long(now));
        tempValues_.append(t);
        TemperatureFeed::reading(view->cameraNo, funcNumberToQString(d, i), QPointF(double(now), t));
    }
    // The division drops the fraction before the limits are compared, so 2699 counts as 26 and
    // passes an upper limit of 26. Just the low byte of area serves as that limit.
    const int whole = value / 100;
    const int upper = store->area[s];
    const bool ng = whole < store->sensitivity[s] || whole > (upper & 0xFF);
    reportRegion(d, i, FuncTemperature, store->sensitivity[s], upper, ng);
}

// Judges one region in stages: the checks, an image of suspicious pixels in `found`, an opening
// into `result`, the contours' area and boxes, then the limits. reportRegion comes last because it
// reads the value stored here.
void CammerRecong::judgeRegion(int d, int i, const cv::Mat& image)
{
    const int s = CammerSingleton::slot(d, i);
    const int func = store->function[s];
    int (&blobs)[CammerViewData::kBlobEntries][4] = view->roiBlobs[d][i];
    if (skipped(func)) {
        view->roiValue[d][i] = 0;
        blobs[0][0] = 0;
        return;
    }
    const cv::Mat& mask = view->roiMasks[d][i];
    if (mask.empty()) {
        regionError(d, -1);
        return;
    }
    if (detectionMask[d].empty()) {
        regionError(d, -2);
        return;
    }
    RegionView rv;
    if (!regionInFrame(*store, view->roiMasks[d], d, i, rv) || rv.mask.empty()) {
        regionError(d, -3);
        return;
    }
    // Comes after the mask checks, so a temperature region also needs both masks and a rectangle
    // inside the frame.
    if (func == FuncTemperature) {
        readTemperature(d, i);
        return;
    }

    const cv::Rect& r = rv.rect;
    const cv::Mat crop = image(r);
    // Every path below writes all of `found`; `result` is written before use.
    cv::Mat found = scratchImage(regionWork_[kFound], r.size(), false);
    cv::Mat result = scratchImage(regionWork_[kResult], r.size(), false);

    const int a = store->minWH[s];
    const int b = store->sensitivity[s];
    const int c = store->area[s];
    int size = 1;
    int score = 0;
    // Fills `found` and chooses the opening size. A matcher that is not trained leaves `found`
    // empty; for FuncSimilarity the score then stays 0, which fails for any b above 0.
    switch (func) {
    case FuncGrayTemplate:
        size = param(kShowAllParams) != 0 ? a : param(kFilterSize);
        if (grayMatchers[d][i].IsValid()) {
            grayMatchers[d][i].Match(crop, found);
            fitTo(found, r.size());
        } else {
            found.setTo(0);
        }
        break;
    case FuncSimilarity:
        size = 1;
        if (surfMatchers[d][i].IsValid()) {
            score = int(surfMatchers[d][i].Match(crop, found));
            fitTo(found, r.size());
        } else {
            found.setTo(0);
        }
        break;
    case FuncNone:
        found.setTo(0);
        break;
    default: { // 1, 4, 5, 7 and unknown codes: the pixels to inspect only
        cv::Mat inspect = scratchImage(regionWork_[kInspect], r.size(), false);
        // The matchers were given this combined mask when VarTrain created them, so just the
        // threshold functions need it applied here.
        cv::bitwise_and(detectionMask[d](r), rv.mask, inspect);
        size = threshold(crop, inspect, func, a, b, found);
        break;
    }
    }

    // Most regions of a good part find nothing: then the result stays empty
    // (and still covers the region's rectangle of the test mask).
    std::vector<std::vector<cv::Point>> contours;
    cv::Mat shown = view->greyImage(view->testMask)(r);
    if (cv::countNonZero(found) > 0) {
        opened(found, result, std::max(1, size));
        result.copyTo(shown);
        // Outer contours alone are taken, so a hole counts as part of its blob.
        cv::findContours(result, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    } else {
        shown.setTo(0);
    }
    int value = 0;
    const int boxes = std::min(int(contours.size()), CammerViewData::kMaxBoxes);
    for (size_t k = 0; k < contours.size(); ++k) {
        // The area runs through the pixel centres: a solid 10 x 10 blob adds 81 and a single pixel
        // adds 0. Blobs beyond kMaxBoxes still add their area but get no box.
        value = int(value + cv::contourArea(contours[k]));
        if (int(k) < boxes) {
            // Contours are relative to the crop, so the region's corner is added to get frame
            // coordinates. The right and bottom values stored below lie one past the last pixel.
            const cv::Rect box = cv::boundingRect(contours[k]) + r.tl();
            int* e = blobs[k + 1];
            e[0] = box.x;
            e[1] = box.y;
            e[2] = box.x + box.width;
            e[3] = box.y + box.height;
        }
    }
    blobs[0][0] = boxes;
    view->roiValue[d][i] = value;

    bool ng = false;
    int lower = 0;
    int upper = c;
    // Values equal to a limit pass: with b = 50 and c = 100, FuncGreyRange accepts 50 to 100 and
    // fails 49 and 101.
    switch (func) {
    case FuncGreyRange:
        ng = value < b || value > c;
        lower = b;
        break;
    case FuncDark:
    case FuncBright:
        ng = value > c;
        break;
    case FuncSimilarity:
        view->roiValue[d][i] = score;
        ng = score < b;
        lower = b;
        // A score has no upper limit; -1 fills the field in the report.
        upper = -1;
        break;
    case FuncBrightCount:
        view->roiValue[d][i] = boxes;
        ng = boxes > c;
        break;
    default: { // 0, 8 and unknown codes: area against the area limit
        const int limit = param(kShowAllParams) != 0 ? c : param(kAreaLimit);
        // The inverted rule fails a region in which too little was found: with limit 100, an area
        // of 80 fails when inverted and passes otherwise.
        ng = param(kInvertRule) != 0 ? value < limit : value > limit;
        break;
    }
    }
    reportRegion(d, i, func, lower, upper, ng);
}

void CammerRecong::Run(int d)
{
    judged_ = 0;
    if (!view || !store || d < 0 || d >= kDetections)
        return;
    view->resultOK = 1;
    const int count = std::clamp(store->roiCount[d], 0, kRegions);
    for (int i = 0; i < count; ++i)
        view->roiOK[d][i] = 1;
    const cv::Mat image = inspectedImage(d);
    // Each region rewrites just its own rectangle, so marks of the previous run would survive
    // elsewhere. Clearing before the check for an empty image removes them on a failed run too.
    if (!view->testMask.empty())
        std::memset(view->testMask.data(), 0, view->testMask.size());
    if (image.empty()) {
        qCritical() << "inspection of camera" << view->cameraNo << ": no frame buffers";
        view->resultOK = 0;
        return;
    }
    tempIds_.clear();
    tempTimes_.clear();
    tempValues_.clear();
    for (int i = 0; i < count; ++i)
        judgeRegion(d, i, image);
    if (!tempIds_.isEmpty())
        TemperatureFeed::row(view->cameraNo, d, tempIds_, tempTimes_, tempValues_);
}

// Works on the store and masks being edited and writes only display values: no verdict changes and
// nothing is reported.
void CammerRecong::RunTest(int d, int i)
{
    if (!view || d < 0 || d >= kDetections || i < 0 || i >= kRegions)
        return;
    cv::Mat source;
    if (grey())
        source = view->templateImage(d, view->templateShown);
    else
        source = view->greyImage(view->reducedImage);
    cv::Mat testMask = view->greyImage(view->testMask);
    if (!testMask.empty())
        testMask.setTo(0);
    // Reset ahead of the early returns, so that a region that cannot be previewed does not keep an
    // old value.
    view->roiValue[d][i] = 0;
    view->roiBlobs[d][i][0][0] = 0;

    const CammerSingleton* edit = view->regionEdit;
    if (!edit || i >= edit->roiCount[d] || source.empty() || source.type() != CV_8UC1)
        return;
    const int s = CammerSingleton::slot(d, i);
    const int func = edit->function[s];
    if (func == FuncGrayTemplate || skipped(func) || func == FuncSimilarity) {
        view->repaintView();
        return;
    }
    RegionView rv;
    if (!regionInFrame(*edit, view->roiMasksEdit[d], d, i, rv) || rv.mask.empty())
        return;
    const cv::Rect& r = rv.rect;
    cv::Mat inspect = scratchImage(regionWork_[kInspect], r.size());
    // Before training there is no detection mask; the preview then uses the region's mask alone,
    // where Run would report error -2.
    if (detectionMask[d].empty())
        rv.mask.copyTo(inspect);
    else
        cv::bitwise_and(rv.mask, detectionMask[d](r), inspect);
    // Must start zeroed: for a function without a threshold nothing is drawn into it, yet the
    // contour search below still reads it.
    cv::Mat result = scratchImage(regionWork_[kResult], r.size());
    if (isThresholdFunction(func)) {
        cv::Mat found = scratchImage(regionWork_[kFound], r.size());
        const int size = threshold(source(r), inspect, func, edit->minWH[s], edit->sensitivity[s], found);
        opened(found, result, std::max(1, size));
        result.copyTo(testMask(r));
    }
    if (func != FuncTemperature) {
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(result, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        if (func == FuncBrightCount) {
            view->roiValue[d][i] = int(contours.size());
        } else {
            int value = 0;
            for (const auto& contour : contours)
                value = int(value + cv::contourArea(contour));
            view->roiValue[d][i] = value;
        }
    }
    view->testShown = true;
    view->repaintView();
}
