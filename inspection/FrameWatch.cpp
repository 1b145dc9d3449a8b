/*
 * Tracks how one camera delivers frames and derives from it when the camera counts as frozen. Each
 * poll feeds polled(), which keeps the times and the frame count; measure() turns that count into
 * a rate, and frozen() compares the silence with the bound boundMs() derives from it.
 */
#include "inspection/FrameWatch.h"

#include "platform/PlatformPaths.h"

#include <QDebug>

#include <algorithm>

namespace {

int setting(const char* key, int fallback, int lowest)
{
    const QString text = PlatformPaths::instance().value(QLatin1String(key));
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest) {
        qWarning().noquote() << "platform.json:" << key << "=" << text << "is not a number from" << lowest
                             << "on; the default" << fallback << "is used";
        return fallback;
    }
    return value;
}

} // namespace

FrameWatchSettings FrameWatchSettings::fromPlatform()
{
    FrameWatchSettings s;
    s.periods = setting("frozenCameraPeriods", s.periods, 1);
    s.minMs = setting("frozenCameraMinMs", s.minMs, 1);
    // Keeps the upper limit from falling below the lower one, which std::clamp in boundMs()
    // requires.
    s.maxMs = std::max(s.minMs, setting("frozenCameraMaxMs", s.maxMs, 1));
    s.triggerMs = setting("frozenCameraTriggerMs", s.triggerMs, 0);
    return s;
}

void FrameWatch::polled(qint64 nowMs, bool newFrame)
{
    // The first poll starts the clock, so a camera that never delivers a frame can still become
    // frozen.
    if (lastFrameMs_ < 0)
        lastFrameMs_ = nowMs;
    if (newFrame) {
        // Taken after the previous poll, which found the flag cleared.
        frameSinceMs_ = lastPollMs_;
        lastFrameMs_ = nowMs;
        ++frames_;
    }
    lastPollMs_ = nowMs;
}

void FrameWatch::measure(qint64 nowMs)
{
    // An interval without frames keeps the last rate, so a stall does not change its own bound.
    if (measuredAtMs_ >= 0 && nowMs > measuredAtMs_ && frames_ != measuredFrames_)
        rateFps_ = double(frames_ - measuredFrames_) * 1000.0 / double(nowMs - measuredAtMs_);
    if (measuredAtMs_ < 0 || nowMs > measuredAtMs_) {
        measuredAtMs_ = nowMs;
        measuredFrames_ = frames_;
    }
}

qint64 FrameWatch::boundMs(bool hardwareTrigger) const
{
    if (hardwareTrigger)
        return settings_.triggerMs;
    if (rateFps_ <= 0.0)
        return settings_.maxMs;
    // With the defaults, 25 frames/s give 400 ms, raised to 1000; 1 frame/s gives 10000 ms, cut to
    // 5000.
    const qint64 periods = qint64(double(settings_.periods) * 1000.0 / rateFps_);
    return std::clamp<qint64>(periods, settings_.minMs, settings_.maxMs);
}

bool FrameWatch::frozen(bool hardwareTrigger) const
{
    const qint64 bound = boundMs(hardwareTrigger);
    return bound > 0 && lastPollMs_ >= 0 && lastPollMs_ - lastFrameMs_ > bound;
}
