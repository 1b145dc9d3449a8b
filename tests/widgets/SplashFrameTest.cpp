// The start-up splash and its plain variant.

#include "platform/Clock.h"
#include "widgets/SplashFrame.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace {
// findChild searches the tree afresh on each call, so once the panel and its children are deleted
// these helpers return null instead of a dangling pointer.
QLabel* label(const SplashFrame& s) { return s.findChild<QLabel*>(QStringLiteral("loadlabel")); }
QProgressBar* bar(const SplashFrame& s) { return s.findChild<QProgressBar*>(QStringLiteral("progressbar")); }
} // namespace

TEST(SplashFrame, BuildsItsPanelBarAndStatusLine)
{
    SplashFrame splash;
    EXPECT_EQ(splash.objectName(), QStringLiteral("splashframe"));
    EXPECT_TRUE(splash.isVisible());
    auto* panel = splash.findChild<QDialog*>(QStringLiteral("progressdialog"));
    // ASSERT rather than EXPECT, because the panel is dereferenced below and the test has to stop
    // on null.
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(500, 300));
    ASSERT_NE(label(splash), nullptr);
    EXPECT_EQ(label(splash)->text(), QStringLiteral("程序加载中.."));
    ASSERT_NE(bar(splash), nullptr);
    EXPECT_EQ(bar(splash)->size(), QSize(300, 50));
    EXPECT_EQ(bar(splash)->value(), 0);
    EXPECT_TRUE(splash.styleSheet().contains(QStringLiteral("QDialog#progressdialog{border-image: url(./images/background.png)}")));
    // The panel is 500 x 300, so (250, 150) is its centre and must lie inside the mask.
    EXPECT_TRUE(panel->mask().contains(QPoint(250, 150)));
    EXPECT_FALSE(panel->mask().contains(QPoint(0, 0)));  // rounded corners
}

TEST(SplashFrame, StepsNeverMoveTheBarBackwardsAndKeepTheTextOnEmptySteps)
{
    struct Step {
        int percent;
        const char* text;
        int bar;
        const char* shown;
    };
    // The rows build on one another: after 20, the step to 10 leaves the bar at 20 yet still
    // changes the text to "lower", and the empty text at 60 moves the bar but keeps "lower".
    const Step steps[] = {
        {-5, "", 0, "程序加载中.."},
        {20, "等待相机中...", 20, "等待相机中..."},
        {10, "lower", 20, "lower"},
        {60, "", 60, "lower"},
        {60, "same", 60, "same"},
        {99, "almost", 99, "almost"},
    };
    SplashFrame splash;
    for (const Step& s : steps) {
        splash.flushstep(s.percent, QString::fromUtf8(s.text));
        EXPECT_EQ(bar(splash)->value(), s.bar) << s.percent;
        EXPECT_EQ(label(splash)->text(), QString::fromUtf8(s.shown)) << s.percent;
    }
}

TEST(SplashFrame, HundredOrMoreEndsThePanelAndLaterStepsAreHarmless)
{
    for (int last : {100, 150}) {
        SplashFrame splash;
        QPointer<QDialog> panel = splash.findChild<QDialog*>(QStringLiteral("progressdialog"));
        splash.flushstep(70, QStringLiteral("a"));
        splash.flushstep(last, QStringLiteral("完成..."));
        // The test itself runs no event loop before this check, so the panel has to be gone by the
        // time flushstep returns.
        EXPECT_TRUE(panel.isNull()) << last;
        EXPECT_EQ(splash.shownValue(), 100) << last;
        EXPECT_EQ(label(splash), nullptr);
        splash.flushstep(50, QStringLiteral("late"));  // nothing left to draw into
        EXPECT_EQ(splash.shownValue(), 100);
    }
}

TEST(SplashFrameInit, PausesEveryStepAndClamps)
{
    auto previous = Clock::install(std::make_unique<ManualClock>());
    auto& clock = static_cast<ManualClock&>(Clock::instance());
    {
        SplashFrameInit splash;
        splash.flushstep(30);
        EXPECT_EQ(splash.value(), 30);
        splash.flushstep(10);
        EXPECT_EQ(splash.value(), 30);
        splash.flushstep(150);
        EXPECT_EQ(splash.value(), 100);
        // flushstep_plus is relative and can go down, unlike flushstep: 100 - 40 = 60, then 60 +
        // 70 = 130 is cut to 100.
        splash.flushstep_plus(-40);
        EXPECT_EQ(splash.value(), 60);
        splash.flushstep_plus(70);
        EXPECT_EQ(splash.value(), 100);
        splash.flush();
        // Six calls, flush included, give six pauses totalling 600 ms; the step to 10, which left
        // the value at 30, paused as well.
        EXPECT_EQ(clock.sleepCount(), 6);
        EXPECT_EQ(clock.sleptMs(), 600);
    }
    // The inner block has already destroyed the splash, so the splash does not outlive the manual
    // clock it paused on.
    Clock::install(std::move(previous));
}
