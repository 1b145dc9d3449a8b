#pragma once
// What a test knows about the clamp interlock (output 0), kept from the
// cycle's own log lines and from what the test itself did to the machine, and
// the rule the published output word is checked against:
//
//   clamp released => no alarm pending, and either a mould check passed (the
//   guard's own pass line) with regions of every camera judged on frames
//   taken after the last cycle start or re-check point, or no cycle has
//   started since the operator last started or stopped detection, left
//   region editing after re-sampling or cleared the mould check's alarm by
//   a recorded decision (a decision on the product check ends its alarm,
//   not the cycle). Whoever asks for the release (the cycle, a pulse's end,
//   the operator's face verification) is judged alike.
//
// Re-check points open a cycle like a cycle start: the monitor's own lines
// "... the mould is checked at once" and "input edge lost" (a mould edge a
// full input queue lost), and what the test knows without the
// monitor's word for it: a start-up, a stall past the IO board's heartbeat
// limit while detecting, the board answering again, and a mould-open that
// the IO thread saw but the cycle neither started a cycle for nor dropped by
// its documented rules (detection stopped; the alarm). So a lost edge shows
// as a release without a check.
//
// Besides: after a start-up, a stall while detecting and the board
// answering again after a silence that stopped detection the monitor says it
// checks the mould at once; an alarm of any detection step ends only by a
// passed check of that step or an operator's decision; in pulse mode an OK
// pulse (output 1) begins only as the answer to a check of any step that
// passed. A pass counts cameras whose store holds regions of the step (and
// the pending alarm's NG cameras); the others show "not inspected".
//
// Everything runs on the GUI thread: log lines of other threads are ignored.

#include <QString>
#include <QtGlobal>

#include <memory>
#include <string>

class ManualClock;
class ViZiDorivo;

class ClampOracle {
public:
    ClampOracle(const std::unique_ptr<ViZiDorivo>& window, const ManualClock& clock);

    // A log line of the program (any thread).
    void onLog(const QString& message);

    // A cycle must be checked from now on: the test knows why (a start-up, a
    // stall, the board back), whatever the monitor logged.
    void recheckPoint(const char* why);
    // How often the monitor said it checks the mould at once (or at the next
    // mould check) after a recovery; expectAnnounced: it said so since
    // `before`, about `why`.
    int checksAnnounced() const { return announced_; }
    void expectAnnounced(int before, const char* why);
    // The operator starts or stops detection (before the call: what it
    // publishes is his decision).
    void operatorActs();
    // Detection stopped (by the operator or a silent board): the inputs the
    // cycle had latched are forgotten by its rule.
    void detectionStopped();
    // The machine opened the mould (input 0 rose) and the IO thread saw it.
    void mouldOpened();
    // Around every cycle pass the test runs: the pending mould-open is
    // judged once the cycle had its chance to take it.
    void beforePass(int detectState);
    void afterPass();
    // A start-up: what the old window had pending is gone.
    void restarted();

    // A step begins: the alarm's state at its start.
    void stepBegins();
    // The published word (every change, and after every step).
    void checkWord(int word, bool pulseMode, const char* where);
    // After every step: the word, and how the alarm ended if it did.
    void checkStep(int word, bool pulseMode);

    // The first rule broken ("" while none is).
    const std::string& violation() const { return violation_; }

    int cycles = 0;
    int passes = 0;
    int recheckPoints = 0;
    int lostEdgesJudged = 0;  // mould-opens resolved by the oracle itself
    int droppedEdges = 0;     // mould-opens the cycle dropped by its rules
    int edgesLostByQueue = 0; // the monitor's reports of mould edges a full queue lost
    int decisions = 0;
    int refusals = 0;
    int alarmsEnded = 0;

private:
    enum class Verdict { None, Passed, Refused, NoResult, Decided };

    void open(const QString& why);
    void judgePass(bool mould);
    void fail(const QString& what);

    const std::unique_ptr<ViZiDorivo>& window_;
    const ManualClock& clock_;
    bool open_ = false;
    int announced_ = 0;
    qint64 sinceMs_ = -1;
    QString openedBy_;
    Verdict verdict_ = Verdict::None;
    bool editorRecheck_ = false; // the evaluation under way is the editor's re-check of an alarm
    bool alarmAtStepStart_ = false;
    bool alarmEndAllowed_ = false;
    bool okPulse_ = false; // the word last seen answers OK (pulse mode)
    // A mould-open the IO thread saw, until the cycle took it.
    bool openSeen_ = false;
    int detectStateAtRead_ = -1;
    bool cycleStartSinceSeen_ = false;
    std::string violation_;
};
