#pragma once
// The newest-frame hand-over of a camera driver: one shared frame buffer, a
// new-frame flag and a frame counter under the driver's frame mutex. A
// producer (grab thread or SDK callback) writes whole frames; the GUI thread
// takes the newest one with take() (the driver's GetImage) and reads the
// counter with checkFps() (the driver's CheckFPS). Only the newest frame is
// kept; nothing is allocated per frame.
//
// The mutex is a std::mutex so that the hand-over can be checked under
// ThreadSanitizer.

#include "CameraCore/FrameFit.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <mutex>

class FrameHandover {
public:
    FrameHandover() = default;
    FrameHandover(const FrameHandover&) = delete;
    FrameHandover& operator=(const FrameHandover&) = delete;

    // Frees the previous buffer and allocates a zeroed one of length bytes
    // (CameraOpen). The flag is cleared; the counter keeps growing. False and
    // no buffer for length <= 0.
    bool allocate(int length);
    int length() const;

    // Producer: copies exactly length() bytes from src, counter + 1, flag set.
    // Without a buffer nothing happens and false is returned.
    bool publish(const uchar* src);

    // Producer that converts while it copies: fill(buffer, length) runs under
    // the lock and writes the whole frame; then counter + 1 and flag set.
    template <class Fill>
    bool publishWith(Fill&& fill)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!buffer_)
            return false;
        fill(buffer_.get(), length_);
        ++counter_;
        fresh_ = true;
        return true;
    }

    // Consumer: when a frame arrived since the last call and its length()
    // bytes fit the capacity of dst, copies it and returns true; otherwise
    // dst is left alone. The flag is cleared either way.
    bool take(uchar* dst, int capacity);

    // Frames written since the previous call into fps; true when not 0.
    bool checkFps(int& fps);

    // Frames written since creation (wraps after 2^32).
    quint32 frameCounter() const;
    bool hasNewFrame() const;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<uchar[]> buffer_;
    int length_ = 0;
    bool fresh_ = false;
    quint32 counter_ = 0;
    quint32 lastCounter_ = 0;
    int lastDifference_ = 0;
    FrameFit fit_;
};
