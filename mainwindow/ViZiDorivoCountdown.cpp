// The countdown of each armed detection step and the algorithm run: when a
// step's delay is over every camera is inspected and the results evaluated.
// In the re-sampling state the run collects new templates instead.

#include "mainwindow/ViZiDorivo.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/CameraInspectionPool.h"
#include "inspection/DrawROIWidget.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/SaveFialImageThread.h"
#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QDebug>
#include <QImage>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// How often a mould check that waits for fresh frames looks again.
constexpr int kFreshFrameWaitMs = 20;

// Countdown label of a camera view, in view pixels.
QRect countdownLabel(const CammerWidget& view)
{
    return QRect(int(view.winScaleX * 520.0f), int(view.winScaleY * 5.0f), 130, 36);
}

} // namespace

void ViZiDorivo::TimerUp(int k)
{
    if (k < 0 || k >= 8 || !gpWPara)
        return;
    CycleDeadline& end = countdownEnds_[k];
    const qint64 left = end.armed() ? end.remainingMs() : 0;

    // 1. Interlock lead: closing blocked this many tenths before the mould check.
    const int lead = param(173);
    if (k == 1 && lead >= 1 && lead <= 99 && param(138) == 0 && left <= qint64(lead) * 100) {
        gpControlIO->IOSetOut(0, 1);
        gpControlIO->IOFlashOut();
    }

    // 2. Still running: show the time left.
    if (left > 0) {
        countdown[k] = float(left) / 1000.0f;
        for (int c = 0; c < numCamera; ++c) {
            if (cameraViews[c])
                cameraViews[c]->update(countdownLabel(*cameraViews[c]));
        }
        end.aim(countdownTimers[k]);
        return;
    }

    // 3. Run out. A step inspects only frames taken after the cycle started
    // (a mould check also after its trigger), of cameras that deliver: until
    // every camera has one it waits (a camera that delivers none is lost
    // meanwhile, and the clamp stays on).
    end.clear();
    if (detectState != 2 && !freshFramesFor(k)) {
        if (!waitingForFrames_[k]) {
            waitingForFrames_[k] = true;
            qInfo() << "check of step" << k << "waits for frames newer than the cycle start and its trigger";
        }
        countdownTimers[k]->start(kFreshFrameWaitMs);
        cyclePhase = 1;
        return;
    }
    waitingForFrames_[k] = false;
    qInfo("**********************TimerUp start****************************");
    countdownTimers[k]->stop();
    clampGuard.checkBegun();
    if (detectState != 2 && inspectsOnPool()) {
        if (!inspectAll(k)) {
            // The cycle or the recovery that overtook the check asks for a
            // check of its own: no pass, no NG, no alarm from this one.
            qWarning() << "check of step" << k
                       << ": a new cycle or a recovery began while its cameras were inspected, on older frames: no "
                          "result, the outputs stay as they are";
            clampGuard.checkBegun();
            manualRun = false;
            qInfo("**********************TimerUp end****************************");
            return;
        }
    } else {
        for (int c = 0; c < numCamera; ++c)
            RunAlgorithm(c, k);
    }
    bool allOK = true;
    for (int c = 0; c < numCamera; ++c) {
        if (cameraViews[c] && cameraViews[c]->resultOK == 0)
            allOK = false;
    }
    CheckNG();

    // 4. The detection report, once no re-inspection is left.
    if (currentDetect >= 0 && currentDetect < 8 && recheckLeft[currentDetect] == 0)
        ZAF_NETMN::getInstance()->sndDetectOnceInfo(allOK);

    // 5.
    cyclePhase = 2;

    // 6. Automatic template update after a good mould check.
    if (showState != 2 && k == 1 && allOK && recheckPending == 0 && param(115) != 0) {
        gisReShape = 1;
        for (int c = 0; c < numCamera; ++c) {
            if (cameraViews[c])
                cameraViews[c]->SaveReTrainImage(1);
        }
    }
    qInfo("**********************TimerUp end****************************");
}

// A camera's frame counts for a check when it was taken after the cycle
// start (the mould check: and after its trigger) and the camera delivers now
// (alive, not frozen).
bool ViZiDorivo::frameCounts(const CammerWidget& view, bool mould) const
{
    return view.cameraAlive && clampGuard.frameFresh(view.frameWatch.frameSinceMs(), mould)
        && !view.frameWatch.frozen(view.hardwareTriggered());
}

bool ViZiDorivo::freshFramesFor(int k)
{
    const bool mould = k % 2 == 1; // odd steps are mould checks
    bool fresh = true;
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraViews[c];
        if (!view || frameCounts(*view, mould))
            continue;
        view->UpdateImage();
        fresh = fresh && frameCounts(*view, mould);
    }
    return fresh;
}

// Countdown ticks wait while a pass or an inspection runs (inside a modal
// box), and while the pool does its first-time work; they come again
// shortly.
void ViZiDorivo::countdownTick(int k)
{
    if (cycleDepth_ > 0 || warmUp_.running()) {
        countdownTimers[k]->start(kFreshFrameWaitMs);
        return;
    }
    ++cycleDepth_;
    TimerUp(k);
    endPass();
}

void ViZiDorivo::RunAlgorithm(int camera, int k)
{
    qInfo("**********************RunAlgorithm start****************************");
    CammerWidget* view = camera >= 0 && camera < 8 ? cameraViews[camera] : nullptr;
    if (!view || !gpWPara || k < 0 || k >= 8) {
        qWarning() << "no inspection of camera" << camera << "step" << k;
        return;
    }
    int d = 0;
    int p = 0;
    beginInspection(camera, k, &d, &p);

    if (detectState == 2) {
        // 4. Re-sampling: the picture becomes the detection's template.
        if (view->resampleFlag[d]) {
            if (param(102 + d) != 0) {
                view->SaveReTrainImage(d);
                QJsonObject which;
                which.insert(QStringLiteral("camera"), view->cameraNo);
                which.insert(QStringLiteral("detect"), d);
                ZAF_NETMN::getInstance()->syncTempList(which);
            }
            view->resampleTaken(d);
            view->resultOK = 1;
            bool waiting = false;
            for (int c = 0; c < numCamera && !waiting; ++c) {
                if (!cameraViews[c])
                    continue;
                for (int j = 0; j < std::min(gDNum, 8); ++j)
                    waiting = waiting || (param(102 + j) != 0 && cameraViews[c]->resampleFlag[j] != 0);
            }
            if (!waiting) {
                qInfo() << "re-sampling done: detection restarts and region editing opens";
                StartDetect();
                if (param(138) == 0) {
                    gpControlIO->IOSetOut(0, 1);
                    gpControlIO->IOFlashOut();
                }
                detectState = 2;
                // The password box is modal: passes asked for meanwhile are
                // queued (Run) and countdown ticks wait (countdownTick).
                CheckArea(0);
                return;
            }
        }
    } else {
        inspectFrame(*view, d);
        judgeInspection(camera, d, p);
    }

    // 8.
    if (gSource == -1 || gSource == 1)
        view->update();
    qInfo("**********************RunAlgorithm end****************************");
}

// Every camera of the step inspected at once, one task per camera on the
// pool; the results are then judged in camera order, as one after another.
// A camera whose detection reads temperatures through its driver, or that
// has no engine, is inspected here on the GUI thread. Passes and countdown
// ticks asked for meanwhile wait (the step runs inside a pass or a tick),
// and no frame is taken, so the buffers stay the tasks' own until they end.
// The wait runs a loop of events: where that delivered a new cycle or a
// recovery (the board answering again, the end of a stall), the frames
// taken for the step are older than its point of reference, and no camera's
// result counts nor drives an output (false).
bool ViZiDorivo::inspectAll(int k)
{
    int d[8] = {};
    int p[8] = {};
    bool pooled[8] = {};
    std::vector<int> tasks;
    const int cameras = std::min(numCamera, 8);
    for (int c = 0; c < cameras; ++c) {
        CammerWidget* view = cameraViews[c];
        if (!view)
            continue;
        qInfo("**********************RunAlgorithm start****************************");
        beginInspection(c, k, &d[c], &p[c]);
        if (view->engine && view->engine->runsOnOwnData(d[c])) {
            view->engine->deferReports();
            view->setUpdatesEnabled(false); // painting waits for the result
            view->inspecting = true;
            pooled[c] = true;
            tasks.push_back(c);
        }
    }
    inspectionPool().runEach(tasks, [this, &d](int c) { inspectFrame(*cameraViews[c], d[c]); });
    const bool overtaken = clampGuard.checkOvertaken();

    for (int c = 0; c < cameras; ++c) {
        CammerWidget* view = cameraViews[c];
        if (!view) {
            qWarning() << "no inspection of camera" << c << "step" << k;
            continue;
        }
        if (pooled[c]) {
            view->inspecting = false;
            view->setUpdatesEnabled(true);
            view->engine->flushReports();
        } else if (!overtaken) {
            inspectFrame(*view, d[c]);
        }
        if (overtaken) {
            view->resultOK = 1;
            view->notInspected = true;
        } else {
            judgeInspection(c, d[c], p[c]);
        }
        if (gSource == -1 || gSource == 1)
            view->update();
        qInfo("**********************RunAlgorithm end****************************");
    }
    return !overtaken;
}

CameraInspectionPool& ViZiDorivo::inspectionPool()
{
    if (!inspectionPool_)
        inspectionPool_ = std::make_unique<CameraInspectionPool>();
    return *inspectionPool_;
}

bool ViZiDorivo::inspectsOnPool() const
{
    return numCamera > 1;
}

// Steps 2 and 3: the detection d and pair p of step k; the raw picture is
// queued for storing.
void ViZiDorivo::beginInspection(int camera, int k, int* d, int* p)
{
    // Training still queued by the region editor comes first.
    if (roiEditor)
        roiEditor->trainNow(camera);
    const int type = param(170);
    *d = k;
    if (type != 0)
        *d = (k < 2 ? k : k - 2) + (side == 0 ? 2 : 0);
    *p = type == 0 ? k : *d % 2;
    currentDetect = *d;
    if (*p >= 0 && *p < 8)
        cameraMasks[*p] &= ~(1 << camera);
    if (saveOriginals)
        saveOriginalPicture(camera, *d);
}

// Step 5: alignment, positioning and the regions' judgement of one camera.
// Touches only the camera's own view and engine (the engine's reports are
// deferred when this runs on a worker).
void ViZiDorivo::inspectFrame(CammerWidget& view, int d)
{
    CammerRecong* engine = view.engine;
    if (engine) {
        qInfo("HomoTransShape start");
        engine->HomoTransShape(d);
        qInfo("ShapeMatch start");
        engine->ShapeMatch();
    }
    if (view.isSimulated)
        view.showStill(view.workImage);
    else
        view.showNewestFrame();
    if (engine) {
        qInfo("pCamRecong Run start");
        engine->Run(d);
    } else
        view.resultOK = 0; // no engine: nothing can be judged good
}

// Steps 5 (end) to 7: the result of one camera drives the outputs.
void ViZiDorivo::judgeInspection(int camera, int d, int p)
{
    CammerWidget* view = cameraViews[camera];
    boundRegionQueue();

    // The guard counts a check only when every camera taking part had
    // regions judged by its engine on a frame newer than the cycle start (and
    // the mould check's trigger). A camera whose store holds no region for
    // the step takes no part: "not inspected", neither good nor NG, unless
    // it was NG in the pending alarm; one taking part that judged nothing is
    // NG.
    const int judged = view->engine ? view->engine->judgedRegions() : 0;
    const bool takesPart = clampGuard.takesPart(camera, regionsOf(camera, d));
    const char* check = p == 1 ? "mould" : "product";
    view->notInspected = judged == 0;
    if (takesPart)
        clampGuard.cameraInspected(view->frameWatch.frameSinceMs(), judged, p == 1);
    if (judged == 0 && takesPart) {
        qWarning().nospace() << "camera " << camera + 1 << " detection " << d + 1
                             << " : no region judged, not inspected; the " << check << " check is NG";
        view->resultOK = 0;
    } else if (judged == 0) {
        qInfo() << "camera" << camera + 1 << "detection" << d + 1
                << ": no regions for this detection, not inspected: not part of the check";
    }
    if (takesPart && view->resultOK != 0 && !frameCounts(*view, p == 1)) {
        qWarning().nospace() << "camera " << camera + 1
                             << " : frame not newer than the cycle start (and the mould check's trigger), or camera "
                                "not delivering; the "
                             << check << " check does not pass";
        view->resultOK = 0;
    }

    if (view->resultOK != 0)
        gpControlIO->IOFlashOut(); // 6.
    else
        driveNgOutputs(camera, d, p); // 7.
}

// An NG camera drives the interlock and alarm outputs at once, before the
// other cameras are inspected.
void ViZiDorivo::driveNgOutputs(int camera, int d, int p)
{
    CammerWidget* view = cameraViews[camera];
    if (param(138) == 0) {
        if (p == 1) {
            if (param(173) == 0 || recheckLeft[1] == 0)
                gpControlIO->IOSetOut(0, 1);
            if (recheckLeft[1] == 0)
                gpControlIO->IOSetOut(2, 1);
        } else if (param(134) == 0) {
            if (param(133) == 0) {
                gpControlIO->IOSetOut(1, 1);
                if (param(173) == 0 && param(140) == 0)
                    gpControlIO->IOSetOut(0, 1);
            }
            if (recheckLeft[0] == 0)
                gpControlIO->IOSetOut(2, 1);
        }
    }

    // NG outputs N1-N4 of the failing regions of the product check.
    if (param(134) != 0 && p == 0 && view->regionStore) {
        const CammerSingleton& store = *view->regionStore;
        const int count = std::clamp(store.roiCount[d], 0, CammerSingleton::kRegions);
        for (int r = 0; r < count; ++r) {
            if (view->roiOK[d][r] != 0)
                continue;
            const int out = store.outputNo[r];
            if (out >= 0 && out < 4)
                ngOutputFlags[out] = true;
            else
                qWarning() << "camera" << camera + 1 << "detection" << d + 1 << "region" << r + 1
                           << "has no NG output" << out << "(N1..N4 are 0..3); ignored";
        }
    }

    // The ring of NG pictures keeps the final result only.
    if (p >= 0 && p < 8 && pictureCodes[camera][d] == 1 && recheckLeft[p] == 0) {
        std::vector<uchar>& slot = view->ngFrames[d][view->ngFrameNext[d] % CammerWidget::kNgFrames];
        if (slot.size() == view->workImage.size()) {
            std::memcpy(slot.data(), view->workImage.data(), slot.size());
            ++view->ngFrameNext[d];
        }
    }
    gpControlIO->IOFlashOut();
}

// The raw picture of the inspection goes to the picture writer, which stores
// it under "./originalimage" off the GUI thread.
void ViZiDorivo::saveOriginalPicture(int camera, int d)
{
    const CammerWidget* view = cameraViews[camera];
    if (!gpSaveFialImageThread || view->rawFrame.size() < size_t(view->frameBytes) || view->frameBytes <= 0)
        return;
    QImage picture;
    if (gisColor == 0) {
        picture = QImage(view->rawFrame.data(), view->imageWidth, view->imageHeight, view->imageWidth,
                         QImage::Format_Indexed8);
        picture.setColorTable(greyColourTable);
    } else {
        picture = QImage(view->rawFrame.data(), view->imageWidth, view->imageHeight, view->imageWidth * 4,
                         QImage::Format_RGB32);
    }
    gpSaveFialImageThread->queueOriginal(camera, d, picture);
}

// The engine queues every inspected region for the next detection report;
// re-inspections in the alarm state send no report, so the queue keeps only
// the newest results of two runs of every camera and detection.
void ViZiDorivo::boundRegionQueue()
{
    ZAF_NETMN* link = ZAF_NETMN::__instance;
    if (!link)
        return;
    const int limit = 2 * std::max(numCamera, 1) * std::clamp(gDNum, 1, 8) * CammerSingleton::kRegions;
    const int excess = link->roiResultList.size() - limit;
    if (excess <= 0) {
        regionQueueFull_ = false;
        return;
    }
    link->roiResultList.erase(link->roiResultList.begin(), link->roiResultList.begin() + excess);
    if (!regionQueueFull_)
        qInfo() << "region results not reported: the oldest are dropped, the queue keeps" << limit;
    regionQueueFull_ = true;
}
