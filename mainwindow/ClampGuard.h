#pragma once
// The rule of the clamp interlock (output 0, on = the machine may not close),
// kept in one place, and the rule every detection step's result follows
// before it ends an alarm or answers the machine as good. A step's check
// passes only when at least one camera took part and every camera taking
// part had regions judged by its engine on a frame taken after the current
// cycle started (or after the point a board recovery, a stall or a restart
// set) and, for the mould check, after the machine signalled it. A camera
// whose store was read and holds no region for the step takes no part (it
// shows "not inspected"); a camera that was NG in the pending alarm always
// takes part, so a re-check in which it judged nothing keeps the alarm.
// Nothing inspected is never a pass. The clamp may be released (published
// off) only
//  - after a mould check passed,
//  - after the operator's explicit, recorded action: clearing an alarm of
//    the mould check by taking cameras out of its re-check (switched off or
//    given a new template; the cameras left in it must pass), starting or
//    stopping detection, leaving region editing after re-sampling. Clearing
//    an alarm of the product check ends that alarm only: the cycle's mould
//    check still has to pass.
// Whoever asks for a release (the cycle, the end of a pulse, the operator's
// face verification) gets it only under this rule.
// A start-up is a recovery like a stall: what the machine did while the
// monitor was down is unknown, so the clamp stays on until a mould check on
// frames taken after the start passes (or the operator decides).
// A hold (an alarm, a lost or frozen camera, a silent board, missing machine
// inputs, an unusable database or region store, a parameter group's restore
// that stopped part-way) keeps it on whatever else happens. Once the program's end is taken nothing releases it any more:
// the end leaves the safe word.
//
// The IO link asks allowsReleased() whenever it publishes a word with the
// clamp off (ControlPort::IOFlashOut) and keeps the clamp on when the guard
// refuses; the cycle reports to the guard what happens. Pulse mode (the clamp
// output answers each result with a pulse) needs no passed check, but the
// holds still apply. Times are monotonic milliseconds.

#include <QString>
#include <QtGlobal>

#include <algorithm>

class ClampGuard {
public:
    enum Hold : unsigned {
        Alarm = 1u << 0,         // the alarm state, also one restored at start-up
        CameraLost = 1u << 1,    // a camera is lost or frozen while detecting
        BoardSilent = 1u << 2,   // the IO board does not answer
        NoInput = 1u << 3,       // the input watchdog ran out
        DatabaseFault = 1u << 4, // a database stayed unusable at start-up
        RegionStoreFault = 1u << 5, // a camera's regions could not be read
        GroupSwapUnfinished = 1u << 6, // a parameter group's restore stopped part-way: the
                                       // installation may mix two groups until a start completes it
    };

    // Start-up: a stored alarm (with its NG cameras, bit c: camera c) is
    // restored as a hold; either way no release until a mould check passes
    // on frames newer than nowMs.
    void startUp(qint64 nowMs, bool storedAlarm, int alarmCameras = 0);
    // An alarm begins; bit c of `cameras`: camera c was NG. Ends with the
    // Alarm hold.
    void alarmRaised(int cameras);
    int alarmCameras() const { return alarmCameras_; }

    // A machine cycle started, or a check must be made after a recovery: no
    // release until a mould check passes on frames newer than nowMs.
    void cycleStarted(qint64 nowMs);
    // The machine signalled a mould check of this cycle at nowMs: a frame
    // taken before it shows the mould before the part was ejected (or a
    // camera that stopped delivering), so only newer frames count.
    void mouldCheckTriggered(qint64 nowMs) { referenceMs_ = std::max(referenceMs_, nowMs); }
    // A frame whose time (the earliest it can have been taken) is frameMs
    // may count for the mould check (mould) or the product check of the
    // current cycle: the mould check's frame must be newer than the cycle
    // start and its trigger, the product check's newer than the cycle start.
    bool frameFresh(qint64 frameMs, bool mould = true) const
    {
        return frameMs > (mould ? referenceMs_ : cycleStartMs_);
    }

    // What the next evaluation may count: an inspection starts with nothing
    // inspected, and each camera taking part reports its frame's time and
    // how many regions an engine judged on it.
    void checkBegun();
    // A cycle start, a recovery or the mould check's trigger set a newer
    // point of reference after the check under way began (a loop of events
    // of its wait delivered it): the frames it inspected are older than
    // that point, so it has no result at all, neither good nor NG.
    bool checkOvertaken() const
    {
        return referenceMs_ != begunReferenceMs_ || cycleStartMs_ != begunCycleStartMs_;
    }
    // Does camera c take part in the step's check? regions: how many the
    // camera's store holds for the step (negative: unknown, the store could
    // not be read). A camera without regions takes no part unless it was
    // NG in the pending alarm.
    bool takesPart(int camera, int regions) const;
    // mould: the step is a mould check (else a product check), which
    // decides how fresh its frame must be (frameFresh).
    void cameraInspected(qint64 frameMs, int judgedRegions, bool mould = true);
    // A step judged good: it passes under the rule above; no release follows
    // from it (a product check; or the cameras the operator left in the
    // re-check of an alarm after taking others out of it with a new
    // template, "Don't Detect" or their regions deleted, which is no pass of
    // every camera: the alarm then ends by the operator's decision,
    // operatorClearedAlarm). Either way the inspections reported are used
    // up, so an evaluation that follows no inspection never passes.
    bool checkPassed();
    // A mould check judged good: as checkPassed, and a pass closes the cycle
    // (the clamp may be released). False (and nothing else changes) when it
    // does not pass.
    bool mouldCheckPassed();
    // How many cameras the last evaluation counted (0: nothing was inspected,
    // so there was no check to judge).
    int lastInspected() const { return lastInspected_; }
    // Why the last good mould check did not pass.
    QString refusal() const { return refusal_; }
    // Passes so far (each one is also logged with kPassedLog).
    int passes() const { return passes_; }
    // The log line of a pass; no other line contains it.
    static constexpr const char* kPassedLog = "MOULD CHECK PASSED: engines judged fresh frames of every camera";
    // The log line of a product check that passed.
    static constexpr const char* kProductPassedLog =
        "PRODUCT CHECK PASSED: engines judged fresh frames of every camera";

    // The operator started detection (clearsAlarm: the alarm ends with it)
    // or stopped it; a cycle under way is abandoned either way.
    void operatorStarted(bool clearsAlarm);
    void operatorStopped();
    // The operator cleared the alarm without a passed check (skipping every
    // camera, new templates): the one entry of every operator's clearing.
    // His decision ends that step's alarm, not the cycle: only a decision on
    // the mould check (mouldStep) lets the clamp go; after one on the
    // product check the cycle's mould check still decides.
    void operatorClearedAlarm(bool mouldStep);

    void setHold(Hold hold, bool on);
    bool held(Hold hold) const { return (holds_ & hold) != 0; }
    unsigned holds() const { return holds_; }
    bool cycleOpen() const { return cycleOpen_; }
    qint64 referenceMs() const { return referenceMs_; }
    qint64 cycleStartMs() const { return cycleStartMs_; }

    void setPulseMode(bool on) { pulseMode_ = on; }

    // The program's end is taken (an end signal, the last window closed,
    // any orderly end): from now on every release is refused.
    void endTaken() { ending_ = true; }
    bool ending() const { return ending_; }

    // May a word with the clamp off be published? wasOn: the clamp is on at
    // the board now (so publishing it off would release it).
    bool allowsReleased(bool wasOn) const;
    // Why the clamp is kept on ("" when it may be released).
    QString reason(bool wasOn) const;

private:
    unsigned holds_ = 0;
    int alarmCameras_ = 0; // bit c: camera c was NG in the pending alarm
    bool cycleOpen_ = false;
    bool pulseMode_ = false;
    bool ending_ = false;
    qint64 referenceMs_ = -1;  // the mould check's frames must be newer
    qint64 cycleStartMs_ = -1; // the product check's frames must be newer
    qint64 begunReferenceMs_ = -1;  // both as the check under way began
    qint64 begunCycleStartMs_ = -1;
    int inspected_ = 0;  // cameras inspected since the check began
    int unfit_ = 0;      // of them: nothing judged, or a frame not fresh
    int lastInspected_ = 0;
    int passes_ = 0;
    QString refusal_;
};
