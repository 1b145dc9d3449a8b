// The start-up sequence with recorded hooks: order of the steps, the machine
// actions on the target PC and on a desktop, banner, locks, pictures and the
// face login before the event loop.

#include "platform/Clock.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "startup/StartupSequence.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "tests/support/GlogCapture.h"
#include "tests/support/RecordingSystemPort.h"
#include "tests/support/ScopedInstallDir.h"

#include <QDir>
#include <QImage>
#include <QMutex>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>

namespace {
RecordingSystemPort& port() { return RecordingSystemPort::current(); }

// Builds the answer to a device open: fd(7) succeeds with descriptor 7, while fd(-1) reports a
// failed open with both fields at -1.
SystemResult fd(int value)
{
    SystemResult r;
    r.exitCode = value >= 0 ? 0 : -1;
    r.value = value;
    return r;
}

class TestWindow : public ViZiDorivoBase {
public:
    // Must be set before the sequence can call the slot, which writes through it without a check;
    // the createMainWindow hook does this.
    QStringList* trace = nullptr;
    void SlotFaceRecognize() override
    {
        *trace << QStringLiteral("face login");
        // Leaves the global as a successful login would, so a test that runs the sequence again
        // has to set it back first.
        gisFaceRecognize = 1;
    }
};

// Runs the sequence in a fresh installation folder with a manual clock and
// hooks that write what they are asked to do into `trace`.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests read config.json from this folder after the default version writer has run.
        QDir().mkpath(dir.file(QStringLiteral("cnt_net")));
        // With the manual clock the camera wait takes no real time, yet sleeps are counted and the
        // time moves on, so tests can check both.
        previousClock = Clock::install(std::make_unique<ManualClock>());
        gisFaceRecognize = 0;
    }
    void TearDown() override
    {
        Clock::install(std::move(previousClock));
        // A record left in this global would carry its settings into the next test; deleting a
        // null pointer does nothing.
        delete gpWPara;
        gpWPara = nullptr;
    }
    // The cast holds only between SetUp and TearDown, while the manual clock is the installed one.
    ManualClock& clock() { return static_cast<ManualClock&>(Clock::instance()); }

    StartupSequence::Hooks hooks(bool desktop)
    {
        StartupSequence::Hooks h;
        // StepsRunInTheirOrder expects no "application" entry, so a call to this hook would make
        // that test fail.
        h.createApplication = [this] { trace << QStringLiteral("application"); };
        h.createSplash = [this] { trace << QStringLiteral("splash"); };
        // The three lists grow together, so one index gives the percentage, the time and the
        // number of machine calls made by that step.
        h.splashStep = [this](int percent, const QString& text) {
            trace << QStringLiteral("step %1 %2").arg(percent).arg(text);
            percents << percent;
            stepTimes << clock().monotonicMs();
            callsAtStep << port().calls().size();
        };
        h.startLogging = [this] { trace << QStringLiteral("logging"); };
        h.isDesktop = [this, desktop] {
            trace << QStringLiteral("desktop?");
            return desktop;
        };
        h.fillTextTable = [this] {
            trace << QStringLiteral("texts");
            // Sampled inside the hook, because a check after run() could not tell whether the
            // locks were there before the texts were filled.
            locksAtTexts = pMutexIO && pMutexSaveFail;
        };
        h.createMainWindow = [this]() -> QWidget* {
            trace << QStringLiteral("main window");
            // Looks at the first and the last picture in loading order, so both ends of the list
            // must be set before the window is built.
            picturesAtMainWindow = gpPixmapBG != nullptr && gpPixmapMove[6] != nullptr;
            // The sequence does not delete the window; each test that lets this hook run deletes
            // it at its end.
            window = new TestWindow;
            window->trace = &trace;
            return window;
        };
        h.writeVersionFile = [this] { trace << QStringLiteral("version file"); };
        h.startRemoteLink = [this] { trace << QStringLiteral("remote link"); };
        h.startIoThread = [this] { trace << QStringLiteral("io thread"); };
        h.finishSplash = [this](QWidget* w) {
            trace << QStringLiteral("finish splash");
            finishedOver = w;
        };
        return h;
    }

    ScopedInstallDir dir;
    std::unique_ptr<Clock> previousClock;
    QStringList trace;
    QList<int> percents;
    QList<qint64> stepTimes;
    QList<int> callsAtStep;
    bool locksAtTexts = false;
    bool picturesAtMainWindow = false;
    TestWindow* window = nullptr;
    // Kept only for comparison with the window, never dereferenced.
    QWidget* finishedOver = nullptr;
};
} // namespace

TEST_F(Startup, TargetPcConfiguresTheCardsAndWaitsTenSecondsForTheCameras)
{
    port().expect(QStringLiteral("iopl: 3"))
        .expect(QStringLiteral("open: /dev/led"), fd(-1))
        .expect(QStringLiteral("shell: python3 ./cnt_net/zuvomv20_upnetcard.py"));
    QWidget* w = StartupSequence(hooks(false)).run();

    EXPECT_EQ(port().calls(), (QStringList{"iopl: 3", "open: /dev/led",
                                           "shell: python3 ./cnt_net/zuvomv20_upnetcard.py"}));
    EXPECT_EQ(percents, (QList<int>{5, 20, 23, 26, 28, 31, 34, 36, 39, 42, 44, 47, 60, 70, 90, 100}));
    // The script has run before the wait starts; the waits are one second apart.
    EXPECT_EQ(callsAtStep[0], 2);
    // iopl and the LED open come before the first splash step, which makes two calls; the script
    // is the third, made between the 5 and 20 percent steps.
    EXPECT_EQ(callsAtStep[1], 3);
    EXPECT_EQ(clock().sleepCount(), 10);
    EXPECT_EQ(clock().sleptMs(), 10000);
    // Indexes 1 to 11 are the eleven camera steps from 20 to 47 percent. The ten gaps between them
    // are the ten sleeps, 10000 ms in total.
    for (int i = 2; i <= 11; ++i)
        EXPECT_EQ(stepTimes[i] - stepTimes[i - 1], 1000) << "step " << percents[i];
    // Each sleep comes before its step, so nothing is slept between 47 and 60 percent.
    EXPECT_EQ(stepTimes[12], stepTimes[11]);
    for (int i = 1; i <= 11; ++i)
        EXPECT_TRUE(trace.contains(QStringLiteral("step %1 等待相机中...").arg(percents[i])));
    EXPECT_EQ(gfLED, -1);
    EXPECT_EQ(w, window);
    delete window;
}

TEST_F(Startup, DesktopSessionSkipsTheScriptAndTheWait)
{
    port().expect(QStringLiteral("iopl: 3")).expect(QStringLiteral("open: /dev/led"), fd(-1));
    StartupSequence(hooks(true)).run();
    EXPECT_EQ(port().calls(), (QStringList{"iopl: 3", "open: /dev/led"}));
    // The 20 percent step still shows, but the ten steps that follow a sleep are gone.
    EXPECT_EQ(percents, (QList<int>{5, 20, 60, 70, 90, 100}));
    EXPECT_EQ(clock().sleepCount(), 0);
    delete window;
}

TEST_F(Startup, DryRunOnTheTargetConfiguresTheCardsButSkipsTheCameraWait)
{
    port().expect(QStringLiteral("iopl: 3"))
        .expect(QStringLiteral("open: /dev/led"), fd(-1))
        .expect(QStringLiteral("shell: python3 ./cnt_net/zuvomv20_upnetcard.py"));
    StartupSequence::Hooks h = hooks(false);
    // Only the wait depends on this hook: the script still has to run, unlike on a desktop.
    h.skipCameraWait = [] { return true; };
    StartupSequence(h).run();
    EXPECT_EQ(port().calls(), (QStringList{"iopl: 3", "open: /dev/led",
                                           "shell: python3 ./cnt_net/zuvomv20_upnetcard.py"}));
    EXPECT_EQ(percents, (QList<int>{5, 20, 60, 70, 90, 100}));
    EXPECT_EQ(clock().sleepCount(), 0);
    delete window;
}

TEST_F(Startup, StepsRunInTheirOrder)
{
    port().allow(QStringLiteral("iopl: 3")).allow(QStringLiteral("open: /dev/led"), fd(-1));
    StartupSequence(hooks(true)).run();
    // The whole trace is compared, so an added, missing or moved step fails the test. Machine
    // calls do not appear here, as the port records them apart.
    const QStringList expected{
        "splash",          "step 5 配置网卡中...", "logging",      "desktop?",
        "step 20 等待相机中...", "step 60 相机等待完毕...", "texts",   "step 70 加载应用程序...",
        "main window",     "step 90 加载其他插件...", "version file", "remote link",
        "io thread",       "step 100 完成...",     "finish splash"};
    EXPECT_EQ(trace, expected);
    EXPECT_TRUE(locksAtTexts);
    EXPECT_TRUE(picturesAtMainWindow);
    EXPECT_EQ(finishedOver, window);
    EXPECT_TRUE(window->isFullScreen());
    delete window;
}

// An end signal is looked for between the steps and after each second of
// the wait for the cameras: the start ends at the next look (in order, by
// the end hook) and goes no further.
TEST_F(Startup, AnEndSignalEndsTheStartAtTheNextLook)
{
    struct Case {
        const char* signalAfter; // the signal comes once this step has run
        const char* next;        // the step that no longer runs
        int sleeps;              // seconds waited for the cameras
    };
    // The second case shows the count: 23 and 26 percent follow one sleep each, the signal then
    // comes during the 26 percent step, and a third second passes before the next look. From the
    // 70 percent step on, the full ten seconds are already spent.
    const Case cases[] = {
        {"logging", "desktop?", 0},
        {"step 26 等待相机中...", "step 28 等待相机中...", 3},
        {"step 70 加载应用程序...", "main window", 10},
        {"main window", "version file", 10},
        {"remote link", "io thread", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signalAfter);
        trace.clear();
        // The early cases end before a window is made. Without this reset the delete at the end of
        // the loop could free the previous case's window again.
        window = nullptr;
        port().clear();
        port().allow(QStringLiteral("iopl: 3"))
            .allow(QStringLiteral("open: /dev/led"), fd(-1))
            .allow(QStringLiteral("shell: python3 ./cnt_net/zuvomv20_upnetcard.py"));
        // The clock lives through all cases, so each one measures its own sleeps as a difference.
        const int slept = clock().sleepCount();
        StartupSequence::Hooks h = hooks(false);
        // Stays true once the named step is in the trace, as a signal that has arrived does not go
        // away.
        h.endSignalled = [this, &c] { return trace.contains(QString::fromUtf8(c.signalAfter)); };
        int ends = 0;
        h.endStart = [&ends] { ++ends; };
        // The result is null even in the last two cases, where a window was already made; the test
        // therefore deletes it through its own pointer.
        EXPECT_EQ(StartupSequence(h).run(), nullptr);
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(trace.contains(QString::fromUtf8(c.next))) << trace.join(", ").toStdString();
        EXPECT_EQ(clock().sleepCount() - slept, c.sleeps);
        delete window;
    }
}

TEST_F(Startup, BannerIsLoggedAtInfoLevel)
{
    port().allow(QStringLiteral("iopl: 3")).allow(QStringLiteral("open: /dev/led"), fd(-1));
    // Must exist before run(), since the banner is logged during the sequence.
    GlogCapture capture;
    StartupSequence(hooks(true)).run();
    EXPECT_TRUE(capture.contains(
        QStringLiteral("*********************** application 18.1.0.1 ***********************")));
    delete window;
}

TEST_F(Startup, LedDeviceIsKeptForTheLedHelper)
{
    port().allow(QStringLiteral("iopl: 3"))
        .expect(QStringLiteral("open: /dev/led"), fd(7))
        .expect(QStringLiteral("re:ioctl: 7 0x5a0180.."));
    StartupSequence(hooks(true)).run();
    EXPECT_EQ(gfLED, 7);
    LEDOnOff(4, 1);
    EXPECT_TRUE(port().unmetExpectations().isEmpty());
    // 7 is an invented descriptor, so it must not stay in the global for later tests.
    gfLED = -1;
    delete window;
}

TEST_F(Startup, FaceLoginRunsBeforeTheEventLoopOnlyWhenConfiguredAndNobodyIsVerified)
{
    struct Case {
        int p169;
        int verified;
        bool runs;
    };
    // The login needs both conditions: p(169) set and nobody verified. The other two cases each
    // break one of them.
    for (const Case c : {Case{1, 0, true}, Case{1, 1, false}, Case{0, 0, false}}) {
        trace.clear();
        port().clear();
        port().allow(QStringLiteral("iopl: 3")).allow(QStringLiteral("open: /dev/led"), fd(-1));
        delete gpWPara;
        // Put in place before run() so that the sequence finds the configured value in the global
        // record.
        gpWPara = new WizardPara;
        gpWPara->p(169) = c.p169;
        // Needed in each round, because the login of the first case has set this global to 1.
        gisFaceRecognize = c.verified;
        StartupSequence(hooks(true)).run();
        EXPECT_EQ(trace.contains(QStringLiteral("face login")), c.runs) << c.p169 << " " << c.verified;
        if (c.runs) {
            // Being last means the login comes after the splash has been finished, not just after
            // the window was made.
            EXPECT_EQ(trace.last(), QStringLiteral("face login"));
        }
        delete window;
    }
}

TEST_F(Startup, WithoutMainWindowTheSequenceEndsCleanly)
{
    port().allow(QStringLiteral("iopl: 3")).allow(QStringLiteral("open: /dev/led"), fd(-1));
    StartupSequence::Hooks h = hooks(true);
    // An empty hook stands for a start without a window: run() gives null and no window reaches
    // finishSplash, yet the steps still go on to 100 percent.
    h.createMainWindow = nullptr;
    h.writeVersionFile = nullptr;  // the default: writeVersionToJson
    numCamera = 0;
    EXPECT_EQ(StartupSequence(h).run(), nullptr);
    EXPECT_EQ(finishedOver, nullptr);
    EXPECT_EQ(percents.last(), 100);
    EXPECT_TRUE(dir.read(QStringLiteral("cnt_net/config.json")).contains("\"version\": \"18.1.0.1\""));
}

TEST_F(Startup, PicturesLoadInTheirOrderAndMissingOnesAreNullWithAWarning)
{
    const QStringList names = SharedPictures::fileNames();
    ASSERT_EQ(names.size(), 18);
    QDir().mkpath(dir.file(QStringLiteral("images")));
    for (int i = 0; i < names.size(); ++i) {
        QImage image(i + 1, 1, QImage::Format_RGB32);  // the width tells the picture
        image.fill(Qt::red);
        // These two files are never written; the third failure is the unreadable OUT0.png made
        // after the loop.
        if (names[i] != QLatin1String("title.png") && names[i] != QLatin1String("MoveLeft.png")) {
            ASSERT_TRUE(image.save(dir.file(QStringLiteral("images/") + names[i])));
        }
    }
    // Overwrites the good image saved by the loop, so the file exists but cannot be decoded, which
    // has to count like a missing one.
    ASSERT_TRUE(dir.write(QStringLiteral("images/OUT0.png"), "not a picture"));

    GlogCapture capture;
    EXPECT_EQ(SharedPictures::load(), 3);
    // Must keep the order of fileNames(), since index i links the file name, the expected width i
    // + 1 and the global pointer.
    QPixmap* const loaded[18] = {gpPixmapBG,        gpPixmapTitle,     gpPixmapLine,    gpPixmapEdit,
                                 gpPixmapSlideru,   gpPixmapSliderd,   gpPixmapSlidert, gpPixmapButton[0],
                                 gpPixmapButton[1], gpPixmapOUT[0],    gpPixmapOUT[1],  gpPixmapMove[0],
                                 gpPixmapMove[1],   gpPixmapMove[2],   gpPixmapMove[3], gpPixmapMove[4],
                                 gpPixmapMove[5],   gpPixmapMove[6]};
    for (int i = 0; i < 18; ++i) {
        // A picture that failed to load still gets a QPixmap object, a null pixmap, so code that
        // uses these globals does not meet a null pointer.
        ASSERT_NE(loaded[i], nullptr) << names[i].toStdString();
        if (names[i] == QLatin1String("title.png") || names[i] == QLatin1String("MoveLeft.png")
            || names[i] == QLatin1String("OUT0.png")) {
            EXPECT_TRUE(loaded[i]->isNull()) << names[i].toStdString();
        } else {
            EXPECT_EQ(loaded[i]->width(), i + 1) << names[i].toStdString();
        }
    }
    int warnings = 0;
    for (const auto& l : capture.lines())
        warnings += l.text.startsWith(QLatin1String("---warning---picture missing")) ? 1 : 0;
    EXPECT_EQ(warnings, 3);
}

namespace {
// A port whose network-card script hangs: it is stopped at its time limit.
class HangingScriptPort : public SystemPort {
public:
    // Records the action, then fails shell calls and device opens; other kinds get a default
    // result.
    SystemResult run(const SystemAction& a) override
    {
        actions << a;
        SystemResult r;
        if (a.kind == SystemAction::Shell) {
            r.exitCode = -1;
            // A time-out is reported only if the caller set a limit, so a script started without
            // one would not look stopped here.
            r.timedOut = a.timeoutMs >= 0;
        }
        if (a.kind == SystemAction::OpenDevice)
            r.exitCode = r.value = -1;
        return r;
    }
    QList<SystemAction> actions;
};
} // namespace

TEST_F(Startup, HungNetworkCardScriptIsStoppedAndTheStartGoesOn)
{
    // The raw pointer gives access to the recorded actions after ownership has passed to
    // SystemPort.
    auto* hanging = new HangingScriptPort;
    std::unique_ptr<SystemPort> recording = SystemPort::install(std::unique_ptr<SystemPort>(hanging));
    GlogCapture log;
    StartupSequence::Hooks h = hooks(false);
    // Replaces the fixture's hook, which also asks port() for its calls, while a different port is
    // installed during this run.
    h.splashStep = [this](int percent, const QString&) { percents << percent; };
    QWidget* w = StartupSequence(h).run();
    // Puts the recording port back for the fixture and keeps the hanging one alive in `done`, so
    // `hanging` can still be read below.
    const std::unique_ptr<SystemPort> done = SystemPort::install(std::move(recording));

    ASSERT_EQ(hanging->actions.size(), 3);
    // Index 2 is the script, after iopl and the LED open.
    EXPECT_EQ(hanging->actions[2].kind, SystemAction::Shell);
    EXPECT_EQ(hanging->actions[2].timeoutMs, StartupSequence::kNetworkCardTimeoutMs);
    const QVector<LoggedLine> lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
        return l.text.contains(QStringLiteral("the network-card script did not end within 60 s; it was stopped"));
    }));
    EXPECT_EQ(percents.last(), 100) << "the start goes on";
    EXPECT_EQ(w, window);
    delete window;
}
