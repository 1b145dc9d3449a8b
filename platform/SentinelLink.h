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
// still past kStillMs (its beat on the page) or could not be started is
// logged and replaced, tried again at most every kRetryMs; the new one gets the same page and the port open at that
// moment. An outage is logged once as critical, and its end.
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
    // sentinel writes the safe word and marks a trip. Chosen from the
    // longest gap between beats measured with every core busy (README).
    static constexpr int kBoundMs = 250;
    // The keeper's wait between two tries to start a sentinel.
    static constexpr int kRetryMs = 250;
    // A sentinel whose loop has not turned for this long (it turns at least
    // every 100 ms, a write to a slow line adds at most 400) stands still:
    // the keeper, which looks every kStillCheckMs, ends it and starts a new
    // one, so that a watch is back within a second.
    static constexpr int kStillMs = 700;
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

    // The safe word's frame, made ready for the sentinel (any thread).
    static void prepareFrame(const uint8_t* bytes, int size);
    // The serial port opened on `fd`, or closes (-1, before the close).
    static void portChanged(int fd);

    // The sentinel's pid (0: none), and a line about the watch for the log.
    static pid_t pid();
    static QString state();
};
