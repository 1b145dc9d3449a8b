// The inspection cycle end to end, in real time: the main window (offscreen,
// shown) with 1, 4 or 8 cameras of 1920 x 1080 grey frames and 50 regions
// each, against the IO board emulator on a pseudo-terminal with the line
// time of 115200 baud. Each machine cycle: input 0 rises at the board; the
// cycle start switches the clamp interlock on; the mould check runs 0.1 s
// later on every camera (empty mould: good) and releases the clamp; input 0
// falls. Measured per cycle, reported as median, p99 and maximum (ms):
//   edge_to_interlock: the board's input edge -> command 1 with the
//     interlock word taken in by the board;
//   inspection: the countdown's end (the cycle's "TimerUp start" line) ->
//     command 1 with the result word taken in by the board; it covers the
//     inspection of every camera and the evaluation;
//   cams: of that, the countdown's end -> the evaluation's start ("CheckNG
//     start"), the algorithm run of every camera on the GUI thread.
// The first cycle after the start is reported apart (first_edge_ms,
// first_insp_ms, first_cams_ms); the median, p99 and maximum are those of
// the cycles after it. startup_ms: the main window's construction, from the
// start of the start-up steps to "ready"; warmup_ms: of that, the first-time
// work of the inspection (logged by the window; 0 when there was none).
//
// Also reported: the resident memory after the cycles and its peak (MB; the
// peak is the process's, so run one camera count per process for it), and
// the CPU time the monitor used over 2 s of idle after the settle
// (CYCLE_BENCH_IDLE_MS=n: n ms, for a steadier figure), in percent of one
// core: the whole process without the board emulator's thread (a device of
// its own on a machine), whose share is given apart (idle_board_cpu_pct).
//
//   ./build/bench/bench_cycle [--cycles=N] [--alignment] [--board-rt]
//
// The register server listens on loopback as in the monitor; with
// modbus_hz > 0 a libmodbus client reads its registers 0 to 3 that many
// times a second throughout (modbus_polls_s: the reads it made per second).
//
// BM_CycleVideo runs the cycle with the screen-video share off and on (8
// cameras, both in one run): with video on, the copier grabs the main window
// every 80 ms on the GUI thread and copies it as I420 into a shared-memory
// segment, as when the monitoring server watches. grab_ms is the GUI
// thread's cost of one grab (median of 30), at the window's size (run it
// under a 1920 x 1080 X server for the target's size; the offscreen screen
// is 800 x 600).
//
// link: the remote-monitor link with its heartbeat timer running against the
// fake helper on loopback: 0 switched off, 1 a healthy helper, 2 a helper that
// never answers, 3 a helper that dies every second (connections dropped,
// back to listening 200 ms later).
//
// --board-rt runs the board emulator's thread at real-time priority (a board
// is a device of its own and does not wait for the loaded cores).
//
// --alignment turns the homography alignment on (parameter 160); without it
// the regions are inspected on the frames as they come. The board emulator
// runs as a thread of this process; measure on an otherwise idle machine.

#include "CameraCore/CameraDiscovery.h"
#include "CameraCore/CameraRegistry.h"
#include "CameraCore/SimulateCamera.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerWidget.h"
#include "inspection/DrawROIWidget.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/MainWindowParts.h"
#include "mainwindow/ViZiDorivo.h"
#include "platform/NetPolicy.h"
#include "platform/PlatformPaths.h"
#include "records/RegisterFeed.h"
#include "records/TcpServer.h"
#include "records/VideoShare.h"
#include "records/VideoThread.h"
#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"
#include "startup/TextTable.h"
#include "startup/WizardPara.h"
#include "tests/mainwindow/CycleRig.h"
#include "tests/mainwindow/MainWindowGlobals.h"
#include "tests/records/ModbusClient.h"
#include "tools/DemoDatabases.h"
#include "tools/board/BoardEmulator.h"
#include "tools/helper/FakeRemoteHelper.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int gCycles = 1000;
bool gAlignment = false;
bool gBoardRealTime = false;

// ---- cameras ---------------------------------------------------------------------------

std::atomic<int> gSceneCameras{1};

// A camera make of gSceneCameras cameras that all show the empty mould.
class SceneCamera : public SimulateCamera {
public:
    static constexpr const char* kIID = "scenecamera_IID";
    QString GetIID() override { return QLatin1String(kIID); }
    CAMERA_TYPE GetCameraType() override { return CAMERA_TYPE_NORMAL; }
    QList<cameraInfo> FindCameras() override
    {
        QList<cameraInfo> list;
        for (int i = 0; i < gSceneCameras; ++i) {
            cameraInfo info;
            info.index = i;
            info.IID = QLatin1String(kIID);
            info.setIdentity(QStringLiteral("SCENE%1").arg(i, 4, 10, QLatin1Char('0')));
            list << info;
        }
        return list;
    }
    CameraInterface* CreateNewCamera(cameraInfo info) override
    {
        auto* camera = new SceneCamera;
        camera->camInfo = info;
        return camera;
    }
};

// ---- timestamps from the GUI thread's log and the board's thread ----------------------

std::atomic<int64_t> gCountdownEndNs{-1};
std::atomic<int64_t> gEvaluationNs{-1};
std::atomic<int> gWarmUpMs{0};
QtMessageHandler gPreviousHandler = nullptr;

// The duration the window logs at the end of its first-time work.
void noteWarmUp(const QString& message)
{
    static const QLatin1String kDone("first-time work of the inspection done in ");
    const int at = message.indexOf(kDone);
    if (at >= 0)
        gWarmUpMs = message.mid(at + kDone.size()).section(QLatin1Char(' '), 0, 0).toInt();
}

void logHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("TimerUp start")))
        gCountdownEndNs = BoardEmulator::nowNs();
    else if (message.contains(QLatin1String("CheckNG start")) && gEvaluationNs < 0)
        gEvaluationNs = BoardEmulator::nowNs();
    else
        noteWarmUp(message);
    if (type != QtDebugMsg && type != QtInfoMsg && gPreviousHandler)
        gPreviousHandler(type, context, message);
}

// Every command 1 the board took in, with its time; wakes the GUI thread's
// wait at each one.
struct Command1Watch {
    std::mutex mutex;
    std::vector<BoardEmulator::Command1> seen;
    QPointer<QEventLoop> loop;

    void observe(int command, int value, int64_t atNs)
    {
        if (command != 1)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({atNs, value});
        if (loop)
            QMetaObject::invokeMethod(loop.data(), "quit", Qt::QueuedConnection);
    }
    void setLoop(QEventLoop* l)
    {
        std::lock_guard<std::mutex> lock(mutex);
        loop = l;
    }
    // Time of the first command 1 carrying value at or after afterNs; -1 none.
    int64_t first(int value, int64_t afterNs)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& c : seen) {
            if (c.value == value && c.atNs >= afterNs)
                return c.atNs;
        }
        return -1;
    }
};

// Runs the event loop until `done` holds or timeoutMs pass. A command of an
// earlier step (the board's echo came late and the word was sent again)
// wakes the loop too: that is no reason to stop waiting.
template <typename Done>
bool runUntil(Command1Watch& watch, Done done, int timeoutMs)
{
    if (done())
        return true;
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer poll;
    // The poll also ends the wait at the time limit: a coarse single-shot
    // limit may come a little early and not again.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start(5);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    watch.setLoop(&loop);
    while (!done() && elapsed.elapsed() < timeoutMs)
        loop.exec();
    watch.setLoop(nullptr);
    return done();
}

// ---- a Modbus client polling the register server ------------------------------------------

class ModbusPoller {
public:
    bool start(quint16 port, int hz)
    {
        if (!client_.connect(port))
            return false;
        stop_ = false;
        thread_ = std::thread([this, hz] {
            const auto period = std::chrono::microseconds(1000000 / hz);
            auto next = std::chrono::steady_clock::now();
            std::vector<uint16_t> values;
            while (!stop_) {
                if (client_.read(0, 4, &values))
                    ++polls_;
                else
                    ++failures_;
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
        started_ = std::chrono::steady_clock::now();
        return true;
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        client_.disconnect();
    }
    double pollsPerSecond() const
    {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        return s > 0 ? double(polls_) / s : 0.0;
    }
    int failures() const { return failures_; }

private:
    ModbusClient client_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> polls_{0};
    std::atomic<int> failures_{0};
    std::chrono::steady_clock::time_point started_;
};

// ---- the fake remote-monitor helper ---------------------------------------------------------

struct RemotePeer {
    enum Kind { Off = 0, Healthy = 1, Silent = 2, Crashing = 3 };
    std::unique_ptr<FakeRemoteHelper> helper;
    // The helper's deaths and returns come from a thread of their own, so the
    // GUI thread waits for none of them.
    std::thread crasher;
    std::atomic<bool> stopCrashing{false};
    quint16 savedPort = 0;

    bool start(int kind)
    {
        if (kind == Off)
            return true;
        helper = std::make_unique<FakeRemoteHelper>();
        if (!helper->start(kind == Silent ? FakeRemoteHelper::Mode::Silent : FakeRemoteHelper::Mode::Healthy))
            return false;
        savedPort = NetPolicy::instance().helperPort;
        NetPolicy::instance().helperPort = helper->port();
        ZAF_NETMN* link = ZAF_NETMN::getInstance();
        link->setWorkTask(true, false);
        link->InitStart();
        if (kind == Crashing) {
            crasher = std::thread([this] {
                while (!stopCrashing) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(800));
                    helper->processKilled();
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    helper->processStarted();
                }
            });
        }
        return true;
    }
    void stop()
    {
        stopCrashing = true;
        if (crasher.joinable())
            crasher.join();
        delete ZAF_NETMN::__instance;
        ZAF_NETMN::__instance = nullptr;
        if (helper)
            NetPolicy::instance().helperPort = savedPort;
        helper.reset();
    }
};

// ---- resident memory and CPU time of this process --------------------------------------

// A "VmRSS"/"VmHWM" line of /proc/self/status, in MB; -1 when unreadable.
double statusMb(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    double mb = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
            mb = std::atof(line + n + 1) / 1024.0;
            break;
        }
    }
    std::fclose(f);
    return mb;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---- one installation, window and board -------------------------------------------------

struct Station {
    QTemporaryDir dir;
    QString previousDir;
    BoardEmulator board;
    ViZiDorivo* window = nullptr;
    double startupMs = 0;   // the window's construction
    Command1Watch watch;
    ModbusPoller poller;

    bool start(int cameras, QString* error)
    {
        previousDir = QDir::currentPath();
        if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
            *error = QStringLiteral("no temporary installation folder");
            return false;
        }
        QStringList written;
        if (!DemoDatabases::writeMissing(dir.path(), &written, error))
            return false;
        std::map<int, int> p = CycleRig::baseParameters();
        p[102] = 0; // the mould check only, on the mould-open edge, 0.1 s later
        p[116] = 0;
        p[103] = 1;
        p[66] = 0;
        p[57] = 1;
        p[117] = 0;
        p[160] = gAlignment ? 1 : 0;
        std::map<int, int> stored = p;
        stored[134] = 1; // the NG outputs load plain (parameter 134 derives their polarity)
        if (!CycleRig::storeParameters(stored, error) || !CycleRig::writeTemplates(cameras, 2, error)
            || !CycleRig::writeRegions(cameras, 2, 50, 0, error))
            return false;

        std::string boardError;
        board.setRealTime(gBoardRealTime);
        if (!board.start(&boardError)) {
            *error = QString::fromStdString(boardError);
            return false;
        }
        board.setLineTimeUs(87);
        board.setCommandObserver([this](int command, int value, int64_t atNs) { watch.observe(command, value, atNs); });
        PlatformPaths::instance().set(QStringLiteral("serialDevicePattern"), QString::fromStdString(board.slavePath()));

        gSceneCameras = cameras;
        auto script = std::make_shared<SimulateFrameScript>();
        script->setFrames({{SimulateFrameScript::Frame::EmptyMould, {}}});
        SimulateCamera::setFrameScript(script);
        RegisterCameraMake(CAMERA_MAKE_MIND, [] { return new SceneCamera; });
        // The register server as the monitor starts it, on a free loopback port.
        NetPolicy::instance().modbusAddress = QHostAddress(QHostAddress::LocalHost);
        NetPolicy::instance().modbusPort = 0;
        MainWindowParts::installed().startRegisterServer = &RegisterFeed::start;

        gWarmUpMs = 0;
        QElapsedTimer construction;
        construction.start();
        window = new ViZiDorivo(nullptr);
        startupMs = double(construction.nsecsElapsed()) / 1e6;
        if (numCamera != cameras) {
            *error = QStringLiteral("%1 cameras instead of %2").arg(numCamera).arg(cameras);
            return false;
        }
        // The scenario's values where loading derived others.
        for (const auto& v : p)
            gpWPara->p(v.first) = v.second;
        ViZiDorivo* w = window;
        gpControlIO->setInputChangeHandler(w, [w] { w->Run(); });
        gpControlIO->InitIOThread();
        if (!qEnvironmentVariableIsSet("CYCLE_BENCH_HIDDEN"))
            window->showFullScreen();
        return board.waitCommandCount(2, 5, 3000);
    }

    void stop()
    {
        poller.stop();
        delete window;
        window = nullptr;
        releaseMainWindowGlobals();
        board.stop();
        RegisterCameraMake(CAMERA_MAKE_MIND, {});
        SimulateCamera::setFrameScript(nullptr);
        QDir::setCurrent(previousDir);
    }

    // One machine cycle; false when a step did not happen within its time.
    bool cycle(double* edgeMs, double* inspectionMs, double* cameraMs)
    {
        // Input 0 rises: the interlock word.
        gCountdownEndNs = -1;
        gEvaluationNs = -1;
        const int64_t edge = board.setInput(0, true);
        if (!runUntil(watch, [&] { return watch.first(0x001, edge) >= 0; }, 5000))
            return fail("no interlock word");
        const int64_t interlock = watch.first(0x001, edge);
        *edgeMs = double(interlock - edge) / 1e6;

        // The countdown ends, every camera is inspected, the clamp released.
        if (!runUntil(watch, [&] { return watch.first(0x000, interlock) >= 0 && gEvaluationNs >= 0; }, 10000))
            return fail("no result word");
        *inspectionMs = double(watch.first(0x000, interlock) - gCountdownEndNs) / 1e6;
        *cameraMs = double(gEvaluationNs - gCountdownEndNs) / 1e6;

        // Input 0 falls, and a pass has seen it.
        board.setInput(0, false);
        if (!runUntil(watch, [&] { return gpControlIO->prevIn[0] == 0; }, 5000))
            return fail("the input's fall is not seen");
        return true;
    }

    // start(); the benchmark is skipped when it fails.
    bool startOrSkip(benchmark::State& state, int cameras)
    {
        QString error;
        if (start(cameras, &error))
            return true;
        state.SkipWithError(error.toLocal8Bit().constData());
        stop();
        return false;
    }

    // Lets a few passes run and the first frames arrive.
    static void settle()
    {
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Runs gCycles cycles and hands each one's figures to each(i, edge,
    // inspection, cameras); the benchmark is skipped when a cycle does not
    // complete.
    template <typename Each>
    void runCycles(benchmark::State& state, Each each)
    {
        for (int i = 0; i < gCycles; ++i) {
            double e = 0;
            double t = 0;
            double c = 0;
            if (!cycle(&e, &t, &c)) {
                state.SkipWithError("a cycle did not complete");
                return;
            }
            each(i, e, t, c);
        }
    }

    bool fail(const char* what)
    {
        std::fprintf(stderr, "cycle failed: %s; board 0x%03x, wanted 0x%03x, detect state %d, show state %d\n", what,
                     board.outputs(), gDataOut, window->detectState, window->showState);
        return false;
    }
};

struct Figures {
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Figures figures(std::vector<double> v)
{
    Figures f;
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    f.median = v[v.size() / 2];
    f.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    f.max = v.back();
    return f;
}

void BM_Cycle(benchmark::State& state)
{
    const int cameras = int(state.range(0));
    const int modbusHz = int(state.range(1));
    const int linkKind = int(state.range(2));
    double polls = 0;
    int pollFailures = 0;
    std::vector<double> edge;
    std::vector<double> inspection;
    std::vector<double> camerasOnly;
    std::vector<double> firstEdge;
    std::vector<double> firstInspection;
    std::vector<double> firstCameras;
    std::vector<double> startup;
    std::vector<double> warmUp;
    double rssMb = 0;
    double idleCpu = 0;
    double idleBoardCpu = 0;
    for (auto _ : state) {
        Station station;
        if (!station.startOrSkip(state, cameras))
            return;
        startup.push_back(station.startupMs);
        warmUp.push_back(double(gWarmUpMs.load()));
        if (modbusHz > 0
            && (!station.window->registerServer
                || !station.poller.start(station.window->registerServer->listeningPort(), modbusHz))) {
            state.SkipWithError("the register server cannot be polled");
            station.stop();
            return;
        }
        RemotePeer peer;
        if (!peer.start(linkKind)) {
            state.SkipWithError("no fake helper");
            station.stop();
            return;
        }
        // Each cycle's figures into a file, when asked for.
        FILE* csv = qEnvironmentVariableIsSet("CYCLE_BENCH_CSV")
            ? std::fopen(qgetenv("CYCLE_BENCH_CSV").constData(), "a")
            : nullptr;
        station.settle();
        {
            QElapsedTimer idle;
            idle.start();
            const double cpu0 = cpuSeconds();
            const double board0 = station.board.threadCpuSeconds();
            QEventLoop wait;
            const int idleMs = qEnvironmentVariableIntValue("CYCLE_BENCH_IDLE_MS");
            QTimer::singleShot(idleMs > 0 ? idleMs : 2000, &wait, &QEventLoop::quit);
            wait.exec();
            const double seconds = double(idle.nsecsElapsed()) / 1e9;
            const double board = station.board.threadCpuSeconds() - board0;
            idleCpu = 100.0 * (cpuSeconds() - cpu0 - board) / seconds;
            idleBoardCpu = 100.0 * board / seconds;
        }
        station.runCycles(state, [&](int i, double e, double t, double c) {
            // The first cycle after the start apart from the others.
            (i == 0 ? firstEdge : edge).push_back(e);
            (i == 0 ? firstInspection : inspection).push_back(t);
            (i == 0 ? firstCameras : camerasOnly).push_back(c);
            if (csv)
                std::fprintf(csv, "%d,%d,%.3f,%.3f,%.3f\n", cameras, i, e, t, c);
        });
        rssMb = statusMb("VmRSS");
        if (modbusHz > 0) {
            polls = station.poller.pollsPerSecond();
            pollFailures = station.poller.failures();
        }
        if (linkKind != RemotePeer::Off) {
            state.counters["link_gate"] = ZAF_NETMN::getInstance()->isAllowSnd();
            state.counters["helper_msgs"] = peer.helper->messages().size();
        }
        peer.stop();
        station.stop();
        if (csv)
            std::fclose(csv);
    }
    const Figures fe = figures(edge);
    const Figures fi = figures(inspection);
    const Figures fc = figures(camerasOnly);
    state.counters["cycles"] = double(edge.size() + firstEdge.size());
    state.counters["first_edge_ms"] = figures(firstEdge).median;
    state.counters["first_insp_ms"] = figures(firstInspection).median;
    state.counters["first_cams_ms"] = figures(firstCameras).median;
    state.counters["edge_med_ms"] = fe.median;
    state.counters["edge_p99_ms"] = fe.p99;
    state.counters["edge_max_ms"] = fe.max;
    state.counters["insp_med_ms"] = fi.median;
    state.counters["insp_p99_ms"] = fi.p99;
    state.counters["insp_max_ms"] = fi.max;
    state.counters["cams_med_ms"] = fc.median;
    state.counters["cams_p99_ms"] = fc.p99;
    state.counters["startup_ms"] = figures(startup).median;
    state.counters["warmup_ms"] = figures(warmUp).median;
    state.counters["rss_mb"] = rssMb;
    state.counters["peak_rss_mb"] = statusMb("VmHWM");
    state.counters["idle_cpu_pct"] = idleCpu;
    state.counters["idle_board_cpu_pct"] = idleBoardCpu;
    if (modbusHz > 0) {
        state.counters["modbus_polls_s"] = polls;
        state.counters["modbus_failed"] = pollFailures;
    }
}

// Re-training after the region editor saved: every camera's templates or
// regions changed, the editor queues each camera's enabled detections and
// trains them one at a time on the event loop. Measured per save: the
// longest time the GUI thread stayed away from its event loop while the
// queue ran (the largest gap of a 1 ms timer: the delay the cycle's Run
// timer and the IO heartbeat could see), the time until the queue was
// empty, and, for comparison, the same training run all at once.
void BM_RetrainAfterSave(benchmark::State& state)
{
    const int cameras = int(state.range(0));
    Station station;
    if (!station.startOrSkip(state, cameras))
        return;
    DrawROIWidget* editor = station.window->roiEditor;
    // The edit copies as the editor leaves them when nothing was drawn.
    for (int c = 0; c < cameras; ++c) {
        CammerWidget* view = station.window->cameraViews[c];
        *view->regionEdit = *view->regionStore;
        view->BackMask();
    }
    std::vector<double> stalls;
    std::vector<double> queued;
    std::vector<double> atOnce;
    for (auto _ : state) {
        for (int c = 0; c < cameras; ++c)
            editor->retrainPending[c] = true;
        qint64 longest = 0;
        QElapsedTimer gap;
        QElapsedTimer total;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
        total.start();
        gap.start();
        tick.start();
        editor->SlotSaveData();
        while (editor->trainingPending())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, gap.elapsed());
        tick.stop();
        queued.push_back(double(total.elapsed()));
        stalls.push_back(double(longest));

        for (int c = 0; c < cameras; ++c)
            editor->retrainPending[c] = true;
        editor->SlotSaveData();
        QElapsedTimer once;
        once.start();
        editor->trainNow(-1);
        atOnce.push_back(double(once.elapsed()));
    }
    station.stop();
    state.counters["longest_stall_ms"] = figures(stalls).max;
    state.counters["queue_ms"] = figures(queued).median;
    state.counters["all_at_once_ms"] = figures(atOnce).median;
}

BENCHMARK(BM_RetrainAfterSave)->ArgNames({"cameras"})->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Cycle)
    ->ArgNames({"cameras", "modbus_hz", "link"})
    ->Args({1, 0, RemotePeer::Off})
    ->Args({1, 0, RemotePeer::Healthy})
    ->Args({1, 0, RemotePeer::Silent})
    ->Args({1, 0, RemotePeer::Crashing})
    ->Args({1, 1000, RemotePeer::Off})
    ->Args({4, 0, RemotePeer::Off})
    ->Args({8, 0, RemotePeer::Off})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// ---- the screen-video share beside the cycle -----------------------------------------------

// A share of the window's size under a key file of the installation folder,
// and its copier with video always wanted.
struct VideoBeside {
    VideoShareInfo share;
    std::unique_ptr<VideoThread> copier;
    QSize size;

    bool start(QWidget* window, const QString& dir)
    {
        const QString keyFile = QDir(dir).filePath(QStringLiteral("video.key"));
        QFile key(keyFile);
        key.open(QIODevice::WriteOnly);
        size = window->grab().size();
        share = VideoShare::create(0, size.width(), size.height(), keyFile);
        VideoThread::Source source{[] { return true; }, [window]() -> QWidget* { return window; }};
        copier = std::make_unique<VideoThread>(QMap<int, VideoShareInfo>{{0, share}}, std::move(source));
        return share.shmid != -1 && share.semid != -1 && share.shmAddress;
    }
    // Median GUI-thread time of one grab, in ms.
    double grabMs(int times)
    {
        std::vector<double> v;
        for (int i = 0; i < times; ++i) {
            QElapsedTimer t;
            t.start();
            copier->updateData_main2cache();
            v.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    void stop()
    {
        if (copier)
            copier->idestory();
        copier.reset();
        VideoShare::remove(share);
        VideoShare::detach(share);
    }
};

void BM_CycleVideo(benchmark::State& state)
{
    const int cameras = int(state.range(0));
    const bool video = state.range(1) != 0;
    std::vector<double> edge;
    double grabMs = 0;
    double copiedPerS = 0;
    QSize size;
    for (auto _ : state) {
        Station station;
        if (!station.startOrSkip(state, cameras))
            return;
        VideoBeside beside;
        if (video && !beside.start(station.window, station.dir.path())) {
            state.SkipWithError("no video share");
            beside.stop();
            station.stop();
            return;
        }
        station.settle();
        QElapsedTimer running;
        running.start();
        const quint64 copiedBefore = video ? beside.copier->framesCopied() : 0;
        station.runCycles(state, [&](int, double e, double, double) { edge.push_back(e); });
        if (video) {
            copiedPerS = double(beside.copier->framesCopied() - copiedBefore) * 1000.0 / double(running.elapsed());
            grabMs = beside.grabMs(30);
            size = beside.size;
        }
        beside.stop();
        station.stop();
    }
    const Figures fe = figures(edge);
    state.counters["cycles"] = double(edge.size());
    state.counters["edge_med_ms"] = fe.median;
    state.counters["edge_p99_ms"] = fe.p99;
    state.counters["edge_max_ms"] = fe.max;
    if (video) {
        state.counters["grab_ms"] = grabMs;
        state.counters["frames_s"] = copiedPerS;
        state.counters["width"] = size.width();
        state.counters["height"] = size.height();
    }
}

BENCHMARK(BM_CycleVideo)
    ->ArgNames({"cameras", "video"})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cycles=", 9) == 0)
            gCycles = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--alignment") == 0)
            gAlignment = true;
        else if (std::strcmp(argv[i], "--board-rt") == 0)
            gBoardRealTime = true;
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    qputenv("MOULDMON_DRY_RUN", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gPreviousHandler = qInstallMessageHandler(logHandler);
    if (!pMutexIO)
        pMutexIO = new PriorityMutex;
    if (!pMutexSaveFail)
        pMutexSaveFail = new QMutex;
    fillTextTable();
    gLan = 1;

    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
