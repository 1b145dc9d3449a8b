// The rule of the clamp interlock on its own: the guard's decisions over a
// table of situations, the IO link that asks it before every publish, the
// alarm state kept across restarts, and the frame supervision that tells a
// frozen camera and a fresh frame.

#include "tests/mainwindow/IOTestSupport.h"

#include "inspection/FrameWatch.h"
#include "mainwindow/AlarmStore.h"
#include "mainwindow/ClampGuard.h"
#include "mainwindow/ControlPort.h"
#include "platform/PlatformPaths.h"
#include "tests/support/ScopedInstallDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One camera inspected with `judged` regions on a frame taken at frameMs,
// then the good result evaluated.
bool passWith(ClampGuard& g, qint64 frameMs, int judged = 3)
{
    // The order matters: checkBegun opens a new inspection, cameraInspected reports into it, and
    // mouldCheckPassed evaluates it. The return value tells whether the guard took the result as a
    // pass, not merely whether regions were judged.
    g.checkBegun();
    g.cameraInspected(frameMs, judged);
    return g.mouldCheckPassed();
}

// The two flags give three situations in the table. Both true: the clamp is free. False and true:
// a check is due, so a clamp that is on stays on, but one that is off is not switched on. Both
// false: a hold is set, and even a released clamp must go on.
struct GuardCase {
    std::string name;
    std::function<void(ClampGuard&)> events;
    bool releasedFromOn;  // may a clamp that is on be published off
    bool staysReleased;   // may a clamp that is off stay off
};

} // namespace

TEST(ClampGuardRule, ReleaseOnlyAfterAPassOrTheOperator)
{
    const std::vector<GuardCase> cases = {
        {"start-up without a stored alarm: a check is due", [](ClampGuard& g) { g.startUp(1000, false); }, false, true},
        {"start-up, then a pass on a frame newer than the start",
         [](ClampGuard& g) { g.startUp(1000, false); EXPECT_TRUE(passWith(g, 1001)); }, true, true},
        {"start-up, then a pass on a frame of before the start is no pass",
         [](ClampGuard& g) { g.startUp(1000, false); EXPECT_FALSE(passWith(g, 999)); }, false, true},
        {"start-up in a stored alarm", [](ClampGuard& g) { g.startUp(1000, true); }, false, false},
        {"cycle started", [](ClampGuard& g) { g.startUp(0, false); g.cycleStarted(1000); }, false, true},
        {"pass on a frame newer than the cycle start",
         [](ClampGuard& g) { g.startUp(0, false); g.cycleStarted(1000); EXPECT_TRUE(passWith(g, 1001)); },
         true, true},
        {"pass on a frame of the cycle start is no pass",
         [](ClampGuard& g) { g.startUp(0, false); g.cycleStarted(1000); EXPECT_FALSE(passWith(g, 1000)); },
         false, true},
        {"pass on an older frame is no pass",
         [](ClampGuard& g) { g.startUp(0, false); g.cycleStarted(1000); EXPECT_FALSE(passWith(g, 400)); },
         false, true},
        {"a frame older than the mould check's trigger is no pass",
         [](ClampGuard& g) {
             g.startUp(0, false);
             g.cycleStarted(1000);
             // The trigger moves the required time from 1000 to 1500. A frame of 1200 belongs to
             // the cycle but was taken before the trigger and is refused; 1501 is the first
             // millisecond that counts.
             g.mouldCheckTriggered(1500);
             EXPECT_FALSE(passWith(g, 1200));
             EXPECT_TRUE(passWith(g, 1501));
         },
         true, true},
        {"a product check counts frames of the cycle, also before the mould check's trigger",
         [](ClampGuard& g) {
             g.startUp(0, false);
             g.cycleStarted(1000);
             g.mouldCheckTriggered(1500);
             const auto product = [&g](qint64 frameMs, int judged) {
                 g.checkBegun();
                 // The false marks a product check, whose frames are measured against the cycle
                 // start at 1000 and not the trigger at 1500. So 1200 passes here though it would
                 // fail as a mould check. Even a passed product check does not release the clamp,
                 // as the expected flags show.
                 g.cameraInspected(frameMs, judged, false);
                 return g.checkPassed();
             };
             EXPECT_TRUE(product(1200, 3));
             EXPECT_FALSE(product(1000, 3)) << "a frame of the cycle start";
             EXPECT_FALSE(product(400, 3)) << "a frame of the cycle before";
             EXPECT_FALSE(product(1200, 0)) << "no region judged";
             g.checkBegun();
             // checkBegun has dropped the report of the call before, so there is nothing to
             // evaluate and the count of inspected cameras is 0.
             EXPECT_FALSE(g.checkPassed()) << "nothing inspected";
             EXPECT_EQ(g.lastInspected(), 0);
         },
         false, true},
        {"an earlier trigger never moves the point back",
         [](ClampGuard& g) {
             g.startUp(0, false);
             g.cycleStarted(1000);
             g.mouldCheckTriggered(1500);
             g.cycleStarted(3000);
             // The trigger time 2000 lies before the cycle start at 3000, and the later of the two
             // stays in force. Were the point moved back to 2000, the frame of 2500 would pass.
             g.mouldCheckTriggered(2000);
             EXPECT_FALSE(passWith(g, 2500));
         },
         false, true},
        {"a recovery opens a check again",
         [](ClampGuard& g) { g.startUp(0, false); g.cycleStarted(10); passWith(g, 20); g.cycleStarted(3000); },
         false, true},
        {"nothing inspected is no pass",
         [](ClampGuard& g) { g.startUp(0, false); g.cycleStarted(1000); g.checkBegun(); EXPECT_FALSE(g.mouldCheckPassed()); },
         false, true},
        {"no region judged is no pass",
         [](ClampGuard& g) { g.startUp(0, false); g.cycleStarted(1000); EXPECT_FALSE(passWith(g, 1500, 0)); },
         false, true},
        {"one camera of two judged nothing",
         [](ClampGuard& g) {
             g.startUp(0, false);
             g.cycleStarted(1000);
             g.checkBegun();
             g.cameraInspected(1500, 4);
             // Each camera must have judged something itself; the four regions of the first do not
             // make up for the none of the second.
             g.cameraInspected(1500, 0);
             EXPECT_FALSE(g.mouldCheckPassed());
         },
         false, true},
        {"one camera of two on an old frame",
         [](ClampGuard& g) {
             g.startUp(0, false);
             g.cycleStarted(1000);
             g.checkBegun();
             g.cameraInspected(1500, 4);
             // Each camera's frame must be new enough. The 900 lies before the cycle start at 1000
             // and spoils the check, although the other camera's 1500 is fine.
             g.cameraInspected(900, 4);
             EXPECT_FALSE(g.mouldCheckPassed());
         },
         false, true},
        {"an evaluation that follows no inspection",
         [](ClampGuard& g) {
             g.startUp(0, false);
             g.cycleStarted(1000);
             EXPECT_TRUE(passWith(g, 1500));
             g.cycleStarted(2000);
             // No checkBegun and no cameraInspected come before this evaluation, so the pass of
             // the first cycle cannot release the clamp in the second.
             EXPECT_FALSE(g.mouldCheckPassed()) << "the inspection reported is used up by its evaluation";
         },
         false, true},
        {"the regions of a camera unreadable",
         [](ClampGuard& g) { g.startUp(0, false); g.setHold(ClampGuard::RegionStoreFault, true); }, false, false},
        {"alarm after a pass",
         [](ClampGuard& g) { g.startUp(0, false); passWith(g, 5); g.setHold(ClampGuard::Alarm, true); },
         false, false},
        {"alarm cleared by a pass",
         [](ClampGuard& g) {
             g.startUp(0, true);
             g.cycleStarted(10);
             passWith(g, 11);
             // Release takes both steps: the pass on frame 11, newer than the cycle start at 10,
             // and the end of the alarm hold. The pass alone does not lift the hold, and lifting
             // the hold alone would leave the check due.
             g.setHold(ClampGuard::Alarm, false);
         },
         true, true},
        {"operator skips the mould check's alarm",
         [](ClampGuard& g) { g.startUp(0, true); g.operatorClearedAlarm(true); }, true, true},
        // His decision on the product check ends that alarm, not the cycle:
        // the cycle's mould check still has to pass.
        {"operator skips the product check's alarm",
         [](ClampGuard& g) { g.startUp(0, true); g.cycleStarted(5); g.operatorClearedAlarm(false); }, false, true},
        {"operator skips the product check's alarm, then the mould check passes",
         [](ClampGuard& g) {
             g.startUp(0, true);
             g.cycleStarted(5);
             g.operatorClearedAlarm(false);
             // The check still due is met by a frame of 6, newer than the cycle start at 5. The
             // alarm itself had already ended with the operator's decision.
             EXPECT_TRUE(passWith(g, 6));
         },
         true, true},
        {"operator starts detection", [](ClampGuard& g) { g.startUp(0, true); g.cycleStarted(5); g.operatorStarted(true); }, true, true},
        {"return from region editing leaves an alarm",
         [](ClampGuard& g) { g.startUp(0, true); g.operatorStarted(false); }, false, false},
        {"operator stops detection mid-cycle", [](ClampGuard& g) { g.startUp(0, false); g.cycleStarted(5); g.operatorStopped(); }, true, true},
        {"camera lost", [](ClampGuard& g) { g.startUp(0, false); g.setHold(ClampGuard::CameraLost, true); }, false, false},
        {"camera back", [](ClampGuard& g) {
             g.startUp(0, false);
             g.setHold(ClampGuard::CameraLost, true);
             // Lifting the hold brings back the state beneath it: the start-up's check is still
             // due, so a clamp switched on by the loss stays on until a pass.
             g.setHold(ClampGuard::CameraLost, false);
         }, false, true},
        {"camera back after the start-up's pass", [](ClampGuard& g) {
             g.startUp(0, false);
             // This pass is remembered while the camera is lost, so the clamp is free again as
             // soon as the hold ends, without a new check.
             passWith(g, 5);
             g.setHold(ClampGuard::CameraLost, true);
             g.setHold(ClampGuard::CameraLost, false);
         }, true, true},
        {"board silent", [](ClampGuard& g) { g.startUp(0, false); g.setHold(ClampGuard::BoardSilent, true); }, false, false},
        {"no machine input", [](ClampGuard& g) { g.startUp(0, false); g.setHold(ClampGuard::NoInput, true); }, false, false},
        {"database unusable", [](ClampGuard& g) { g.startUp(0, false); g.setHold(ClampGuard::DatabaseFault, true); }, false, false},
        {"pulse mode needs no pass", [](ClampGuard& g) { g.startUp(0, false); g.cycleStarted(5); g.setPulseMode(true); }, true, true},
        {"pulse mode keeps the holds",
         [](ClampGuard& g) { g.startUp(0, false); g.setPulseMode(true); g.setHold(ClampGuard::CameraLost, true); },
         false, false},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh guard for each case, so no pass or hold carries over from the row before.
        ClampGuard guard;
        c.events(guard);
        // The argument is the present state of the clamp: true asks whether one that is on may be
        // released, false whether one that is off may stay off.
        EXPECT_EQ(guard.allowsReleased(true), c.releasedFromOn);
        EXPECT_EQ(guard.allowsReleased(false), c.staysReleased);
        // The reason is empty exactly when the release is allowed, so a refused release always
        // comes with a text to show.
        EXPECT_EQ(guard.reason(true).isEmpty(), c.releasedFromOn) << guard.reason(true).toStdString();
    }
}

// Every publish goes through the guard: a word with the clamp released
// reaches the wanted word only when the guard allows it, whatever path
// asked for it (single output, all outputs off, inverted clamp output).
TEST(ClampGuardRule, TheLinkKeepsTheClampOnWhenTheGuardRefuses)
{
    struct Case {
        std::string name;
        std::map<int, int> params;
        int on;   // raw word with the clamp on
        int off;  // raw word with the clamp off
    };
    // The same steps run with the raw bit both ways round. Parameter 92 set to 1 makes bit 0 low
    // mean clamp on, so the guard has to judge the clamp's meaning and not the level of the bit.
    for (const Case& c : {Case{"plain clamp output", {}, 0x001, 0x000}, Case{"inverted clamp output", {{92, 1}}, 0x000, 0x001}}) {
        SCOPED_TRACE(c.name);
        IOGlobalsScope globals(c.params);
        // The device pattern points to a path that does not exist, so the test works without a
        // board and reads the published word from gDataOut.
        PlatformPaths::instance().set(QStringLiteral("serialDevicePattern"), QStringLiteral("/nonexistent/mouldmon-tty%1"));
        ControlPort port;
        ClampGuard guard;
        guard.startUp(0, false);
        port.setClampGuard(&guard);
        // IOSetOut states the wish and IOFlashOut publishes it, so gDataOut is compared only after
        // a flush.
        port.IOSetOut(0, 1);
        port.IOFlashOut();
        ASSERT_EQ(gDataOut, c.on);

        guard.cycleStarted(100);
        port.IOSetOut(0, 0);
        port.IOFlashOut();
        EXPECT_EQ(gDataOut, c.on) << "a cycle without a passed check";
        port.IOResetAllOut();
        // Output 2 is bit value 4. It is switched on in the same publish to show that only the
        // clamp bit is held back; from here on the clamp is compared through the mask 1.
        port.IOSetOut(2, 1);
        port.IOFlashOut();
        EXPECT_EQ(gDataOut & 1, c.on) << "all outputs off";
        EXPECT_TRUE(gDataOut & 4) << "the other outputs follow";

        ASSERT_TRUE(passWith(guard, 150));
        port.IOSetOut(0, 0);
        port.IOFlashOut();
        EXPECT_EQ(gDataOut & 1, c.off) << "released after the pass";

        guard.setHold(ClampGuard::Alarm, true);
        // Only output 1 is touched and nobody asks for the clamp. It goes on all the same, because
        // the guard is consulted at the publish and not when an output is set.
        port.IOSetOut(1, 1);
        port.IOFlashOut();
        EXPECT_EQ(gDataOut & 1, c.on) << "a hold switches a released clamp on at the next publish";
        // The port keeps a plain pointer and, being declared first, is destroyed after the guard.
        // It must let go of the guard before this round ends.
        port.setClampGuard(nullptr);
    }
}

TEST(AlarmStoreFile, SurvivesARestartAndReadsConservatively)
{
    ScopedInstallDir dir;
    AlarmStore store(dir.file(QStringLiteral("alarmstate.json")));
    EXPECT_FALSE(store.load().alarm) << "no file: no alarm";

    const QDateTime since(QDate(2026, 3, 14), QTime(9, 31, 5));
    // The cameras are a bit mask: 0b101 stands for cameras 0 and 2.
    ASSERT_TRUE(store.storeAlarm(1, 0b101, since));
    // A second store on the same path plays the restarted program: what it returns can only have
    // come from the file.
    AlarmStore::State s = AlarmStore(store.path()).load();
    EXPECT_TRUE(s.alarm);
    EXPECT_EQ(s.detect, 1);
    EXPECT_EQ(s.cameras, 0b101);
    EXPECT_EQ(s.since, since);

    ASSERT_TRUE(store.storeCleared());
    EXPECT_FALSE(store.load().alarm);

    struct Bad {
        const char* name;
        QByteArray content;
    };
    // A missing file means no alarm, but a file that is there and cannot be understood means
    // alarm. Even the repeated key counts as one, though both its values say false.
    for (const Bad& b : {Bad{"empty", ""}, Bad{"truncated", "{\"alarm\": tr"}, Bad{"not an object", "[1,2]"},
                         Bad{"no flag", "{\"detect\": 1}"}, Bad{"binary", QByteArray(100, '\xff')},
                         Bad{"repeated key", "{\"alarm\": false, \"alarm\": false}"}}) {
        SCOPED_TRACE(b.name);
        QFile f(store.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b.content);
        // Closed before the load, so that the buffered bytes are in the file when the store reads
        // it.
        f.close();
        EXPECT_TRUE(store.load().alarm) << "what is not understood counts as an alarm";
    }
    QFile f(store.path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Readable, but with impossible details. The alarm stands, detection 99 becomes 1, and of the
    // cameras only the 0 is kept, giving mask 1; the 12 and the text are dropped.
    f.write(R"({"alarm": true, "detect": 99, "cameras": [0, 12, "x"]})");
    f.close();
    s = store.load();
    EXPECT_TRUE(s.alarm);
    EXPECT_EQ(s.detect, 1) << "an impossible detection becomes the mould check";
    EXPECT_EQ(s.cameras, 1);
}

// The earliest time of a frame is the poll before the one that found it;
// a camera is frozen when polls go on without a new frame for longer than
// the bound of its frame rate (or of the hardware trigger).
TEST(FrameWatchBound, FreshFramesAndFrozenCameras)
{
    FrameWatch::Settings settings;
    settings.periods = 10;
    settings.minMs = 500;
    settings.maxMs = 3000;
    settings.triggerMs = 0;
    FrameWatch w(settings);
    // -1 means that no earliest time is known yet.
    EXPECT_EQ(w.frameSinceMs(), -1);
    EXPECT_EQ(w.boundMs(false), 3000) << "no rate yet: the upper limit";
    // No poll came before this one, so nothing tells how long its frame had been waiting.
    w.polled(0, true);
    EXPECT_EQ(w.frameSinceMs(), -1) << "the first frame may be of any age";
    w.polled(100, false);
    // The poll at 100 found nothing and this one finds a frame, so the frame arrived after 100.
    // That lower limit is what frameSinceMs gives, not the 200 at which it was noticed.
    w.polled(200, true);
    EXPECT_EQ(w.frameSinceMs(), 100);
    // Starts the measured span. The loop then delivers ten frames, at 300 to 1200, and the measure
    // at 1200 makes that 10 frames in 1000 ms, or 10 per second.
    w.measure(200);
    for (qint64 t = 300; t <= 1200; t += 100)
        w.polled(t, true);
    w.measure(1200);
    EXPECT_NEAR(w.rateFps(), 10.0, 0.01);
    EXPECT_EQ(w.boundMs(false), 1000) << "10 periods of 100 ms";
    EXPECT_EQ(w.boundMs(true), 0) << "hardware trigger: no bound by default";

    // The last new frame was found at 1200, so the poll at 2200 is exactly 1000 ms later and still
    // within the bound. One millisecond more, at 2201, makes the camera frozen.
    for (qint64 t = 1300; t <= 2200; t += 100)
        w.polled(t, false);
    EXPECT_FALSE(w.frozen(false)) << "exactly the bound";
    w.polled(2201, false);
    EXPECT_TRUE(w.frozen(false));
    EXPECT_FALSE(w.frozen(true));
    // The span from 1200 to 2201 brought no frame. Taking that as a rate of 0 would lose the bound
    // by which the camera is judged, so the old rate stays.
    w.measure(2201);
    EXPECT_NEAR(w.rateFps(), 10.0, 0.01) << "the rate of a frozen camera is the one it had";
    w.polled(2300, true);
    EXPECT_FALSE(w.frozen(false));
    // The frame found at 2300 came after the poll at 2201, and it ends the frozen state at once.
    EXPECT_EQ(w.frameSinceMs(), 2201);

    // No polls (the program was busy): not frozen, however long.
    FrameWatch idle(settings);
    // One poll and then none: frozen takes no time of its own and goes by the polls, so a pause in
    // polling is not held against the camera.
    idle.polled(0, true);
    EXPECT_FALSE(idle.frozen(false));

    // The settings come from platform.json, bad values fall back.
    PlatformPaths& paths = PlatformPaths::instance();
    paths.set(QStringLiteral("frozenCameraPeriods"), QStringLiteral("4"));
    // A negative time is refused and the default of 1000 is used for this key alone; the other
    // three values are taken as given.
    paths.set(QStringLiteral("frozenCameraMinMs"), QStringLiteral("-3"));
    paths.set(QStringLiteral("frozenCameraMaxMs"), QStringLiteral("2000"));
    paths.set(QStringLiteral("frozenCameraTriggerMs"), QStringLiteral("60000"));
    const FrameWatch::Settings read = FrameWatch::Settings::fromPlatform();
    EXPECT_EQ(read.periods, 4);
    EXPECT_EQ(read.minMs, 1000);
    EXPECT_EQ(read.maxMs, 2000);
    EXPECT_EQ(read.triggerMs, 60000);
    // PlatformPaths is one shared instance, so the four keys are reset for the tests that run
    // later in the same process.
    for (const char* key : {"frozenCameraPeriods", "frozenCameraMinMs", "frozenCameraMaxMs", "frozenCameraTriggerMs"})
        paths.set(QLatin1String(key), QString());
}
