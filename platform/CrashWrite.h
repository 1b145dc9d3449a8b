#pragma once
// A few bytes the program writes to a device when it crashes, before the
// process dies: at every signal whose default action ends the process
// (takenSignals(): the faults SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS, the limits SIGXCPU, SIGXFSZ, and SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO and the
// real-time signals; not SIGTERM, SIGINT and SIGHUP, the orderly end's, nor
// the ignored ones, see ProgramSignals), at std::terminate and from the
// logging's failure function (which calls writeNow itself). The IO board
// link keeps its safe word here, so that a crash leaves the clamp interlock
// on.
//
// The handler runs on the thread's alternate signal stack (SA_ONSTACK, see
// SignalStack): a stack overflow, which leaves no room on the thread's own
// stack, still writes the bytes.
//
// Everything the crash path reads is prepared in advance and read with
// async-signal-safe operations only: the bytes live in one lock-free atomic
// word that prepare() replaces whole, so a crash never sees a half-written
// set; the device's descriptor is an atomic its owner keeps up to date
// (-1 while it is closed). At a crash writeNow() writes the bytes first;
// then it puts /dev/null in the place of the owner's descriptor, so that no
// later write of another thread still running (the IO thread resending its
// wanted word to a board whose echo now differs) can undo them, and writes
// them once more through a descriptor of its own. Then the handler hands
// the signal on to the handler installed before it (the logging's crash
// report, for the signals glog takes), or takes the signal's default action
// (also when the signal was ignored before: the program's own signals are
// its own, whatever it was started with). A report that does not end (it
// allocates and logs, and the crash may have come while a lock it needs was
// held) does not keep the process alive: SIGALRM's default action ends it
// at most kReportBoundSeconds after the crash.

#include <atomic>
#include <cstdint>
#include <vector>

class CrashWrite {
public:
    static constexpr int kMaxBytes = 7;

    // The bytes to write at a crash (at most kMaxBytes; none: nothing is
    // written). Any thread; a later call replaces them whole.
    static void prepare(const uint8_t* bytes, int size);
    // The prepared bytes (at most kMaxBytes into `bytes`); their number.
    static int prepared(uint8_t* bytes);

    // The descriptor the bytes go to; the device's owner stores it when the
    // device opens and -1 before it closes it.
    static std::atomic<int>& descriptor();

    // The signals the handler takes.
    static std::vector<int> takenSignals();

    // Catches those signals, in front of the handlers installed so far, and
    // std::terminate. Called again after another handler took a signal, it
    // goes in front of that one too.
    static void install();

    // The longest time the report behind the handler may take before the
    // process is ended; a test may shorten it.
    static constexpr int kReportBoundSeconds = 30;
    static void setReportBound(int seconds);

    // Writes the prepared bytes to the descriptor as described above;
    // async-signal-safe. Nothing without a descriptor or bytes.
    static void writeNow();
};
