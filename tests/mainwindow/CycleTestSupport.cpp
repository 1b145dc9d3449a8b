#include "tests/mainwindow/CycleTestSupport.h"

#include "CameraCore/SimulateCamera.h"
#include "inspection/FailImageHandover.h"
#include "inspection/CammerWidget.h"
#include "mainwindow/ClampGuard.h"
#include "mainwindow/ControlPort.h"
#include "mainwindow/CycleDeadline.h"
#include "mainwindow/IOThread.h"
#include "mainwindow/SaveFialImageThread.h"
#include "platform/PlatformPaths.h"
#include "records/ZAF_NETMN.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/mainwindow/CycleRig.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

// Log times on the board emulator's steady clock (the clock it takes its
// frames in on), so that a line and a board frame compare on one clock.
struct LogEntry {
    qint64 ms;  // since SetUp
    int64_t ns; // BoardEmulator::nowNs() when the line was logged
    QString message;
};

QMutex gLogMutex;
QVector<LogEntry> gLog;
int gLogMark = 0; // logTimes and passTimes count from this entry on
int64_t gLogStartNs = 0;
// Read by the handler on whichever thread logs.
std::atomic<QtMessageHandler> gChained{nullptr};

void tap(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        const int64_t ns = BoardEmulator::nowNs();
        QMutexLocker lock(&gLogMutex);
        gLog.push_back({(ns - gLogStartNs) / 1000000, ns, message});
    }
    if (const QtMessageHandler chained = gChained.load())
        chained(type, context, message);
}

} // namespace

void CycleTest::SetUp()
{
    MainWindowTest::SetUp();
    clearLog();
    gLogStartNs = BoardEmulator::nowNs();
    gChained = qInstallMessageHandler(tap);
    std::string error;
    ASSERT_TRUE(board.start(&error)) << error;
    PlatformPaths::instance().set(QStringLiteral("serialDevicePattern"), QString::fromStdString(board.slavePath()));
    script = std::make_shared<SimulateFrameScript>();
    script->setFrames({{SimulateFrameScript::Frame::EmptyMould, {}}, {SimulateFrameScript::Frame::OccupiedMould, {}}});
    script->setHoldMs(0);
    script->select(0);
    SimulateCamera::setFrameScript(script);
    delete ZAF_NETMN::__instance;
    ZAF_NETMN::__instance = nullptr;
    // What an earlier window of this process may have left.
    resetProcessState();
}

void CycleTest::resetProcessState()
{
    gDataIn = 0;
    gInputRises = 0;
    gInputFalls = 0;
    gInputEdges.reset();
    gDataOut = 0;
    gisSafeDoorOpen = 0;
    gisFaceRecognize = 0;
    gisTempAlarm = 0;
    gFromTrain = 0;
    gisReTrain = 0;
    gisReShape = 0;
    gSource = -1;
}

void CycleTest::TearDown()
{
    stop();
    qInstallMessageHandler(gChained.exchange(nullptr));
    MainWindowTest::TearDown();
    board.stop();
    SimulateCamera::setFrameScript(nullptr);
    delete ZAF_NETMN::__instance;
    ZAF_NETMN::__instance = nullptr;
    linked.reset();
    gFromTrain = 0;
    gisReTrain = 0;
    gisReShape = 0;
    gisTempAlarm = 0;
    gisFaceRecognize = 0;
}

void CycleTest::startWindow(const std::map<int, int>& overrides, bool ioThread)
{
    std::map<int, int> params;
    prepareInstallation(overrides, &params);
    if (HasFatalFailure())
        return;
    if (beforeLaunch)
        beforeLaunch();
    launchWindow(params, ioThread);
}

void CycleTest::prepareInstallation(const std::map<int, int>& overrides, std::map<int, int>* live)
{
    std::map<int, int>& params = *live;
    params = CycleRig::baseParameters();
    for (const auto& p : overrides)
        params[p.first] = p.second;
    // Loading the parameters derives some of them from the others (trigger
    // inputs and enabled steps from the machine type, the polarity of N1-N4
    // from parameter 134). The record is stored with parameter 134 on, so the
    // NG outputs load plain, and the test's values are put into the live
    // record once the window has loaded it.
    std::map<int, int> stored = params;
    stored[134] = 1;
    QString error;
    ASSERT_TRUE(CycleRig::storeParameters(stored, &error)) << error.toStdString();
    const int detections = params[170] == 0 ? 2 : 4;
    ASSERT_TRUE(CycleRig::writeTemplates(cameras, detections, &error)) << error.toStdString();
    ASSERT_TRUE(CycleRig::writeRegions(cameras, detections, regions, partOutput, &error)) << error.toStdString();
}

void CycleTest::launchWindow(const std::map<int, int>& live, bool ioThread)
{
    ViZiDorivo* w = start(simulated);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(numCamera, cameras);
    for (const auto& p : live)
        gpWPara->p(p.first) = p.second;
    if (ioThread) {
        ASSERT_TRUE(gpControlIO->portOpened());
        gpControlIO->setInputChangeHandler(w, [w] { w->Run(); });
        gpControlIO->InitIOThread();
        ASSERT_TRUE(board.waitCommandCount(2, 3, kHangMs)) << "the IO thread does not poll the board";
        pump(50);
    }
    if (checkAtStartup)
        finishStartupCheck(ioThread);
}

void CycleTest::finishStartupCheck(bool ioThread)
{
    // The check is asked for or waits for frames, its answer's pulse or
    // result display runs, or the picture writer (resting on the clock
    // between pictures) still has its pictures.
    const auto pending = [this] {
        bool flagged = false;
        {
            FailImageLock lock;
            for (bool f : gisSaveFail)
                flagged = flagged || f;
        }
        const bool writing = gpSaveFialImageThread && (flagged || gpSaveFialImageThread->queue().size() > 0);
        return window->manualRequest != gDNum || window->countdownTimers[1]->isActive()
            || window->closePulseTimer->isActive() || window->showTimer->isActive() || writing;
    };
    const auto applied = [this] {
        PriorityLocker lock(pMutexIO);
        return board.outputs() == gDataOut;
    };
    // The board holds the start-up's word (the clamp on) before frames newer
    // than the start can come and pass the check.
    if (ioThread)
        ASSERT_TRUE(waitFor(applied)) << "the board does not take the start-up's word";
    // The clock moves on for as long as the check and the writer take, by
    // events, within a bound that only catches a hang.
    const bool done = waitFor(
        [&] {
            if (!pending())
                return true;
            if (ioThread) {
                advance(100);
            } else {
                clock().advanceMs(100);
                waitWindowTimers();
            }
            return false;
        },
        60000);
    ASSERT_TRUE(done) << "the start-up's mould check was not made";
    if (gpSaveFialImageThread) {
        // A picture the writer took last may still be written: a new writer
        // starts, so nothing of the start-up's check reaches the test.
        stopPictureWriter();
        gpSaveFialImageThread = new SaveFialImageThread;
        gpSaveFialImageThread->start();
    }
    if (ioThread)
        ASSERT_TRUE(waitFor(applied)) << "the board does not take the word the start-up's mould check left";
    // The test's log counts from here on.
    QMutexLocker lock(&gLogMutex);
    gLogMark = gLog.size();
}

void CycleTest::showScene(MouldScene::Kind kind)
{
    script->select(kind == MouldScene::Occupied ? 1 : 0);
}

void CycleTest::advance(qint64 ms)
{
    while (ms > 0) {
        const qint64 step = std::min<qint64>(ms, 50);
        clock().advanceMs(step);
        ms -= step;
        waitPolls();
        waitWindowTimers();
        waitPolls();
    }
}

bool CycleTest::advanceUntil(const std::function<bool()>& done, qint64 ms)
{
    for (qint64 t = 0; t < ms && !done(); t += 100)
        advance(100);
    return done();
}

void CycleTest::pump(int ms)
{
    QTest::qWait(ms);
    waitPolls();
}

void CycleTest::settle()
{
    waitPolls();
    waitWindowTimers();
    waitPolls();
}

void CycleTest::waitPolls()
{
    IOThread* io = gpControlIO ? gpControlIO->ioThread() : nullptr;
    if (!io || !io->isRunning())
        return;
    const int polls = board.commandCount(2);
    const bool polled = waitFor([&] { return board.commandCount(2) >= polls + 2 || io->paused() || !io->isRunning(); });
    EXPECT_TRUE(polled) << "the IO thread does not poll the board";
}

void CycleTest::waitWindowTimers()
{
    if (!window)
        return;
    int due = -1;
    for (const QTimer* timer : window->findChildren<QTimer*>()) {
        if (timer->isActive() && timer->interval() <= CycleDeadline::kTickMs)
            due = std::max(due, timer->remainingTime());
    }
    if (due < 0) {
        QCoreApplication::processEvents();
        return;
    }
    // Due timers tick in the order of their time: once a marker set a little
    // later than the last of them has ticked, all of them have. (A timer of
    // coarse precision may tick up to 5 % late.)
    bool ticked = false;
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&marker, &QTimer::timeout, [&] { ticked = true; });
    marker.start(due + 10);
    EXPECT_TRUE(waitFor([&] { return ticked; })) << "the window's timers do not tick";
}

bool CycleTest::waitBoard(int word, int timeoutMs)
{
    return waitFor([&] { return board.outputs() == word; }, timeoutMs);
}

bool CycleTest::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return QTest::qWaitFor(done, std::max(timeoutMs, kHangMs));
}

bool CycleTest::waitUnseen(const std::function<bool()>& done)
{
    const QDeadlineTimer hang(kHangMs);
    while (!done()) {
        if (hang.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

void CycleTest::setInput(int input, bool level)
{
    board.setInput(input, level);
    const unsigned char want = level ? 1 : 0;
    EXPECT_TRUE(waitFor([&] { return gpControlIO->prevIn[input] == want; }))
        << "no cycle pass saw input " << input << " at " << level;
}

void CycleTest::setInputUnseen(int input, bool level)
{
    board.setInput(input, level);
    const auto seen = [&] {
        PriorityLocker lock(pMutexIO);
        return ((gDataIn >> input) & 1) == (level ? 1 : 0);
    };
    ASSERT_TRUE(waitUnseen(seen)) << "the IO thread does not see input " << input;
}

void CycleTest::startMachineCycle(int word)
{
    setInput(0, true);
    ASSERT_TRUE(waitBoard(word)) << "cycle start";
}

void CycleTest::productCheck(MouldScene::Kind kind, int word)
{
    showScene(kind);
    advance(500);
    ASSERT_TRUE(waitFor([&] { return !window->countdownTimers[0]->isActive(); }));
    ASSERT_TRUE(waitBoard(word)) << "product check";
    setInput(0, false);
}

void CycleTest::mouldCheck(MouldScene::Kind kind, int word)
{
    showScene(kind);
    setInput(2, true);
    advance(1500);
    ASSERT_TRUE(waitFor([&] { return !window->countdownTimers[1]->isActive(); }));
    ASSERT_TRUE(waitBoard(word)) << "mould check";
    setInput(2, false);
}

void CycleTest::alarmWithThePartLeft(const std::map<int, int>& overrides)
{
    startWindow(overrides);
    stopPictureWriter();
    startMachineCycle();
    productCheck(MouldScene::Empty, 0x001);
    mouldCheck(MouldScene::Occupied, 0x005);
    ASSERT_EQ(window->showState, 2);
}

bool CycleTest::allCamerasGood() const
{
    for (int c = 0; c < numCamera; ++c) {
        if (view(c) && view(c)->resultOK == 0)
            return false;
    }
    return true;
}

CammerWidget* CycleTest::view(int camera) const
{
    return window ? window->cameraViews[camera] : nullptr;
}

ZAF_NETMN& CycleTest::openRemoteLink()
{
    if (!ZAF_NETMN::__instance)
        ZAF_NETMN::__instance = new ZAF_NETMN;
    ZAF_NETMN& link = *ZAF_NETMN::__instance;
    if (!linked)
        linked = std::make_unique<LinkedHelper>();
    EXPECT_TRUE(linked->open(link)) << "the link to the fake helper does not open";
    return link;
}

void CycleTest::stopPictureWriter()
{
    if (!gpSaveFialImageThread)
        return;
    gpSaveFialImageThread->requestStop();
    gpSaveFialImageThread->wait();
    delete gpSaveFialImageThread;
    gpSaveFialImageThread = nullptr;
}

QStringList CycleTest::recordRemarks() const
{
    QStringList remarks;
    for (const QString& row : recordRows(QStringLiteral("RECORD.db")))
        remarks << row.section(QLatin1Char('|'), 2);
    return remarks;
}

int CycleTest::logCount(const QString& part)
{
    return logTimes(part).size();
}

QVector<qint64> CycleTest::logTimes(const QString& part)
{
    QMutexLocker lock(&gLogMutex);
    QVector<qint64> times;
    for (int i = gLogMark; i < gLog.size(); ++i) {
        if (gLog[i].message.contains(part))
            times << gLog[i].ms;
    }
    return times;
}

int CycleTest::passCount()
{
    return passTimes().size();
}

QVector<qint64> CycleTest::passTimes(bool sinceSetUp)
{
    QMutexLocker lock(&gLogMutex);
    QVector<qint64> times;
    for (int i = sinceSetUp ? 0 : gLogMark; i < gLog.size(); ++i) {
        if (gLog[i].message == QLatin1String(ClampGuard::kPassedLog))
            times << gLog[i].ms;
    }
    return times;
}

QVector<int64_t> CycleTest::passNs()
{
    QMutexLocker lock(&gLogMutex);
    QVector<int64_t> times;
    for (const LogEntry& entry : gLog) {
        if (entry.message == QLatin1String(ClampGuard::kPassedLog))
            times << entry.ns;
    }
    return times;
}

int64_t CycleTest::logStartNs()
{
    return gLogStartNs;
}

void CycleTest::clearLog()
{
    QMutexLocker lock(&gLogMutex);
    gLog.clear();
    gLogMark = 0;
}
