/*
 * Plays a thermal camera in memory: requests come in as byte records with fixed offsets, are
 * checked for channel and length, and are answered from or stored into records kept per camera.
 * Rules written through setStd are evaluated by measure on the temperature field, and getConfig
 * returns the result as a rule's temperatures. The same field also becomes the brightness of the
 * streamed picture. One mutex guards records and field; a second one spans a whole send, so that
 * going offline waits for it, and is taken first where both are needed. A process-wide registry
 * finds cameras by address.
 */
#include "platform/thermal/ThermalSimulation.h"

#include "platform/thermal/ThermalNetSdk.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace {

// A zeroed record whose first four bytes hold its own total size, the same form setStd demands of
// records written to it.
QByteArray sizedRecord(int size)
{
    QByteArray r(size, '\0');
    DvrPut<std::int32_t>(reinterpret_cast<unsigned char*>(r.data()), 0, size);
    return r;
}

cv::Size codeSize(int code)
{
    switch (code) {
    case 1: return cv::Size(352, 288);
    case 3: return cv::Size(704, 576);
    case 12: return cv::Size(384, 288);
    case 16: return cv::Size(640, 480);
    case 17: return cv::Size(1600, 1200);
    case 18: return cv::Size(800, 600);
    case 19: return cv::Size(1280, 720);
    case 76: return cv::Size(640, 512);
    // An unknown code gets the same size as code 76, so the stream size is never empty.
    default: return cv::Size(640, 512);
    }
}

} // namespace

FakeThermalCamera::FakeThermalCamera(Settings settings) : settings_(std::move(settings))
{
    // Rows come first, so height precedes width. Both are derived from settings_, which the
    // initialiser list has already filled.
    field_ = cv::Mat1f(streamHeight(), streamWidth(), 20.0f);
    // All rule entries start zeroed, so no rule is enabled and measure fails until a rule set has
    // been written.
    ruleSet_ = sizedRecord(kDvrRuleSetSize);
    DvrPut<std::uint16_t>(reinterpret_cast<unsigned char*>(ruleSet_.data()), 4, 1);
    basic_ = sizedRecord(kDvrBasicThermometrySize);
    mode_ = sizedRecord(kDvrMeasuringModeSize);
    image_ = sizedRecord(kDvrImageParametersSize);
    focus_ = sizedRecord(kDvrFocusSize);
}

int FakeThermalCamera::streamWidth() const
{
    // Each side falls back on its own: a width of 320 with height 0 and code 76 streams 320 x 512.
    return settings_.streamWidth > 0 ? settings_.streamWidth : codeSize(settings_.resolutionCode).width;
}

int FakeThermalCamera::streamHeight() const
{
    return settings_.streamHeight > 0 ? settings_.streamHeight : codeSize(settings_.resolutionCode).height;
}

void FakeThermalCamera::setTemperatureField(const cv::Mat1f& field)
{
    cv::Mat1f sized;
    // The field is kept at stream size because picture() and measure() index it by picture pixel.
    // The clone separates it from the caller's matrix, and nearest-neighbour scaling introduces no
    // temperatures that were not set. An empty field cannot be resized and must not be passed.
    if (field.rows == streamHeight() && field.cols == streamWidth())
        sized = field.clone();
    else
        cv::resize(field, sized, cv::Size(streamWidth(), streamHeight()), 0, 0, cv::INTER_NEAREST);
    std::lock_guard<std::mutex> lock(mutex_);
    field_ = sized;
}

void FakeThermalCamera::fillTemperature(const cv::Rect& area, float degrees)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The area is clipped to the field; one lying wholly outside changes nothing.
    const cv::Rect a = area & cv::Rect(0, 0, field_.cols, field_.rows);
    if (!a.empty())
        field_(a).setTo(degrees);
}

void FakeThermalCamera::setOnline(bool online)
{
    // Waits for a send in progress. The mutex is not recursive, so this must not be called from
    // within the send function given to sendPicture.
    std::lock_guard<std::mutex> lock(sendMutex_);
    online_ = online;
}

bool FakeThermalCamera::sendPicture(std::vector<unsigned char>& buffer,
                                    const std::function<void(std::vector<unsigned char>&)>& send)
{
    // Held across both the test and the send, so the camera cannot go offline between them.
    // picture() takes mutex_ inside, hence the order sendMutex_ before mutex_.
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (!online_)
        return false;
    picture(buffer);
    send(buffer);
    return true;
}

void FakeThermalCamera::setPicture(const std::vector<unsigned char>& yv12)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored without a check. picture() uses it only when its length fits the stream size, so an
    // empty vector brings back the generated picture.
    picture_ = yv12;
}

QByteArray FakeThermalCamera::ruleSet() const
{
    // Here and in the following getters the lock covers the copy; the caller's record does not
    // change with later writes.
    std::lock_guard<std::mutex> lock(mutex_);
    return ruleSet_;
}

QByteArray FakeThermalCamera::basicThermometry() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return basic_;
}

QByteArray FakeThermalCamera::measuringMode() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

QByteArray FakeThermalCamera::imageParameters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return image_;
}

QByteArray FakeThermalCamera::focusRecord() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return focus_;
}

int FakeThermalCamera::focusPushes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return focusPushes_;
}

int FakeThermalCamera::ruleReads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ruleReads_;
}

bool FakeThermalCamera::measure(int rule, float& maximum, float& minimum, float& average) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (rule < 1 || rule > kDvrRuleCount)
        return false;
    // Rule numbers start at 1 and the entries follow an 8-byte header, so rule 3 lies at 8 + 2 *
    // kDvrRuleEntrySize.
    const auto* entry = reinterpret_cast<const unsigned char*>(ruleSet_.constData()) + 8 + (rule - 1) * kDvrRuleEntrySize;
    if (entry[0] != 1)
        return false;
    const int w = field_.cols;
    const int h = field_.rows;
    if (entry[111] == 0) { // point
        // Coordinates are fractions of the picture. With a width of 640, 1.0 gives 640 and is
        // clamped to column 639.
        const int x = std::clamp(int(DvrGet<float>(entry, 112) * float(w)), 0, w - 1);
        const int y = std::clamp(int(DvrGet<float>(entry, 116) * float(h)), 0, h - 1);
        maximum = minimum = average = field_(y, x);
        return true;
    }
    // The count comes from a written record, so it is limited to ten points. Each takes 8 bytes
    // from offset 124 on, and the tenth ends at byte 204.
    const int count = std::clamp(int(DvrGet<std::int32_t>(entry, 120)), 0, 10);
    std::vector<cv::Point> polygon;
    for (int k = 0; k < count; ++k)
        polygon.emplace_back(int(DvrGet<float>(entry, 124 + 8 * k) * float(w)),
                             int(DvrGet<float>(entry, 128 + 8 * k) * float(h)));
    if (polygon.size() < 3)
        return false;
    cv::Mat1b mask(h, w, uchar(0));
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(255));
    // A polygon wholly outside the picture marks no pixel, and there would be nothing to measure.
    if (cv::countNonZero(mask) == 0)
        return false;
    double lo = 0.0;
    double hi = 0.0;
    cv::minMaxLoc(field_, &lo, &hi, nullptr, nullptr, mask);
    maximum = float(hi);
    minimum = float(lo);
    average = float(cv::mean(field_, mask)[0]);
    return true;
}

// Accepts just the thermal channel: 2 on a device with two or more channels, otherwise 1.
bool FakeThermalCamera::channelOk(int channel) const
{
    return channel == (settings_.channels >= 2 ? 2 : 1);
}

bool FakeThermalCamera::getConfig(unsigned command, int channel, unsigned char* out, unsigned outSize,
                                  unsigned& error)
{
    if (!online_) {
        error = kDvrNetworkFailConnect;
        return false;
    }
    // The buffer may be larger than the record; bytes past the record stay as they were.
    auto copyOut = [&](const QByteArray& record) {
        if (!out || outSize < unsigned(record.size())) {
            error = kDvrParameterError;
            return false;
        }
        std::memcpy(out, record.constData(), size_t(record.size()));
        return true;
    };
    // Handled before locking, because measure locks mutex_ itself and a second lock on the same
    // thread would deadlock.
    if (command == kCmdTemperature) { // the channel is the rule number
        float hi = 0.0f;
        float lo = 0.0f;
        float mean = 0.0f;
        if (!measure(channel, hi, lo, mean)) {
            error = kDvrNotSupported;
            return false;
        }
        if (!out || outSize < 44) {
            error = kDvrParameterError;
            return false;
        }
        // The reply is 44 bytes long; all but the three temperatures stay zero.
        std::memset(out, 0, 44);
        DvrPut<float>(out, 0, hi);
        DvrPut<float>(out, 4, lo);
        DvrPut<float>(out, 8, mean);
        return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    switch (command) {
    case kCmdDeviceConfig: {
        QByteArray device = sizedRecord(132);
        device[124] = char(settings_.channels);
        return copyOut(device);
    }
    case kCmdImageGet:
        // Any existing channel is accepted, not only the thermal one, and all channels share one
        // record.
        if (channel < 1 || channel > settings_.channels)
            break;
        return copyOut(image_);
    case kCmdFocusGet:
        if (channel < 1 || channel > settings_.channels)
            break;
        return copyOut(focus_);
    default:
        break;
    }
    // A channel out of range also ends here, as "not supported", whereas setConfig reports a
    // parameter error for it.
    error = kDvrNotSupported;
    return false;
}

bool FakeThermalCamera::setConfig(unsigned command, int channel, const unsigned char* in, unsigned inSize,
                                  unsigned& error)
{
    if (!online_) {
        error = kDvrNetworkFailConnect;
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    QByteArray* target = command == kCmdImageSet ? &image_ : command == kCmdFocusSet ? &focus_ : nullptr;
    // The length must match exactly. The stored record therefore keeps its size, and the next
    // write is measured against the same length.
    if (!target || channel < 1 || channel > settings_.channels || !in || inSize != unsigned(target->size())) {
        error = target ? kDvrParameterError : kDvrNotSupported;
        return false;
    }
    *target = QByteArray(reinterpret_cast<const char*>(in), int(inSize));
    return true;
}

// Needs no lock, since it reads only settings_, which stays as constructed.
bool FakeThermalCamera::compression(int channel, unsigned char* out, unsigned outSize, unsigned& error)
{
    if (!online_) {
        error = kDvrNetworkFailConnect;
        return false;
    }
    if (!out || outSize < 116 || channel < 1 || channel > settings_.channels) {
        error = kDvrParameterError;
        return false;
    }
    std::memset(out, 0, outSize);
    DvrPut<std::int32_t>(out, 0, 116);
    // Byte 9 holds small codes directly, such as 76. The value 0xFF there sends the reader to the
    // 32-bit field at offset 36, which can hold a code like 300.
    if (settings_.codeInWideField) {
        out[9] = 0xFF;
        DvrPut<std::int32_t>(out, 36, settings_.resolutionCode);
    } else {
        out[9] = (unsigned char)(settings_.resolutionCode);
    }
    return true;
}

bool FakeThermalCamera::getStd(unsigned command, const unsigned char* condition, unsigned conditionSize,
                               unsigned char* out, unsigned outSize, unsigned& error)
{
    if (!online_) {
        error = kDvrNetworkFailConnect;
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (command == kCmdBasicGet) {
        if (!condition || conditionSize != 4 || !channelOk(DvrGet<std::int32_t>(condition, 0)) || !out
            || outSize != unsigned(kDvrBasicThermometrySize)) {
            error = kDvrParameterError;
            return false;
        }
        std::memcpy(out, basic_.constData(), size_t(kDvrBasicThermometrySize));
        return true;
    }
    if (command == kCmdRulesGet) {
        // The rule condition is itself a record: its size 72 first, the channel at 4 and a 16-bit
        // 1 at 8. Unlike in getConfig, the output size must match exactly.
        if (!condition || conditionSize != 72 || DvrGet<std::int32_t>(condition, 0) != 72
            || !channelOk(DvrGet<std::int32_t>(condition, 4)) || DvrGet<std::uint16_t>(condition, 8) != 1 || !out
            || outSize != unsigned(kDvrRuleSetSize)) {
            error = kDvrParameterError;
            return false;
        }
        // Counts only reads that succeed; refused requests have returned already.
        ++ruleReads_;
        std::memcpy(out, ruleSet_.constData(), size_t(kDvrRuleSetSize));
        return true;
    }
    error = kDvrNotSupported;
    return false;
}

bool FakeThermalCamera::setStd(unsigned command, const unsigned char* condition, unsigned conditionSize,
                               const unsigned char* in, unsigned inSize, unsigned& error)
{
    if (!online_) {
        error = kDvrNetworkFailConnect;
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Besides the length, the record's own size field must agree, so a stored record can be handed
    // back by getStd as it is.
    auto store = [&](QByteArray& into, int size) {
        if (!in || inSize != unsigned(size) || DvrGet<std::int32_t>(in, 0) != size) {
            error = kDvrParameterError;
            return false;
        }
        into = QByteArray(reinterpret_cast<const char*>(in), size);
        return true;
    };
    // Worked out before the switch; a null condition simply gives false.
    const bool channelCondition = condition && conditionSize == 4 && channelOk(DvrGet<std::int32_t>(condition, 0));
    switch (command) {
    case kCmdMeasuringMode:
        if (channelCondition)
            return store(mode_, kDvrMeasuringModeSize);
        break;
    case kCmdBasicSet:
        if (channelCondition)
            return store(basic_, kDvrBasicThermometrySize);
        break;
    case kCmdRulesSet:
        if (condition && conditionSize == 72 && DvrGet<std::int32_t>(condition, 0) == 72
            && channelOk(DvrGet<std::int32_t>(condition, 4)) && DvrGet<std::uint16_t>(condition, 8) == 1)
            return store(ruleSet_, kDvrRuleSetSize);
        break;
    default:
        error = kDvrNotSupported;
        return false;
    }
    // Reached by a known command with a bad condition; unknown commands have already returned "not
    // supported".
    error = kDvrParameterError;
    return false;
}

void FakeThermalCamera::pushFocus()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++focusPushes_;
}

void FakeThermalCamera::picture(std::vector<unsigned char>& out) const
{
    const int w = streamWidth();
    const int h = streamHeight();
    // A full brightness plane plus two quarter-size chroma planes: 640 x 512 gives 491520 bytes.
    const size_t bytes = size_t(w) * size_t(h) * 3 / 2;
    std::lock_guard<std::mutex> lock(mutex_);
    if (picture_.size() == bytes) {
        out = picture_;
        return;
    }
    // Fills everything with neutral chroma; the loop then overwrites just the first w * h bytes,
    // the brightness plane.
    out.assign(bytes, 128);
    for (int y = 0; y < h; ++y) {
        const float* t = field_.ptr<float>(y);
        unsigned char* row = out.data() + size_t(y) * size_t(w);
        // 10 degrees becomes 25. Values below zero end at 0, and those above 100 degrees at 255.
        for (int x = 0; x < w; ++x)
            row[x] = (unsigned char)(std::clamp(int(t[x] * 2.55f), 0, 255));
    }
}

// ---- the simulation's devices ------------------------------------------------

ThermalSimulation& ThermalSimulation::instance()
{
    static ThermalSimulation simulation;
    return simulation;
}

void ThermalSimulation::setLocalAddresses(const QStringList& addresses)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps at most the first 16 addresses.
    addresses_ = addresses.mid(0, 16);
}

QStringList ThermalSimulation::localAddresses() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return addresses_;
}

std::shared_ptr<FakeThermalCamera> ThermalSimulation::addCamera(const FakeThermalCamera::Settings& settings)
{
    // The registry and the caller share ownership, so a test can go on changing the camera while
    // it is registered.
    auto camera = std::make_shared<FakeThermalCamera>(settings);
    std::lock_guard<std::mutex> lock(mutex_);
    cameras_.push_back(camera);
    return camera;
}

std::shared_ptr<FakeThermalCamera> ThermalSimulation::camera(const QString& address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With two cameras on one address, the one added first answers. An address without a camera
    // gives null.
    for (const auto& c : cameras_)
        if (c->settings().address == address)
            return c;
    return nullptr;
}
