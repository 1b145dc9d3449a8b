#pragma once
// The hand-over area between the camera views and the picture writer thread.
// A view renders its OK or NG result picture into the slot of its camera,
// detection and kind; the cycle then flags the slot; the writer copies the
// picture out, clears the flag and writes the file. Every access to a slot,
// a flag or gFailIndex happens under pMutexSaveFail, held for one copy or one
// flag update only.
//
// Slot index = camera * 16 + detection * 2 + kind (kind 0 NG, 1 OK). Buffers
// exist only for the cameras that opened and the detections in use (gDNum);
// every other slot is null.

#include <QtGlobal>

class QMutex;

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <utility>
#include <vector>

constexpr int kFailCameras = 8;
constexpr int kFailDetections = 8;
constexpr int kFailSlots = kFailCameras * kFailDetections * 2; // 128

inline int FailSlot(int camera, int detect, int kind)
{
    return camera * 16 + detect * 2 + kind;
}

// Memory for result pictures, zeroed by calloc() and left untouched until a
// picture is written: the pages of a large calloc() come zeroed from the
// system, so the slots cost no time at start-up. resize() of a new vector
// leaves those zeros in place (it constructs nothing).
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (void* p = std::calloc(n, sizeof(T)))
            return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const ZeroedAllocator<U>&) const noexcept { return false; }
};

using FailPixels = std::vector<quint32, ZeroedAllocator<quint32>>;

// One result picture: pixelCount 32-bit RGB pixels of its camera.
struct FailImageBuffer {
    FailPixels pixels;
    int width = 0;
    int height = 0;
};

extern FailImageBuffer* gpFailImage[kFailSlots]; // null: not allocated
extern int gFailIndex[kFailCameras][kFailDetections]; // 1-based first NG region of the waiting NG picture
extern bool gisSaveFail[kFailSlots];                 // a picture waiting to be written
// Counted by the picture writer thread, read and cleared by the GUI thread.
extern std::atomic<int> gFailNum[kFailCameras];      // NG pictures written per camera
extern std::atomic<int> gAllNum[kFailCameras];       // all pictures written per camera

// Allocates the NG and OK slots of camera for detections 0..detections-1
// (zeroed, width x height) and frees its other slots; the camera's flags and
// region numbers are cleared. Done once per camera at start-up, before the
// picture writer runs. False for a camera outside 0..7 or an empty size.
bool AllocateFailImages(int camera, int width, int height, int detections);
// Copies a rendered result picture (count 32-bit pixels) into the slot of
// camera, detection and kind, under pMutexSaveFail; the flag is left as it
// is. A picture still waiting in the slot for the writer is replaced, and a
// warning names it, so no picture is lost unseen. False (logged) when the
// slot has no buffer of that size.
bool StoreFailImage(int camera, int detect, int kind, const quint32* pixels, size_t count);
// Lets render draw a result picture straight into the slot of camera,
// detection and kind (its width x height 32-bit pixels), under
// pMutexSaveFail, so no second full-size picture is needed; a picture still
// waiting there is replaced with the same warning as StoreFailImage. False
// (logged) when the slot has no buffer of that size; render is not called.
bool RenderFailImage(int camera, int detect, int kind, int width, int height,
                     const std::function<void(quint32* pixels)>& render);
// Frees every slot and clears every flag (tests, and before a re-allocation).
void ReleaseFailImages();
// Bytes held by the hand-over area.
qint64 FailImageBytes();

// Holds pMutexSaveFail (when it exists) for its own lifetime: one copy or
// one flag update.
class FailImageLock {
public:
    FailImageLock();
    ~FailImageLock();
    FailImageLock(const FailImageLock&) = delete;
    FailImageLock& operator=(const FailImageLock&) = delete;

private:
    QMutex* mutex_;
};
