#include "sentinel/Sentinel.h"

#include "sentinel/SentinelMessages.h"
#include "sentinel/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace sentinel {

namespace {

// How long one write may wait for the line to take the frame, and how often.
constexpr int kLineWaitMs = 50;
constexpr int kLineWaits = 4;

std::string msText(int64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(ns / 1000000));
    return text;
}

} // namespace

Sentinel::Sentinel(const Options& options, std::function<void(const std::string&)> log)
    : options_(options), log_(std::move(log))
{
}

Sentinel::~Sentinel()
{
    if (port_ >= 0)
        ::close(port_);
}

void Sentinel::log(const std::string& line) const
{
    if (log_) {
        log_(line);
        return;
    }
    std::fprintf(stderr, "clamp-sentinel[%d]: %s\n", int(::getpid()), line.c_str());
    std::fflush(stderr);
}

bool Sentinel::writeFrame()
{
    uint8_t bytes[kMaxFrameBytes];
    const int size = unpackFrame(options_.page->frame.load(), bytes);
    if (port_ < 0 || size <= 0)
        return false;
    // The port does not wait (the monitor opened it so): the line gets a
    // bounded wait to take the frame.
    return writeAll(port_, bytes, size_t(size), kLineWaitMs, kLineWaits);
}

bool Sentinel::takeMessages()
{
    for (;;) {
        char kind = 0;
        int fd = -1;
        const Received got = receiveMessage(options_.socket, &kind, &fd);
        if (got == Received::Nothing)
            return true;
        if (got == Received::HangUp)
            return false;
        switch (kind) {
        case kPort:
            if (port_ >= 0)
                ::close(port_);
            port_ = fd;
            fd = -1;
            break;
        case kClosed:
            if (port_ >= 0)
                ::close(port_);
            port_ = -1;
            break;
        case kEnd:
            ended_ = true;
            if (fd >= 0)
                ::close(fd);
            return false;
        default:
            log("unknown message from the monitor, ignored");
            break;
        }
        if (fd >= 0)
            ::close(fd);
    }
}

int Sentinel::boundMs() const
{
    return std::max(options_.page->boundMs.load(), 1);
}

void Sentinel::beat()
{
    const int64_t now = monotonicNs();
    Page* page = options_.page;
    if (lastBeatNs_ != 0 && now - lastBeatNs_ > page->sentinelLongestGapNs.load())
        page->sentinelLongestGapNs.store(now - lastBeatNs_);
    lastBeatNs_ = now;
    page->sentinelBeatNs.store(now);
}

void Sentinel::checkHeartbeat()
{
    Page* page = options_.page;
    // The time before the beat: a beat that comes in between makes the gap
    // shorter, never longer, so a trip is always a stand-still past the
    // bound after that very beat.
    const int64_t now = monotonicNs();
    const int64_t beat = page->heartbeatNs.load();
    if (beat == 0 || beat == trippedBeat_)
        return;
    const int64_t gap = now - beat;
    const int bound = boundMs();
    if (gap <= int64_t(bound) * 1000000)
        return;
    // The frame first, then the mark, then a look at a word under way.
    const bool written = writeFrame();
    page->lastTripGapNs.store(gap);
    page->lastTripBeatNs.store(beat);
    page->trips.fetch_add(1);
    trippedBeat_ = beat;
    rewriteOwed_ = page->writing.load() != 0;
    lastFrameNs_ = monotonicNs();
    toldStillUnderWay_ = false;
    log("sentinel trip: no heartbeat of the monitor's IO thread for " + msText(gap) + " ms (bound "
        + std::to_string(bound) + " ms): "
        + (written ? "the safe word is written" : port_ < 0 ? "no port to write the safe word to" : "the safe word could not be written")
        + (rewriteOwed_ ? ", again once the word under way is out" : ""));
}

int Sentinel::nextWaitMs() const
{
    if (rewriteOwed_)
        return kWritingPollMs;
    const int bound = boundMs();
    const int64_t beat = options_.page->heartbeatNs.load();
    if (beat == 0 || beat == trippedBeat_)
        return std::min(kIdlePollMs, bound);
    const int64_t left = beat + int64_t(bound) * 1000000 - monotonicNs();
    // Just past the bound, not before it.
    const int64_t ms = left / 1000000 + 1;
    return int(std::clamp<int64_t>(ms, 1, std::min(bound, kBeatMs)));
}

Sentinel::Ending Sentinel::run()
{
    for (;;) {
        beat();
        pollfd watched[2] = {{options_.socket, POLLIN, 0}, {options_.monitorPidFd, POLLIN, 0}};
        const nfds_t count = options_.monitorPidFd >= 0 ? 2 : 1;
        const int ready = ::poll(watched, count, nextWaitMs());
        if (ready < 0 && errno != EINTR) {
            log(std::string("poll failed: ") + std::strerror(errno));
            ::usleep(1000);
        }
        // The socket first: an orderly end comes before the process ends.
        bool gone = false;
        if (ready > 0 && watched[0].revents != 0)
            gone = !takeMessages();
        if (ended_)
            return OrderlyEnd;
        const char* how = nullptr;
        if (gone)
            how = "the monitor's end of the socket pair hung up";
        else if (ready > 0 && count == 2 && watched[1].revents != 0)
            how = "the monitor's process ended";
        if (how) {
            const bool written = writeFrame();
            log(std::string(how) + " without its orderly end: "
                + (written ? "the safe word is written" : port_ < 0 ? "no port to write the safe word to" : "the safe word could not be written"));
            return MonitorGone;
        }
        checkHeartbeat();
        writeOwedFrame();
    }
}

void Sentinel::writeOwedFrame()
{
    if (!rewriteOwed_)
        return;
    if (options_.page->writing.load() == 0) {
        rewriteOwed_ = false;
        const bool written = writeFrame();
        log(std::string("the word under way at the trip is out: the safe word is written ")
            + (written ? "again" : "again, but could not be"));
        return;
    }
    // A writer that stands still with its word out (frozen right after its
    // write) would leave that word at the board for as long: the frame again
    // every bound while the word is under way, and once more when it is out.
    const int64_t now = monotonicNs();
    if (now - lastFrameNs_ <= int64_t(boundMs()) * 1000000)
        return;
    const bool written = writeFrame();
    lastFrameNs_ = now;
    if (!toldStillUnderWay_)
        log(std::string("the word under way at the trip is not out after ") + std::to_string(boundMs())
            + " ms: the safe word is written " + (written ? "again" : "again, but could not be")
            + ", every bound until it is out");
    toldStillUnderWay_ = true;
}

} // namespace sentinel
