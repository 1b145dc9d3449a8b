/*
 * Copies pictures of the main window into shared memory, split over two threads. A timer in the
 * thread that owns the object grabs the window into imageCache, and run() takes the picture from
 * there, converts it and writes it under the share's semaphore. cacheMutex guards the cache
 * between the two, and both sides rest while wanted() is false. idestory ends both.
 */
#include "records/VideoThread.h"

#include "records/VideoShare.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstring>

// The thread starts last, when the shares and the source it uses are already in place.
VideoThread::VideoThread(QMap<int, VideoShareInfo> shares, Source source, QObject* parent)
    : QThread(parent), shares_(std::move(shares)), source_(std::move(source))
{
    grabTimer = new QTimer(this);
    connect(grabTimer, &QTimer::timeout, this, &VideoThread::updateData_main2cache);
    grabTimer->start(kGrabMs);
    start(QThread::InheritPriority);
}

// Qt aborts the program when a QThread object is destroyed while its thread runs, so the thread is
// asked to end first.
VideoThread::~VideoThread()
{
    if (isRunning())
        idestory();
}

// Runs in the thread the object lives in, not in run()'s thread. That has to be the GUI thread,
// because a widget can only be grabbed there.
void VideoThread::updateData_main2cache()
{
    if (!wanted()) {
        // Nobody watches: no grab, and no stale picture for later.
        QMutexLocker lock(&cacheMutex);
        imageCache.clear();
        return;
    }
    for (auto it = shares_.cbegin(); it != shares_.cend(); ++it) {
        if (it.key() != 0)
            continue; // only the main window is shared
        QWidget* window = source_.window ? source_.window() : nullptr;
        if (!window)
            continue;
        const QImage picture = window->grab().toImage();
        if (picture.isNull())
            continue;
        ++grabbed_;
        // Locked only for the insert, so the worker does not wait while the window is being drawn
        // into the picture.
        QMutexLocker lock(&cacheMutex);
        imageCache.insert(0, picture);
    }
}

void VideoThread::run()
{
    static std::atomic<quint64> updates{0};
    while (runFlag) {
        QElapsedTimer pass;
        pass.start();
        if (!wanted()) {
            msleep(kIdleMs);
            continue;
        }
        QList<int> ids;
        {
            QMutexLocker lock(&cacheMutex);
            ids = imageCache.keys();
        }
        for (int id : ids) {
            QImage picture;
            {
                QMutexLocker lock(&cacheMutex);
                // The cache may have been cleared since the ids were read; value() then gives a
                // null picture, which UpdateMemory refuses.
                picture = imageCache.value(id);
            }
            UpdateMemory(id, picture);
            // Logs the first attempt and then one in a thousand, counting skipped frames too.
            if (updates++ % 1000 == 0)
                qInfo() << "zafbug:" << "video UpdateMemory still running";
        }
        const qint64 elapsedMs = pass.elapsed();
        // Sleeps for what is left of the grab interval, so a slow conversion does not add to the
        // period.
        if (elapsedMs < kGrabMs)
            msleep(unsigned(kGrabMs - elapsedMs));
    }
}

bool VideoThread::UpdateMemory(int id, const QImage& picture)
{
    if (picture.isNull())
        return false;
    const auto it = shares_.constFind(id);
    if (it == shares_.cend())
        return false;
    const VideoShareInfo& share = it.value();
    if (share.shmid == -1 || share.semid == -1 || !share.shmAddress || !share.semObject)
        return false;
    // The window runs full screen on the screen the share was made for; a
    // picture of another size does not fit the frame.
    if (picture.width() != share.width || picture.height() != share.height)
        return false;
    cv::Mat i420;
    // The size check keeps memcpy from reading past the end of the converted picture.
    if (!VideoShare::toI420(picture, i420) || i420.total() * i420.elemSize() < size_t(share.size))
        return false;
    // Conversion is done before the semaphore is taken, so it is held for the copy alone. No
    // return lies between P_sem and V_sem, which would leave it taken.
    if (!share.semObject->P_sem()) {
        if (semTimeouts_++ % 100 == 0)
            qWarning() << "zafbug: video semaphore" << share.semid << "not free within"
                       << CNT_Semaphore::kWaitMs << "ms, frame skipped";
        return false;
    }
    std::memcpy(share.shmAddress, i420.data, size_t(share.size));
    share.semObject->V_sem();
    ++copied_;
    return true;
}

// Call it from the thread that owns the timer. The loop sees runFlag only at the start of a pass,
// so ending can take a whole pass including its sleep; the result is false when waitMs runs out
// first.
bool VideoThread::idestory(int waitMs)
{
    if (grabTimer)
        grabTimer->stop();
    runFlag = false;
    const bool ended = wait(QDeadlineTimer(waitMs));
    if (ended)
        qInfo() << "zafbug:" << "VideoThread::idestory finish";
    else
        qWarning() << "zafbug: VideoThread::idestory: the video thread has not ended within" << waitMs << "ms";
    return ended;
}
