// Saving the edited regions when the operator leaves the editor (or clears an
// alarm from it): the changed cameras are found, the operator is asked once,
// every changed region gets one operation-record line, the live copy is
// replaced and stored in one transaction, the positioning and alignment
// templates are rebuilt where positioning regions are involved, and the
// changed cameras are re-trained one detection at a time on the event loop,
// so that the inspection cycle and the IO heartbeat keep running.

#include "inspection/DrawROIWidget.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/InspectionTexts.h"
#include "inspection/RegionChangeLog.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

int steps()
{
    return std::clamp(gDNum, 0, 8);
}

} // namespace

bool DrawROIWidget::SlotSaveData()
{
    if (numCamera <= 0)
        return true;
    std::vector<int> changed;
    for (int c = 0; c < std::min(numCamera, 8); ++c) {
        CammerWidget* v = view(c);
        if (v && RegionChangeLog::differs(*v->regionStore, *v->regionEdit))
            changed.push_back(c);
    }
    bool saved = true;
    if (!changed.empty() && ask(tr_id(72)))
        saved = saveCameras(changed);
    for (int c = 0; c < std::min(numCamera, 8); ++c) {
        if (retrainPending[c]) {
            retrainPending[c] = false;
            queueTraining(c);
        }
    }
    return saved;
}

// The changed cameras' edit copies become their live copies and are stored
// together: when one store cannot be written none is, and every live copy,
// its masks and the record stay as they were.
bool DrawROIWidget::saveCameras(const std::vector<int>& cameras)
{
    const int mode = param(170);
    const bool sameParameters = param(110) != 0 && ((mode == 0 && param(102) != 0) || mode == 1 || mode == 2);
    struct Before {
        std::unique_ptr<CammerSingleton> store;
        std::vector<cv::Mat> masks;
        RegionChangeLog::Changes changes;
    };
    std::vector<Before> before;
    std::vector<CammerSingleton*> stores;
    for (int c : cameras) {
        CammerWidget* v = view(c);
        Before b;
        b.changes = RegionChangeLog::compare(*v->regionStore, *v->regionEdit, c, steps(), mode);
        b.store = std::make_unique<CammerSingleton>(*v->regionStore);
        b.masks.assign(&v->roiMasks[0][0], &v->roiMasks[0][0] + 8 * CammerViewData::kRegions);
        before.push_back(std::move(b));
        *v->regionStore = *v->regionEdit;
        v->RestorMask();
        if (sameParameters)
            v->CopyPara();
        stores.push_back(v->regionStore);
    }
    const int failed = CammerSingleton::saveAll(stores.data(), int(stores.size()));
    if (failed >= 0) {
        // Nothing is lost: the edit copies stay as drawn, the inspection goes
        // on with the regions the database holds, and the operator can save
        // again or leave without saving.
        for (size_t k = 0; k < cameras.size(); ++k) {
            CammerWidget* v = view(cameras[k]);
            *v->regionStore = *before[k].store;
            std::copy(before[k].masks.begin(), before[k].masks.end(), &v->roiMasks[0][0]);
        }
        const int c = cameras[size_t(std::min(failed, int(cameras.size()) - 1))];
        qCritical().noquote() << "regions of camera" << c + 1 << "not saved, no camera saved:"
                              << CammerSingleton::lastSaveError();
        if (gpWarnBox) {
            gpWarnBox->setText(tr_id(kTextRegionsNotSaved).arg(c + 1));
            gpWarnBox->exec();
        }
        return false;
    }
    for (size_t k = 0; k < cameras.size(); ++k) {
        const int c = cameras[k];
        CammerWidget* v = view(c);
        for (const QString& line : before[k].changes.lines)
            window_->InsertRecord(line);
        if (sameParameters) {
            *v->regionEdit = *v->regionStore;
            v->BackMask();
        }
        retrainPending[c] = true;
        if (before[k].changes.positioning && v->engine) {
            for (int d = 0; d < steps(); ++d) {
                if (param(102 + d) != 0) {
                    v->engine->CreateHomoShape(d);
                    v->engine->CreateShape(d);
                }
            }
        }
    }
    return true;
}

// ---- re-training -----------------------------------------------------------------

void DrawROIWidget::queueTraining(int c)
{
    for (int d = 0; d < steps(); ++d) {
        if (param(102 + d) == 0)
            continue;
        const std::pair<int, int> job(c, d);
        if (std::find(trainingQueue_.begin(), trainingQueue_.end(), job) == trainingQueue_.end())
            trainingQueue_.push_back(job);
    }
    if (!trainingScheduled_ && !trainingQueue_.empty()) {
        trainingScheduled_ = true;
        QTimer::singleShot(0, this, &DrawROIWidget::trainNext);
    }
}

void DrawROIWidget::trainNext()
{
    trainingScheduled_ = false;
    if (trainingQueue_.empty())
        return;
    const auto [c, d] = trainingQueue_.front();
    trainingQueue_.pop_front();
    if (CammerWidget* v = view(c); v && v->engine) {
        QElapsedTimer took;
        took.start();
        v->engine->VarTrain(d);
        qInfo() << "camera" << c + 1 << "detection" << d + 1 << "re-trained in" << took.elapsed() << "ms";
    }
    if (!trainingQueue_.empty()) {
        trainingScheduled_ = true;
        QTimer::singleShot(0, this, &DrawROIWidget::trainNext);
    }
}

void DrawROIWidget::trainNow(int camera)
{
    for (auto it = trainingQueue_.begin(); it != trainingQueue_.end();) {
        if (camera >= 0 && it->first != camera) {
            ++it;
            continue;
        }
        const auto [c, d] = *it;
        it = trainingQueue_.erase(it);
        if (CammerWidget* v = view(c); v && v->engine)
            v->engine->VarTrain(d);
    }
}
