/*
 * Simulates cameras in software and keeps them in a registry grouped by make. A device prepares
 * its picture once per pixel format; after startStream() a worker thread copies it into slots at
 * the frame rate, stamps a number on it and offers it to pullFrame() and to the frame callback.
 * Two locks divide the state: mutex_ covers slots and frame delivery, recordMutex_ covers recorded
 * calls, named values and the link callback. The registry is filled by add() or from a JSON
 * layout, and hands out shared pointers, so a device lives on while someone still uses it.
 */
#include "platform/camsdk/VirtualCamera.h"

#include "platform/JsonReader.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtDebug>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>

VirtualCameraDevice::VirtualCameraDevice(VirtualCameraConfig config) : config_(std::move(config))
{
    prepareBase();
}

VirtualCameraDevice::~VirtualCameraDevice()
{
    {
        // The flag is set under the lock so that a thread between testing its condition and going
        // to sleep cannot miss the wake-up. Both conditions are notified, for the worker and for
        // callers waiting in pullFrame().
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    frameReady_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// The synthetic picture: the device's shade with a soft diagonal ramp, so
// that every device of a test shows a picture of its own.
void VirtualCameraDevice::prepareBase()
{
    // Takes no lock itself: the constructor runs before the device is shared, and changeSize()
    // already holds mutex_.
    const int w = std::max(1, config_.width);
    const int h = std::max(1, config_.height);
    cv::Mat rgb;
    if (!config_.imageFile.empty()) {
        const QImage picture =
            QImage(QString::fromStdString(config_.imageFile)).convertToFormat(QImage::Format_RGB888);
        if (picture.isNull()) {
            qWarning().noquote() << "virtual camera" << QString::fromStdString(config_.serial)
                                 << ": picture" << QString::fromStdString(config_.imageFile)
                                 << "cannot be read; it shows its synthetic picture";
        } else {
            // Wraps the picture's memory without copying, so it must be resized before the picture
            // goes out of scope. The row stride is passed because QImage pads rows to four bytes:
            // ten RGB pixels take 30 bytes but a row takes 32.
            const cv::Mat read(picture.height(), picture.width(), CV_8UC3, const_cast<uchar*>(picture.constBits()),
                               size_t(picture.bytesPerLine()));
            // The picture is stretched to the device's size without regard to its proportions.
            cv::resize(read, rgb, cv::Size(w, h));
        }
    }
    if (rgb.empty()) {
        rgb.create(h, w, CV_8UC3);
        for (int y = 0; y < h; ++y) {
            unsigned char* row = rgb.ptr<unsigned char>(y);
            for (int x = 0; x < w; ++x) {
                // The ramp moves one step for 64 pixels along the diagonal. With shade 64 and x +
                // y = 1280 it is 20, giving red 64 + 20 = 84, green 64 and blue 64 - 4 = 60.
                const int ramp = (x + y) / 64;
                row[3 * x + 0] = static_cast<unsigned char>(std::min(255, config_.shade + ramp % 32));
                row[3 * x + 1] = static_cast<unsigned char>(config_.shade);
                row[3 * x + 2] = static_cast<unsigned char>(std::max(0, config_.shade - ramp % 16));
            }
        }
    }
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    // One range covers the whole picture because a newly allocated matrix stores its rows without
    // gaps.
    baseRgb_.assign(rgb.data, rgb.data + size_t(w) * h * 3);
    baseGrey_.assign(grey.data, grey.data + size_t(w) * h);
    // R G / G B cells.
    baseBayer_.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = rgb.ptr<unsigned char>(y);
        for (int x = 0; x < w; ++x) {
            const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            baseBayer_[size_t(y) * w + x] = row[3 * x + channel];
        }
    }
}

bool VirtualCameraDevice::open()
{
    if (!plugged_)
        return false;
    bool expected = false;
    // The exchange lets exactly one of several simultaneous callers change open_ from false to
    // true; the others get false.
    return open_.compare_exchange_strong(expected, true);
}

void VirtualCameraDevice::close()
{
    // The stream ends before the device is marked closed, so a new owner cannot open it while a
    // push for the old one is still running.
    stopStream();
    open_ = false;
}

void VirtualCameraDevice::setOutput(Pixels pixels)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A mono sensor delivers Mono8 whatever is asked for. Emptying the slots makes render() refill
    // them, and resetting latest_ keeps a frame in the old format from being pulled.
    pixels_ = config_.colourSensor ? pixels : Pixels::Mono8;
    for (auto& slot : slots_)
        slot.bytes.clear();
    latest_ = -1;
}

void VirtualCameraDevice::startStream()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        streaming_ = true;
        // The worker is created on the first start and then kept; after a stop it sleeps until the
        // next start. It cannot begin its loop before this lock is released.
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void VirtualCameraDevice::stopStream()
{
    // Must not be called from the frame callback: that runs with mutex_ held, and taking the lock
    // again on the same thread would deadlock.
    streaming_ = false;
    // A push in progress ends before the caller goes on.
    std::lock_guard<std::mutex> lock(mutex_);
}

// Runs with mutex_ held by run(). The slot must not be the held one, since its bytes are rewritten
// here.
void VirtualCameraDevice::render(int slot, unsigned int number)
{
    const Pixels set = pixels_;
    // With the format fault on, the frame comes in another layout than the one set: Mono8 turns
    // into RGB8, and RGB8 or Bayer into Mono8.
    const Pixels pixels = !formatFault_ ? set : set == Pixels::Mono8 ? Pixels::RGB8 : Pixels::Mono8;
    const std::vector<unsigned char>& base =
        pixels == Pixels::RGB8 ? baseRgb_ : pixels == Pixels::BayerRG8 ? baseBayer_ : baseGrey_;
    // A positive frameLength_ is the exact byte count, a negative one the number of bytes missing,
    // and zero means a full frame. For a base of 2073600 bytes, -100 gives 2073500; the inner min
    // stops at 0 where the unsigned subtraction would wrap.
    const int change = frameLength_;
    const size_t length =
        change > 0 ? size_t(change) : change < 0 ? base.size() - std::min(base.size(), size_t(-change)) : base.size();
    Slot& out = slots_[slot];
    // The picture is copied only when length or layout changed; otherwise the slot still holds it
    // and just the number is replaced. A length beyond the base is padded with zeros.
    if (out.bytes.size() != length || out.pixels != pixels) {
        // A buffer of exactly the frame's length, so that a read past the
        // frame is a read past its allocation.
        std::vector<unsigned char> fresh(length, 0);
        std::copy_n(base.begin(), std::min(length, base.size()), fresh.begin());
        out.bytes.swap(fresh);
        out.pixels = pixels;
    }
    // The frame number in the first four pixels' bytes.
    if (!out.bytes.empty())
        std::memcpy(out.bytes.data(), &number, std::min(sizeof number, out.bytes.size()));
}

// Copies no pixels: data points into the slot and is valid only while that slot is left alone.
// Width and height come from the configuration even when the length was altered, so length is the
// figure to trust for reading.
void VirtualCameraDevice::describe(const Slot& slot, unsigned int number, VirtualFrame* frame) const
{
    frame->data = slot.bytes.data();
    frame->width = config_.width;
    frame->height = config_.height;
    frame->bytesPerPixel = slot.pixels == Pixels::RGB8 ? 3 : 1;
    frame->bayer = slot.pixels == Pixels::BayerRG8;
    frame->length = int(slot.bytes.size());
    frame->number = number;
}

void VirtualCameraDevice::run()
{
    using Clock = std::chrono::steady_clock;
    unsigned int number = 0;
    auto next = Clock::now();
    // The lock is held through the whole loop and released only inside the waits, which is when
    // other threads can pull, release or change the output.
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (!streaming_) {
            wake_.wait(lock, [this] { return quit_ || streaming_; });
            next = Clock::now();
            continue;
        }
        const double fps = config_.fps > 0.0 ? config_.fps : 25.0;
        // Adding to the previous due time, not to the current time, keeps the average rate steady:
        // at 25 fps the frames fall due 40000 microseconds apart even if one was late.
        next += std::chrono::microseconds(static_cast<long long>(1e6 / fps));
        wake_.wait_until(lock, next, [this] { return quit_ || !streaming_; });
        // While unplugged or in timeout mode the loop keeps its pace but renders nothing, and the
        // frame number does not advance.
        if (quit_ || !streaming_ || !plugged_ || timeouts_)
            continue;
        // Short delays are caught up by rendering at once. After more than a second the schedule
        // restarts from now, which avoids a long burst of overdue frames.
        if (Clock::now() > next + std::chrono::seconds(1))
            next = Clock::now();
        int slot = 0;
        // Takes the lowest slot that is neither the latest nor held by a caller. With latest 0 and
        // held 1 it is 2, so slots_ needs at least three entries.
        while (slot == latest_ || slot == held_)
            ++slot;
        render(slot, ++number);
        latest_ = slot;
        latestNumber_ = number;
        ++rendered_;
        frameReady_.notify_all();
        if (frameCallback_) {
            VirtualFrame frame;
            describe(slots_[slot], number, &frame);
            // Held under the device lock: stopStream() waits for it, and no
            // pull can take the slot meanwhile.
            frameCallback_(frame);
        }
    }
}

bool VirtualCameraDevice::pullFrame(int timeoutMs, VirtualFrame* frame)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A frame is handed out once, and only the newest: if 5, 6 and 7 were rendered since the last
    // pull, the caller gets 7. A frame left from before stopStream() can still be pulled. While
    // the device is unplugged the caller waits out the timeout.
    const bool got = frameReady_.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [this] {
        return quit_ || (plugged_ && !timeouts_ && latest_ >= 0 && latestNumber_ != pulledNumber_);
    });
    // The wait also ends on shutdown, and plugged_ can change without mutex_, so the conditions
    // are tested again before a slot is handed out.
    if (!got || quit_ || latest_ < 0 || !plugged_)
        return false;
    // Only one slot is held at a time. A second pull moves the hold, after which the earlier frame
    // may be overwritten.
    held_ = latest_;
    pulledNumber_ = latestNumber_;
    describe(slots_[held_], pulledNumber_, frame);
    return true;
}

void VirtualCameraDevice::releaseFrame()
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = -1;
}

void VirtualCameraDevice::setFrameCallback(std::function<void(const VirtualFrame&)> callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    frameCallback_ = std::move(callback);
}

void VirtualCameraDevice::setLinkCallback(std::function<void(bool)> callback)
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    linkCallback_ = std::move(callback);
}

void VirtualCameraDevice::unplug()
{
    plugged_ = false;
    // The device has to be opened again after it is plugged back in. The streaming flag is left
    // alone, so a running stream resumes with plug().
    open_ = false;
    std::function<void(bool)> link;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        // The callback is copied and called after the lock is released, because it may itself
        // record a call or read a value, which take recordMutex_.
        link = linkCallback_;
    }
    frameReady_.notify_all();
    if (link)
        link(false);
}

void VirtualCameraDevice::plug()
{
    plugged_ = true;
    std::function<void(bool)> link;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        link = linkCallback_;
    }
    if (link)
        link(true);
}

bool VirtualCameraDevice::changeSize(int w, int h)
{
    // The size may change only while the device is unplugged, closed and without a held frame, as
    // the pictures and slots are replaced and a held pointer would go stale.
    if (plugged_ || open_ || w < 1 || h < 1)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_ >= 0)
        return false;
    config_.width = w;
    config_.height = h;
    prepareBase();
    for (auto& slot : slots_)
        slot.bytes.clear();
    latest_ = -1;
    return true;
}

void VirtualCameraDevice::setTimeouts(bool on)
{
    // Affects both sides: the worker renders nothing new, and pullFrame() withholds even a frame
    // that is already waiting.
    timeouts_ = on;
}

void VirtualCameraDevice::record(const QString& call)
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    calls_ << call;
}

QStringList VirtualCameraDevice::calls() const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    return calls_;
}

int VirtualCameraDevice::count(const QString& prefix) const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    // Matches by prefix, so "CameraSetAe" counts "CameraSetAeState 1" as well as
    // "CameraSetAeTarget 120".
    return int(std::count_if(calls_.begin(), calls_.end(), [&](const QString& c) { return c.startsWith(prefix); }));
}

void VirtualCameraDevice::clearCalls()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    calls_.clear();
}

void VirtualCameraDevice::setValue(const std::string& name, double value)
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    values_[name] = value;
}

double VirtualCameraDevice::value(const std::string& name, double otherwise) const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    auto it = values_.find(name);
    return it == values_.end() ? otherwise : it->second;
}

bool VirtualCameraDevice::hasValue(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    return values_.count(name) != 0;
}

VirtualCameraBus& VirtualCameraBus::instance()
{
    static VirtualCameraBus bus;
    return bus;
}

std::shared_ptr<VirtualCameraDevice> VirtualCameraBus::add(VirtualMake make, VirtualCameraConfig config)
{
    // The device is built before the lock is taken, so loading and scaling its picture does not
    // hold up other users of the registry.
    auto device = std::make_shared<VirtualCameraDevice>(std::move(config));
    std::lock_guard<std::mutex> lock(mutex_);
    devices_[make].push_back(device);
    return device;
}

std::vector<std::shared_ptr<VirtualCameraDevice>> VirtualCameraBus::devices(VirtualMake make) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(make);
    return it == devices_.end() ? std::vector<std::shared_ptr<VirtualCameraDevice>>() : it->second;
}

std::shared_ptr<VirtualCameraDevice> VirtualCameraBus::find(VirtualMake make, const std::string& serial) const
{
    // devices() returns a copy and takes the lock itself, so mutex_ must not be held here. With
    // equal serials the first one added or ordered wins.
    for (const auto& device : devices(make))
        if (device->config().serial == serial)
            return device;
    return nullptr;
}

void VirtualCameraBus::reorder(VirtualMake make, const std::vector<std::string>& serials)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto& list = devices_[make];
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        auto rank = [&](const std::string& s) {
            // The rank is the position in serials, and an unlisted device gets the list's length,
            // which puts it last in its old order. For A, B, C and the list {C} the ranks are 1,
            // 1, 0 and the result is C, A, B.
            return int(std::find(serials.begin(), serials.end(), s) - serials.begin());
        };
        return rank(a->config().serial) < rank(b->config().serial);
    });
}

void VirtualCameraBus::clear()
{
    std::map<VirtualMake, std::vector<std::shared_ptr<VirtualCameraDevice>>> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The devices are moved out under the lock but destroyed after it, since their destructors
        // wait for worker threads to end.
        gone.swap(devices_);
    }
}

bool virtualMakeFromName(const QString& name, VirtualMake* make)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("mindvision") || n == QLatin1String("mind"))
        *make = VirtualMake::MindVision;
    else if (n == QLatin1String("hikvision") || n == QLatin1String("hik"))
        *make = VirtualMake::HikMvs;
    else if (n == QLatin1String("do3think"))
        *make = VirtualMake::Do3think;
    else
        return false;
    // Reached only with make set; for an unknown name it is left untouched.
    return true;
}

int VirtualCameraBus::load(const QJsonObject& layout)
{
    int added = 0;
    const QJsonArray cameras = layout.value(QStringLiteral("cameras")).toArray();
    for (int i = 0; i < cameras.size(); ++i) {
        const QJsonObject c = cameras.at(i).toObject();
        VirtualMake make;
        if (!virtualMakeFromName(c.value(QStringLiteral("make")).toString(), &make)) {
            qWarning() << "camera layout: entry" << i << "names no known make; skipped";
            continue;
        }
        VirtualCameraConfig config;
        config.serial = c.value(QStringLiteral("serial")).toString().left(60).toStdString();
        config.name = config.serial;
        config.colourSensor = c.value(QStringLiteral("colour")).toBool(false);
        config.width = c.value(QStringLiteral("width")).toInt(1920);
        config.height = c.value(QStringLiteral("height")).toInt(1080);
        config.fps = c.value(QStringLiteral("fps")).toDouble(10.0);
        // The mask applies to a given shade as well as to the default, which differs by entry:
        // entry 5 gets 64 + 200 = 264, which becomes 8.
        config.shade = c.value(QStringLiteral("shade")).toInt(64 + 40 * i) & 0xFF;
        config.imageFile = c.value(QStringLiteral("image")).toString().toStdString();
        config.address = c.value(QStringLiteral("address")).toString().toStdString();
        if (make == VirtualMake::HikMvs)
            config.manufacturer = "Hikrobot";
        // Checked before add(), as that allocates the pictures for this size. A rejected entry
        // does not stop the ones after it.
        if (config.width < 16 || config.height < 16 || config.width > 8192 || config.height > 8192
            || config.fps <= 0.0 || config.fps > 200.0) {
            qWarning() << "camera layout: entry" << i << "has an unusable size or frame rate; skipped";
            continue;
        }
        add(make, config);
        ++added;
    }
    return added;
}

int VirtualCameraBus::loadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Reads at most 1048577 bytes, one more than 1 MiB, however large the file is.
    const JsonReader::Result json = JsonReader::read(f.read((1 << 20) + 1));
    if (!json.document.isObject()) {
        qWarning().noquote() << "camera layout" << path << "is not a JSON object:"
                             << (json.ok() ? QStringLiteral("an array") : json.error);
        return 0;
    }
    const int added = load(json.object());
    qInfo().noquote() << "camera layout" << path << ":" << added << "simulated cameras";
    return added;
}
