#pragma once
// Fixture of the inspection-cycle tests: the real main window (offscreen) in
// a prepared installation folder (CycleRig), the IO board emulator on a
// pseudo-terminal as its serial port with the IO thread running, and the
// simulated camera showing the empty or the occupied mould. Time runs on the
// fixture's manual clock: the cycle's delays end only when the test moves
// the clock on (advance), while Qt's timers keep ticking in real time.

#include "CameraCore/MouldScene.h"
#include "CameraCore/SimulateFrameScript.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "tests/support/LinkedHelper.h"
#include "tools/board/BoardEmulator.h"

#include <QVector>

#include <functional>
#include <map>
#include <memory>

class CammerWidget;
class ZAF_NETMN;

class CycleTest : public MainWindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores the base parameters (CycleRig) with `overrides`, the
    // templates and regions of two cameras, then starts the main window on
    // the simulated camera and the IO thread against the board.
    // Without ioThread the test drives the input word (gDataIn) itself and
    // nothing talks to the board.
    void startWindow(const std::map<int, int>& overrides = {}, bool ioThread = true);
    // startWindow's installation without the window: `live` gets the
    // parameters to put into the live record (launchWindow).
    void prepareInstallation(const std::map<int, int>& overrides, std::map<int, int>* live);
    // Starts the main window on the installation as it is, puts `live` into
    // the live parameter record, and starts the IO thread against the board.
    // Then (with checkAtStartup) waits for the start-up's own mould check.
    void launchWindow(const std::map<int, int>& live = {}, bool ioThread = true);
    // Moves the clock on until the mould check that every start-up makes on
    // frames taken after the start has been made (the clamp stays on until
    // then); with the IO thread, until the board has the word it left.
    // The log that logCount, logTimes, passCount and passTimes read starts
    // after it.
    void finishStartupCheck(bool ioThread);

    // The scene the cameras show from now on: frame 0 or 1 of each camera's
    // list in `script` (by default the empty and the occupied mould; a test
    // may give a camera a list of its own before the window starts).
    void showScene(MouldScene::Kind kind);

    // Moves the manual clock on by ms in small steps. Each step waits, by
    // events and not for a span of real time, until the IO thread has polled
    // the board twice on the new time, every short timer of the window that
    // was due has ticked, and a word the window set meanwhile has reached the
    // board: however slow the machine, the program sees every step.
    void advance(qint64 ms);
    // Moves the clock on in steps of 100 ms until `done` holds (at most ms of
    // the clock); true when it does.
    bool advanceUntil(const std::function<bool()>& done, qint64 ms);
    // Processes events for ms of real time, then lets the IO thread bring
    // what the window set meanwhile to the board.
    void pump(int ms);
    // What is due at the clock's time is done: the IO thread has polled the
    // board twice, every short timer of the window that runs has ticked
    // once, and the IO thread has polled twice more (a word the window set
    // is at the board). A check that nothing happened (no inspection being
    // under way) follows it rather than a span of real time.
    void settle();
    // Waits (processing events) until the board applies `word`; false on time-out.
    bool waitBoard(int word, int timeoutMs = kHangMs);
    // Waits until `done` holds, processing events. The bound only catches a
    // hang: shorter ones are raised to kHangMs, as a busy machine may take
    // long for any step.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = kHangMs);
    // Waits until `done` holds, handling no event (the GUI thread stays held
    // up while the IO thread works); the bound only catches a hang.
    static bool waitUnseen(const std::function<bool()>& done);
    static constexpr int kHangMs = 30000;
    // Waits until the IO thread has polled the board twice more (at once when
    // no IO thread polls): a word set before is at the board afterwards.
    void waitPolls();
    // Processes events until every short timer of the window (the cycle's
    // deadlines, at most CycleDeadline::kTickMs apart) that runs now has
    // ticked once.
    void waitWindowTimers();
    // Sets a raw input level at the board and waits until a cycle pass has seen it.
    void setInput(int input, bool level);
    // Sets a raw input level at the board and waits until the IO thread has
    // it, handling no event (the GUI thread stays held up).
    void setInputUnseen(int input, bool level);
    // Input 0 rises: the cycle starts with `word` at the board.
    void startMachineCycle(int word = 0x003);
    // The product check 0.5 s after the cycle start, showing `kind`, ends
    // with `word` at the board; input 0 falls.
    void productCheck(MouldScene::Kind kind, int word);
    // Input 2 rises; the mould check 1.5 s later, showing `kind`, ends with
    // `word` at the board; input 2 falls.
    void mouldCheck(MouldScene::Kind kind, int word);
    // Starts the window (with `overrides`) and runs a cycle whose mould
    // check finds the part left: the alarm, the picture writer stopped.
    void alarmWithThePartLeft(const std::map<int, int>& overrides = {});
    // Every camera's result of the last inspection: true when all were good.
    bool allCamerasGood() const;
    CammerWidget* view(int camera) const;
    // The remote-monitor link, started against the fake helper (`linked`)
    // and with its send gate open.
    ZAF_NETMN& openRemoteLink();
    // Stops the picture writer so that flagged pictures stay flagged.
    static void stopPictureWriter();
    // The board's words, the inputs' edges and the cycle's flags as a new
    // process starts with them (a window of this process may have left others).
    static void resetProcessState();
    // Operation-record remarks written since start-up.
    QStringList recordRemarks() const;
    // Log messages since SetUp that contain `part`: how many, and when they
    // came (real milliseconds since SetUp).
    static int logCount(const QString& part);
    static QVector<qint64> logTimes(const QString& part);
    // Mould checks that passed (the guard's own log line, which no refusal
    // contains), and when they came, as logCount and logTimes (sinceSetUp:
    // the start-up's checks too).
    static int passCount();
    static QVector<qint64> passTimes(bool sinceSetUp = false);
    // The passes since SetUp on the board emulator's steady clock
    // (BoardEmulator::nowNs, the clock of its frames' intake times).
    static QVector<int64_t> passNs();
    // Steady-clock time (BoardEmulator::nowNs) of log time 0.
    static int64_t logStartNs();
    static void clearLog();

    // Runs in startWindow once the installation is written, before the
    // window starts (extra files to load, or what to spoil).
    std::function<void()> beforeLaunch;
    // launchWindow waits for the start-up's mould check (off: the test
    // watches it itself).
    bool checkAtStartup = true;

    BoardEmulator board;
    std::unique_ptr<LinkedHelper> linked;
    std::shared_ptr<SimulateFrameScript> script;
    int cameras = 2;            // cameras the window is expected to find
    bool simulated = true;      // the simulated camera stands in (its question is answered NO)
    int regions = 12;
    int partOutput = 1;
};
