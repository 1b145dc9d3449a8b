#include "tests/mainwindow/ClampOracle.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/ClampGuard.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/Clock.h"
#include "startup/Globals.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <QTimer>

ClampOracle::ClampOracle(const std::unique_ptr<ViZiDorivo>& window, const ManualClock& clock)
    : window_(window), clock_(clock)
{
}

void ClampOracle::onLog(const QString& message)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    const auto starts = [&message](const char* text) { return message.startsWith(QLatin1String(text)); };
    const auto has = [&message](const char* text) { return message.contains(QLatin1String(text)); };
    if (starts("cycle start")) {
        ++cycles;
        cycleStartSinceSeen_ = true;
        open(QStringLiteral("the cycle start"));
    } else if (has("the mould is checked at once") || has("the clamp stays on until the next mould check")) {
        ++announced_;
        open(message);
    } else if (message == QLatin1String(ClampGuard::kPassedLog)) {
        judgePass(true);
    } else if (message == QLatin1String(ClampGuard::kProductPassedLog)) {
        judgePass(false);
    } else if (starts("**********************TimerUp start") || starts("re-inspection of detection")) {
        verdict_ = Verdict::None;
        editorRecheck_ = false;
    } else if (starts("editor re-check of detection")) {
        verdict_ = Verdict::None;
        editorRecheck_ = window_ && window_->showState == 2;
    } else if (starts("no ") && has(" check pass:") && has("no result")) {
        // No camera took part: no result, the outputs stay as they are.
        verdict_ = Verdict::NoResult;
    } else if ((starts("no ") && has(" check pass:")) || has("not inspected; the mould check is NG")
               || has("not inspected; the product check is NG") || has("check does not pass")) {
        verdict_ = Verdict::Refused;
        ++refusals;
    } else if (starts("input edge lost")) {
        // A mould edge the full queue lost: what the machine did is unknown.
        ++edgesLostByQueue;
        open(message);
    } else if (starts("the operator clears the alarm without a passed check")) {
        // His decision ends the alarm of its step; only one on the mould
        // check lets the clamp go, after one on the product check the
        // cycle's mould check still decides.
        verdict_ = Verdict::Decided;
        const ViZiDorivo* w = window_.get();
        if (w && w->currentDetect % 2 == 1)
            open_ = false;
        alarmEndAllowed_ = true;
        ++decisions;
    } else if (starts("the operator leaves region editing after re-sampling")) {
        verdict_ = Verdict::Decided;
        open_ = false;
        alarmEndAllowed_ = true;
        ++decisions;
    } else if (starts("the operator ends the alarm by starting detection")) {
        alarmEndAllowed_ = true;
    } else if (starts("alarm cleared by a good result of detection")) {
        ++alarmsEnded;
        const int detect = message.section(QLatin1Char(' '), -1).toInt();
        // The alarm of any step: by a check that passed, or by the
        // operator's decision, never by one that judged nothing.
        if (verdict_ != Verdict::Passed && verdict_ != Verdict::Decided)
            fail(QStringLiteral("the alarm of detection %1 ended without a passed check or an operator's decision")
                     .arg(detect));
        else
            alarmEndAllowed_ = true;
    }
}

void ClampOracle::judgePass(bool mould)
{
    const ViZiDorivo* w = window_.get();
    if (!w)
        return;
    ++passes;
    const int d = w->currentDetect;
    int taking = 0;
    QStringList unfit;
    for (int c = 0; c < numCamera; ++c) {
        const CammerWidget* v = w->cameraViews[c];
        if (!v)
            continue;
        // The editor's re-check of an alarm leaves out the cameras the
        // operator took out of the alarm's check: a pass of it is no pass of
        // every camera. Every other check (also the editor's outside the
        // alarm) inspects every camera.
        if (editorRecheck_ && d >= 0 && d < 8 && v->noCheck[d]) {
            unfit << QStringLiteral("camera %1 taken out of the check by the operator").arg(c + 1);
            continue;
        }
        // A camera whose store holds no region of the step takes no part,
        // unless it was NG in the pending alarm.
        const bool alarmCamera = (w->clampGuard.alarmCameras() & (1 << c)) != 0 && w->clampGuard.held(ClampGuard::Alarm);
        const bool regions = !v->regionStore || v->regionStore->unreadable || d < 0 || d >= 8
            || v->regionStore->roiCount[d] > 0;
        if (!regions && !alarmCamera) {
            if (!v->notInspected)
                unfit << QStringLiteral("camera %1 without regions not shown \"not inspected\"").arg(c + 1);
            continue;
        }
        ++taking;
        // A product check judges the newest frame of the cycle; the mould
        // check frames of a delivering camera newer than the re-check point.
        if (!mould && v->notInspected)
            unfit << QStringLiteral("camera %1 had no region judged").arg(c + 1);
        else if (!mould)
            continue;
        else if (!v->cameraAlive)
            unfit << QStringLiteral("camera %1 not delivering").arg(c + 1);
        else if (v->notInspected)
            unfit << QStringLiteral("camera %1 had no region judged").arg(c + 1);
        else if (v->frameWatch.frameSinceMs() <= sinceMs_)
            unfit << QStringLiteral("camera %1 frame of %2 ms, not newer than %3 at %4 ms")
                         .arg(c + 1)
                         .arg(v->frameWatch.frameSinceMs())
                         .arg(openedBy_)
                         .arg(sinceMs_);
    }
    if (taking == 0)
        unfit << QStringLiteral("no camera took part");
    if (!unfit.isEmpty()) {
        fail(QStringLiteral("the guard's pass line for a check that is no pass: ") + unfit.join(QStringLiteral("; ")));
        return;
    }
    verdict_ = Verdict::Passed;
    // Only a mould check's pass lets the clamp go.
    if (mould)
        open_ = false;
}

void ClampOracle::open(const QString& why)
{
    open_ = true;
    sinceMs_ = clock_.monotonicMs();
    openedBy_ = why;
    verdict_ = Verdict::None;
}

void ClampOracle::recheckPoint(const char* why)
{
    ++recheckPoints;
    open(QString::fromLatin1(why));
}

void ClampOracle::expectAnnounced(int before, const char* why)
{
    if (announced_ == before)
        fail(QStringLiteral("the monitor does not check the mould at once after %1").arg(QLatin1String(why)));
}

void ClampOracle::operatorActs()
{
    open_ = false;
    alarmEndAllowed_ = true;
}

void ClampOracle::detectionStopped()
{
    // Stopping forgets the inputs latched for the cycle.
    if (openSeen_ && !cycleStartSinceSeen_) {
        openSeen_ = false;
        ++droppedEdges;
    }
}

void ClampOracle::mouldOpened()
{
    if (openSeen_)
        return;
    openSeen_ = true;
    detectStateAtRead_ = -1;
    cycleStartSinceSeen_ = false;
}

void ClampOracle::beforePass(int detectState)
{
    // The cycle's rules are those of the pass that takes the mould-open from
    // the IO link's queue, where it waits while a countdown runs: in the
    // alarm that pass drops it.
    const ViZiDorivo* w = window_.get();
    const bool queued = w && !w->inputLatch[0] && gpControlIO && gpControlIO->inputEdgeWaiting(0);
    if (openSeen_ && (detectStateAtRead_ < 0 || queued))
        detectStateAtRead_ = detectState;
}

void ClampOracle::afterPass()
{
    const ViZiDorivo* w = window_.get();
    if (!openSeen_ || !w || detectStateAtRead_ < 0)
        return;
    if (cycleStartSinceSeen_) {
        openSeen_ = false;
        return;
    }
    // Dropped by the cycle's own rules: detection was stopped (also in the
    // alarm) when the pass took the inputs.
    if (detectStateAtRead_ == 3) {
        openSeen_ = false;
        ++droppedEdges;
        return;
    }
    // Taken, and waiting for a later pass (a lost camera, a re-inspection).
    if (w->inputLatch[0] || (gpControlIO && gpControlIO->inputEdgeWaiting(0)))
        return;
    openSeen_ = false;
    ++lostEdgesJudged;
    open(QStringLiteral("a mould-open that the IO thread saw and the cycle lost"));
}

void ClampOracle::restarted()
{
    openSeen_ = false;
    verdict_ = Verdict::None;
}

void ClampOracle::stepBegins()
{
    const ViZiDorivo* w = window_.get();
    alarmAtStepStart_ = w && w->showState == 2;
    alarmEndAllowed_ = false;
}

void ClampOracle::checkWord(int word, bool pulseMode, const char* where)
{
    if (!pulseMode) {
        if ((word & 1) == 0 && open_)
            fail(QStringLiteral("clamp released (word 0x%1, %2) without a mould check passed on frames newer than %3 "
                                "at %4 ms")
                     .arg(word, 3, 16, QLatin1Char('0'))
                     .arg(QLatin1String(where), openedBy_)
                     .arg(sinceMs_));
        return;
    }
    // An OK pulse begins only as the answer to a check that passed, of any
    // step.
    const bool ok = (word & 2) != 0 && (word & 1) == 0;
    if (ok && !okPulse_ && verdict_ != Verdict::Passed)
        fail(QStringLiteral("an OK pulse (word 0x%1, %2) answers a check that did not pass (judged nothing or was refused)")
                 .arg(word, 3, 16, QLatin1Char('0'))
                 .arg(QLatin1String(where)));
    okPulse_ = ok;
}

void ClampOracle::checkStep(int word, bool pulseMode)
{
    checkWord(word, pulseMode, "the end of the step");
    const ViZiDorivo* w = window_.get();
    if (!w)
        return;
    const bool alarm = w->showState == 2;
    if (!pulseMode && alarm && (word & 1) == 0)
        fail(QStringLiteral("clamp released (word 0x%1) while the alarm is pending").arg(word, 3, 16, QLatin1Char('0')));
    if (alarmAtStepStart_ && !alarm && !alarmEndAllowed_)
        fail(QStringLiteral("the alarm ended without a passed check or an operator's decision"));
}

void ClampOracle::fail(const QString& what)
{
    if (violation_.empty())
        violation_ = what.toStdString();
}
