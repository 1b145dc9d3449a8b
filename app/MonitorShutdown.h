#pragma once
// The monitor's orderly end: one routine for every way the program ends (the
// event loop's end, the settings screen's Exit through SystemPort's exit, a
// SIGTERM, SIGINT or SIGHUP). Every thread the program started is stopped
// and joined before the process ends and its static objects go, and the IO
// board is left on the safe word (the clamp interlock on) as the polling
// thread's last word; then the sentinel process is told of the orderly end
// and writes nothing more. Leaving keeps its meaning: the routine saves nothing
// and closes no database, and the exit status stays 0.

#include <QStringList>

class MonitorShutdown {
public:
    // The routine (GUI thread). SystemPort runs it once: install() makes it
    // the end routine, the program's end and every Exit action run it.
    static void run();
    static void install();

    // The end is taken (`why`: what took it): from this moment on nothing
    // releases the clamp interlock (its rule refuses every release), and
    // the safe word follows with the routine. The routine, a caught end
    // signal and the last window's closing take it; any later call does
    // nothing.
    static void takeEnd(const QString& why);

    // A caught end signal (GUI thread). At rest, with only the main event
    // loop running, it ends that loop and the program's end follows; inside
    // a nested loop (a box, a dialog) or before the event loop the program
    // ends at once through SystemPort's exit with status 0, as the settings
    // screen's Exit does from its box. Before the main event loop (during
    // the start-up) it says so in the log.
    static void onEndSignal(int signal);
    // Set around the main event loop.
    static void setMainLoopRunning(bool running);

    // The names of the process's threads as the system shows them (at most
    // 15 characters), the calling thread first.
    static QStringList threadNames();
    // The names the program's own threads have there: the class of a
    // QThread ("QThread" without a meta-object of its own), "Thread
    // (pooled)" for a pool's. The libraries' own (OpenCV's workers, Qt's
    // bearer and D-Bus threads) have others.
    static const QStringList& ownThreadNames();
    // The threads left once none of the program's own is listed any more,
    // waiting at most kLongestSettleMs: a joined Qt thread is detached and
    // leaves the list a moment after its join returned, later on a busy
    // machine. The routine logs them at its end.
    static QStringList threadsLeft();
    static constexpr qint64 kLongestSettleMs = 5000;

private:
    static bool mainLoopRunning_;
    static bool loopEnding_;
    static bool loopStarted_;
};
