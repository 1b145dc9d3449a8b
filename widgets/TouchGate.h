#pragma once
// The application object's view of every event before delivery: touches are
// logged, every press restarts the logout and screen-off timers, a press on a
// dark screen only wakes it, and on the simulated camera a five-second press
// arms the touch-screen calibration that the release then starts (followed by
// a reboot).
//
// MApplication runs it from notify(); it also works as an event filter on the
// application, which is how it is tested.

#include <QObject>

class QEvent;
class QTimer;

class TouchGate : public QObject {
    Q_OBJECT
public:
    explicit TouchGate(QObject* parent = nullptr);

    // Runs the touch rules for one event; true when the event is swallowed.
    bool intercept(QObject* receiver, QEvent* event);

    // Stops a running long press (screens that open on a press call it).
    void manualStopTscTimeup();

    QTimer* longPressTimer() const { return longPressTimer_; }
    bool calibrationPending() const { return calibrationPending_; }

    static constexpr int kLongPressMs = 5000;
    static constexpr int kLogThrottleMs = 1000;
    static constexpr int kCalibrationTimeoutMs = 300000;  // "./tsc" is stopped after this

public slots:
    // Timeout of the long-press timer.
    void onLongPress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onPress(QObject* receiver, QEvent* event);
    void onRelease();

    QTimer* longPressTimer_ = nullptr;
    bool calibrationPending_ = false;
    bool pressLogged_ = false;
    qint64 lastTouchMs_ = 0;
    qint64 pressStartMs_ = 0;
};
