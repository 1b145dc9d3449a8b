// An installation that uses only the mould check may keep the product check
// switched on with no region on any camera. Its product step judges nothing
// and lets every part pass, as a detection without regions always did: in
// the alarm mode the ejector is released as after a good product check,
// nothing goes on the record every cycle (one notice), and the mould check
// alone decides about the clamp. An alarm's NG cameras still take part in
// its re-checks, with or without regions.
// The real main window, the IO board emulator and the simulated camera.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/CycleTexts.h"
#include "startup/Globals.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O1 = 0x002; // ejector interlock
constexpr int O2 = 0x004; // alarm

QString text(int id)
{
    return gaLanStr[id][1];
}

class ProductWithoutRegions : public CycleTest {
protected:
    // The stored installation loses every camera's product regions before
    // the window starts.
    void withoutProductRegions()
    {
        beforeLaunch = [] {
            for (const char* table : {"cammer0", "cammer1"}) {
                ASSERT_TRUE(execOn(QStringLiteral("PARAM.db"),
                                   QStringLiteral("update %1 set value = '0' where name = 'detect0'")
                                       .arg(QLatin1String(table))));
            }
        };
    }
};

} // namespace

// Alarm mode: every cycle's product step releases the ejector (the part may
// be ejected), the mould check releases the clamp on the empty mould; the
// operator is told once, however often he closes the message, and the
// message claims nothing about the clamp.
TEST_F(ProductWithoutRegions, PassesEveryPartWithOneNoticeInTheAlarmMode)
{
    withoutProductRegions();
    startWindow();
    stopPictureWriter();
    for (int c = 0; c < numCamera; ++c)
        ASSERT_EQ(view(c)->regionStore->roiCount[0], 0) << "camera " << c + 1;
    int records = -1;
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        startMachineCycle(O0 | O1);
        productCheck(MouldScene::Empty, O0);
        mouldCheck(MouldScene::Empty, 0);
        ASSERT_TRUE(advanceUntil([&] { return window->showState == 0; }, 2500)) << "the display ends";
        if (cycle == 0)
            records = recordRemarks().size();
        EXPECT_EQ(recordRemarks().size(), records) << "a record line in cycle " << cycle + 1 << ": "
                                                   << recordRemarks().join(QStringLiteral(" / ")).toStdString();
        gpWarnBox->hide(); // the operator closes the message
    }
    EXPECT_EQ(passCount(), 3) << "each cycle's mould check";
    EXPECT_EQ(logCount(QStringLiteral("PRODUCT CHECK PASSED")), 0) << "no engine judged the product step";
    const QString notice = text(kTextNoProductRegions).arg(1).simplified();
    EXPECT_EQ(recordRemarks().filter(notice).size(), 1) << recordRemarks().join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(recordRemarks().filter(text(kTextNoRegionsForStep).arg(1).simplified()).isEmpty())
        << "the mould step's message (the clamp stays locked) for the product step";
    for (int language = 0; language < 4; ++language) {
        EXPECT_FALSE(gaLanStr[kTextNoProductRegions][language].isEmpty()) << language;
        EXPECT_FALSE(gaLanStr[kTextNoProductRegionsPulse][language].isEmpty()) << language;
    }
}

// A product alarm (both cameras see the part), and the window comes back
// into it with no product region left on any camera: the alarm's NG cameras
// take part in the safety door's re-check, judge nothing and keep the alarm
// on the empty mould; the step is no pass that could end it.
TEST_F(ProductWithoutRegions, AlarmsNgCamerasStillTakePartInItsReCheck)
{
    startWindow({{141, 0}, {142, 0}, {144, 0}, {114, 0}});
    stopPictureWriter();
    startMachineCycle();
    productCheck(MouldScene::Occupied, O0 | O1 | O2);
    ASSERT_EQ(window->showState, 2);
    stop();
    withoutProductRegions();
    startWindow({{141, 0}, {142, 0}, {144, 0}, {114, 0}});
    ASSERT_EQ(window->showState, 2) << "back in the stored alarm";
    for (int c = 0; c < numCamera; ++c)
        ASSERT_EQ(view(c)->regionStore->roiCount[0], 0) << "camera " << c + 1;
    showScene(MouldScene::Empty);
    ASSERT_TRUE(advanceUntil([&] { return view(1)->frameWatch.frameSinceMs() > window->clampGuard.referenceMs(); },
                             3000));
    const int rechecks = logCount(QStringLiteral("editor re-check of detection"));
    setInput(1, true);
    setInput(1, false);
    setInput(1, true);
    ASSERT_TRUE(advanceUntil([&] { return logCount(QStringLiteral("editor re-check of detection")) > rechecks; }, 2000));
    pump(300);
    EXPECT_EQ(board.outputs() & (O0 | O2), O0 | O2);
    EXPECT_EQ(window->showState, 2);
    EXPECT_TRUE(window->alarmStore.load().alarm) << "the stored alarm stays";
    EXPECT_GE(logCount(QStringLiteral("no region judged, not inspected; the product check is NG")), 1);
    EXPECT_EQ(logCount(QStringLiteral("alarm cleared by a good result")), 0);
    EXPECT_EQ(logCount(QStringLiteral("no camera has regions, every part passes")), 0);
}
