#pragma once
// Supervision of the frames of one camera, by the frame counter rather than
// by what the driver says: when the newest frame can at the earliest have
// been taken, and whether a camera that stays connected has stopped
// delivering.
//
// A driver hands out the newest frame and clears its new-frame flag on every
// poll, so a frame that a poll reports as new was taken after the previous
// poll: that previous poll time is the frame's earliest time
// (frameSinceMs()), which the cycle compares with the cycle start.
//
// Frozen: polls have gone on for longer than the bound without a new frame.
// The bound is a number of frame periods of the camera's measured rate,
// kept between a lower and an upper limit (free run); with the hardware
// trigger frames come only when the machine triggers, and the bound is its
// own setting (0: no bound). The settings are keys of "platform.json":
// "frozenCameraPeriods" (10), "frozenCameraMinMs" (1000),
// "frozenCameraMaxMs" (5000), "frozenCameraTriggerMs" (0).

#include <QtGlobal>

struct FrameWatchSettings {
    int periods = 10;
    int minMs = 1000;
    int maxMs = 5000;
    int triggerMs = 0;
    // The defaults above overridden by the keys of platform.json.
    static FrameWatchSettings fromPlatform();
};

class FrameWatch {
public:
    using Settings = FrameWatchSettings;

    FrameWatch() = default;
    explicit FrameWatch(const Settings& settings) : settings_(settings) {}

    // The driver was polled at nowMs; newFrame: it handed out a new frame.
    void polled(qint64 nowMs, bool newFrame);
    // The earliest time the current frame can have been taken; -1 before
    // the first new frame.
    qint64 frameSinceMs() const { return frameSinceMs_; }
    quint32 frames() const { return frames_; }

    // Measures the frame rate since the previous call (about once a second).
    void measure(qint64 nowMs);
    // The last rate measured while frames came (frames per second; 0: none yet).
    double rateFps() const { return rateFps_; }

    // Milliseconds without a new frame after which the camera is frozen (0: never).
    qint64 boundMs(bool hardwareTrigger) const;
    bool frozen(bool hardwareTrigger) const;

    const Settings& settings() const { return settings_; }
    void setSettings(const Settings& s) { settings_ = s; }

private:
    Settings settings_;
    qint64 lastPollMs_ = -1;
    qint64 lastFrameMs_ = -1;   // poll that brought the newest frame (or the first poll)
    qint64 frameSinceMs_ = -1;
    quint32 frames_ = 0;
    qint64 measuredAtMs_ = -1;
    quint32 measuredFrames_ = 0;
    double rateFps_ = 0.0;
};
