#pragma once
// Confirmed input edges, from the IO thread to the cycle. The IO thread
// samples the input word of every status frame on its own clock: an input
// that becomes logically active (polarity and the input-3 copy applied)
// makes its edge once it stayed active over the confirmation time
// (parameter 130) in every sample; each confirmed edge is queued, in the
// order they came, until the cycle takes it, however long the GUI thread is
// held up. A confirmed rise of a clamp input (the mould opening, where the
// cycle start switches the clamp interlock on) holds output 0 on in every
// word sent to the board from then on, until the cycle has taken its edge.
//
// A full queue makes room for the edges the mould depends on (the vital
// inputs: the mould openings and the mould check's triggers): an edge that
// repeats the newest one of its input merges into it, other inputs' edges
// go first (a repeated one before the last of its input). A vital edge is
// lost only when every queued edge is vital and none repeats another; the
// loss holds output 0 on until the cycle has taken the report of it
// (takeLost), whose answer is the alarm.
//
// Each queued edge has its number in the order of queueing. When
// the board falls silent the IO thread marks a fence (fence()): the edges
// before it belong to the time before the silence, the ones after it were
// confirmed after the board answered again. A full queue never merges an
// edge across the fence, so a silence the cycle learns of late drops the
// edges before it only (clearBefore).
//
// A stop of the whole monitor that its sentinel saw (the IO thread's
// heartbeat stood still past the sentinel's bound) is reported the same
// way: what the machine did meanwhile is unknown, as after a lost mould
// edge, so it holds output 0 on until the cycle has taken the report
// (takeStops), whose answer is the alarm.
//
// Not locked itself: every caller holds pMutexIO, as for gDataIn and gDataOut.

#include <QtGlobal>

#include <array>
#include <cstdint>

struct InputEdge {
    int input = -1;
    qint64 atMs = 0;          // confirmed at (monotonic, the IO thread's clock)
    bool holdsClamp = false;  // a clamp input: output 0 stays on until the cycle takes it
    uint32_t number = 0;      // edges queued before it (wraps)
};

struct InputEdgeSettings {
    int inverted = 0;        // bit j: input j is active at raw level 0 (parameter 83+j)
    int input3CopyOf = -1;   // input 3 is a copy of this input (parameter 135), -1 none
    qint64 confirmMs = 0;    // how long an input must stay active (parameter 130 x 100)
    int clampInputs = 0;     // bit j: a confirmed rise of input j switches output 0 on
    int vitalInputs = 0;     // bit j: an edge of input j is never dropped for another's
    int clampSet = 0;        // bits the output word gets with output 0 on
    int clampClear = 0;      // bits it loses
};

class InputEdgeQueue {
public:
    static constexpr int kInputs = 8;
    static constexpr int kCapacity = 64;

    // What sample() did.
    enum Result { Nothing = 0, EdgeQueued = 1, ClampEdge = 2 };

    // What a full queue did since the IO thread last asked (takeOverflow).
    struct Overflow {
        int merged = 0;       // edges merged into a queued edge of their input
        int dropped = 0;      // edges of other inputs dropped for a vital one, or for want of room
        int lastDropped = -1; // the input of the newest dropped one
        int lost = 0;         // vital edges lost (the cycle's report: takeLost)
        int lastLost = -1;
    };

    void configure(const InputEdgeSettings& settings) { settings_ = settings; }
    const InputEdgeSettings& settings() const { return settings_; }

    // The IO thread: the raw input word of a status frame, sampled at nowMs.
    int sample(int rawWord, qint64 nowMs);
    // What a full queue did since the last call (for the IO thread's log).
    Overflow takeOverflow();

    // The cycle.
    bool empty() const { return count_ == 0; }
    int size() const { return count_; }
    const InputEdge& front() const { return ring_[size_t(head_)]; }
    InputEdge take();
    // Vital edges lost since the last call, and the input of the newest of
    // them; taking the report ends the clamp hold of the loss.
    int takeLost(int* lastInput);
    // A stop of the monitor of `gapMs` (the IO thread): holds output 0 on
    // until the cycle takes the report.
    void reportStop(qint64 gapMs);
    // Stops reported since the last call, and the longest of them; taking
    // the report ends their clamp hold.
    int takeStops(qint64* longestMs);
    // Drops every queued edge (detection stopped); edges still being
    // confirmed go on, a loss or a stop not taken yet stays.
    void clear();

    // The IO thread notes a silence of the board: the edges queued from now
    // on never merge into one before. The mark of the fence.
    uint32_t fence();
    // `edge` was queued before `mark`.
    static bool before(const InputEdge& edge, uint32_t mark) { return int32_t(edge.number - mark) < 0; }
    // Drops the queued edges before `mark` (the oldest ones).
    void clearBefore(uint32_t mark);
    // An edge of `input` is queued or being confirmed.
    bool waiting(int input) const;

    // Output 0 is held on for a queued mould opening, or for a lost vital
    // edge or a stop of the monitor until the cycle has taken its report.
    bool holdsClamp() const;
    // `word` with output 0 on while holdsClamp().
    int applyHold(int word) const;

    // Everything as at the start of the program.
    void reset();

private:
    int logical(int raw) const;
    bool push(const InputEdge& edge);
    // Queues `edge` at the end under the next number.
    void append(const InputEdge& edge);
    // Two edges may act as one: both on the same side of the fence.
    bool sameSide(const InputEdge& a, const InputEdge& b) const { return before(a, fence_) == before(b, fence_); }
    InputEdge& at(int n) { return ring_[size_t((head_ + n) % kCapacity)]; }
    const InputEdge& at(int n) const { return ring_[size_t((head_ + n) % kCapacity)]; }
    bool vital(int input) const { return (settings_.vitalInputs & (1 << input)) != 0; }
    // The queued edge that goes to make room for `edge` (-1: none may go).
    int victim(const InputEdge& edge) const;
    void removeAt(int n);

    InputEdgeSettings settings_;
    int lastRaw_ = 0;
    std::array<qint64, kInputs> activeSince_ = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<InputEdge, kCapacity> ring_{};
    int head_ = 0;
    int count_ = 0;
    uint32_t queued_ = 0;    // edges queued so far: the number of the next one
    uint32_t fence_ = 0;     // the mark of the last silence's fence
    Overflow overflow_;
    int lostReport_ = 0;     // vital edges lost, not yet taken by the cycle
    int lostReportInput_ = -1;
    int stopReport_ = 0;     // stops of the monitor, not yet taken by the cycle
    qint64 stopReportMs_ = 0;
};

// The one queue between the IO thread and the cycle (under pMutexIO).
extern InputEdgeQueue gInputEdges;
