#pragma once
// The check a frame from a camera library passes before its driver copies or
// converts a byte of it. A frame must have bytes (an empty frame, without a
// buffer or of length 0, is dropped like the others), the picture size the camera was
// opened at, the pixel format the driver asked the library for, and at least
// width x height x bytes-per-pixel bytes in the library's buffer. A frame that
// fails is no frame: it is dropped whole, so the hand-over keeps the previous
// frame, its new-frame flag and its counter; it is counted, and logged at
// most once a second for each camera (with the number held back since).
//
// The driver sets what it expects when it opens the camera; the producer
// (grab thread or library callback) asks for every frame. Thread-safe.

#include "NetCore/RateLimitedLog.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>

// What the library says of a frame it hands over.
struct LibraryFrame {
    int width = 0;
    int height = 0;
    unsigned int format = 0; // the library's pixel-format code
    qint64 bytes = 0;        // bytes in the library's buffer
    const void* data = nullptr; // the library's buffer
};

class LibraryFrameCheck {
public:
    // The frames of the camera as opened: its name for the log, the picture
    // size, the library's pixel format the driver converts from and that
    // format's bytes per pixel.
    void expect(const QString& camera, int width, int height, unsigned int format, int bytesPerPixel);

    // Whether the frame may be used; a frame that may not is counted and logged.
    bool accept(const LibraryFrame& frame);
    // A frame that passed the check but that the library could not convert:
    // dropped, counted and logged like the others.
    void dropUnconverted(const LibraryFrame& frame);

    // Frames dropped since the driver was made.
    quint64 dropped() const { return dropped_; }

private:
    struct Expected {
        QString camera;
        int width = 0;
        int height = 0;
        unsigned int format = 0;
        int bytesPerPixel = 1;
        qint64 bytes() const { return qint64(width) * height * bytesPerPixel; }
    };
    Expected expected() const;
    void drop(const Expected& want, const LibraryFrame& frame, const char* why);

    mutable std::mutex mutex_;
    Expected expected_;
    std::atomic<quint64> dropped_{0};
    RateLimitedLog log_;
};
