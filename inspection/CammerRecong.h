#pragma once
// The inspection engine of one camera. Training prepares each detection from
// its regions and template images (homography template, positioning shape,
// ignore mask, grey-template and similarity matchers). Per machine cycle the
// main window calls HomoTransShape(d), ShapeMatch() and Run(d): the view's
// rawFrame is aligned into homoImage, positioned into workImage, and every
// region of the detection is judged OK or NG into the view's result arrays.
// Each step falls back to a plain copy when it is off or fails, so the cycle
// never stops for an alignment failure.

#include "inspection/ImgHomoTrans.h"
#include "platform/vision/FindShape.h"
#include "platform/vision/GrayMatch.h"
#include "platform/vision/SURF.h"

#include "records/param_roi.h"

#include <QRect>
#include <QStringList>
#include <QVector>

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

class CammerSingleton;
class CammerViewData;

class CammerRecong {
public:
    static constexpr int kDetections = 8;
    static constexpr int kRegions = 50;

    // Region function codes.
    enum Function {
        FuncGrayTemplate = 0,
        FuncGreyRange = 1,
        FuncIgnore = 2,
        FuncPosition = 3,
        FuncDark = 4,
        FuncBright = 5,
        FuncSimilarity = 6,
        FuncBrightCount = 7,
        FuncNone = 8,
        FuncTemperature = 9,
        FuncHomographyMask = 10,
    };

    // Trains every enabled detection (parameter 102 + d).
    CammerRecong(CammerSingleton* store, CammerViewData* view);
    ~CammerRecong();
    CammerRecong(const CammerRecong&) = delete;
    CammerRecong& operator=(const CammerRecong&) = delete;

    void CreateHomoShape(int d);
    void CreateShape(int d);
    void VarTrain(int d);

    int HomoTransShape(int d);
    // One alignment of an enabled detection's template 0 on a detached copy
    // of its trained aligner: the work the first alignment of a frame does
    // only once (the memory of the feature search, the vision library's
    // set-up, a worker thread's first use), done ahead without changing
    // anything of the engine or the view. Null when no enabled detection is
    // aligned. Made on the GUI thread; the result may run on any thread,
    // also while the engine inspects or is trained again.
    std::function<void()> alignmentRehearsal() const;
    void ShapeMatch();
    void Run(int d);
    void RunTest(int d, int i);
    // Regions the last Run judged (good or not); 0 when it judged none (no
    // regions, only ones that are not judged, or no frame).
    int judgedRegions() const { return judged_; }

    // Whether Run(d) keeps to this camera's own view and engine: no region of
    // the detection reads a temperature through the driver or the charts.
    // Only then may it run off the GUI thread (with reports deferred).
    bool runsOnOwnData(int d) const;
    // While deferring, Run keeps its region reports and error records here
    // instead of handing them to the remote link and the record list, so it
    // touches nothing shared; flushReports() hands them over, in their order,
    // on the GUI thread and ends the deferral.
    void deferReports() { deferring_ = true; }
    void flushReports();
    void AreaGen() {}

    // dst = 255 where low <= src <= high, else 0.
    static void ThresholdFUNC(cv::Mat src, cv::Mat& dst, int low, int high);

    // The correction ShapeMatch applied last: the part's motion that was
    // undone (dx, dy in pixels, angle in degrees counter-clockwise) and
    // whether anything was applied.
    struct Correction {
        bool applied = false;
        int dx = 0;
        int dy = 0;
        double angle = 0.0;
        bool turned = false;
    };
    const Correction& lastCorrection() const { return correction_; }
    const ImgHomoTrans& aligner(int d) const { return aligners[d]; }
    const cv::Rect& positioningBox(int d) const { return shapeRect_[d]; }

    CammerSingleton* store;
    CammerViewData* view;
    int temperatureOffset = 0;
    cv::Mat detectionMask[kDetections];
    GrayMatch grayMatchers[kDetections][kRegions];
    SURF surfMatchers[kDetections][kRegions];
    ImgHomoTrans aligners[kDetections];
    double referenceNorm[kDetections] = {}; // 0: no template seen, no normalising
    FindShape shapeFinders[kDetections];
    int shapeCentreX[kDetections] = {};
    int shapeCentreY[kDetections] = {};
    cv::Rect searchRect[kDetections];

private:
    struct RegionView {
        cv::Rect rect; // the region's image rectangle cut to the frame
        cv::Mat mask;  // the matching part of its mask (empty: it has none)
    };
    bool regionInFrame(const CammerSingleton& s, const cv::Mat (&masks)[kRegions], int d, int i, RegionView& out) const;
    cv::Rect defaultBlock() const;
    cv::Mat templateGrey(int d, int t, cv::Mat& scratch);
    cv::Mat inspectedImage(int d);
    void judgeRegion(int d, int i, const cv::Mat& image);
    void reportRegion(int d, int i, int func, int lower, int upper, bool ng);
    void regionError(int d, int code);
    void readTemperature(int d, int i);
    int threshold(const cv::Mat& crop, const cv::Mat& inspect, int func, int a, int b, cv::Mat& out) const;
    static void opened(const cv::Mat& src, cv::Mat& dst, int size);
    bool grey() const;
    void copyFrame(const std::vector<uchar>& src, std::vector<uchar>& dst);

    cv::Rect shapeRect_[kDetections]; // the positioning template's box
    bool deferring_ = false;
    int judged_ = 0;
    std::vector<param_roi> pendingRegions_;
    QStringList pendingRecords_;
    Correction correction_;
    // Work buffers, allocated once and reused frame after frame.
    cv::Mat normalised_;
    cv::Mat regionWork_[3];
    QVector<int> tempIds_;
    QVector<long> tempTimes_;
    QVector<double> tempValues_;
};
