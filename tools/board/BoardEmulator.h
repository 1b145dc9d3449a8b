#pragma once
// A serial IO board on a pseudo-terminal, for tests, benchmarks and the demo.
//
// The emulator owns the master side of a pty; the monitor opens the slave
// (slavePath(), or a symlink made with createLink()) as its serial port. It
// speaks the board's protocol in raw levels:
//   host  -> board  5F cmd lo hi sum F5   (cmd 1 apply outputs, 2 poll, 3/4 value groups)
//   board -> host   5F type d0 d1 d2 d3 sum F5
// A poll is answered by one status frame (type 2: inputs in d0 and bits 0-1
// of d1, the applied output word in d2 and bits 0-1 of d3); commands 3 and 4
// by a group of value frames (types 3 and 4); command 1 is applied and not
// answered. Frames of one batch are handled in order, so a command 1 in front
// of a poll is applied before the poll is answered.
//
// Behaviour can be changed at any time from any thread: reply latency, line
// time, silence, garbage, split replies, corrupt checksums or end marks,
// dropped replies, a delay before command 1 takes effect, bursts of value
// frames. Everything the host sent is counted and command 1 is kept with its
// time of arrival. Without an apply delay a command 1 enters the history
// (and its count) in the same step as it changes the outputs: whoever sees
// the word there sees the outputs it set. With one, it enters the history
// when it is taken in and changes the outputs later.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BoardEmulator {
public:
    struct Command1 {
        int64_t atNs;   // steady-clock time the frame was taken in
        int value;
    };
    enum class Corruption { Checksum, EndMark };

    BoardEmulator();
    ~BoardEmulator();
    BoardEmulator(const BoardEmulator&) = delete;
    BoardEmulator& operator=(const BoardEmulator&) = delete;

    // Opens the pty pair (slave in raw mode, kept open) and starts the board.
    bool start(std::string* error = nullptr);
    void stop();
    bool running() const;
    std::string slavePath() const;

    // Makes `link` a symlink to the slave (replacing an older symlink, never
    // another kind of file); removed again by stop().
    bool createLink(const std::string& link, std::string* error = nullptr);

    // Input terminals, raw levels. Returns the steady-clock time of the change.
    int64_t setRawInputs(int word);
    int64_t setInput(int index, bool level);
    // Raw level 1 for at least ms and until a status frame has told it, then
    // 0: a board on a starved thread never lets a pulse pass unreported, as a
    // machine's signal lasts until the host has seen it.
    void pulse(int index, int ms);
    int rawInputs() const;

    // Output word the board applies (what it echoes).
    int outputs() const;
    // Waits until (outputs() & mask) == value; elapsed ms, or -1 on time-out.
    int waitOutputs(int mask, int value, int timeoutMs) const;

    std::vector<Command1> command1History() const;
    int commandCount(int command) const;     // frames of this command taken in (command 1: kept in the history)
    int badHostBytes() const;                // bytes skipped while looking for frames
    bool waitCommandCount(int command, int count, int timeoutMs) const;
    // Waits for a command 1 carrying `value` after `afterNs`; its arrival time or -1.
    int64_t waitCommand1(int value, int64_t afterNs, int timeoutMs) const;

    // The board's thread asks for real-time priority when it starts (where
    // the process may have it): a board is a device of its own, so a harness
    // measuring the host on loaded cores keeps the board's answers on time.
    void setRealTime(bool on) { realTime_ = on; }

    // Behaviour.
    void setReplyLatencyUs(int us);          // after the request is taken in (default 0)
    void setLineTimeUs(int usPerByte);       // 0 = instant; 87 models 115200 baud 8N1
    void setSilent(bool silent);             // no replies at all
    void setDropEvery(int n);                // drop every n-th reply (0 = none)
    void corruptNext(int frames, Corruption kind = Corruption::Checksum);  // next status frames
    void injectGarbage(const std::vector<uint8_t>& bytes);  // written before the next reply
    void setSplitReplies(int splitAt, int delayUs);  // each reply in two writes (splitAt 0 = off)
    void setApplyDelayMs(int ms);            // command 1 takes effect this late
    void setValueReplies(int frames);        // frames answering commands 3 and 4 (default 8)
    void injectValueBurst(int frames);       // type-3 frames in front of the next status frame

    // Called on the board's thread for every host frame taken in.
    void setCommandObserver(std::function<void(int command, int value, int64_t atNs)> observer);

    // CPU seconds the board's thread has used so far (0 when it does not run):
    // a harness in the same process leaves the board's share out of its own.
    double threadCpuSeconds();

    static int64_t nowNs();
    static std::vector<uint8_t> boardFrame(int type, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3);

private:
    struct Event {
        enum Kind { Apply, TakeApply, Answer, Write, SetInputs, EndPulse } kind;
        int value = 0;              // Apply, TakeApply: word, Answer: command, SetInputs: word, EndPulse: input
        std::vector<uint8_t> bytes; // Write
        int64_t atNs = 0;           // TakeApply: the time the frame is taken in
        uint64_t told = 0;          // EndPulse: status frames written when the pulse began
    };

    void loop();
    void takeIn();
    void handleFrame(int command, int value, int64_t atNs);
    // Counts a command 1 and keeps it in the history (under the lock).
    void recordCommand1(int value, int64_t atNs);
    void runEvent(const Event& e);
    void answer(int command);
    void writeReply(std::vector<uint8_t> bytes);
    void writeNow(const std::vector<uint8_t>& bytes);
    void schedule(int64_t atNs, Event e);
    void wakeLoop();

    bool realTime_ = false;
    int master_ = -1;
    int slave_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::string slavePath_;
    std::string link_;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool running_ = false;
    std::multimap<int64_t, Event> events_;
    std::vector<uint8_t> rx_;

    int inputs_ = 0;
    int outputs_ = 0;
    std::vector<Command1> cmd1_;
    int commandCounts_[256] = {};
    int badBytes_ = 0;
    uint64_t replies_ = 0;
    uint64_t statusTold_ = 0;       // whole status frames written
    int pulsesEnding_ = 0;          // inputs whose pulse ends once a status frame told it

    int latencyUs_ = 0;
    int lineUs_ = 0;
    bool silent_ = false;
    int dropEvery_ = 0;
    int corruptLeft_ = 0;
    Corruption corruption_ = Corruption::Checksum;
    std::vector<uint8_t> garbage_;
    int splitAt_ = 0;
    int splitDelayUs_ = 0;
    bool splitPending_ = false;     // the rest of a split reply is scheduled
    std::vector<uint8_t> held_;     // replies waiting behind it
    int applyDelayMs_ = 0;
    int valueReplies_ = 8;
    int burst_ = 0;
    std::function<void(int, int, int64_t)> observer_;
};
