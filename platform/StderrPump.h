#pragma once
// The monitor's standard error never holds up a thread of the monitor.
// glog copies every error line to standard error, from whichever thread
// logs it (the IO thread, the sentinel's keeper, the window); when standard
// error is a pipe that nobody reads (a pager paused, a stalled journal), a
// plain write there waits for as long as the reader does, and every other
// logging thread waits behind it on glog's lock.
//
// install() (main, first thing, before any line is written) keeps a
// duplicate of the original descriptor 2 (close-on-exec, originalFd()),
// makes a pipe of its own whose write end never waits (O_NONBLOCK; as large
// as the system lets it be, up to kPipeBytes) and puts that write end on
// descriptor 2; what is written meanwhile waits in the pipe. startPumping()
// (main, right after the sentinel starts: no thread before it) starts the
// thread "StderrPump", which copies the pipe to the original standard error: it is
// the only one that may wait on it, and nothing waits for it. A line that
// finds the pipe full is lost from standard error only; the log files keep
// it. At the process's exit (exit(), the end of main) what is left in the
// pipe gets at most kDrainMs to reach the original standard error.
//
// The programs the monitor starts get the original standard error
// (originalFd()), never the pipe: nobody reads it once the monitor is gone.

class StderrPump {
public:
    static constexpr int kPipeBytes = 1 << 20;
    static constexpr int kDrainMs = 200;

    // Once, from the main thread. False (standard error left as it is) when
    // there is no standard error or no pipe could be made.
    static bool install();
    // Once, from the main thread, after install(): the pump's thread. False
    // (standard error the original again) when it cannot be started.
    static bool startPumping();

    // The original standard error (close-on-exec), for the programs the
    // monitor starts; -1 before install() or without one. Async-signal-safe.
    static int originalFd();

    // Waits until what was written to standard error so far has gone to the
    // original one, at most `ms`; false when it did not in time.
    static bool drain(int ms);
};
