#pragma once
// The sentinel's watch over the monitor, outside the monitor's process: it
// writes the safe word's frame (from the shared page) to the IO board's
// serial port, handed over by the monitor, when the monitor can no longer
// act:
//  - the monitor's process ended without its orderly end (the socket pair's
//    hang-up, or its pidfd readable): the frame, then the end;
//  - the IO thread's heartbeat stood still longer than the bound in force
//    (on the page: a stopped, frozen or blocked monitor): the frame and a
//    trip (the page's trip count, with the beat that stood still, which the
//    monitor takes as a lost mould edge when it runs again); a word the
//    monitor was writing at that moment is followed by the frame once more
//    as soon as its write is over, and by the frame every bound while the
//    write stays under way (a writer frozen right after its write). One
//    trip per stand-still: the next needs a new beat first.
// Every turn of its loop (at least every kBeatMs) it beats on the page, and
// notes there the longest time between two of its beats: a sentinel that
// stands still is ended and replaced by the monitor.
// After the monitor's orderly end ("end") it writes nothing more and ends.
// The port's descriptor is shared with the monitor (the same open file
// description): its flags are never changed; a write waits a bounded time
// for the line to take the frame. Every event is logged through `log` (the
// program's: a queue that never waits on standard error, LogQueue); without
// one, straight to standard error.

#include "sentinel/SentinelPage.h"

#include <cstdint>
#include <functional>
#include <string>

namespace sentinel {

class Sentinel {
public:
    struct Options {
        int socket = -1;       // its end of the socket pair
        Page* page = nullptr;
        int monitorPidFd = -1; // the monitor's pidfd (-1: the socket only)
    };
    // How the loop ended.
    enum Ending { OrderlyEnd = 0, MonitorGone = 1 };

    explicit Sentinel(const Options& options, std::function<void(const std::string&)> log = {});
    ~Sentinel();
    Sentinel(const Sentinel&) = delete;
    Sentinel& operator=(const Sentinel&) = delete;

    // Watches until the monitor ends, in order or not.
    Ending run();

    // The slices in which a write in progress at a trip is waited for, and
    // the wake-up while no heartbeat is armed.
    static constexpr int kWritingPollMs = 1;
    static constexpr int kIdlePollMs = 50;
    // The longest wait of one turn of the loop: every turn beats on the
    // page (the keeper's proof that the sentinel runs).
    static constexpr int kBeatMs = 100;

private:
    // Handles every waiting message; false once the monitor is gone (its
    // end hung up) or ended in order (ended_).
    bool takeMessages();
    void checkHeartbeat();
    int nextWaitMs() const;
    // The bound in force (the page's; at least 1 ms).
    int boundMs() const;
    // A turn of the loop: the beat on the page, and its gap since the last.
    void beat();
    // The frame owed to a word under way at the trip: once the word is out,
    // and every bound while it stays under way.
    void writeOwedFrame();
    // Writes the page's frame to the port; false when it could not.
    bool writeFrame();
    void log(const std::string& line) const;

    Options options_;
    std::function<void(const std::string&)> log_;
    int port_ = -1;
    bool ended_ = false;
    int64_t trippedBeat_ = 0;  // the heartbeat the last trip saw standing still
    bool rewriteOwed_ = false; // a word was under way at the trip
    int64_t lastFrameNs_ = 0;  // the last frame written for that trip
    bool toldStillUnderWay_ = false; // the word's long way logged
    int64_t lastBeatNs_ = 0;   // its own last beat
};

} // namespace sentinel
