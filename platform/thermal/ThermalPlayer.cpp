// The simulated player: ports with a decoding thread each. A "decoded"
// picture is the raw YV12 block the stream carried.

#include "platform/thermal/ThermalPlayer.h"

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxPorts = 500;
constexpr unsigned kPlayerOrderError = 2;
constexpr unsigned kPlayerParameterError = 3;
constexpr unsigned kPlayerBufferOverflow = 11;
constexpr char kHeadMagic[4] = {'Y', 'V', '1', '2'};

// Shared between the functions below and decodeLoop. The mutex covers the flags, the picture and
// the callback; id is set before the port enters the map and does not change afterwards.
struct Port {
    int id = -1;
    std::mutex mutex;
    std::condition_variable wake;
    bool open = false;
    bool playing = false;
    bool stop = false;
    int width = 0;
    int height = 0;
    unsigned bufferSize = 0;
    PlayerDisplayCallBack callback = nullptr;
    void* user = nullptr;
    std::vector<unsigned char> pending;
    bool hasPending = false;
    bool displaying = false; // a picture is in the display callback
    // Counts the pictures taken for display, so the first carries 1. Stopping and playing again
    // does not restart it.
    long stamp = 0;
    std::thread thread;
    // Only fail() writes it. A later success does not clear it, so it tells of the last failure,
    // not of the last call.
    unsigned lastError = 0;
};

std::mutex portsMutex;
// Takes no lock itself: the caller must hold portsMutex for as long as it uses the map.
std::map<int, std::shared_ptr<Port>>& ports()
{
    static std::map<int, std::shared_ptr<Port>> all;
    return all;
}

// The returned shared_ptr keeps the port alive even if another thread frees the id meanwhile. Null
// for an unknown id.
std::shared_ptr<Port> port(int id)
{
    std::lock_guard<std::mutex> lock(portsMutex);
    auto it = ports().find(id);
    return it == ports().end() ? nullptr : it->second;
}

// The caller must hold p.mutex. The constant false lets a function record its error and return in
// one statement.
bool fail(Port& p, unsigned code)
{
    p.lastError = code;
    return false;
}

// Works on a raw pointer, so the port has to outlive this thread; PlayM4_FreePort holds a
// reference while stopThread joins.
void decodeLoop(Port* p)
{
    std::vector<unsigned char> picture;
    for (;;) {
        int w = 0;
        int h = 0;
        PlayerDisplayCallBack callback = nullptr;
        void* user = nullptr;
        long stamp = 0;
        {
            std::unique_lock<std::mutex> lock(p->mutex);
            // The predicate also covers a picture or a stop that arrived before the wait began.
            // Stop is tested first, so a picture still pending then is not displayed.
            p->wake.wait(lock, [p] { return p->stop || p->hasPending; });
            if (p->stop)
                return;
            // Swapping passes the picture on without a copy and gives the old allocation back for
            // the next assign.
            picture.swap(p->pending);
            p->hasPending = false;
            // Set in the same locked section that clears hasPending; otherwise ThermalPlayerIdle
            // could report idle between taking a picture and displaying it.
            p->displaying = true;
            // Copied so that the callback runs without the mutex and may itself call player
            // functions on this port.
            w = p->width;
            h = p->height;
            callback = p->callback;
            user = p->user;
            stamp = ++p->stamp;
        }
        DISPLAY_INFO info{};
        info.port = p->id;
        info.buffer = reinterpret_cast<char*>(picture.data());
        info.bufferLength = long(picture.size());
        info.width = w;
        info.height = h;
        info.stamp = stamp;
        info.type = kPlayerPictureYV12;
        info.user = user;
        if (callback)
            callback(&info);
        std::lock_guard<std::mutex> lock(p->mutex);
        p->displaying = false;
    }
}

// The flag is set under the mutex so the waiting thread cannot miss it. The join happens after
// unlocking, because decodeLoop needs the mutex to get to its end.
void stopThread(Port& p)
{
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.stop = true;
        p.playing = false;
    }
    p.wake.notify_all();
    // A thread cannot join itself, which matters when a stop comes from inside the display
    // callback.
    if (p.thread.joinable() && p.thread.get_id() != std::this_thread::get_id())
        p.thread.join();
}

} // namespace

bool ThermalPlayerIdle()
{
    // The ports are collected first so that the map lock is never held while waiting for a port's
    // mutex.
    std::vector<std::shared_ptr<Port>> all;
    {
        std::lock_guard<std::mutex> lock(portsMutex);
        for (const auto& entry : ports())
            all.push_back(entry.second);
    }
    for (const auto& p : all) {
        std::lock_guard<std::mutex> lock(p->mutex);
        // A pending picture counts only while playing, since one left behind by a stop has no
        // thread to take it.
        if ((p->playing && p->hasPending) || p->displaying)
            return false;
    }
    return true;
}

void ThermalStreamHead(unsigned char* head, int width, int height)
{
    // Clearing first leaves the reserved bytes 12 to 15 at zero. The caller provides all
    // kThermalStreamHeadSize bytes.
    std::memset(head, 0, kThermalStreamHeadSize);
    std::memcpy(head, kHeadMagic, 4);
    const std::int32_t w = width;
    const std::int32_t h = height;
    std::memcpy(head + 4, &w, 4);
    std::memcpy(head + 8, &h, 4);
}

bool ParseThermalStreamHead(const unsigned char* data, unsigned size, int& width, int& height)
{
    if (!data || size != kThermalStreamHeadSize || std::memcmp(data, kHeadMagic, 4) != 0)
        return false;
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::memcpy(&w, data + 4, 4);
    std::memcpy(&h, data + 8, 4);
    // Each side must lie in 1..16384. The outputs are written only after this test, so a failed
    // parse leaves the caller's size unchanged.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return false;
    width = w;
    height = h;
    return true;
}

bool PlayM4_GetPort(int* id)
{
    if (!id)
        return false;
    std::lock_guard<std::mutex> lock(portsMutex);
    // Hands out the lowest free number, so a freed id is reused soon. With all 500 taken the call
    // fails.
    for (int i = 0; i < kMaxPorts; ++i) {
        if (!ports().count(i)) {
            auto p = std::make_shared<Port>();
            p->id = i;
            ports()[i] = p;
            *id = i;
            return true;
        }
    }
    return false;
}

bool PlayM4_FreePort(int id)
{
    std::shared_ptr<Port> p;
    {
        std::lock_guard<std::mutex> lock(portsMutex);
        auto it = ports().find(id);
        if (it == ports().end())
            return false;
        p = it->second;
        // Removed from the map before stopping, so no new call finds the port, and the join runs
        // without portsMutex.
        ports().erase(it);
    }
    stopThread(*p);
    return true;
}

bool PlayM4_SetStreamOpenMode(int id, unsigned mode)
{
    auto p = port(id);
    // Only checks its arguments; the mode is not stored.
    return p && mode == 0;
}

bool PlayM4_OpenStream(int id, unsigned char* head, unsigned size, unsigned bufferSize)
{
    auto p = port(id);
    if (!p)
        return false;
    std::lock_guard<std::mutex> lock(p->mutex);
    if (!ParseThermalStreamHead(head, size, p->width, p->height))
        return fail(*p, kPlayerParameterError);
    p->bufferSize = bufferSize;
    p->open = true;
    return true;
}

bool PlayM4_CloseStream(int id)
{
    auto p = port(id);
    if (!p)
        return false;
    stopThread(*p);
    std::lock_guard<std::mutex> lock(p->mutex);
    p->open = false;
    return true;
}

bool PlayM4_SetDisplayCallBackEx(int id, PlayerDisplayCallBack callback, void* user)
{
    auto p = port(id);
    if (!p)
        return false;
    std::lock_guard<std::mutex> lock(p->mutex);
    p->callback = callback;
    p->user = user;
    return true;
}

bool PlayM4_SetDisplayBuf(int id, unsigned frames)
{
    auto p = port(id);
    // The count is checked but not kept: one picture waits, whatever number is asked for.
    return p && frames >= 1;
}

bool PlayM4_Play(int id, void*)
{
    auto p = port(id);
    if (!p)
        return false;
    std::lock_guard<std::mutex> lock(p->mutex);
    if (!p->open)
        return fail(*p, kPlayerOrderError);
    if (p->playing)
        return true;
    p->playing = true;
    // Must be cleared before the thread starts, or decodeLoop would return at once.
    p->stop = false;
    if (!p->thread.joinable())
        p->thread = std::thread(decodeLoop, p.get());
    return true;
}

bool PlayM4_Stop(int id)
{
    auto p = port(id);
    if (!p)
        return false;
    stopThread(*p);
    return true;
}

bool PlayM4_InputData(int id, unsigned char* data, unsigned size)
{
    auto p = port(id);
    if (!p)
        return false;
    std::lock_guard<std::mutex> lock(p->mutex);
    if (!p->playing)
        return fail(*p, kPlayerOrderError);
    if (!data || size == 0)
        return fail(*p, kPlayerParameterError);
    int w = 0;
    int h = 0;
    // Tested before the buffer limit, so a head changes the size even when bufferSize is smaller
    // than 16. It is not queued as a picture.
    if (ParseThermalStreamHead(data, size, w, h)) {
        p->width = w;
        p->height = h;
        return true;
    }
    if (size > p->bufferSize)
        return fail(*p, kPlayerBufferOverflow);
    p->pending.assign(data, data + size); // only the newest picture waits
    p->hasPending = true;
    p->wake.notify_one();
    return true;
}

unsigned PlayM4_GetLastError(int id)
{
    auto p = port(id);
    // An unknown id has no port to hold an error, so the code is returned directly.
    if (!p)
        return kPlayerParameterError;
    std::lock_guard<std::mutex> lock(p->mutex);
    return p->lastError;
}
