#include "inspection/FailImageHandover.h"

#include "startup/Globals.h"

#include <QDebug>
#include <QMutex>

#include <algorithm>
#include <cstring>
#include <memory>

FailImageBuffer* gpFailImage[kFailSlots] = {};
int gFailIndex[kFailCameras][kFailDetections] = {};
bool gisSaveFail[kFailSlots] = {};
std::atomic<int> gFailNum[kFailCameras] = {};
std::atomic<int> gAllNum[kFailCameras] = {};

FailImageLock::FailImageLock() : mutex_(pMutexSaveFail)
{
    if (mutex_)
        mutex_->lock();
}

FailImageLock::~FailImageLock()
{
    if (mutex_)
        mutex_->unlock();
}

namespace {

// Runs f under pMutexSaveFail when it exists.
template <class F>
void underLock(F&& f)
{
    FailImageLock lock;
    f();
}

} // namespace

bool AllocateFailImages(int camera, int width, int height, int detections)
{
    if (camera < 0 || camera >= kFailCameras || width <= 0 || height <= 0) {
        qCritical() << "result pictures: no buffers for camera" << camera << "of" << width << "x" << height;
        return false;
    }
    const int used = std::clamp(detections, 0, kFailDetections);
    underLock([&] {
        for (int d = 0; d < kFailDetections; ++d) {
            gFailIndex[camera][d] = 0;
            for (int k = 0; k < 2; ++k) {
                const int slot = FailSlot(camera, d, k);
                gisSaveFail[slot] = false;
                std::unique_ptr<FailImageBuffer> old(gpFailImage[slot]);
                gpFailImage[slot] = nullptr;
                if (d >= used)
                    continue;
                auto buffer = std::make_unique<FailImageBuffer>();
                buffer->width = width;
                buffer->height = height;
                buffer->pixels.resize(size_t(width) * size_t(height)); // zeroed by the allocator
                gpFailImage[slot] = buffer.release();
            }
        }
    });
    return true;
}

namespace {

// Runs write on the slot's pixels under pMutexSaveFail when the slot has a
// buffer that fits (fits(buffer)); warns when it does not, or when a picture
// still waiting for the writer is replaced.
bool writeSlot(int camera, int detect, int kind, const std::function<bool(const FailImageBuffer&)>& fits,
               const std::function<void(quint32*)>& write)
{
    if (camera < 0 || camera >= kFailCameras || detect < 0 || detect >= kFailDetections || (kind != 0 && kind != 1)) {
        qWarning() << "result pictures: no slot for camera" << camera + 1 << "detection" << detect + 1 << "kind" << kind;
        return false;
    }
    const int slot = FailSlot(camera, detect, kind);
    bool stored = false;
    bool replaced = false;
    underLock([&] {
        FailImageBuffer* buffer = gpFailImage[slot];
        if (!buffer || !fits(*buffer))
            return;
        replaced = gisSaveFail[slot];
        write(buffer->pixels.data());
        stored = true;
    });
    const char* what = kind == 0 ? "NG" : "OK";
    if (!stored)
        qWarning() << "camera" << camera + 1 << ": detection" << detect + 1
                   << "has no picture buffer of this camera's size; the result picture is not handed over";
    else if (replaced)
        qWarning().noquote() << QStringLiteral("result pictures: the %1 picture of camera %2 detection %3 was still "
                                               "waiting for the picture writer and is replaced by a newer one")
                                    .arg(QLatin1String(what))
                                    .arg(camera + 1)
                                    .arg(detect + 1);
    return stored;
}

} // namespace

bool StoreFailImage(int camera, int detect, int kind, const quint32* pixels, size_t count)
{
    if (!pixels) {
        qWarning() << "result pictures: no slot for camera" << camera + 1 << "detection" << detect + 1 << "kind" << kind;
        return false;
    }
    return writeSlot(
        camera, detect, kind, [&](const FailImageBuffer& b) { return b.pixels.size() == count; },
        [&](quint32* dst) { std::memcpy(dst, pixels, count * sizeof(quint32)); });
}

bool RenderFailImage(int camera, int detect, int kind, int width, int height,
                     const std::function<void(quint32* pixels)>& render)
{
    return writeSlot(
        camera, detect, kind,
        [&](const FailImageBuffer& b) {
            return width > 0 && height > 0 && b.width == width && b.height == height
                && b.pixels.size() == size_t(width) * size_t(height);
        },
        render);
}

void ReleaseFailImages()
{
    underLock([] {
        for (int slot = 0; slot < kFailSlots; ++slot) {
            delete gpFailImage[slot];
            gpFailImage[slot] = nullptr;
            gisSaveFail[slot] = false;
        }
        for (auto& row : gFailIndex)
            std::fill(std::begin(row), std::end(row), 0);
    });
}

qint64 FailImageBytes()
{
    qint64 bytes = 0;
    underLock([&] {
        for (const FailImageBuffer* b : gpFailImage)
            if (b)
                bytes += qint64(b->pixels.size()) * 4;
    });
    return bytes;
}
