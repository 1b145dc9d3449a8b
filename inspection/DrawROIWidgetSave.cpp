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
    bool changed[8] = {};
    bool any = false;
    for (int c = 0; c < std::min(numCamera, 8); ++c) {
        CammerWidget* v = view(c);
        changed[c] = v && RegionChangeLog::differs(*v->regionStore, *v->regionEdit);
        any = any || changed[c];
    }
    bool saved = true;
    if (any && ask(tr_id(72))) {
        for (int c = 0; c < std::min(numCamera, 8); ++c) {
            if (changed[c])
                saved = saveCamera(c) && saved;
        }
    }
    for (int c = 0; c < std::min(numCamera, 8); ++c) {
        if (retrainPending[c]) {
            retrainPending[c] = false;
            queueTraining(c);
        }
    }
    return saved;
}

bool DrawROIWidget::saveCamera(int c)
{
    CammerWidget* v = view(c);
    const int mode = param(170);
    const RegionChangeLog::Changes changes =
        RegionChangeLog::compare(*v->regionStore, *v->regionEdit, c, steps(), mode);

    // The live copy as it was, for a store that cannot be written.
    const auto before = std::make_unique<CammerSingleton>(*v->regionStore);
    std::vector<cv::Mat> masksBefore(&v->roiMasks[0][0], &v->roiMasks[0][0] + 8 * CammerViewData::kRegions);

    *v->regionStore = *v->regionEdit;
    v->RestorMask();
    const bool sameParameters = param(110) != 0 && ((mode == 0 && param(102) != 0) || mode == 1 || mode == 2);
    if (sameParameters)
        v->CopyPara();
    if (!v->regionStore->SaveDatatoFile()) {
        // Nothing is lost: the edit copy stays as drawn, the inspection goes
        // on with the regions the database holds, and the operator can save
        // again or leave without saving.
        *v->regionStore = *before;
        std::copy(masksBefore.begin(), masksBefore.end(), &v->roiMasks[0][0]);
        const QString text = tr_id(43).arg(c + 1) + QLatin1Char('\n') + CammerSingleton::lastSaveError();
        qCritical().noquote() << "regions of camera" << c + 1 << "not saved:" << CammerSingleton::lastSaveError();
        if (gpWarnBox) {
            gpWarnBox->setText(text);
            gpWarnBox->exec();
        }
        return false;
    }
    for (const QString& line : changes.lines)
        window_->InsertRecord(line);
    if (sameParameters) {
        *v->regionEdit = *v->regionStore;
        v->BackMask();
    }
    retrainPending[c] = true;
    if (changes.positioning && v->engine) {
        for (int d = 0; d < steps(); ++d) {
            if (param(102 + d) != 0) {
                v->engine->CreateHomoShape(d);
                v->engine->CreateShape(d);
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
