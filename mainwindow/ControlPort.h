#pragma once
// The IO board link as the rest of the program sees it: the only way to set
// outputs and read inputs. Outputs and inputs are 10-bit words, bit i = IO
// point i; each point has a polarity parameter (inputs 83+j, outputs 92+i).
// ControlPort lives on the GUI thread; IOThread talks to the board. They meet
// in gDataIn and gDataOut, each read and written under pMutexIO.
//
// IO points with behaviour inside the link: output 0 is the clamp interlock
// (held on while face login is configured and nobody is verified), input 1 the
// safety door (its falling edge switches the alarm output 2 off, machine type
// 0), output 3 may mirror output 0, 1 or 2 (parameter 153) and input 3 may be
// replaced by a copy of input 0, 1 or 2 (parameter 135).

#include "mainwindow/InputEdgeQueue.h"

#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <functional>

class ClampGuard;
class IOThread;
class ControlPort;

extern int gDataIn;                 // input word last received from the board
// Rises and falls of the input bits the IO thread saw since the cycle last
// took them (under pMutexIO, like gDataIn): an input that came and went
// while the GUI thread was held up still makes its edge.
extern int gInputRises;
extern int gInputFalls;
extern int gDataOut;                // output word wanted by the GUI thread
extern std::atomic<int> gIOID;      // 1 once the link exists; the thread talks to the board only then
extern unsigned char gisSafeDoorOpen;  // set by the safety door's falling edge, cleared at cycle start
extern ControlPort* gpControlIO;

class ControlPort : public QObject {
    Q_OBJECT
public:
    static constexpr int kOutputs = 9;   // outputs 0-8 are used
    static constexpr int kInputs = 8;    // inputs 0-7 are used

    // Sets gIOID, resets all outputs, opens the serial port and sends the
    // safe word at once, then publishes the word. outputsOn (bit i: output
    // i) are kept logically on from the first word on (keepOutputsOn).
    explicit ControlPort(QObject* parent = nullptr, int outputsOn = 0);
    // Stops the polling thread and closes the port (the program never destroys the link).
    ~ControlPort() override;

    // Starts the polling thread; its input-change signal reaches the handler
    // registered with setInputChangeHandler on the GUI thread (queued).
    void InitIOThread();
    // The program's end: stops the polling thread and waits for it; its last
    // word to the board is the safe word. Nothing reaches the board afterwards.
    void stopIOThread();
    // The program's end, whether or not the polling thread started: the
    // board's last word is the safe word (the thread's, or sent here when
    // there is none). Nothing reaches the board afterwards.
    void leaveBoardSafe();

    // The cycle's pass on input change: `handler` runs on the thread of
    // `context` (the GUI thread) whenever the board reports a changed input
    // word, after gDataIn holds it. May be called before or after InitIOThread.
    void setInputChangeHandler(QObject* context, std::function<void()> handler);

    void IOSetOut(int index, int on);   // pending word only
    void IOResetAllOut();
    // Publishes the pending word. With a clamp guard set, a word with the
    // clamp interlock (output 0) off is published only when the guard allows
    // it; otherwise output 0 is switched on first.
    void IOFlashOut();
    int IOState(int isOutput, int index);
    // 1 when input `index` made its (logical) edge since the last call for
    // it: a change of the word, or an edge the IO thread kept meanwhile.
    int IOInTrigger(int index);

    // Confirmed input edges (InputEdgeQueue), taken by the cycle in the
    // order they came. The settings follow the parameters (polarity, input-3
    // copy, confirmation time, output 0's polarity and mirror); clampInputs:
    // the inputs whose rise the cycle would answer with the clamp interlock
    // on now (0: none), which the IO thread then switches on itself;
    // vitalInputs: the inputs whose edges a full queue keeps before any
    // other's (the mould openings and the mould check's triggers).
    void configureInputs(int clampInputs, int vitalInputs = 0);
    // The oldest edge not taken yet (false: none). The edges the IO thread
    // queued after a silence of the board that has been delivered wait for
    // the delivery of its return (IOThread::edgeFence), holding the clamp as
    // any.
    bool nextInputEdge(InputEdge* edge) const;
    // Removes the oldest edge. latched: the cycle keeps it as a trigger of
    // this pass (a mould opening then holds the clamp until keepLatchHolds
    // no longer lists its input); otherwise it is dropped.
    void takeInputEdge(bool latched);
    // The cycle's latched inputs after a pass (bit i = input i): the clamp
    // holds of the others end.
    void keepLatchHolds(int latchedInputs) { latchHolds_ &= latchedInputs; }
    // Detection stopped: every edge the cycle could take and every latch
    // hold is dropped; edges that wait for a silence's return stay.
    void dropInputEdges();
    // The window's own record of the board's state as it was told: from a
    // silence to its return, the edges queued after the silence wait
    // (nextInputEdge); outside of it none is held back.
    void setSilenceTold(bool told) { silenceTold_ = told; }
    // Vital edges a full queue lost since the last call (0: none), and the
    // input of the newest; output 0 is held on for them until this call.
    int takeLostEdges(int* lastInput);
    // Stops of the whole monitor its sentinel saw since the last call (0:
    // none), and the longest; output 0 is held on for them until this call.
    int takeMonitorStops(qint64* longestMs);
    // An edge of `input` is queued, being confirmed, or latched with a hold.
    bool inputEdgeWaiting(int input) const;
    // Output 0 is held on for a mould opening the cycle has not handled yet,
    // or for a lost mould edge or a stop whose report it has not taken.
    bool clampHeldForEdge() const;

    // The output word with output `index` switched logically on or off,
    // polarity and the output-3 mirror applied.
    static uint32_t outputWordWith(uint32_t word, int index, int on);
    // What the polling thread sends when the GUI heartbeat goes stale: `word`
    // with the clamp interlock (output 0) on.
    static uint32_t safeWordFor(uint32_t word) { return outputWordWith(word, 0, 1); }

    // The rule every published word is checked against (null: none).
    void setClampGuard(const ClampGuard* guard) { guard_ = guard; }
    // Runs where the GUI refreshes the heartbeat after the GUI thread was held
    // up past the heartbeat limit, before the refresh lets the polling thread
    // send the wanted word again (null: none).
    void setStallEndHandler(std::function<void()> handler) { stallEnd_ = std::move(handler); }
    // Output 0 is logically on in the pending word.
    bool clampOn() const { return logicalOutput(0); }
    // Output `index` is logically on in the pending word.
    bool outputOn(int index) const { return index >= 0 && index < kOutputs && logicalOutput(index); }
    // Outputs (bit i: output i) kept logically on in every published word
    // until this is called again with 0: a restored alarm's outputs while
    // the start-up builds what sets them.
    void keepOutputsOn(int outputs) { keptOn_ = outputs & ((1 << kOutputs) - 1); }

    bool portOpened() const { return portOpened_; }   // result of opening at construction
    bool boardAlive() const;                            // false while the board is silent
    IOThread* ioThread() const { return thread; }

public slots:
    // GUI heartbeat: called at the end of every cycle pass.
    void updateThreadProtectTiming();

signals:
    void sigIOChange();              // the published output word changed
    void sigInputChange();           // the board reported a changed input word (GUI thread)
    void sigLinkState(bool alive);   // the board fell silent (false) or answers again (true)

public:
    unsigned char prevIn[16] = {};
    uint32_t out = 0;
    uint32_t in = 0;
    IOThread* thread = nullptr;

private:
    static constexpr int kHandlerNice = -10;

    bool logicalOutput(int index) const;
    // The safe word of `word` (the published word) goes to the IO thread
    // (for a stale heartbeat and its last word) and is made ready for a crash.
    void prepareSafeWord(uint32_t word);
    void raiseHandlerPriority();
    // Output 0 on in the pending and the published word (under pMutexIO).
    void holdClampInWords();
    // Reads the input word and takes the edges the IO thread kept.
    void takeInputs();
    // Under pMutexIO: the window was told of a silence and not yet of its
    // return, and the IO thread delivered it: the silence's fence in the edge
    // queue (IOThread::edgeFence). False: no edge is held back.
    bool silenceFence(uint32_t* fence) const;
    // Under pMutexIO: `edge` may reach the cycle (not queued after the fence).
    bool edgeTold(const InputEdge& edge) const;

    int latchHolds_ = 0;        // latched inputs whose edge holds the clamp
    bool silenceTold_ = false;  // the window was told of a silence, not yet of its return
    int keptOn_ = 0;            // outputs kept on (keepOutputsOn)
    uint32_t pendingRises_ = 0; // edges taken from the IO thread, not yet asked for
    uint32_t pendingFalls_ = 0;
    uint32_t lastPublished_ = 0;
    bool publishedClampOn_ = false;
    bool portOpened_ = false;
    bool leftSafe_ = false;
    const ClampGuard* guard_ = nullptr;
    std::function<void()> stallEnd_;
    bool endingStall_ = false;
    qint64 heartbeatMs_ = -1; // last refresh (monotonic), -1 before the first
};
