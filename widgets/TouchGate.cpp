/*
 * Sorts events by type and lets them all through, except a press on a dark screen. Presses restart
 * the idle timers and may start the long-press timer; a release stops that timer or, if the
 * calibration is armed, runs it. The three stages share calibrationPending_: onPress() starts the
 * timer, onLongPress() sets the flag once the press has lasted, and the following onRelease() acts
 * on it.
 */
#include "widgets/TouchGate.h"

#include "platform/Clock.h"
#include "platform/SystemPort.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "widgets/WarnBox.h"

#include <QDebug>
#include <QEvent>
#include <QTimer>

namespace {
const char kTouchLog[] = "MApplication::notify touch once!";
const char kSimulatedCamera[] = "simulatecamera_IID";
} // namespace

TouchGate::TouchGate(QObject* parent) : QObject(parent)
{
    longPressTimer_ = new QTimer(this);
    longPressTimer_->setSingleShot(true);
    connect(longPressTimer_, &QTimer::timeout, longPressTimer_, [this]() { onLongPress(); }, Qt::DirectConnection);
}

bool TouchGate::eventFilter(QObject* watched, QEvent* event)
{
    return intercept(watched, event);
}

bool TouchGate::intercept(QObject* receiver, QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
        qInfo() << kTouchLog << event->type() << event;
        return false;
    case QEvent::MouseButtonPress: {
        onPress(receiver, event);
        ViZiDorivoBase* w = ViZiDorivoBase::instance();
        if (!w)
            return false;
        // Comes before the dark-screen test, so the waking press restarts the timers too. The
        // parameters are seconds, and 0 leaves a timer alone.
        if (gpWPara) {
            const int logout = gpWPara->p(124);
            if (w->logoutTimer && logout > 0)
                w->logoutTimer->start(logout * 1000);
            const int screenOff = gpWPara->p(121);
            if (w->screenOffTimer && screenOff >= 1)
                w->screenOffTimer->start(screenOff * 1000);
        }
        if (w->screenDark) {
            // The touch that wakes the screen triggers nothing else.
            LCDOnOff(1);
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        onRelease();
        return false;
    default:
        return false;
    }
}

void TouchGate::onPress(QObject* receiver, QEvent* event)
{
    const qint64 now = Clock::instance().monotonicMs();
    // The first press is logged whatever the clock reads. After one logged at 5000, a press at
    // 6000 is skipped and one at 6001 is logged.
    if (!pressLogged_ || now - lastTouchMs_ > kLogThrottleMs) {
        qInfo() << kTouchLog << (receiver ? receiver->objectName() : QString()) << event;
        lastTouchMs_ = now;
        pressLogged_ = true;
    }
    // One press can pass here for several receivers, so a running timer keeps its first start.
    if (gisUseSimulateCamera == 1 && !longPressTimer_->isActive() && !calibrationPending_) {
        pressStartMs_ = now;
        longPressTimer_->start(kLongPressMs);
    }
}

void TouchGate::onRelease()
{
    if (calibrationPending_) {
        SystemPort& port = SystemPort::instance();
        // The calibration waits for the operator, but a hung program must not
        // hold the GUI thread for ever.
        if (port.exec(QStringLiteral("./tsc"), {}, kCalibrationTimeoutMs).timedOut)
            qWarning().noquote() << QStringLiteral("touch calibration ./tsc did not end within %1 s; it was stopped")
                                        .arg(kCalibrationTimeoutMs / 1000);
        // Also reached after a timeout, so the reboot follows whether ./tsc ended by itself or was
        // stopped.
        if (ViZiDorivoBase* w = ViZiDorivoBase::instance()) {
            gisRunWTD = false;
            Clock::instance().sleepMs(500);
            w->FLushAll();
            port.exec(QStringLiteral("reboot"), {});
            calibrationPending_ = false;
        }
    } else if (longPressTimer_->isActive()) {
        longPressTimer_->stop();
    }
}

void TouchGate::onLongPress()
{
    // The timer only wakes the check; the press counts by the clock.
    const qint64 held = Clock::instance().monotonicMs() - pressStartMs_;
    // If the timer fires when the clock shows 4990 ms, it is started again for the remaining 10.
    if (held < kLongPressMs) {
        longPressTimer_->start(int(kLongPressMs - held));
        return;
    }
    longPressTimer_->stop();
    ViZiDorivoBase* w = ViZiDorivoBase::instance();
    if (!w || w->firstCameraIID() != QLatin1String(kSimulatedCamera))
        return;
    // Only arms the calibration; ./tsc starts with the release, when the finger leaves the screen.
    calibrationPending_ = true;
    auto* box = new WarnBox(nullptr);
    // The box has no parent to delete it, so closing it does.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(tr_id(370));
    box->show();
}

void TouchGate::manualStopTscTimeup()
{
    // Leaves calibrationPending_ as it is: a calibration already armed still starts on the
    // release.
    longPressTimer_->stop();
}
