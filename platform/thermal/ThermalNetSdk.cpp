// The simulated network SDK: SDK state, sessions and live streams over the
// fake devices of ThermalSimulation.

#include "platform/thermal/ThermalNetSdk.h"

#include "platform/thermal/ThermalPlayer.h"
#include "platform/thermal/ThermalSimulation.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <thread>

namespace {

// One live stream: an SDK thread that sends the head, then one picture per
// frame interval while the device is online and the session lives.
struct Preview {
    int handle = -1;
    int user = -1;
    std::shared_ptr<FakeThermalCamera> camera;
    DvrRealDataCallBack callback = nullptr;
    // Passed back to the callback unchanged; the stream never reads or frees it.
    void* userData = nullptr;
    std::thread thread;
    // Guards stop only; the SDK state has its own mutex.
    std::mutex mutex;
    std::condition_variable wake;
    // Goes from false to true once and is never reset, so a stopped Preview is not restarted.
    bool stop = false;
};

// All of the SDK's process-wide state, guarded by its mutex. That mutex is not recursive: a
// function that holds it must not call record(), sessionCamera() or sessionAlive(), and must not
// join a stream thread, since streamLoop takes it for every picture.
struct SdkState {
    std::mutex mutex;
    bool initialised = false;
    int inits = 0;
    int cleanups = 0;
    std::map<int, std::shared_ptr<FakeThermalCamera>> sessions;
    // Keeps counting across Cleanup and reset, so the id of an ended session never comes to mean a
    // later login. The same holds for nextPreview.
    int nextUser = 0;
    std::map<int, std::shared_ptr<Preview>> previews;
    int nextPreview = 0;
    QStringList calls;
};

SdkState& sdk()
{
    static SdkState state;
    return state;
}

// One value for the whole process, not one per thread. Successful calls leave it as it is, so it
// tells something only right after a failure. Being atomic, it can be set with or without the SDK
// lock.
std::atomic<unsigned> lastError{kDvrNoError};

// Returns false so that bool functions can end with return fail(code); functions that return a
// handle call it and then return -1 themselves.
bool fail(unsigned code)
{
    lastError = code;
    return false;
}

// Takes the SDK lock itself, so call it before locking. Init and Cleanup already hold the lock and
// append to calls directly.
void record(const QString& call)
{
    std::lock_guard<std::mutex> lock(sdk().mutex);
    sdk().calls.append(call);
}

// The device of a logged-in user, or null (error set).
std::shared_ptr<FakeThermalCamera> sessionCamera(int user)
{
    std::lock_guard<std::mutex> lock(sdk().mutex);
    if (!sdk().initialised) {
        lastError = kDvrNotInitialised;
        return nullptr;
    }
    auto it = sdk().sessions.find(user);
    if (it == sdk().sessions.end()) {
        lastError = kDvrUserNotLoggedIn;
        return nullptr;
    }
    // The caller gets shared ownership, so the device stays valid after the lock is dropped, even
    // if another thread logs the user out meanwhile.
    return it->second;
}

// The stream thread's check before each picture. Unlike sessionCamera() it leaves lastError alone,
// so a background stream cannot overwrite the error of a call made by the driver.
bool sessionAlive(int user)
{
    std::lock_guard<std::mutex> lock(sdk().mutex);
    return sdk().initialised && sdk().sessions.count(user) != 0;
}

// Body of a stream's thread. It works on a plain pointer, so the owner has to keep the Preview
// until the thread has been joined.
void streamLoop(Preview* p)
{
    std::vector<unsigned char> picture;
    bool headSent = false;
    // At least 1, which keeps the division below from dividing by zero. The interval is in whole
    // milliseconds: 25 pictures per second give 40 ms, 30 give 33 ms.
    const int fps = std::max(1, p->camera->settings().framesPerSecond);
    const auto interval = std::chrono::milliseconds(1000 / fps);
    for (;;) {
        // The head goes out from inside the picture callback, so it is sent only when there is a
        // picture to follow it, and directly before that picture.
        const bool sent = sessionAlive(p->user) && p->camera->sendPicture(picture, [&](std::vector<unsigned char>& data) {
            if (!headSent) {
                unsigned char head[kThermalStreamHeadSize];
                ThermalStreamHead(head, p->camera->streamWidth(), p->camera->streamHeight());
                p->callback(p->handle, kDvrStreamHead, head, kThermalStreamHeadSize, p->userData);
                headSent = true;
            }
            p->callback(p->handle, kDvrStreamData, data.data(), unsigned(data.size()), p->userData);
        });
        if (!sent)
            headSent = false; // a reconnected stream starts with its head again
        // The pause starts after the picture is sent, so sending time adds to the interval. The
        // predicate makes a stop set during sending end the loop at once, and keeps a spurious
        // wake-up from cutting the pause short.
        std::unique_lock<std::mutex> lock(p->mutex);
        if (p->wake.wait_for(lock, interval, [p] { return p->stop; }))
            return;
    }
}

// Called without the SDK lock, because the join waits for a thread that may itself be waiting for
// that lock. From any other thread, it returns once the loop has ended and no callback is running.
void stopPreview(const std::shared_ptr<Preview>& p)
{
    {
        // Set under the mutex, so the change cannot fall between the loop's test of stop and its
        // going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(p->mutex);
        p->stop = true;
    }
    p->wake.notify_all();
    if (p->thread.joinable() && p->thread.get_id() != std::this_thread::get_id())
        p->thread.join();
}

// Removes every stream (all, or those of one user) and stops them.
void stopPreviews(int user, bool all)
{
    // Works in two steps: the streams are taken out of the map under the lock, then stopped after
    // it is released. The shared pointers collected here keep them alive in between.
    std::vector<std::shared_ptr<Preview>> stopped;
    {
        std::lock_guard<std::mutex> lock(sdk().mutex);
        for (auto it = sdk().previews.begin(); it != sdk().previews.end();) {
            if (all || it->second->user == user) {
                stopped.push_back(it->second);
                it = sdk().previews.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& p : stopped)
        stopPreview(p);
}

// Fills a fixed-size field, zero-terminated: a 16-byte field takes at most 15 bytes of text, and
// the rest stays zero. size must be at least 1, or size - 1 wraps around.
void copyText(char* field, size_t size, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::memset(field, 0, size);
    std::memcpy(field, bytes.constData(), std::min(size - 1, size_t(bytes.size())));
}

// Reads up to the first zero byte or the end of the field, so a field filled to its last byte
// without a terminator is not read past its end.
QString fieldText(const char* field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}

} // namespace

// May be called repeatedly; each call is counted, but initialised is a plain flag, so a single
// Cleanup undoes any number of Inits.
bool NET_DVR_Init()
{
    std::lock_guard<std::mutex> lock(sdk().mutex);
    sdk().initialised = true;
    ++sdk().inits;
    sdk().calls.append(QStringLiteral("Init"));
    return true;
}

bool NET_DVR_Cleanup()
{
    // Process-wide: every session and stream ends.
    stopPreviews(-1, true);
    // Locked only after the streams are stopped, since joining their threads under this lock would
    // deadlock. The call is counted and recorded even when it then fails as not initialised.
    std::lock_guard<std::mutex> lock(sdk().mutex);
    ++sdk().cleanups;
    sdk().calls.append(QStringLiteral("Cleanup"));
    if (!sdk().initialised)
        return fail(kDvrNotInitialised);
    sdk().initialised = false;
    sdk().sessions.clear();
    return true;
}

unsigned NET_DVR_GetLastError()
{
    return lastError;
}

bool NET_DVR_SetLogToFile(int, const char*, bool)
{
    return true; // the simulation writes no log of its own
}

bool NET_DVR_SetLogPrint(bool)
{
    return true;
}

// The times are ignored: a login finds its device in ThermalSimulation or fails without another
// try.
bool NET_DVR_SetConnectTime(unsigned, unsigned)
{
    return true;
}

bool NET_DVR_SetReconnect(unsigned, bool)
{
    return true; // streams of the simulation always resume when the device is back
}

bool NET_DVR_GetLocalIP(char addresses[16][16], unsigned* validNum, int* enableBind)
{
    if (!addresses || !validNum)
        return fail(kDvrParameterError);
    const QStringList local = ThermalSimulation::instance().localAddresses();
    // The table has room for 16 texts. With 20 local addresses the first 16 are reported; with 2,
    // validNum becomes 2 and the other 14 entries are empty texts.
    const unsigned n = std::min<unsigned>(unsigned(local.size()), 16u);
    for (unsigned i = 0; i < 16; ++i)
        std::memset(addresses[i], 0, 16);
    for (unsigned i = 0; i < n; ++i)
        copyText(addresses[i], 16, local[int(i)]);
    *validNum = n;
    if (enableBind)
        *enableBind = 0;
    record(QStringLiteral("GetLocalIP"));
    return true;
}

// Only recorded: the index is neither checked nor stored.
bool NET_DVR_SetValidIP(unsigned index, bool)
{
    record(QStringLiteral("SetValidIP %1").arg(index));
    return true;
}

int NET_DVR_Login_V40(DvrLoginInfo* login, DvrDeviceInfo* device)
{
    if (!login) {
        fail(kDvrParameterError);
        return -1;
    }
    const QString address = fieldText(login->deviceAddress, sizeof login->deviceAddress);
    // Records the address and port but not the user name or password. It comes before the checks,
    // so failed logins show up in the calls too.
    record(QStringLiteral("Login %1:%2").arg(address).arg(login->port));
    {
        std::lock_guard<std::mutex> lock(sdk().mutex);
        if (!sdk().initialised) {
            fail(kDvrNotInitialised);
            return -1;
        }
    }
    const auto camera = ThermalSimulation::instance().camera(address);
    // An unknown address, an offline device and a wrong port all give the same error. This is
    // tested before the credentials, so a wrong password on an offline device is reported as a
    // failed connection.
    if (!camera || !camera->online() || camera->settings().port != login->port) {
        fail(kDvrNetworkFailConnect);
        return -1;
    }
    if (fieldText(login->userName, sizeof login->userName) != camera->settings().user
        || fieldText(login->password, sizeof login->password) != camera->settings().password) {
        fail(kDvrPasswordError);
        return -1;
    }
    // The device record is optional. It is cleared first, so the reserved bytes read as zero.
    if (device) {
        std::memset(device, 0, sizeof *device);
        copyText(reinterpret_cast<char*>(device->serialNumber), sizeof device->serialNumber,
                 camera->settings().serial);
        device->channelCount = (unsigned char)(camera->settings().channels);
    }
    std::lock_guard<std::mutex> lock(sdk().mutex);
    // Ids start at 0, so 0 is a valid user and only -1 means failure. Each login gets its own id,
    // also for a device that already has a session.
    const int user = sdk().nextUser++;
    sdk().sessions[user] = camera;
    return user;
}

bool NET_DVR_Logout(int userId)
{
    record(QStringLiteral("Logout"));
    // Stopped before the lock is taken, as in Cleanup. Other users' streams keep running, even
    // those of the same device.
    stopPreviews(userId, false);
    std::lock_guard<std::mutex> lock(sdk().mutex);
    if (sdk().sessions.erase(userId) == 0)
        return fail(kDvrUserNotLoggedIn);
    return true;
}

bool NET_DVR_GetDVRConfig(int userId, unsigned command, int channel, void* out, unsigned outSize, unsigned* returned)
{
    record(QStringLiteral("Get %1 %2").arg(command).arg(channel));
    const auto camera = sessionCamera(userId);
    if (!camera)
        return false;
    unsigned error = kDvrNoError;
    if (!camera->getConfig(command, channel, static_cast<unsigned char*>(out), outSize, error))
        return fail(error);
    // Written on success only, with the size of the caller's buffer rather than a count from the
    // device.
    if (returned)
        *returned = outSize;
    return true;
}

bool NET_DVR_SetDVRConfig(int userId, unsigned command, int channel, void* in, unsigned inSize)
{
    record(QStringLiteral("Set %1 %2").arg(command).arg(channel));
    const auto camera = sessionCamera(userId);
    if (!camera)
        return false;
    unsigned error = kDvrNoError;
    if (!camera->setConfig(command, channel, static_cast<const unsigned char*>(in), inSize, error))
        return fail(error);
    return true;
}

bool NET_DVR_GetDeviceConfig(int userId, unsigned command, unsigned count, void* condition, unsigned conditionSize,
                             void*, void* out, unsigned outSize)
{
    record(QStringLiteral("Get %1").arg(command));
    const auto camera = sessionCamera(userId);
    if (!camera)
        return false;
    const auto* cond = static_cast<const unsigned char*>(condition);
    std::int32_t size = 0;
    std::int32_t streamSize = 0;
    std::int32_t channel = 0;
    // Answers just the compression command for a single stream. The fields read below end at byte
    // 44, within the 80 bytes required here.
    if (command != kCmdCompression || count != 1 || !cond || conditionSize < 80)
        return fail(kDvrParameterError);
    std::memcpy(&size, cond, 4);
    std::memcpy(&streamSize, cond + 4, 4);
    std::memcpy(&channel, cond + 40, 4);
    // The record has to announce its own length: a condition of 112 bytes must hold 112 in its
    // first field, and 72 in the field at offset 4.
    if (size != std::int32_t(conditionSize) || streamSize != 72)
        return fail(kDvrParameterError);
    unsigned error = kDvrNoError;
    if (!camera->compression(channel, static_cast<unsigned char*>(out), outSize, error))
        return fail(error);
    return true;
}

namespace {

// A standard-configuration request: reads into the output or writes the input.
bool stdRequest(int userId, unsigned command, DvrStdConfig* request, bool write)
{
    record(QStringLiteral("%1 %2").arg(write ? QStringLiteral("Set") : QStringLiteral("Get")).arg(command));
    const auto camera = sessionCamera(userId);
    if (!camera)
        return false;
    // Tested after the session, so a null request from a user who is not logged in reports the
    // login error.
    if (!request)
        return fail(kDvrParameterError);
    const auto* condition = static_cast<const unsigned char*>(request->condition);
    unsigned error = kDvrNoError;
    const bool ok = write ? camera->setStd(command, condition, request->conditionSize,
                                           static_cast<const unsigned char*>(request->input), request->inputSize, error)
                          : camera->getStd(command, condition, request->conditionSize,
                                           static_cast<unsigned char*>(request->output), request->outputSize, error);
    if (!ok)
        return fail(error);
    // The status buffer is optional and is cleared on success only; after a failure it keeps its
    // old content.
    if (request->status && request->statusSize > 0)
        std::memset(request->status, 0, request->statusSize);
    return true;
}

} // namespace

bool NET_DVR_GetSTDConfig(int userId, unsigned command, DvrStdConfig* request)
{
    return stdRequest(userId, command, request, false);
}

bool NET_DVR_SetSTDConfig(int userId, unsigned command, DvrStdConfig* request)
{
    return stdRequest(userId, command, request, true);
}

int NET_DVR_RealPlay_V40(int userId, DvrPreviewInfo* preview, DvrRealDataCallBack callback, void* user)
{
    record(QStringLiteral("RealPlay %1").arg(preview ? preview->channel : -1));
    const auto camera = sessionCamera(userId);
    if (!camera)
        return -1;
    // The live stream exists on the thermal channel alone: channel 2 of a device with two or more
    // channels, channel 1 of a device with one.
    const int thermalChannel = camera->settings().channels >= 2 ? 2 : 1;
    if (!preview || !callback || preview->channel != thermalChannel || !camera->online()) {
        // An offline device takes precedence: the connection error is reported even if the
        // arguments are wrong as well.
        fail(camera->online() ? kDvrParameterError : kDvrNetworkFailConnect);
        return -1;
    }
    auto p = std::make_shared<Preview>();
    p->user = userId;
    p->camera = camera;
    p->callback = callback;
    p->userData = user;
    {
        // The handle has to be set before the thread starts, because streamLoop passes it to the
        // callback with the first picture.
        std::lock_guard<std::mutex> lock(sdk().mutex);
        p->handle = sdk().nextPreview++;
        sdk().previews[p->handle] = p;
    }
    p->thread = std::thread(streamLoop, p.get());
    return p->handle;
}

bool NET_DVR_StopRealPlay(int previewHandle)
{
    record(QStringLiteral("StopRealPlay"));
    std::shared_ptr<Preview> p;
    {
        std::lock_guard<std::mutex> lock(sdk().mutex);
        auto it = sdk().previews.find(previewHandle);
        if (it == sdk().previews.end())
            return fail(kDvrIllegalHandle);
        p = it->second;
        // Removed before it is stopped, so a second call with the same handle fails as an illegal
        // handle.
        sdk().previews.erase(it);
    }
    stopPreview(p);
    return true;
}

bool NET_DVR_FocusOnePush(int userId, int channel)
{
    record(QStringLiteral("FocusOnePush %1").arg(channel));
    const auto camera = sessionCamera(userId);
    if (!camera)
        return false;
    // The channel is only recorded; the push goes to the device as a whole.
    camera->pushFocus();
    return true;
}

// ---- the simulation's view of the SDK state ------------------------------------

void ThermalSimulation::reset()
{
    // Streams end first, while their devices are still listed. The SDK lock is then released
    // before mutex_ is taken, so the two are never held together here.
    stopPreviews(-1, true);
    {
        std::lock_guard<std::mutex> lock(sdk().mutex);
        sdk().initialised = false;
        sdk().inits = sdk().cleanups = 0;
        sdk().sessions.clear();
        sdk().calls.clear();
    }
    lastError = kDvrNoError;
    std::lock_guard<std::mutex> lock(mutex_);
    addresses_.clear();
    cameras_.clear();
}

int ThermalSimulation::initCalls() const
{
    std::lock_guard<std::mutex> lock(sdk().mutex);
    return sdk().inits;
}

int ThermalSimulation::cleanupCalls() const
{
    std::lock_guard<std::mutex> lock(sdk().mutex);
    return sdk().cleanups;
}

bool ThermalSimulation::initialised() const
{
    std::lock_guard<std::mutex> lock(sdk().mutex);
    return sdk().initialised;
}

int ThermalSimulation::openSessions() const
{
    std::lock_guard<std::mutex> lock(sdk().mutex);
    // Counts logins, not devices: two logins to one camera give 2.
    return int(sdk().sessions.size());
}

int ThermalSimulation::runningStreams() const
{
    std::lock_guard<std::mutex> lock(sdk().mutex);
    // Counts the streams started and not yet stopped, including those that send nothing because
    // their device is offline.
    return int(sdk().previews.size());
}

QStringList ThermalSimulation::calls() const
{
    std::lock_guard<std::mutex> lock(sdk().mutex);
    return sdk().calls;
}
