/*
 * Takes flagged result pictures out of the shared hand-over slots into a queue and stores them
 * from there one at a time on a separate thread. run() alternates the two: collectFlagged() walks
 * the slots through takeSlot(), then writeNext() passes one picture to the writer, or pause()
 * sleeps. queueOriginal() feeds the same queue without touching slots or counters. The stop flag
 * and the sleep share a mutex, so a stop request cuts a rest short.
 */
#include "mainwindow/SaveFialImageThread.h"

#include "inspection/FailImageHandover.h"
#include "platform/Clock.h"
#include "startup/Globals.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

SaveFialImageThread* gpSaveFialImageThread = nullptr;

namespace {

// Copies width x height 32-bit RGB pixels into the 24-bit rows of image.
void copyOpaqueRows(const quint32* src, int width, int height, QImage* image)
{
    for (int y = 0; y < height; ++y) {
        // The source is packed without gaps, but QImage pads each row to a multiple of 4 bytes
        // (width 5: 15 bytes of pixels, 16 per row), so the target has to be found anew for every
        // row.
        uchar* dst = image->scanLine(y);
        const quint32* row = src + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const quint32 p = row[x];
            dst[0] = uchar(p >> 16);
            dst[1] = uchar(p >> 8);
            dst[2] = uchar(p);
            dst += 3;
        }
    }
}

} // namespace

SaveFialImageThread::SaveFialImageThread(QObject* parent) : QThread(parent) {}

SaveFialImageThread::~SaveFialImageThread()
{
    // The loop must have ended before the queue, writer and mutex it uses are destroyed with this
    // object.
    requestStop();
    wait();
}

void SaveFialImageThread::setPauses(int pictureMs, int passMs)
{
    picturePauseMs_.store(std::max(pictureMs, 0));
    passPauseMs_.store(std::max(passMs, 0));
}

void SaveFialImageThread::requestStop()
{
    // pause() tests for a stop under this same mutex, so the wake-up cannot fall between its test
    // and its wait and be lost.
    QMutexLocker lock(&sleepMutex_);
    stop_.store(true);
    requestInterruption();
    wake_.wakeAll();
}

bool SaveFialImageThread::stopping() const
{
    return stop_.load() || isInterruptionRequested();
}

void SaveFialImageThread::pause(int ms)
{
    // A negative value must not reach the cast to ulong below, where it would become a huge wait.
    if (ms <= 0)
        return;
    QMutexLocker lock(&sleepMutex_);
    if (!stopping())
        wake_.wait(&sleepMutex_, ulong(ms));
}

void SaveFialImageThread::queueOriginal(int camera, int detect, const QImage& picture)
{
    if (camera < 0 || camera >= kFailCameras || detect < 0 || detect >= kFailDetections || picture.isNull()) {
        qWarning() << "picture writer: no raw picture of camera" << camera << "detection" << detect;
        return;
    }
    PendingPicture pending;
    pending.camera = camera;
    pending.detect = detect;
    pending.kind = PictureKind::Original;
    // A deep copy, needed even though QImage shares its data: the picture may merely wrap memory
    // that the caller owns.
    pending.image = picture.copy();
    pending.time = Clock::instance().now();
    queue_.push(std::move(pending));
}

bool SaveFialImageThread::takeSlot(int camera, int detect, int kind, PendingPicture* picture)
{
    const int slot = FailSlot(camera, detect, kind);
    int width = 0;
    int height = 0;
    bool noBuffer = false;
    {
        FailImageLock lock;
        if (!gisSaveFail[slot])
            return false;
        const FailImageBuffer* buffer = gpFailImage[slot];
        // copyOpaqueRows() reads width x height pixels without a bounds check, so the pixel count
        // must match exactly; the product is formed in size_t to keep it from overflowing int.
        if (buffer && buffer->width > 0 && buffer->height > 0
            && buffer->pixels.size() == size_t(buffer->width) * size_t(buffer->height)) {
            width = buffer->width;
            height = buffer->height;
        } else {
            noBuffer = true;
            // With the flag left set, every pass would report the same slot again; the region
            // number goes too, so that it is not attached to a later NG picture.
            gisSaveFail[slot] = false;
            if (kind == 0)
                gFailIndex[camera][detect] = 0;
        }
    }
    if (noBuffer) {
        qCritical() << "picture writer: camera" << camera + 1 << "detection" << detect + 1
                    << "has no picture buffer; the flagged picture is dropped";
        return false;
    }

    // Allocate and touch the pages before taking the lock, so the lock is
    // held for the copy alone. The picture waits in the queue as 24-bit RGB:
    // the hand-over's fourth byte is always opaque, and the stored files are
    // the same either way.
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull()) {
        {
            FailImageLock lock;
            gisSaveFail[slot] = false;
            if (kind == 0)
                gFailIndex[camera][detect] = 0;
        }
        qCritical() << "picture writer: no memory for a picture of camera" << camera + 1 << "detection"
                    << detect + 1 << "; the flagged picture is dropped";
        return false;
    }
    image.fill(Qt::black);
    {
        FailImageLock lock;
        const FailImageBuffer* buffer = gpFailImage[slot];
        if (!gisSaveFail[slot] || !buffer || buffer->width != width || buffer->height != height)
            return false;   // the area was rebuilt meanwhile; the next pass looks again
        copyOpaqueRows(buffer->pixels.data(), width, height, &image);
        // Cleared under the same lock as the copy, so a flag set afterwards belongs to a newer
        // picture and is kept.
        gisSaveFail[slot] = false;
        if (kind == 0) {
            picture->failIndex = gFailIndex[camera][detect];
            gFailIndex[camera][detect] = 0;
        }
    }
    picture->camera = camera;
    picture->detect = detect;
    picture->kind = kind == 0 ? PictureKind::NG : PictureKind::OK;
    picture->image = std::move(image);
    picture->time = Clock::instance().now(); // read for a taken picture only: the wall clock is dear
    return true;
}

int SaveFialImageThread::collectFlagged()
{
    const int cameras = std::clamp(numCamera, 0, kFailCameras);
    const int detections = std::clamp(gDNum, 0, kFailDetections);
    int taken = 0;
    for (int c = 0; c < cameras; ++c) {
        for (int d = 0; d < detections; ++d) {
            for (int kind = 0; kind < 2; ++kind) {
                PendingPicture picture;
                if (!takeSlot(c, d, kind, &picture))
                    continue;
                ++taken;
                // Counted before the push, so the totals do not depend on what becomes of the
                // picture in the queue.
                gAllNum[c].fetch_add(1);
                if (kind == 0)
                    gFailNum[c].fetch_add(1);
                queue_.push(std::move(picture));
            }
        }
    }
    return taken;
}

bool SaveFialImageThread::writeNext(PictureKind* kind)
{
    PendingPicture picture;
    if (!queue_.pop(&picture))
        return false;
    if (kind)
        *kind = picture.kind;
    if (!picture.isResult()) {
        writer_.write(picture);
        return true;
    }
    qInfo("**********************SaveFialImageThread start****************************");
    writer_.write(picture);
    qInfo("**********************SaveFialImageThread end****************************");
    return true;
}

int SaveFialImageThread::runPass()
{
    collectFlagged();
    int handled = 0;
    while (writeNext())
        ++handled;
    return handled;
}

void SaveFialImageThread::run()
{
    // The hand-over is looked at every pass, also while the writer rests, so
    // a slot never waits long enough to be rendered over by the next cycle.
    qint64 restUntil = 0;
    while (!stopping()) {
        collectFlagged();
        const qint64 now = Clock::instance().monotonicMs();
        const bool waiting = queue_.size() > 0;
        // True from half full on: with a capacity of 100 bytes, 50 waiting bytes are enough to
        // skip the rest.
        const bool pilingUp = queue_.bytes() * 2 >= queue_.capacity();
        if (waiting && (now >= restUntil || pilingUp)) {
            PictureKind kind = PictureKind::Original;
            // The rest runs from the end of the write, however long that took; a raw picture
            // starts none.
            if (writeNext(&kind) && kind != PictureKind::Original)
                restUntil = Clock::instance().monotonicMs() + picturePauseMs_.load();
            continue;
        }
        const qint64 pass = passPauseMs_.load();
        // While pictures wait, sleep to the end of the rest but no longer than one pass: with a
        // pass of 100 ms, 50 ms left sleeps 50 and 180 left sleeps 100. The inner max keeps the
        // upper bound from falling below the lower one when the pass pause is 0.
        pause(int(waiting ? std::clamp<qint64>(restUntil - now, 1, std::max<qint64>(pass, 1)) : pass));
    }
}
