/*
 * Passes whole frames from a producer to a consumer through one buffer that each new frame
 * overwrites. The consumer learns of a frame from the flag and measures the rate from the counter,
 * and each of these reads takes the same lock as the writes.
 */
#include "CameraCore/FrameHandover.h"

#include <cstring>

bool FrameHandover::allocate(int length)
{
    std::unique_ptr<uchar[]> fresh;
    if (length > 0)
        fresh.reset(new uchar[size_t(length)]());
    // The new buffer is allocated and zeroed before the lock, which keeps the producer's wait
    // short.
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_ = std::move(fresh);
    length_ = buffer_ ? length : 0;
    fresh_ = false;
    return buffer_ != nullptr;
}

int FrameHandover::length() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return length_;
}

bool FrameHandover::publish(const uchar* src)
{
    if (!src)
        return false;
    return publishWith([src](uchar* dst, int length) { std::memcpy(dst, src, size_t(length)); });
}

bool FrameHandover::take(uchar* dst, int capacity)
{
    if (!dst)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const bool fresh = fresh_ && buffer_ && fit_.fits(length_, capacity);
    if (fresh)
        std::memcpy(dst, buffer_.get(), size_t(length_));
    fresh_ = false;
    return fresh;
}

bool FrameHandover::checkFps(int& fps)
{
    quint32 counter;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        counter = counter_;
    }
    // Unsigned subtraction stays right across the wrap: from 4294967295 to 2 gives 3.
    lastDifference_ = int(counter - lastCounter_);
    fps = lastDifference_;
    lastCounter_ = counter;
    return lastDifference_ != 0;
}

quint32 FrameHandover::frameCounter() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counter_;
}

bool FrameHandover::hasNewFrame() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fresh_;
}
