#include "mainwindow/InspectionWarmUp.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerWidget.h"

#include <QDebug>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A parallel loop of OpenCV kept open on a thread of its own until the hold
// ends: meanwhile every other thread's parallel loop runs on that thread
// alone. Its one iteration runs on its own thread (a loop of one is not
// spread); when another loop happens to run as it starts, it holds nothing
// and the rehearsals' loops run as they come.
class ParallelLoopHold {
public:
    ParallelLoopHold()
        : thread_([this] {
              cv::parallel_for_(cv::Range(0, 1), [this](const cv::Range&) {
                  std::unique_lock<std::mutex> lock(mutex_);
                  inside_ = true;
                  changed_.notify_all();
                  changed_.wait(lock, [this] { return released_; });
              });
          })
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return inside_; });
    }
    ~ParallelLoopHold()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ParallelLoopHold(const ParallelLoopHold&) = delete;
    ParallelLoopHold& operator=(const ParallelLoopHold&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false;
    bool released_ = false;
    std::thread thread_; // last: starts once the rest is set up
};

std::function<void()> InspectionWarmUp::rehearsalGate;

InspectionWarmUp::InspectionWarmUp() = default;

InspectionWarmUp::~InspectionWarmUp() = default;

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
    loopHold_ = std::make_unique<ParallelLoopHold>();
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
    loopHold_.reset();
    done_ = true;
    qInfo() << "first-time work of the inspection done in" << took_.elapsed() << "ms";
}
