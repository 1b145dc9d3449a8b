/*
 * Compares what a library reports about a frame with the values stored at opening, without reading
 * the picture bytes. The expected values are copied out under the mutex, so tests and logging run
 * without holding it. Each rejection ends in drop, which writes the reason and both descriptions
 * to the rate-limited log and then raises the counter.
 */
#include "CameraCore/LibraryFrameCheck.h"

void LibraryFrameCheck::expect(const QString& camera, int width, int height, unsigned int format, int bytesPerPixel)
{
    // All five values change under one lock, so a producer cannot see the new size with the old
    // format.
    std::lock_guard<std::mutex> lock(mutex_);
    expected_.camera = camera;
    expected_.width = width;
    expected_.height = height;
    expected_.format = format;
    expected_.bytesPerPixel = bytesPerPixel;
}

LibraryFrameCheck::Expected LibraryFrameCheck::expected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return expected_;
}

bool LibraryFrameCheck::accept(const LibraryFrame& frame)
{
    // One copy serves all the tests and the log line, even if expect runs meanwhile.
    const Expected want = expected();
    if (!frame.data || frame.bytes <= 0) {
        drop(want, frame, "an empty frame");
        return false;
    }
    // Until expect is called the size is 0 x 0, so frames with data stop here.
    if (want.width <= 0 || want.height <= 0) {
        drop(want, frame, "the camera is not open");
        return false;
    }
    if (frame.width != want.width || frame.height != want.height) {
        drop(want, frame, "another picture size");
        return false;
    }
    if (frame.format != want.format) {
        drop(want, frame, "another pixel format");
        return false;
    }
    // A larger buffer passes. At 1920 x 1080 with 3 bytes per pixel, 6220800 bytes are enough and
    // 6220799 are not.
    if (frame.bytes < want.bytes()) {
        drop(want, frame, "short of the picture");
        return false;
    }
    return true;
}

void LibraryFrameCheck::dropUnconverted(const LibraryFrame& frame)
{
    drop(expected(), frame, "not converted by the camera library");
}

void LibraryFrameCheck::drop(const Expected& want, const LibraryFrame& frame, const char* why)
{
    // Formats are padded to eight hex digits, so 17 prints as 0x00000011.
    const QString detail = QStringLiteral("%1 bytes of %2x%3 in format 0x%4, expected %5 bytes of %6x%7 in format 0x%8")
                               .arg(frame.bytes)
                               .arg(frame.width)
                               .arg(frame.height)
                               .arg(frame.format, 8, 16, QLatin1Char('0'))
                               .arg(want.bytes())
                               .arg(want.width)
                               .arg(want.height)
                               .arg(want.format, 8, 16, QLatin1Char('0'));
    // One pass over the pattern: a camera name is never read as a marker.
    log_.warning(QStringLiteral("frame"), QStringLiteral("camera %1: frame dropped, %2: %3")
                                              .arg(want.camera, QLatin1String(why), detail));
    // Counted once its line is out: whoever reads the count finds the line.
    ++dropped_;
}
