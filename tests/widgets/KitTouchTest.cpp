// Touch rules of the application object: press logging, the logout and
// screen-off timers, the dark screen, and the long press into calibration.
// The rules run here as an event filter on the test's application, which
// sees every event before delivery as the application object does.

#include "tests/widgets/TouchTestSupport.h"

#include "platform/Clock.h"
#include "startup/Globals.h"
#include "tests/support/RecordingSystemPort.h"
#include "widgets/TouchGate.h"
#include "widgets/WarnBox.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {
// The rules through a gate of the test's own, installed as an event filter.
class TouchTest : public TouchRulesTest {
protected:
    // The base fixture is ready before the filter goes in, so the gate sees no event of a
    // half-built setup.
    void SetUp() override
    {
        TouchRulesTest::SetUp();
        gate = &ownGate_;
        qApp->installEventFilter(gate);
    }
    // The filter comes out first, so events sent while the window is being destroyed no longer
    // reach the gate.
    void TearDown() override
    {
        qApp->removeEventFilter(gate);
        TouchRulesTest::TearDown();
    }

private:
    TouchGate ownGate_;
};
} // namespace

// The second is counted from the last logged press, not from the last press. The ones at 900 and
// 1000 ms are dropped without starting a new wait, so 1001 ms is logged.
TEST_F(TouchTest, PressesAreLoggedAtMostOncePerSecond)
{
    gisUseSimulateCamera = 0;
    press();
    release();
    EXPECT_EQ(touchLines(), 1);
    EXPECT_TRUE(lines().first().contains(QStringLiteral("target")));
    clock.advanceMs(900);
    press();
    EXPECT_EQ(touchLines(), 1) << "900 ms after the logged press";
    clock.advanceMs(100);
    press();
    EXPECT_EQ(touchLines(), 1) << "exactly 1000 ms after the logged press";
    clock.advanceMs(1);
    press();
    EXPECT_EQ(touchLines(), 2) << "more than 1000 ms";
    clock.advanceMs(1100);
    press();
    EXPECT_EQ(touchLines(), 3);
    // The limit holds back log lines only; all five presses reached the widget.
    EXPECT_EQ(target.presses, 5);

    QTouchEvent touch(QEvent::TouchBegin);
    // Handed directly to the gate, with no time passed since the last logged press, so this line
    // shows that touch events skip the limit.
    gate->intercept(&target, &touch);
    EXPECT_EQ(touchLines(), 4) << "touch begin and end are always logged";
}

TEST_F(TouchTest, EveryPressRestartsTheTimers)
{
    gisUseSimulateCamera = 0;
    struct Case {
        int p124;
        int p121;
        bool logout;
        bool screen;
    };
    // p(124) is the logout delay and p(121) the screen-off delay, both in seconds. Zero or a
    // negative number leaves that timer off, and each works without the other.
    const Case cases[] = {{0, 0, false, false}, {1, 1, true, true}, {30, 0, true, false}, {0, 30, false, true},
                          {-1, -1, false, false}};
    for (const Case& c : cases) {
        para->p(124) = c.p124;
        para->p(121) = c.p121;
        // Both timers are stopped first, so an active one afterwards was started by this press and
        // not by the case before.
        window->logoutTimer->stop();
        window->screenOffTimer->stop();
        press();
        release();
        EXPECT_EQ(window->logoutTimer->isActive(), c.logout) << c.p124;
        EXPECT_EQ(window->screenOffTimer->isActive(), c.screen) << c.p121;
        if (c.logout) {
            EXPECT_EQ(window->logoutTimer->interval(), c.p124 * 1000);
        }
        if (c.screen) {
            EXPECT_EQ(window->screenOffTimer->interval(), c.p121 * 1000);
        }
    }
}

// The waking press is swallowed so that nobody triggers a button they could not see. It still
// counts as activity and restarts both timers.
TEST_F(TouchTest, PressOnADarkScreenOnlyWakesIt)
{
    darkenScreen();
    press();
    EXPECT_EQ(target.presses, 0) << "the waking press reaches no widget";
    EXPECT_EQ(backlightWrites(), 1);
    EXPECT_EQ(window->screenDark, 0);
    EXPECT_TRUE(window->logoutTimer->isActive());
    EXPECT_TRUE(window->screenOffTimer->isActive());
    release();
    press();
    EXPECT_EQ(target.presses, 1) << "the next press is delivered";
    EXPECT_EQ(backlightWrites(), 1);
}

TEST_F(TouchTest, NoMainWindowOrParametersYet)
{
    gisUseSimulateCamera = 0;
    // Without a parameter record there are no delays to read, so the press is delivered and no
    // timer starts.
    gpWPara = nullptr;
    press();
    EXPECT_EQ(target.presses, 1);
    EXPECT_FALSE(window->logoutTimer->isActive());
    // From here the main window is gone, so only the target widget may be checked.
    win.reset();
    press();
    release();
    EXPECT_EQ(target.presses, 2);
}

TEST_F(TouchTest, LongPressOnTheSimulatedCameraCalibratesAndReboots)
{
    auto& port = RecordingSystemPort::current();
    press();
    EXPECT_TRUE(gate->longPressTimer()->isActive());
    // The hold time is measured on the test clock, which the test moves by hand, while the timer
    // itself runs in real time. That is why the test calls onLongPress() itself below.
    clock.advanceMs(4900);
    release();
    EXPECT_FALSE(gate->longPressTimer()->isActive()) << "4.9 s is a short press";
    EXPECT_FALSE(gate->calibrationPending());
    EXPECT_TRUE(port.calls().isEmpty());

    press();
    clock.advanceMs(4900);
    gate->onLongPress();  // a timer that fires early only re-arms
    EXPECT_FALSE(gate->calibrationPending());
    EXPECT_TRUE(gate->longPressTimer()->isActive());
    // 4900 + 100 ms reaches the 5 s limit exactly, and that is already enough to arm the
    // calibration.
    clock.advanceMs(100);
    gate->onLongPress();
    EXPECT_TRUE(gate->calibrationPending());
    EXPECT_FALSE(gate->longPressTimer()->isActive());
    WarnBox* box = shownWarnBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Release hand into TS calibration"));

    press();  // armed: no new timer
    EXPECT_FALSE(gate->longPressTimer()->isActive());

    // A calibration program that hangs is stopped at its time limit; the
    // restart follows as after a normal end.
    SystemResult hung;
    hung.exitCode = -1;
    hung.timedOut = true;
    port.expect(QStringLiteral("exec: ./tsc"), hung).expect(QStringLiteral("exec: reboot"));
    // Calibration starts on the release, not when the time is up, because a finger still on the
    // screen would disturb it. Both commands are done when release() returns.
    release();
    EXPECT_EQ(port.calls(), (QStringList{"exec: ./tsc", "exec: reboot"}));
    EXPECT_TRUE(lines().filter(QStringLiteral("touch calibration ./tsc did not end within 300 s")).size() == 1)
        << lines().join('\n').toStdString();
    EXPECT_FALSE(gisRunWTD);
    EXPECT_EQ(window->flushes, 1);
    // The waits are added up by the test clock, so the test does not really sleep.
    EXPECT_GE(clock.sleptMs(), 1000) << "500 ms before and 500 ms inside the flush";
    EXPECT_FALSE(gate->calibrationPending());
    // One release from the short press at the start and one from this long press.
    EXPECT_EQ(target.releases, 2) << "the release is still delivered";
}

TEST_F(TouchTest, LongPressDoesNothingSpecialOnRealCameras)
{
    window->iid = QStringLiteral("mindcamera_IID");
    press();
    clock.advanceMs(6000);
    // Even when the handler is called after 6 s, another camera id keeps it from arming or showing
    // the box.
    gate->onLongPress();
    EXPECT_FALSE(gate->calibrationPending());
    EXPECT_EQ(shownWarnBox(), nullptr);
    release();

    // With this flag cleared, a press does not even start the long-press timer.
    gisUseSimulateCamera = 0;
    press();
    EXPECT_FALSE(gate->longPressTimer()->isActive());
    release();
    EXPECT_TRUE(RecordingSystemPort::current().calls().isEmpty());
}

TEST_F(TouchTest, OpeningAScreenStopsTheLongPress)
{
    // Uses real time here, so the release follows the press far sooner than the long-press limit.
    Clock::install(std::make_unique<SteadyClock>());
    press();
    EXPECT_TRUE(gate->longPressTimer()->isActive());
    EXPECT_EQ(gate->longPressTimer()->interval(), TouchGate::kLongPressMs);
    gate->manualStopTscTimeup();
    EXPECT_FALSE(gate->longPressTimer()->isActive());
    release();
    EXPECT_FALSE(gate->calibrationPending());
}
