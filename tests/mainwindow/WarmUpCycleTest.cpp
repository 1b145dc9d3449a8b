// The inspection's first-time work (one alignment rehearsal per camera on
// the inspection pool) with the real main window, the board emulator and
// the simulated camera, alignment on: it runs before the monitor is ready
// or before a re-trained alignment is first used, with the IO board served
// and the clamp interlock on, and leaves results, outputs and files alone.

#include "tests/mainwindow/CycleTestSupport.h"

#include "inspection/CammerRecong.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/AlarmStore.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/InspectionWarmUp.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <opencv2/core/utility.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

constexpr int O0 = 0x001; // clamp interlock
constexpr int O1 = 0x002; // ejector interlock
constexpr int O2 = 0x004; // alarm

// Files below `folder` with the hash of their content.
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.insert(path, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

QMap<QString, QByteArray> templatesBelow()
{
    QMap<QString, QByteArray> files = filesBelow(QStringLiteral("."));
    for (auto it = files.begin(); it != files.end();)
        it = it.key().contains(QLatin1String("/template")) ? std::next(it) : files.erase(it);
    return files;
}

// How many iterations of an OpenCV parallel loop of `n` (1 ms each) ran
// on a thread other than the caller.
int iterationsElsewhere(int n)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    cv::parallel_for_(cv::Range(0, n), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            if (std::this_thread::get_id() != caller)
                ++elsewhere;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }, n);
    return elsewhere.load();
}

// Whether a parallel loop of two started here spreads over two threads: each
// iteration waits (at most 2 s) for the other to have begun.
bool loopSpreads()
{
    std::mutex m;
    std::condition_variable cv;
    std::set<std::thread::id> threads;
    cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range& r) {
        std::unique_lock<std::mutex> lock(m);
        for (int i = r.start; i < r.end; ++i)
            threads.insert(std::this_thread::get_id());
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(2), [&] { return threads.size() >= 2; });
    }, 2);
    return threads.size() >= 2;
}

// Holds every rehearsal until the test lets them go (or 20 s pass), and
// notes what the board and the log showed while they were held. Each
// rehearsal first runs a parallel loop on its worker, as the alignment's
// feature search does: `spread` counts those of its iterations that ran on
// another thread.
struct Gate {
    std::atomic<int> entered{0};
    std::atomic<int> spread{0};
    std::atomic<bool> open{false};
    std::function<bool()> heldUntil; // also lets the rehearsals go when it holds

    void install()
    {
        InspectionWarmUp::rehearsalGate = [this] {
            ++entered;
            spread += iterationsElsewhere(16);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!open && !(heldUntil && heldUntil()) && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
    }
    ~Gate() { InspectionWarmUp::rehearsalGate = nullptr; }
};

class WarmUpCycle : public CycleTest {
protected:
    void TearDown() override
    {
        InspectionWarmUp::rehearsalGate = nullptr;
        CycleTest::TearDown();
    }
};

} // namespace

TEST_F(WarmUpCycle, FirstTimeWorkComesBeforeReadyWithTheBoardServedAndTheClampOn)
{
    Gate gate;
    std::atomic<int> polledWhileHeld{0};
    std::atomic<int> wordWhileHeld{-1};
    std::atomic<int> readyWhileHeld{0};
    // The rehearsals go on once the board has been polled a few times while
    // they were held; what the board and the log show is noted then.
    gate.heldUntil = [&] {
        if (board.commandCount(2) < 3)
            return false;
        polledWhileHeld = board.commandCount(2);
        wordWhileHeld = board.outputs();
        readyWhileHeld = logCount(QStringLiteral("start-up: detection started"));
        return true;
    };
    gate.install();
    // The installation as startWindow prepares it, its templates noted.
    std::map<int, int> params;
    prepareInstallation({{160, 1}}, &params);
    ASSERT_FALSE(HasFatalFailure());
    const QMap<QString, QByteArray> templates = templatesBelow();
    ASSERT_EQ(templates.size(), 2 * cameras);
    checkAtStartup = false; // the start-up's own check comes below
    launchWindow(params);

    EXPECT_EQ(gate.entered.load(), cameras) << "one rehearsal per camera";
    // Each rehearsal did all its work on its worker (whose heap then holds
    // what an alignment needs there), and the loops spread again after it.
    EXPECT_EQ(gate.spread.load(), 0) << "parallel loops of the rehearsals ran on other threads";
    if (cv::getNumThreads() > 1) {
        // Another thread's loop running at that moment keeps one from
        // spreading as well: it is tried again until one does.
        EXPECT_TRUE(waitFor([] { return loopSpreads(); }, 20000)) << "parallel loops stay held after the first-time work";
    }
    EXPECT_GE(polledWhileHeld.load(), 3) << "the IO board was not polled during the first-time work";
    EXPECT_EQ(wordWhileHeld.load(), O0) << "the clamp interlock is on at the board during the first-time work";
    EXPECT_EQ(readyWhileHeld.load(), 0) << "detection started before the first-time work ended";
    ASSERT_EQ(logCount(QStringLiteral("first-time work of the inspection done")), 1);
    ASSERT_EQ(logCount(QStringLiteral("start-up: ready")), 1);
    EXPECT_LE(logTimes(QStringLiteral("first-time work of the inspection done"))[0],
              logTimes(QStringLiteral("start-up: ready"))[0]);

    // No result, picture or record of an inspection came from it.
    for (int c = 0; c < cameras; ++c) {
        EXPECT_EQ(view(c)->resultOK, 1) << c;
        EXPECT_LE(window->pictureCodes[c][1], 1) << c << ": no picture prepared";
    }
    EXPECT_TRUE(filesBelow(QStringLiteral("./alarmimage")).isEmpty());
    EXPECT_TRUE(filesBelow(QStringLiteral("./originalimage")).isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("TimerUp start")), 0);
    EXPECT_EQ(templatesBelow(), templates);

    // The cycle judges as ever: the start-up's check and then a cycle's pass
    // on the empty mould and release the clamp, a left-over part enters the
    // alarm.
    EXPECT_EQ(board.outputs(), O0) << "the clamp stays on until the start-up's check";
    finishStartupCheck(true);
    EXPECT_EQ(board.outputs(), 0) << "the start-up's check released every output";
    stopPictureWriter();
    startMachineCycle(O0 | O1);
    productCheck(MouldScene::Empty, O0);
    mouldCheck(MouldScene::Empty, 0);
    EXPECT_TRUE(allCamerasGood());
    startMachineCycle(O0 | O1);
    productCheck(MouldScene::Empty, O0);
    showScene(MouldScene::Occupied);
    setInput(2, true);
    advance(1500);
    EXPECT_TRUE(waitBoard(O0 | O2, 2000)) << "a left-over part must enter the alarm";
    EXPECT_FALSE(allCamerasGood());

    EXPECT_EQ(templatesBelow(), templates);
}

// A board that falls silent while the first-time work runs (its thread
// already polls, the window does not listen yet) stops detection with the
// clamp interlock held once the window is ready.
TEST_F(WarmUpCycle, BoardSilentDuringTheFirstTimeWorkStopsDetection)
{
    Gate gate;
    board.setSilent(true);
    gate.heldUntil = [&] {
        if (logCount(QStringLiteral("IO board silent: no status frame")) > 0)
            return true;
        clock().advanceMs(100);
        return false;
    };
    gate.install();
    // Stopped by the silence: the start-up's check waits for the board.
    checkAtStartup = false;
    startWindow({{160, 1}}, false);
    ASSERT_EQ(logCount(QStringLiteral("IO board silent: no status frame")), 1);
    EXPECT_EQ(window->detectState, 3);
    EXPECT_TRUE(window->clampGuard.held(ClampGuard::BoardSilent));
    EXPECT_TRUE(gpControlIO->clampOn());
}

// Alignment switched on after the start (the settings re-train the
// engines): the pool does its first-time work before the next inspection,
// which waits for it.
TEST_F(WarmUpCycle, AlignmentTrainedAfterTheStartIsRehearsedBeforeItsFirstInspection)
{
    Gate gate;
    gate.install();
    startWindow();
    EXPECT_EQ(gate.entered.load(), 0) << "no first-time work without alignment";
    EXPECT_EQ(logCount(QStringLiteral("first-time work of the inspection")), 0);

    gpWPara->p(160) = 1;
    for (int c = 0; c < cameras; ++c) {
        for (int d = 0; d < 2; ++d)
            view(c)->engine->CreateHomoShape(d);
    }
    ASSERT_TRUE(waitFor([&] { return gate.entered.load() == cameras; }, 5000)) << "no rehearsal after the re-training";

    startMachineCycle(O0 | O1);
    advance(600);
    pump(200);
    EXPECT_EQ(logCount(QStringLiteral("TimerUp start")), 0) << "the product check ran before the first-time work ended";
    EXPECT_EQ(board.outputs(), O0 | O1);

    gate.open = true;
    // The rest of the first-time work, then the check: seconds on a busy machine.
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("TimerUp start")) == 1; }, 30000));
    EXPECT_TRUE(waitBoard(O0, 30000)) << "the product check passes once the first-time work is done";
    EXPECT_LE(logTimes(QStringLiteral("first-time work of the inspection done"))[0],
              logTimes(QStringLiteral("TimerUp start"))[0]);
    EXPECT_TRUE(allCamerasGood());
    EXPECT_EQ(gate.entered.load(), cameras) << "the first-time work is done once";
    EXPECT_EQ(gate.spread.load(), 0) << "parallel loops of the rehearsals ran on other threads";
}

// A restart into a stored product alarm while the first-time work runs with
// the IO thread serving the board: every word the board gets, from the
// port's first one on, keeps the alarm's outputs (the clamp, the ejector
// hold, the alarm), the start's own output reset included.
TEST_F(WarmUpCycle, StoredProductAlarmKeepsItsOutputsFromTheFirstWord)
{
    std::map<int, int> params;
    prepareInstallation({{160, 1}}, &params);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(AlarmStore().storeAlarm(0, 0b01, QDateTime::currentDateTime(), O0 | O1 | O2));
    checkAtStartup = false; // the log counts from the start
    launchWindow(params);
    ASSERT_EQ(logCount(QStringLiteral("first-time work of the inspection done")), 1);
    EXPECT_EQ(window->showState, 2) << "back in the alarm";
    ASSERT_TRUE(waitBoard(O0 | O1 | O2));
    const auto words = board.command1History();
    ASSERT_FALSE(words.empty());
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i].value & (O0 | O1 | O2), O0 | O1 | O2) << "word " << i << ": 0x" << std::hex << words[i].value;
}
