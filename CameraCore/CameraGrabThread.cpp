/*
 * Repeats a caller's function on its own thread until the atomic running flag is cleared; the
 * owner must set that flag before start().
 */
#include "CameraCore/CameraGrabThread.h"

#include <algorithm>

CameraGrabThread::CameraGrabThread(std::function<void()> pass, QObject* parent)
    : QThread(parent), pass_(std::move(pass))
{
}

CameraGrabThread::~CameraGrabThread()
{
    stopAndWait();
}

void CameraGrabThread::stopAndWait()
{
    running = false;
    wait();
}

bool CameraGrabThread::pause(int ms) const
{
    constexpr int kSliceMs = 10;
    // Short slices let a stop take effect quickly; 25 ms is slept as 10, 10 and 5.
    for (int left = ms; left > 0 && running; left -= kSliceMs)
        QThread::msleep(unsigned(std::min(left, kSliceMs)));
    return running;
}

void CameraGrabThread::run()
{
    if (!pause(kStartDelayMs))
        return;
    while (running) {
        pass_();
        pause(kPassPauseMs);
    }
}
