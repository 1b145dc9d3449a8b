// The program's application object: its notify() applies the touch rules to
// every press and release before any widget sees them.

#include "tests/widgets/TouchTestSupport.h"

#include "startup/Globals.h"
#include "tests/support/RecordingSystemPort.h"
#include "widgets/MApplication.h"
#include "widgets/TouchGate.h"
#include "widgets/WarnBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>

namespace {
// Runs the same rules through the real application object. Its gate outlives each test, unlike a
// gate owned by the fixture, so whatever a test leaves running there would carry over into the
// next one.
class AppTest : public TouchRulesTest {
protected:
    void SetUp() override
    {
        TouchRulesTest::SetUp();
        ASSERT_NE(MApplication::_instance, nullptr);
        gate = MApplication::_instance->touchGate();
        ASSERT_NE(gate, nullptr);
    }
    // Stops a long press that a test left running, before the base fixture takes away the window
    // that the gate works with.
    void TearDown() override
    {
        MApplication::_instance->manualStopTscTimeup();
        TouchRulesTest::TearDown();
    }
    // Returns the result of sendEvent(), which is what notify() answered, so a test can tell a
    // swallowed press from one nobody handled.
    bool sendPress()
    {
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        return QApplication::sendEvent(&target, &down);
    }
};
} // namespace

TEST_F(AppTest, OneApplicationObjectWithItsRules)
{
    EXPECT_EQ(MApplication::_instance, QCoreApplication::instance());
    // The application owns the gate and the gate owns its timer, so Qt deletes both along with the
    // application and no test may delete them.
    EXPECT_EQ(gate->parent(), MApplication::_instance);
    EXPECT_EQ(gate->longPressTimer()->parent(), gate);
}

TEST_F(AppTest, PressesRestartTheTimersAndReachTheWidget)
{
    gisUseSimulateCamera = 0;
    para->p(124) = 30;
    para->p(121) = 0;
    press();
    EXPECT_EQ(target.presses, 1);
    EXPECT_TRUE(window->logoutTimer->isActive());
    EXPECT_EQ(window->logoutTimer->interval(), 30000);
    EXPECT_FALSE(window->screenOffTimer->isActive()) << "a screen-off delay of 0 keeps the screen on";
    release();
    // The delay is read again at every press, so a changed setting works from the next touch on:
    // 45 s gives 45000 ms.
    para->p(121) = 45;
    press();
    EXPECT_EQ(window->screenOffTimer->interval(), 45000);
    EXPECT_TRUE(window->screenOffTimer->isActive());
    release();
    EXPECT_EQ(target.releases, 2);
    EXPECT_TRUE(RecordingSystemPort::current().calls().isEmpty());
}

TEST_F(AppTest, APressOnADarkScreenOnlyWakesIt)
{
    darkenScreen();
    EXPECT_TRUE(sendPress()) << "notify reports the swallowed press as handled";
    EXPECT_EQ(target.presses, 0);
    EXPECT_EQ(backlightWrites(), 1);
    EXPECT_EQ(window->screenDark, 0);
    // The swallowed press restarts both timers too, with 60 s for logout and 120 s for the screen.
    // Otherwise a screen just woken could go dark again without its full delay.
    EXPECT_EQ(window->logoutTimer->interval(), 60000);
    EXPECT_EQ(window->screenOffTimer->interval(), 120000);
    release();
    sendPress();
    EXPECT_EQ(target.presses, 1) << "the next press is delivered";
    EXPECT_EQ(backlightWrites(), 1);
}

TEST_F(AppTest, LongPressOnTheSimulatedCameraCalibratesAndReboots)
{
    auto& port = RecordingSystemPort::current();
    press();
    ASSERT_TRUE(gate->longPressTimer()->isActive());
    EXPECT_EQ(gate->longPressTimer()->interval(), TouchGate::kLongPressMs);
    // The test clock has to move before the timer fires: the handler checks the time held and only
    // re-arms itself when that is too short.
    clock.advanceMs(TouchGate::kLongPressMs);
    // Let the timer run out now rather than in five real seconds.
    gate->longPressTimer()->start(0);
    QElapsedTimer waited;
    waited.start();
    // Lets the timer fire through the event loop as it does in the program. The 30 s limit makes a
    // gate that never arms fail the test instead of hanging it.
    while (!gate->calibrationPending() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(gate->calibrationPending());
    EXPECT_FALSE(gate->longPressTimer()->isActive());
    WarnBox* box = shownWarnBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Release hand into TS calibration"));

    // Names the two commands in the order they must run; the reboot may come only after the
    // calibration has ended.
    port.expect(QStringLiteral("exec: ./tsc")).expect(QStringLiteral("exec: reboot"));
    // The release passes through notify(), which runs the calibration before the widget gets the
    // event, so all results can be checked right away.
    release();
    EXPECT_EQ(port.calls(), (QStringList{"exec: ./tsc", "exec: reboot"}));
    EXPECT_FALSE(gisRunWTD);
    EXPECT_EQ(window->flushes, 1);
    EXPECT_FALSE(gate->calibrationPending());
    EXPECT_EQ(target.releases, 1) << "the release is still delivered";
}

TEST_F(AppTest, AScreenOpenedByThePressStopsTheLongPress)
{
    press();
    ASSERT_TRUE(gate->longPressTimer()->isActive());
    MApplication::_instance->manualStopTscTimeup();
    EXPECT_FALSE(gate->longPressTimer()->isActive());
    // Twice the limit has passed by the time of the release, yet nothing is armed. Only the
    // timer's handler arms a calibration, and that timer was stopped, so a long hold alone is not
    // enough.
    clock.advanceMs(2 * TouchGate::kLongPressMs);
    release();
    EXPECT_FALSE(gate->calibrationPending());
    EXPECT_TRUE(RecordingSystemPort::current().calls().isEmpty());
}
