#pragma once
// The video copier of the screen-video share. On the GUI thread a timer
// grabs the main window every 80 ms into the cache, but only while the
// share is wanted (send gate open and video asked for), so nobody watching
// costs the GUI thread nothing. The thread converts the newest grab to I420
// and copies it into the share's segment under its semaphore, at most once
// every 80 ms; while the share is not wanted it only looks again every
// 50 ms. A reader that holds the semaphore too long costs a skipped frame.

#include "records/VideoShareInfo.h"

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>

class QTimer;
class QWidget;

class VideoThread : public QThread {
    Q_OBJECT
public:
    struct Source {
        // Whether frames are wanted now (any thread).
        std::function<bool()> wanted;
        // The window to grab (GUI thread); null: nothing to grab.
        std::function<QWidget*()> window;
    };

    static constexpr int kGrabMs = 80;
    static constexpr int kIdleMs = 50;
    // How long idestory waits for the thread before it gives it up.
    static constexpr int kStopWaitMs = 2000;

    // Starts grabbing and copying at once.
    VideoThread(QMap<int, VideoShareInfo> shares, Source source, QObject* parent = nullptr);
    ~VideoThread() override;

    // Converts one picture and copies it into share `id`; false when
    // nothing was copied (no such share, no segment or semaphore, another
    // size, or the semaphore not free within its wait).
    bool UpdateMemory(int id, const QImage& picture);

    // Stops the grab and the thread and waits for it at most waitMs; false
    // when the thread has not ended by then.
    bool idestory(int waitMs = kStopWaitMs);

    // Counts for the log, the tests and the benchmark.
    quint64 framesGrabbed() const { return grabbed_; }
    quint64 framesCopied() const { return copied_; }
    quint64 semaphoreTimeouts() const { return semTimeouts_; }

public slots:
    // GUI thread, every 80 ms: grabs the window while frames are wanted.
    void updateData_main2cache();

protected:
    void run() override;

private:
    bool wanted() const { return source_.wanted && source_.wanted(); }

    std::atomic<bool> runFlag{true};
    QTimer* grabTimer = nullptr;
    QMap<int, VideoShareInfo> shares_;
    Source source_;
    QMap<int, QImage> imageCache;
    QMutex cacheMutex;
    std::atomic<quint64> grabbed_{0};
    std::atomic<quint64> copied_{0};
    std::atomic<quint64> semTimeouts_{0};
};
