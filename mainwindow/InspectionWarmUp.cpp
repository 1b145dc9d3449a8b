#include "mainwindow/InspectionWarmUp.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerWidget.h"

#include <QDebug>

#include <algorithm>
#include <memory>
#include <vector>

std::function<void()> InspectionWarmUp::rehearsalGate;

bool InspectionWarmUp::start(CameraInspectionPool& pool, CammerWidget* const* views, int count)
{
    if (running())
        return true;
    if (done_)
        return false;
    std::vector<std::function<void()>> found(size_t(std::max(count, 0)));
    std::vector<int> cameras;
    for (int c = 0; c < count; ++c) {
        const CammerWidget* view = views[c];
        if (view && view->engine)
            found[size_t(c)] = view->engine->alignmentRehearsal();
        if (found[size_t(c)])
            cameras.push_back(c);
    }
    if (cameras.empty())
        return false;
    auto rehearsals = std::make_shared<const std::vector<std::function<void()>>>(std::move(found));
    qInfo() << "first-time work of the inspection: one alignment of" << cameras.size() << "cameras on"
            << pool.threads() << "workers";
    took_.start();
    batch_ = pool.startEach(cameras, [rehearsals, gate = rehearsalGate](int c) {
        if (gate)
            gate();
        (*rehearsals)[size_t(c)]();
    });
    return true;
}

bool InspectionWarmUp::running()
{
    if (batch_ && CameraInspectionPool::finished(batch_))
        finish();
    return batch_ != nullptr;
}

void InspectionWarmUp::wait(const std::function<void()>& meanwhile)
{
    if (!batch_)
        return;
    while (!CameraInspectionPool::waitFor(batch_, 100))
        meanwhile();
    finish();
}

void InspectionWarmUp::finish()
{
    batch_.reset();
    done_ = true;
    qInfo() << "first-time work of the inspection done in" << took_.elapsed() << "ms";
}
