#include "mainwindow/CameraInspectionPool.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QRunnable>
#include <QThread>
#include <QWaitCondition>

#include <opencv2/core/utility.hpp>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// What the waiting thread and the tasks share.
struct Batch {
    std::atomic<int> left{0};
    QMutex mutex;
    QWaitCondition done;
};

class CameraTask : public QRunnable {
public:
    CameraTask(std::shared_ptr<Batch> batch, const std::function<void(int)>& task, int camera, bool wakeEventLoop)
        : batch_(std::move(batch)), task_(task), camera_(camera), wake_(wakeEventLoop)
    {
        setAutoDelete(true);
    }
    void run() override
    {
        task_(camera_);
        QMutexLocker lock(&batch_->mutex);
        if (--batch_->left == 0) {
            batch_->done.wakeAll();
            // Wakes the waiting GUI thread out of its event wait.
            if (wake_)
                QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        }
    }

private:
    std::shared_ptr<Batch> batch_;
    const std::function<void(int)>& task_;
    int camera_;
    bool wake_;
};

} // namespace

int CameraInspectionPool::usableCores()
{
    // The processor count alone counts cores the process may not run on (an
    // affinity mask, a container's CPU quota): more workers than cores only
    // hold more alignment buffers at once.
    int cores = std::max(1, cv::getNumberOfCPUs()); // affinity and quota, read once
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = std::min(cores, std::max(1, CPU_COUNT(&set)));
    return cores;
}

CameraInspectionPool::CameraInspectionPool(int threads)
{
    pool_.setMaxThreadCount(threads > 0 ? threads : usableCores());
    pool_.setExpiryTimeout(-1); // the workers stay for the next detection step
}

CameraInspectionPool::~CameraInspectionPool()
{
    pool_.waitForDone();
}

void CameraInspectionPool::runEach(const std::vector<int>& cameras, const std::function<void(int)>& task)
{
    if (cameras.empty())
        return;
    auto batch = std::make_shared<Batch>();
    QCoreApplication* app = QCoreApplication::instance();
    const bool eventLoop = app && QThread::currentThread() == app->thread();
    batch->left = int(cameras.size());
    for (int camera : cameras)
        pool_.start(new CameraTask(batch, task, camera, eventLoop));
    if (eventLoop) {
        while (batch->left.load() > 0)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        return;
    }
    QMutexLocker lock(&batch->mutex);
    while (batch->left.load() > 0)
        batch->done.wait(&batch->mutex);
}
