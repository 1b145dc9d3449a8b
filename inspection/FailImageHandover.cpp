#include "inspection/FailImageHandover.h"

#include "startup/Globals.h"

#include <QDebug>
#include <QMutex>

#include <algorithm>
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
                buffer->pixels.assign(size_t(width) * size_t(height), 0u);
                gpFailImage[slot] = buffer.release();
            }
        }
    });
    return true;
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
