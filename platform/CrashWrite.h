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
// (-1 while it is closed).
//
// The bytes are the last the device gets from this process: the crash takes
// the device from its owner before it writes them. The owner (the serial
// port, see Posix_QextSerialPort::makeCrashDevice) makes each of its uses of
// the descriptor (its opening up to the descriptor's publication, its
// closing, every write) a DeviceUse, which names its thread in a one-slot
// word. At the first crash writeNow() marks the device taken: no use starts
// from then on (a use looks at the mark after it has named itself, the
// crash looks at the slot after it has set the mark: one of the two sees
// the other). It then takes the slot itself once the use under way, if
// any, has ended (a use of the crashing thread itself does not go on and is
// not waited for), so a word of the owner that started before the crash is
// out whole before the bytes; puts /dev/null in the place of the owner's
// descriptor (what the owner's thread might still write goes nowhere) and
// writes the bytes through a duplicate of its own. A use that does not end
// within kUseWaitMs (its thread starved, a close waiting on a stuck line)
// is not waited for any longer: the bytes are then owed, and that use
// writes them as it ends (or, when the process ends first, the sentinel
// writes its frame, the same bytes). A crash on another thread meanwhile
// waits until the bytes are out, at most kOtherCrashWaitMs, so that its
// end of the process does not come before them. A second fault of the
// crashing thread within its own crash (another signal while it waits or
// writes) never waits for the call beneath it, which goes on no more: it
// takes the device or writes the bytes itself (once more, if they were
// being written). Once the device is taken
// the owner's opening of a port fails and its closing leaves the descriptor
// to the crash.
//
// Then the handler hands the signal on to the handler installed before it
// (the logging's crash report, for the signals glog takes), or takes the
// signal's default action (also when the signal was ignored before: the
// program's own signals are its own, whatever it was started with). A
// report that does not end (it allocates and logs, and the crash may have
// come while a lock it needs was held) does not keep the process alive:
// SIGALRM's default action ends it at most kReportBoundSeconds after the
// crash.
//
// For the tests of that order, MOULDMON_CRASH_HOLD_MS=<ms> (read by
// install(), honoured only under MOULDMON_DRY_RUN=1, at most kLongestHoldMs)
// makes the crash wait that long between taking the device and writing the
// bytes.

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

    // The descriptor the bytes go to; the device's owner stores it (within
    // a DeviceUse) when the device opens and -1 before it closes it.
    static std::atomic<int>& descriptor();

    // One use of the device's descriptor by its owner, on one thread at a
    // time (another thread's use waits until this one ends). Not granted
    // once a crash has taken the device: the use must leave the descriptor
    // alone (write nothing, close nothing, publish nothing).
    class DeviceUse {
    public:
        DeviceUse();
        ~DeviceUse();
        DeviceUse(const DeviceUse&) = delete;
        DeviceUse& operator=(const DeviceUse&) = delete;
        bool granted() const { return granted_; }

    private:
        bool granted_ = false;
        bool named_ = false; // this use holds the slot
    };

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

    // The longest wait for the owner's use under way, and of a crash for
    // the bytes another crash writes.
    static constexpr int kUseWaitMs = 1000;
    static constexpr int kOtherCrashWaitMs = 2000;
    static constexpr int kLongestHoldMs = 10000;

    // Takes the device and writes the prepared bytes as described above;
    // async-signal-safe. Nothing is written without a descriptor or bytes;
    // a later call (another crash, the abort after the logging's failure
    // function) writes nothing more.
    static void writeNow();
};
