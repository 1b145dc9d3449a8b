// The start-up with the kit's splash and desktop test, against the recording
// machine seam: the exact actions on the target PC and on a desktop.

#include "platform/Clock.h"
#include "startup/Globals.h"
#include "startup/StartupSequence.h"
#include "tests/support/GlogCapture.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedInstallDir.h"
#include "widgets/SplashFrame.h"
#include "widgets/StartupKit.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace {
RecordingSystemPort& port() { return RecordingSystemPort::current(); }

struct Shown {
    int bar;
    QString label;
    qint64 atMs;
};

// The kit's hooks, with the splash step wrapped to record what the splash shows.
class KitStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousClock = Clock::install(std::make_unique<ManualClock>());
        useKitForStartup(hooks);
        // The kit's step is copied before the hook is replaced; calling hooks.splashStep from
        // inside the wrapper would call the wrapper again without end.
        const auto step = hooks.splashStep;
        hooks.splashStep = [this, step](int percent, const QString& text) {
            step(percent, text);
            // A failed ASSERT leaves only this lambda, not the test, but it keeps the null pointer
            // from being used below.
            ASSERT_NE(g_splashframe, nullptr);
            auto* bar = g_splashframe->findChild<QProgressBar*>(QStringLiteral("progressbar"));
            auto* label = g_splashframe->findChild<QLabel*>(QStringLiteral("loadlabel"));
            // The last step deletes the panel with its bar and label, so a missing bar is recorded
            // as 100 and a missing label as an empty text. This is where the closing 100 in the
            // expected lists comes from.
            shown.push_back({bar ? bar->value() : 100, label ? label->text() : QString(),
                             Clock::instance().monotonicMs()});
            // The first splash seen is kept in a QPointer, because g_splashframe is null again
            // after the run and the tests still have to see when the widget is really deleted.
            if (!splash)
                splash = g_splashframe;
        };
        // The capture exists only from this hook on, so logged() is false for a run that never
        // starts its logging.
        hooks.startLogging = [this] { log = std::make_unique<GlogCapture>(); };
    }
    void TearDown() override
    {
        log.reset();
        // The manual clock is swapped out again so that later tests do not inherit its advanced
        // time.
        Clock::install(std::move(previousClock));
    }
    bool logged(const QString& line) const { return log && log->contains(line); }
    QList<int> bars() const
    {
        QList<int> out;
        for (const Shown& s : shown)
            out << s.bar;
        return out;
    }

    ScopedInstallDir dir;
    StartupSequence::Hooks hooks;
    std::unique_ptr<Clock> previousClock;
    // From the moment the sequence starts its logging.
    std::unique_ptr<GlogCapture> log;
    QList<Shown> shown;
    QPointer<SplashFrame> splash;
};

// A negative value also sets the exit code to -1, so answer("", -1) is a failed call, while
// answer("tty\n") keeps value 0 and exit code 0, a success with output.
SystemResult answer(const QByteArray& output, qint64 value = 0)
{
    SystemResult r;
    r.output = output;
    r.value = value;
    r.exitCode = value < 0 ? -1 : 0;
    return r;
}
} // namespace

TEST_F(KitStartup, TargetPcRunsTheNetworkCardScriptAndShowsTheWait)
{
    // /dev/led fails to open in this test and in the desktop test alike; the session type "tty"
    // instead of "x11" is what brings in the wait and the script.
    port().expect(QStringLiteral("iopl: 3"))
        .expect(QStringLiteral("open: /dev/led"), answer("", -1))
        .expect(QStringLiteral("exec: bash -c echo $XDG_SESSION_TYPE"), answer("tty\n"))
        .expect(QStringLiteral("shell: python3 ./cnt_net/zuvomv20_upnetcard.py"));
    EXPECT_EQ(StartupSequence(hooks).run(), nullptr);

    EXPECT_EQ(port().calls(), (QStringList{"iopl: 3", "open: /dev/led", "exec: bash -c echo $XDG_SESSION_TYPE",
                                           "shell: python3 ./cnt_net/zuvomv20_upnetcard.py"}));
    // The ten values from 23 to 47 are the camera wait, one step per second, which makes the 10000
    // ms checked below. Index 5 is the step to 31 inside the wait, and index 12 is the 60 that
    // follows it.
    EXPECT_EQ(bars(), (QList<int>{5, 20, 23, 26, 28, 31, 34, 36, 39, 42, 44, 47, 60, 70, 90, 100}));
    EXPECT_EQ(shown[0].label, QStringLiteral("配置网卡中..."));
    EXPECT_EQ(shown[5].label, QStringLiteral("等待相机中..."));
    EXPECT_EQ(shown[5].atMs - shown[4].atMs, 1000);
    EXPECT_EQ(shown[12].label, QStringLiteral("相机等待完毕..."));
    EXPECT_EQ(static_cast<ManualClock&>(Clock::instance()).sleptMs(), 10000);
    // The port answered "tty\n"; the closing quote right after tty shows that the newline is cut
    // off before logging.
    EXPECT_TRUE(logged(QStringLiteral("\"tty\"")));
    EXPECT_TRUE(logged(QStringLiteral("*********************** application 18.1.0.1 ***********************")));

    // The splash is finished and handed over for deletion; nothing refers to it.
    EXPECT_EQ(g_splashframe, nullptr);
    // Deferred deletes are carried out only when their events are delivered, and no event loop
    // runs here, so the test delivers them itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
}

// Under the dry run (the port only logs) the target PC skips the camera
// power-up wait; the network-card script is still asked for (and logged).
TEST_F(KitStartup, DryRunSkipsTheCameraWait)
{
    // The dry-run port stands in only for the run itself; the recording port is back before the
    // checks, so a failing check cannot leave the wrong one installed.
    auto previous = SystemPort::install(std::make_unique<DryRunSystemPort>());
    StartupSequence(hooks).run();
    SystemPort::install(std::move(previous));
    // Straight from 20 to 60: none of the wait's ten steps appears, and the clock has not slept.
    EXPECT_EQ(bars(), (QList<int>{5, 20, 60, 70, 90, 100}));
    EXPECT_EQ(static_cast<ManualClock&>(Clock::instance()).sleptMs(), 0);
    EXPECT_TRUE(logged(QStringLiteral("[dry-run] shell: python3 ./cnt_net/zuvomv20_upnetcard.py")));
}

TEST_F(KitStartup, DesktopSessionGoesStraightFromTwentyToSixty)
{
    port().expect(QStringLiteral("iopl: 3"))
        .expect(QStringLiteral("open: /dev/led"), answer("", -1))
        .expect(QStringLiteral("exec: bash -c echo $XDG_SESSION_TYPE"), answer("x11\n"));
    StartupSequence(hooks).run();
    // Three calls are the port, LED and session queries; a fourth would mean that the network-card
    // script had been run on a desktop.
    EXPECT_EQ(port().calls().size(), 3);
    EXPECT_EQ(bars(), (QList<int>{5, 20, 60, 70, 90, 100}));
    EXPECT_EQ(static_cast<ManualClock&>(Clock::instance()).sleepCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(KitStartup, SplashIsFinishedOverTheMainWindow)
{
    port().allow(QStringLiteral("iopl: 3"))
        .allow(QStringLiteral("open: /dev/led"), answer("", -1))
        .allow(QStringLiteral("exec: bash -c echo $XDG_SESSION_TYPE"), answer("x11\n"));
    QWidget* window = nullptr;
    // The hook also stores the window in the test's variable, so that run()'s result can be
    // compared with it and the test can delete it at the end.
    hooks.createMainWindow = [&window] { return window = new QWidget; };
    EXPECT_EQ(StartupSequence(hooks).run(), window);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isFullScreen());
    // After the run the splash is hidden but still exists; it goes only when the deferred deletes
    // are delivered below.
    ASSERT_FALSE(splash.isNull());
    EXPECT_FALSE(splash->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
    delete window;
}
