/*
 * Decides whether the clamp may be released, from the hold bits, the open-cycle flag and two time
 * references. A check runs as checkBegun(), one cameraInspected() per camera taking part, then
 * checkPassed() or mouldCheckPassed(), which use up the counts. A passed mould check closes the
 * cycle, but holds block a release separately and passing clears none of them.
 */
#include "mainwindow/ClampGuard.h"

#include <QStringList>

void ClampGuard::startUp(qint64 nowMs, bool storedAlarm, int alarmCameras)
{
    // Assigns rather than adds, so holds set before this call are lost.
    holds_ = storedAlarm ? unsigned(Alarm) : 0u;
    alarmCameras_ = storedAlarm ? alarmCameras : 0;
    cycleOpen_ = true;
    referenceMs_ = nowMs;
    cycleStartMs_ = nowMs;
}

void ClampGuard::cycleStarted(qint64 nowMs)
{
    cycleOpen_ = true;
    referenceMs_ = nowMs;
    cycleStartMs_ = nowMs;
}

void ClampGuard::checkBegun()
{
    inspected_ = 0;
    unfit_ = 0;
    begunReferenceMs_ = referenceMs_;
    begunCycleStartMs_ = cycleStartMs_;
}

void ClampGuard::alarmRaised(int cameras)
{
    holds_ |= Alarm;
    alarmCameras_ = cameras;
}

bool ClampGuard::takesPart(int camera, int regions) const
{
    if (regions != 0)
        return true;
    // The range test keeps the shift within an int. With alarmCameras_ 5, cameras 0 and 2 take
    // part even without regions.
    return held(Alarm) && camera >= 0 && camera < 31 && (alarmCameras_ & (1 << camera)) != 0;
}

void ClampGuard::cameraInspected(qint64 frameMs, int judgedRegions, bool mould)
{
    ++inspected_;
    if (judgedRegions <= 0 || !frameFresh(frameMs, mould))
        ++unfit_;
}

bool ClampGuard::checkPassed()
{
    const int inspected = inspected_;
    const int unfit = unfit_;
    lastInspected_ = inspected;
    // Zeroes the counts, hence the copies above, so a second evaluation without new inspections
    // fails. It also renews the time snapshots, so checkOvertaken() must be asked before the
    // evaluation.
    checkBegun();
    if (inspected == 0) {
        refusal_ = QStringLiteral("no camera was inspected");
        return false;
    }
    if (unfit > 0) {
        refusal_ = QStringLiteral("%1 of %2 cameras taking part had no region judged on a frame newer than the cycle start (and the mould check's trigger)")
                       .arg(unfit)
                       .arg(inspected);
        return false;
    }
    refusal_.clear();
    return true;
}

bool ClampGuard::mouldCheckPassed()
{
    if (!checkPassed())
        return false;
    cycleOpen_ = false;
    ++passes_;
    return true;
}

void ClampGuard::operatorStarted(bool clearsAlarm)
{
    cycleOpen_ = false;
    if (clearsAlarm)
        setHold(Alarm, false);
}

void ClampGuard::operatorStopped()
{
    cycleOpen_ = false;
}

void ClampGuard::operatorClearedAlarm(bool mouldStep)
{
    if (mouldStep)
        cycleOpen_ = false;
    setHold(Alarm, false);
}

void ClampGuard::setHold(Hold hold, bool on)
{
    if (on)
        holds_ |= hold;
    else
        holds_ &= ~unsigned(hold);
    // Otherwise setting the Alarm hold again would bring back the old cameras.
    if (hold == Alarm && !on)
        alarmCameras_ = 0;
}

bool ClampGuard::allowsReleased(bool wasOn) const
{
    if (ending_ || holds_ != 0)
        return false;
    if (pulseMode_)
        return true;
    // Only the change from on to off is refused; a clamp already off may be published off while
    // the cycle is open.
    return !(wasOn && cycleOpen_);
}

QString ClampGuard::reason(bool wasOn) const
{
    QStringList why;
    if (ending_)
        why << QStringLiteral("the monitor ends");
    if (held(Alarm))
        why << QStringLiteral("alarm");
    if (held(CameraLost))
        why << QStringLiteral("camera lost");
    if (held(BoardSilent))
        why << QStringLiteral("IO board silent");
    if (held(NoInput))
        why << QStringLiteral("no machine input");
    if (held(DatabaseFault))
        why << QStringLiteral("database unusable");
    if (held(RegionStoreFault))
        why << QStringLiteral("regions of a camera unreadable");
    if (held(GroupSwapUnfinished))
        why << QStringLiteral("a parameter group's restore is unfinished");
    // Mirrors the last test of allowsReleased(), so a refusal has a text; a new hold needs its own
    // line above.
    if (why.isEmpty() && !pulseMode_ && wasOn && cycleOpen_)
        why << QStringLiteral("the mould has not been judged good on fresh frames since the cycle start");
    return why.join(QStringLiteral(", "));
}
