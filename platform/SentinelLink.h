#pragma once
// The monitor's side of its sentinel process (sentinel/Sentinel.h): the
// process that writes the IO board's safe word when the monitor can no
// longer act (its process ended by any means, or its IO thread stands still
// past the bound).
//
// start() runs first thing in main, before any thread and before the serial
// port opens: it makes the shared page (a memfd) and a socket pair, starts
// "clamp-sentinel" from the running executable's folder (posix_spawn,
// every signal's handling and the signal mask reset, a process group of its
// own, the socket and the page at fixed descriptors) and waits for its word
// that it watches. Then
// the keeper thread watches the sentinel: a sentinel that ends, stands
// still past its limit (its beat on the page; the limit follows the
// sentinel's priority) or could not be started is logged and replaced,
// tried again at most every kRetryMs; the new one gets the same page and
// the port open at that moment. An outage is logged once as critical, and
// its end.
//
// The bound in force follows the priority the IO thread got (setBound, at
// its start, before its first beat): a thread at normal priority waits
// longer for a processor on a busy machine, and a bound shorter than such a
// wait trips in ordinary running.
//
// What the sentinel needs is kept current from here: the safe word's frame
// (prepareFrame, where the crash's frame is prepared), the serial port's
// descriptor (portChanged, whenever the port opens or closes). The IO
// thread beats and writes through the page (page()). The orderly end
// (end()) tells the sentinel once the board's last word is out, ends the
// keeper and reaps the sentinel; nothing is written by it afterwards.
//
// Without start() (the test programs) there is no page and every call here
// does nothing; attachPage() gives a test a page of its own.

#include "sentinel/SentinelPage.h"

#include <QString>

#include <cstdint>
#include <sys/types.h>

class SentinelLink {
public:
    // The longest time the IO thread's heartbeat may stand still before the
    // sentinel writes the safe word and marks a trip, with the IO thread at
    // real-time priority and at normal priority. Chosen from the longest
    // gap between beats measured with a busy loop on every core (README).
    static constexpr int kRealTimeBoundMs = 250;
    static constexpr int kNormalBoundMs = 1000;
    // The keeper's wait between two tries to start a sentinel.
    static constexpr int kRetryMs = 250;
    // A sentinel whose loop has not turned for this long stands still: the
    // keeper, which looks every kStillCheckMs, ends it and starts a new one.
    // Its loop turns at least every 100 ms, and a write to a slow line adds
    // at most 400; at real-time priority a watch is so back within a second.
    // At normal priority a busy machine holds the sentinel up as long as
    // the IO thread, and the limit has room for the longest such wait
    // measured (README).
    static constexpr int kRealTimeStillMs = 700;
    static constexpr int kNormalStillMs = 1500;
    static constexpr int kStillCheckMs = 100;
    // A sentinel watches steadily once it has run this long: an outage ends
    // (and is logged) then; one that ends sooner makes the keeper wait
    // kRetryMs before the next start.
    static constexpr int kSteadyMs = 1000;
    // How long a new sentinel has to say that it watches.
    static constexpr int kHandshakeMs = 3000;
    static constexpr const char* kProgramName = "clamp-sentinel";

    // Starts the sentinel and its keeper (main, first thing). False when no
    // sentinel watches yet (the keeper goes on trying).
    static bool start();
    // The orderly end, after the board's last word: the sentinel is told,
    // the keeper ends, the sentinel is reaped; the longest heartbeat gap is
    // logged. Nothing without start().
    static void end();

    // The page the IO thread beats on (null: no sentinel).
    static sentinel::Page* page();
    // A test's own page (null: none again).
    static void attachPage(sentinel::Page* page);

    // The bound for an IO thread at real-time priority or not.
    static int boundFor(bool realTime) { return realTime ? kRealTimeBoundMs : kNormalBoundMs; }
    // The bound in force from now on (the IO thread, before its first beat).
    static void setBound(int ms);

    // The safe word's frame, made ready for the sentinel (any thread).
    static void prepareFrame(const uint8_t* bytes, int size);
    // The serial port opened on `fd`, or closes (-1, before the close).
    static void portChanged(int fd);

    // The sentinel's pid (0: none), and a line about the watch for the log.
    static pid_t pid();
    static QString state();
};
