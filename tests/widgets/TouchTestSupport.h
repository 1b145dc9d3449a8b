#pragma once
// Fixture of the touch-rule tests: a main window on the simulated camera with
// its logout and screen-off timers, a manual clock, a widget to touch, and the
// log lines of the test. The derived fixture chooses the gate that applies
// the rules.

#include "tests/support/LogCapture.h"
#include "tests/widgets/KitTestSupport.h"

#include "platform/Clock.h"

#include <QMouseEvent>
#include <QString>
#include <QStringList>
#include <QWidget>

class TouchGate;
class WarnBox;

// The main window as the touch rules see it, on a chosen camera.
class CameraWindow : public ViZiDorivoBase {
public:
    QString iid = QStringLiteral("simulatecamera_IID");
    int flushes = 0;
    QString firstCameraIID() const override { return iid; }
    void FLushAll() override
    {
        ++flushes;
        ViZiDorivoBase::FLushAll();
    }
};

// A widget that takes every press and release.
class TouchTarget : public QWidget {
public:
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        ++releases;
        e->accept();
    }
};

class TouchRulesTest : public KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void press();
    void release();
    int touchLines() const;
    WarnBox* shownWarnBox() const;
    // A dark screen on a real camera, logout after 60 s and screen-off after
    // 120 s; the backlight switch is allowed and counted by backlightWrites().
    void darkenScreen();
    int backlightWrites() const;

    ManualClock clock;
    CameraWindow* window = nullptr;
    TouchTarget target;
    QStringList lines() const { return log_->lines(); }
    TouchGate* gate = nullptr;  // set by the derived fixture

private:
    std::unique_ptr<LogCapture> log_;
    int savedSimulate_ = 0;
    bool savedWtd_ = false;
};
