#pragma once
// Pictures taken out of the hand-over area (and raw pictures of the cycle)
// that wait for the picture writer. The queue holds at most a fixed number of
// bytes, so a writer that cannot keep up neither grows without bound nor
// lets a picture be replaced unseen: when a new picture does not fit, the
// oldest waiting picture of a less important kind makes room (raw pictures
// first, then OK pictures; an NG picture never makes room), otherwise the new
// picture is dropped. Every dropped picture is logged. Safe from any thread.

#include <QDateTime>
#include <QImage>
#include <QMutex>

#include <deque>

enum class PictureKind { NG = 0, OK = 1, Original = 2 };

struct PendingPicture {
    int camera = 0;           // from 0
    int detect = 0;           // from 0
    PictureKind kind = PictureKind::NG;
    QImage image;
    QDateTime time;           // when it was taken over
    int failIndex = 0;        // NG pictures: number of the first failing region, 0 none

    qint64 bytes() const { return image.sizeInBytes(); }
    bool isResult() const { return kind != PictureKind::Original; }
    QString describe() const;  // "NG picture of camera 1 detection 2 at ..."
};

class PictureQueue {
public:
    // About 32 full-HD colour pictures: one cycle of 8 cameras x 4 detections.
    static constexpr qint64 kDefaultCapacityBytes = 256LL * 1024 * 1024;

    explicit PictureQueue(qint64 capacityBytes = kDefaultCapacityBytes);

    void setCapacity(qint64 bytes);
    qint64 capacity() const;

    // Adds the picture (an empty queue takes any picture); false when the
    // picture itself was dropped.
    bool push(PendingPicture picture);
    // Takes the oldest waiting picture; false when none waits.
    bool pop(PendingPicture* picture);

    int size() const;
    qint64 bytes() const;
    int dropped() const;      // pictures dropped since construction

private:
    static int rank(PictureKind kind);   // 0 raw, 1 OK, 2 NG
    void dropLogged(const PendingPicture& picture, const char* why);

    mutable QMutex mutex_;
    std::deque<PendingPicture> items_;
    qint64 capacity_;
    qint64 bytes_ = 0;
    int dropped_ = 0;
};
