// Training of the inspection engine: the homography template, the
// positioning shape and the region matchers of one detection.

#include "inspection/CammerRecong.h"

#include "Static/PixelConvert.h"
#include "inspection/CammerRecongSupport.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerViewData.h"
#include "inspection/RegionClip.h"
#include "startup/Globals.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

using namespace recong;

// Region i of detection d of `s` cut to the frame, with the matching part
// of its mask (ClipRegion). False when nothing of it lies inside the frame
// or when its mask does not fit its rectangle.
bool CammerRecong::regionInFrame(const CammerSingleton& s, const cv::Mat (&masks)[kRegions], int d, int i,
                                 RegionView& out) const
{
    out = RegionView();
    return ClipRegion(s.imageRectOf(d, i), masks[i], view->imageWidth, view->imageHeight, out.rect, out.mask);
}

// Template t of detection d as a W x H grey image: the buffer itself for a
// grey camera, reduced into `scratch` for a colour camera.
cv::Mat CammerRecong::templateGrey(int d, int t, cv::Mat& scratch)
{
    cv::Mat img = view->templateImage(d, t);
    if (img.empty() || img.type() == CV_8UC1)
        return img;
    scratch.create(view->imageHeight, view->imageWidth, CV_8UC1);
    int* src = reinterpret_cast<int*>(img.data);
    if (gisGrayHue)
        RGBA2Gray(scratch.data, src, view->imageWidth, view->imageHeight);
    else
        RGBA2Hue(scratch.data, src, view->imageWidth, view->imageHeight);
    return scratch;
}

void CammerRecong::CreateHomoShape(int d)
{
    if (!view || !store || d < 0 || d >= kDetections)
        return;
    if (param(kAngleCorrection) == 0 || !grey())
        return;
    cv::Mat scratch;
    const cv::Mat tmpl = templateGrey(d, 0, scratch);
    if (tmpl.empty()) {
        qWarning() << "alignment of camera" << view->cameraNo << "detection" << d << "not trained: no template";
        return;
    }
    cv::Mat m(tmpl.size(), CV_8UC1, cv::Scalar(0));
    bool any = false;
    bool lastInside = false;
    for (int i = 0; i < std::clamp(store->roiCount[d], 0, kRegions); ++i) {
        if (store->function[CammerSingleton::slot(d, i)] != FuncHomographyMask)
            continue;
        any = true;
        RegionView rv;
        lastInside = regionInFrame(*store, view->roiMasks[d], d, i, rv);
        if (lastInside && !rv.mask.empty())
            rv.mask.copyTo(m(rv.rect));
    }
    if (!any || !lastInside)
        m(defaultBlock()).setTo(255);
    aligners[d].setTemplate(tmpl, m, 300);
}

void CammerRecong::CreateShape(int d)
{
    if (!view || !store || d < 0 || d >= kDetections)
        return;
    const int motion = param(kMotionCorrect);
    if (motion == -1 || !grey())
        return;
    cv::Mat scratch;
    const cv::Mat tmpl = templateGrey(d, 0, scratch);
    if (tmpl.empty()) {
        qWarning() << "positioning of camera" << view->cameraNo << "detection" << d << "not trained: no template";
        return;
    }

    cv::Rect r;
    cv::Mat k;
    int mode = 5;
    bool found = false;
    for (int i = 0; i < std::clamp(store->roiCount[d], 0, kRegions); ++i) {
        const int s = CammerSingleton::slot(d, i);
        if (store->function[s] != FuncPosition)
            continue;
        RegionView rv;
        if (regionInFrame(*store, view->roiMasks[d], d, i, rv)) {
            r = rv.rect;
            k = rv.mask.empty() ? cv::Mat(r.size(), CV_8UC1, cv::Scalar(255)) : rv.mask.clone();
            mode = store->minWH[s];
            found = true;
        }
        break; // only the first positioning region counts
    }
    if (!found) {
        r = defaultBlock();
        k = cv::Mat(r.size(), CV_8UC1, cv::Scalar(255));
        mode = 5;
    }
    if (r.empty())
        return;
    shapeCentreX[d] = r.x + r.width / 2;
    shapeCentreY[d] = r.y + r.height / 2;
    const int angleSetting = param(kAngle);
    const int angle = (angleSetting >= 1 && angleSetting <= 180) ? angleSetting : motion;
    shapeFinders[d].CreateShape(tmpl(r), 0.0, 0, angle, shapeCentreX[d], shapeCentreY[d], false, 255, k, mode, 0);
    shapeRect_[d] = r;

    const int e = param(kOffset);
    const cv::Rect grown(r.x - e, r.y - e, r.width + 2 * e, r.height + 2 * e);
    searchRect[d] = grown & cv::Rect(0, 0, view->imageWidth, view->imageHeight);
    if (searchRect[d].empty())
        searchRect[d] = cv::Rect(0, 0, 0, 0);
}

void CammerRecong::VarTrain(int d)
{
    if (!view || !store || d < 0 || d >= kDetections)
        return;
    for (int i = 0; i < kRegions; ++i) {
        if (grayMatchers[d][i].IsValid())
            grayMatchers[d][i].Clear();
        if (surfMatchers[d][i].IsValid())
            surfMatchers[d][i].Clear();
    }
    const int w = view->imageWidth;
    const int h = view->imageHeight;
    if (w <= 0 || h <= 0)
        return;

    // 255 = ignored: the ignore-point image, then the ignore regions, each
    // replacing its whole rectangle. Any non-zero byte of the ignore-point
    // image marks an ignored pixel (as the view shows it), whatever grey
    // level the picture holds there.
    cv::Mat& dm = detectionMask[d];
    if (view->ignoreMask[d].size() >= size_t(view->pixelCount))
        cv::compare(cv::Mat(h, w, CV_8UC1, view->ignoreMask[d].data()), cv::Scalar(0), dm, cv::CMP_NE);
    else
        dm = cv::Mat(h, w, CV_8UC1, cv::Scalar(0));
    const int count = std::clamp(store->roiCount[d], 0, kRegions);
    for (int i = 0; i < count; ++i) {
        if (store->function[CammerSingleton::slot(d, i)] != FuncIgnore)
            continue;
        RegionView rv;
        if (!regionInFrame(*store, view->roiMasks[d], d, i, rv))
            continue;
        if (rv.mask.empty())
            dm(rv.rect).setTo(255);
        else
            rv.mask.copyTo(dm(rv.rect));
    }
    cv::bitwise_not(dm, dm); // from here 255 = inspect

    // The templates to learn from, each reduced and measured once: the valid
    // slotCount in order, up to the detection's template count.
    struct Learnt {
        cv::Mat image;
        double norm = 0.0;
    };
    std::vector<Learnt> learnt;
    bool prepared = false;
    auto prepare = [&]() {
        prepared = true;
        const int slotCount = std::min<int>(gTempNum, int(view->templateValid[d].size()));
        for (int t = 0; t < slotCount; ++t) {
            if (view->templateValid[d][size_t(t)] == 0)
                continue;
            cv::Mat scratch;
            cv::Mat img = templateGrey(d, t, scratch);
            if (img.empty())
                continue;
            Learnt l;
            l.image = img; // a colour template keeps its own reduced copy
            l.norm = cv::norm(l.image, cv::NORM_L2);
            learnt.push_back(l);
            if (int(learnt.size()) >= view->templateCount[d])
                break;
        }
    };

    cv::Mat e;
    for (int i = 0; i < count; ++i) {
        const int s = CammerSingleton::slot(d, i);
        const int func = store->function[s];
        if (func != FuncGrayTemplate && func != FuncSimilarity)
            continue;
        RegionView rv;
        if (!regionInFrame(*store, view->roiMasks[d], d, i, rv))
            continue;
        if (rv.mask.empty())
            e = dm(rv.rect).clone();
        else
            cv::bitwise_and(dm(rv.rect), rv.mask, e);
        const cv::Rect& r = rv.rect;
        if (func == FuncSimilarity)
            surfMatchers[d][i].Create(r.width, r.height, e.clone());
        else
            grayMatchers[d][i].Create(r.width, r.height, e, 0);
        if (gTempNum > 0) {
            if (!prepared)
                prepare();
            for (const Learnt& l : learnt) {
                referenceNorm[d] = l.norm;
                const cv::Mat crop = l.image(r);
                if (func == FuncSimilarity)
                    surfMatchers[d][i].AddTemp(crop.clone(), 1, 50, store->sensitivity[s]);
                else
                    grayMatchers[d][i].AddTemp(crop);
            }
        }
        if (func == FuncSimilarity)
            surfMatchers[d][i].Train(0, 0, 0, 0);
        else
            grayMatchers[d][i].Train(store->sensitivity[s], param(kAmplify), 100, 150);
    }
    // A colour camera leaves the last template it reduced in reducedImage.
    if (!grey() && !learnt.empty() && view->reducedImage.size() >= size_t(view->pixelCount))
        std::memcpy(view->reducedImage.data(), learnt.back().image.data, size_t(view->pixelCount));
}
