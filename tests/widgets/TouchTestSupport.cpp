/*
 * Sets up and takes down the surroundings of the touch-rule tests and gives them their actions and
 * counters. SetUp runs the base fixture first, then swaps in its own window, clock and log capture
 * and saves two global switches that TearDown puts back. Tests press and release at one fixed
 * point of the target and read the effects from captured log lines, recorded backlight calls and
 * visible warning boxes.
 */
#include "tests/widgets/TouchTestSupport.h"

#include "startup/Globals.h"
#include "tests/support/RecordingSystemPort.h"
#include "widgets/WarnBox.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

void TouchRulesTest::SetUp()
{
    KitTest::SetUp();
    // The base fixture's window is destroyed before the new one is built, so the two never exist
    // together; win then owns the window, and the plain pointer only gives access.
    win.reset();
    window = new CameraWindow;
    win.reset(window);
    window->logoutTimer = new QTimer(window);
    window->screenOffTimer = new QTimer(window);
    Clock::install(std::make_unique<ManualClock>(clock));
    savedSimulate_ = gisUseSimulateCamera;
    savedWtd_ = gisRunWTD;
    gisUseSimulateCamera = 1;
    gisRunWTD = true;
    target.setObjectName(QStringLiteral("target"));
    target.resize(200, 200);
    log_ = std::make_unique<LogCapture>(LogCapture::PassOn::Nothing);
}

void TouchRulesTest::TearDown()
{
    log_.reset();
    // topLevelWidgets() returns a list of its own, so deleting boxes inside the loop does not
    // disturb the iteration.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<WarnBox*>(w))
            delete w;
    gisUseSimulateCamera = savedSimulate_;
    gisRunWTD = savedWtd_;
    KitTest::TearDown();
}

void TouchRulesTest::press()
{
    QTest::mousePress(&target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
}

void TouchRulesTest::release()
{
    QTest::mouseRelease(&target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
}

int TouchRulesTest::touchLines() const
{
    return lines().filter(QStringLiteral("MApplication::notify touch once!")).size();
}

namespace {
const QString kBacklight = QStringLiteral("re:.*bl_power.*");
}

void TouchRulesTest::darkenScreen()
{
    // Overrides the simulated camera chosen by SetUp; TearDown restores the value saved before
    // either change.
    gisUseSimulateCamera = 0;
    RecordingSystemPort::current().allow(kBacklight);
    para->p(124) = 60;
    para->p(121) = 120;
    window->screenDark = 1;
}

int TouchRulesTest::backlightWrites() const
{
    return RecordingSystemPort::current().count(kBacklight);
}

WarnBox* TouchRulesTest::shownWarnBox() const
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = dynamic_cast<WarnBox*>(w))
            if (box->isVisible())
                return box;
    return nullptr;
}
