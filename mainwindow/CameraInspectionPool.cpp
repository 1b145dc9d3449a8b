#include "mainwindow/CameraInspectionPool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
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

// What the waiting thread and the tasks share.
struct CameraInspectionPool::Batch {
    std::function<void(int)> task;
    std::atomic<int> left{0};
    QMutex mutex;
    QWaitCondition done;
};

namespace {

class CameraTask : public QRunnable {
public:
    CameraTask(std::shared_ptr<CameraInspectionPool::Batch> batch, int camera)
        : batch_(std::move(batch)), camera_(camera)
    {
        setAutoDelete(true);
    }
    void run() override
    {
        batch_->task(camera_);
        QMutexLocker lock(&batch_->mutex);
        if (--batch_->left == 0) {
            batch_->done.wakeAll();
            // Wakes a GUI thread that waits for the batch out of its event wait.
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
        }
    }

private:
    std::shared_ptr<CameraInspectionPool::Batch> batch_;
    int camera_;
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
    wait(startEach(cameras, task));
}

CameraInspectionPool::Started CameraInspectionPool::startEach(const std::vector<int>& cameras,
                                                              std::function<void(int)> task)
{
    if (cameras.empty())
        return nullptr;
    auto batch = std::make_shared<Batch>();
    batch->task = std::move(task);
    batch->left = int(cameras.size());
    for (int camera : cameras)
        pool_.start(new CameraTask(batch, camera));
    return batch;
}

bool CameraInspectionPool::finished(const Started& batch)
{
    return !batch || batch->left.load() == 0;
}

void CameraInspectionPool::wait(const Started& batch)
{
    if (!batch)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        while (batch->left.load() > 0)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        return;
    }
    QMutexLocker lock(&batch->mutex);
    while (batch->left.load() > 0)
        batch->done.wait(&batch->mutex);
}

bool CameraInspectionPool::waitFor(const Started& batch, int ms)
{
    if (!batch)
        return true;
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&batch->mutex);
    while (batch->left.load() > 0) {
        if (!batch->done.wait(&batch->mutex, deadline))
            break;
    }
    return batch->left.load() == 0;
}
