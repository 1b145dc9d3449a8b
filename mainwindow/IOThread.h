#pragma once
// The polling thread of the IO board. Every 5 ms it reads what the board sent,
// publishes the input word of each status frame in gDataIn (under pMutexIO),
// keeps every rise and fall of an input bit until the cycle takes it
// (gInputRises, gInputFalls) and signals a change, resends the wanted output
// word when the board's echo differs from it, and sends the request of the
// tick (IORequestSchedule).
//
// Heartbeat: the GUI thread refreshes it (ControlPort::updateThreadProtectTiming)
// on every cycle pass. When it is more than 10 s old the thread sends the safe
// word once (the wanted word with the clamp interlock on), then stops talking
// to the board, logging once a second, until the heartbeat is refreshed.
//
// Input edges: every status frame's input word is sampled on this thread's
// clock; edges confirmed over parameter 130 are queued for the cycle in the
// order they came (InputEdgeQueue). A confirmed mould opening switches the
// clamp interlock on in the next word sent, before the tick's request, and
// every word keeps it on until the cycle has taken that edge; so does a
// vital edge a full queue lost, until the cycle has taken the report.
//
// Board supervision: when no status frame has arrived for 500 ms the thread
// logs it and signals sigLinkState(false); the first status frame afterwards
// signals sigLinkState(true). A port that failed to open, or whose line was
// lost, is re-opened once a second.
//
// The sentinel (SentinelLink): the thread beats on the shared page at every
// turn of its loop, also while it pauses for a stale GUI heartbeat and while
// the port is closed, and disarms the heartbeat after its last word. Every
// output word goes to the board through writeOutputWord, under the page's
// writing flag: a trip of the sentinel not taken yet is taken there (and at
// every turn of the loop): the stop is reported to the cycle through the
// edge queue, which holds output 0 on from the word at hand on until the
// cycle has answered it. A gap between two beats past the sentinel's bound
// that the sentinel has not marked (not yet, or not at all: it stood still
// as well) is reported the same way. Each stand-still is known by the beat
// it began at and reported once, whoever noticed it first. The bound in
// force follows the priority the thread got at its start (SentinelLink).
//
// Stopped, the thread leaves the board on the safe word: it is its last word.
//
// The thread runs at real-time priority and waits for no lock that a thread
// of lower priority could keep from it while it waits for a processor: the
// IO words' lock lends its holder the thread's priority (pMutexIO), the
// GUI thread wakes the thread through the kernel (an announced word, a
// refreshed heartbeat, the stop), and the thread hands its signals to the
// GUI thread the same way: it counts them and wakes a descriptor that the
// GUI thread watches, which emits them there in the order they came (no
// event of Qt's queue, whose lock every thread that posts to the GUI
// thread takes, and no allocation). Where the process has no descriptor
// for it, the GUI thread looks at the counts every poll interval instead
// (a timer of its own: the polling thread's side stays the same), and
// says so in the log.
//
// The hand-over delivers each signal once, in order, whatever its slots
// do: a signal is counted as delivered before it is emitted, so a slot that
// runs a loop of events (an inspection on the pool, a modal box) gets the
// later ones delivered from within it, and the delivery it interrupted goes
// on from where that one ended. Signals noted but not delivered when the
// thread stops are logged as dropped.
//
// A silence told late (the GUI thread was held up) takes nothing from the
// time after it: it marks a fence in the edge queue when it is noted, its
// delivery drops the edges before the fence only, and the edges after it
// (confirmed after the board answered again) wait until the return is
// delivered too (edgeFence), so that no pass of the stopped cycle takes them.

#include "mainwindow/IOFrameScanner.h"
#include "mainwindow/IORequestSchedule.h"
#include "platform/ThreadWake.h"

#include <QThread>

#include <array>
#include <atomic>
#include <cstdint>

class QSocketNotifier;
class QTimer;

namespace sentinel {
struct Page;
}

class IOThread : public QThread {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 5;
    static constexpr qint64 kHeartbeatLimitMs = 10000;
    static constexpr int kStalePauseMs = 1000;
    // The pause for a stale GUI heartbeat beats for the sentinel this often.
    static constexpr int kStaleBeatMs = 50;
    static constexpr qint64 kSilenceLimitMs = 500;
    static constexpr qint64 kReopenIntervalMs = 1000;

    explicit IOThread(QObject* parent = nullptr);
    ~IOThread() override;   // stops the loop and waits for it

    // Heartbeat in monotonic milliseconds; refreshing it ends a pause at once.
    void setHeartbeat(qint64 monotonicMs);
    qint64 heartbeat() const { return heartbeat_.load(); }

    // The word sent once when the heartbeat goes stale.
    void setSafeWord(int word) { safeWord_.store(word); }
    int safeWord() const { return safeWord_.load(); }

    // False while the board is silent (no status frame for 500 ms).
    bool boardAlive() const { return alive_.load(); }
    // True while the heartbeat is stale and the board is left alone.
    bool paused() const { return stale_.load(); }

    // The wanted output word changed: the thread sends it at once instead of
    // at its next tick (to an answering board, never while the heartbeat is
    // stale).
    void outputChanged();

    // Ends the loop (the program's end and tests). The thread's last act is
    // sending the safe word, whatever state the link is in.
    void requestStop();

    // GUI thread, under pMutexIO: the cycle may see the queued edges before
    // *fence only (false: all of them). While the GUI thread has been told
    // of a silence and not yet of its return, the edges queued after the
    // silence wait for the return.
    bool edgeFence(uint32_t* fence) const;

signals:
    // Emitted on the thread that made this object (the GUI thread), in the
    // order the polling thread saw them; input changes that came together
    // are one signal.
    void sigIOChange();              // the input word changed (gDataIn already holds it)
    void sigLinkState(bool alive);   // board silent (false) or answering again (true)

protected:
    void run() override;

private:
    // The polling thread's side of the hand-over to the GUI thread.
    void noteInputChange();
    void noteLinkState(bool alive);
    // The GUI thread's side: the signals noted since the last call.
    void deliverNotes();
    // Link changes more than the ring holds: the oldest pairs are skipped (logged).
    void skipLostLinkNotes(uint32_t links);
    // The GUI thread, once the thread has stopped: what it did not deliver.
    void logUndelivered();
    void pollTick(int wanted, qint64 now, bool announced);
    void superviseBoard(bool sawStatus, qint64 now);
    void ensurePortOpen(qint64 now);
    void pause(int ms);
    // The pause for a stale GUI heartbeat, beating in slices; ends early
    // when the GUI heartbeat comes back.
    void pauseBeating(int ms);
    // The sentinel's heartbeat (and a trip not taken yet, or a stand-still
    // past the bound: the word with output 0 on goes out before the stop is
    // logged).
    void beat();
    // Takes the trips of the sentinel not acknowledged yet (true when there
    // was one): the stand-still the last one marked is claimed, and the
    // line to log once the word with output 0 on is out is added to `stop`.
    bool takeTrip(sentinel::Page* page, QString* stop);
    // Claims the stand-still that began at the beat `startBeatNs`: the stop
    // goes to the cycle as a report that holds output 0 on, and `line` is
    // returned to be logged. Nothing (an empty line) for a stand-still
    // claimed already.
    QString claimStandStill(int64_t startBeatNs, qint64 gapMs, const QString& line);
    // Every output word the thread sends: under the sentinel page's writing
    // flag, with output 0 on when a trip is taken right there. last: the
    // board's last word at the end of polling.
    bool writeOutputWord(int word, bool last = false);
    // Waits out the rest of the poll interval, sending a changed output word
    // whenever one is announced meanwhile.
    void waitForTick();
    void sendWantedWord();
    // gDataOut with the clamp interlock held on for a mould opening not taken yet.
    static int wantedWord();
    void logDroppedEdges();
    void sendLastWord();
    // A real-time priority where the process may have one, so that polls
    // and output words keep their time on a busy machine (else a lower nice
    // value where the limits allow it); the sentinel's bound in force
    // follows it, and is logged.
    static void raisePriority();

    std::atomic<qint64> heartbeat_{0};
    std::atomic<int> safeWord_{1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> alive_{true};
    std::atomic<bool> stale_{false};
    std::atomic<bool> outputPending_{false};
    // Wakes the polling thread (an announced word, the heartbeat back, the stop).
    ThreadWake wake_;

    // The hand-over to the GUI thread: input changes and link changes noted
    // (each link change flips the state, the first one to silent), and for
    // each link change the input changes noted before it (and for a
    // silence its fence in the edge queue). The polling thread writes
    // them; the GUI thread keeps what it delivered. Within the heartbeat's
    // limit the board changes state far fewer times than the ring holds (a
    // silence takes 500 ms).
    static constexpr uint32_t kLinkNotes = 64;
    std::atomic<uint32_t> inputNotes_{0};
    std::atomic<uint32_t> linkNotes_{0};
    std::array<std::atomic<uint32_t>, kLinkNotes> inputsBeforeLink_{};
    std::array<std::atomic<uint32_t>, kLinkNotes> edgeMarkAtLink_{};
    ThreadWake toGui_;
    // Watches toGui_; without its descriptor, a timer looks every poll interval.
    QSocketNotifier* notifier_ = nullptr;
    QTimer* lookTimer_ = nullptr;
    // Delivered (counted before each signal is emitted).
    uint32_t inputsDelivered_ = 0;
    uint32_t linksDelivered_ = 0;

    // Owned by the polling thread.
    IOFrameScanner scanner_;
    IORequestSchedule schedule_;
    uint8_t sDataB[IOFrameScanner::kBufferSize];
    qint64 lastStatusMs_ = 0;
    qint64 lastOpenTryMs_ = 0;
    bool writeFailureLogged_ = false;
    int sentBetweenTicks_ = -1; // output word sent since the last tick, -1 none
    // Edges a full queue merged or dropped since it filled up.
    bool overflowing_ = false;
    int merged_ = 0;
    int dropped_ = 0;
    int lastDropped_ = -1;
    int64_t lastBeatNs_ = 0; // the last beat for the sentinel (CLOCK_MONOTONIC), 0: none yet
    int64_t claimedBeatNs_ = -1; // the beat the last stand-still taken began at
};
