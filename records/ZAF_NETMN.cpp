/*
 * Keeps one client link to a local helper process and sends it JSON reports. InitStart() replaces
 * the helper, connects a reactor and starts the timer; each tick then sends heartbeats, reconnects
 * or starts the helper again. Heartbeat answers come back through SlotRecvResponse_async() to
 * handle_HeartBeat(), which sets the flags that isAllowSnd() reads before reports go out. Outgoing
 * messages pass through post(), which copies the reactor pointer under reportMutex_, so a sender
 * on another thread keeps its reactor alive while the GUI thread swaps it.
 */
#include "records/ZAF_NETMN.h"

#include "NetCore/TcpCliReactor.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"
#include "platform/JsonReader.h"
#include "platform/PlatformPaths.h"
#include "platform/SmallFile.h"
#include "platform/SystemPort.h"
#include "records/HeartbeatAnswer.h"
#include "records/RemoteLinkState.h"
#include "records/ServerClockSync.h"
#include "records/VideoShare.h"
#include "records/VideoThread.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

ZAF_NETMN* ZAF_NETMN::__instance = nullptr;

namespace {

const QString kConfigFile = QStringLiteral("cnt_net/config.json");
// These paths are used twice: post() stores one as the task's url, and SlotRecvResponse_async()
// compares that url with the keys of responseHandlers. A handler therefore has to be registered
// under the same constant its sender uses.
const QString kHeartBeat = QStringLiteral("/inline/bymain/heartbeat");
const QString kVideoMem = QStringLiteral("/inline/bymain/offervideomem");
const QString kAlarmPicture = QStringLiteral("/inline/bymain/alarmpicture");
const QString kAlarmStart = QStringLiteral("/inline/bymain/alarm_starttiming");
const QString kAlarmFinish = QStringLiteral("/inline/bymain/alarm_finishtiming");
const QString kRecordOperate = QStringLiteral("/inline/bymain/recordoperate");
const QString kTempList = QStringLiteral("/inline/bymain/synctemplist");
const QString kDetectOnce = QStringLiteral("/inline/bymain/detectonceinfo");

const char* yesNo(bool b) { return b ? "true" : "false"; }

} // namespace

// The timer is created here but not started; that is left to InitStart(). The only answer handler
// registered here is the heartbeat's. Both switches stay false unless the configuration holds them
// as JSON booleans.
ZAF_NETMN::ZAF_NETMN() : TcpManager(ZAFT_CLIENT)
{
    // As a child of the link the timer follows it in moveToThread(), so ticks run on the GUI
    // thread even when another thread created the link.
    __TimersndHB = new QTimer(this);
    __TimersndHB->setInterval(1000);
    connect(__TimersndHB, &QTimer::timeout, this, &ZAF_NETMN::TimerHeartBeat, Qt::DirectConnection);
    responseHandlers.insert(kHeartBeat, [this](const QString& body) { handle_HeartBeat(body); });

    const QVariant netFunc = getConfigField(QStringLiteral("device_worknetfunc"));
    // The type is tested rather than converted: the text "true" or the number 1 in the file leaves
    // the switch off.
    if (netFunc.userType() == QMetaType::Bool)
        __WorkNetFunc = netFunc.toBool();
    const QVariant video = getConfigField(QStringLiteral("device_workvideo"));
    if (video.userType() == QMetaType::Bool)
        __WorkVideo = video.toBool();
    if (!__WorkNetFunc)
        return;
    // The time request lives on the GUI thread, where the link lives.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        getNTP_Timing_sync();
    else
        QMetaObject::invokeMethod(app, [] { getNTP_Timing_sync(); }, Qt::QueuedConnection);
}

// The lock keeps post() and getSoftCnted() on other threads from copying the pointer while it is
// being cleared.
ZAF_NETMN::~ZAF_NETMN()
{
    QMutexLocker lock(&reportMutex_);
    _netcore.reset();
}

// The order matters: a tick after the reactor is gone would connect a new one, so the timer stops
// first.
void ZAF_NETMN::shutDown()
{
    if (__TimersndHB)
        __TimersndHB->stop();
    // idestory() gives up after kStopWaitMs, 2000 ms, but a QThread must not be destroyed while it
    // runs. The second wait has no limit, so the reset below always meets a finished thread.
    if (__VideoThread && !__VideoThread->idestory()) {
        // Its copy into a share is bounded by the share's semaphore wait.
        __VideoThread->wait();
    }
    __VideoThread.reset();
    QSharedPointer<ZAFC::TcpReactor> core;
    {
        QMutexLocker lock(&reportMutex_);
        // The pointer is only swapped out under the lock and released after it, so the reactor's
        // teardown does not run with reportMutex_ held. From here on post() finds no reactor and
        // drops its message.
        core.swap(_netcore);
    }
    core.reset();
    qInfo() << "zafbug: link stopped";
}

ZAF_NETMN* ZAF_NETMN::getInstance()
{
    if (!__instance) {
        // The object is moved before __instance is set, because moveToThread() has to be called
        // from the thread the object currently belongs to, which here is the creating one.
        auto* link = new ZAF_NETMN();
        // The link lives on the GUI thread, whoever creates it.
        if (QCoreApplication::instance() && link->thread() != QCoreApplication::instance()->thread())
            link->moveToThread(QCoreApplication::instance()->thread());
        __instance = link;
    }
    return __instance;
}

// The file is opened and parsed on each call, so an edit takes effect at the next read. A file
// that cannot be opened gives an invalid value silently, while one that cannot be parsed is also
// logged. Callers test the type of the result, which covers a missing key and a wrong type alike.
QVariant ZAF_NETMN::getConfigField(const QString& key)
{
    QFile f(QStringLiteral("./") + kConfigFile);
    if (!f.open(QIODevice::ReadOnly))
        return QVariant();
    const JsonReader::Result json = JsonReader::read(f.readAll());
    if (!json.ok()) {
        qWarning().noquote() << "zafbug:" << kConfigFile << "cannot be read:" << json.error;
        return QVariant();
    }
    if (!json.document.isObject() || !json.object().contains(key))
        return QVariant();
    return json.object().value(key).toVariant();
}

void ZAF_NETMN::setWorkTask(bool netFunc, bool video)
{
    __WorkNetFunc = netFunc;
    __WorkVideo = video;
}

// ---- helper process and connection ----------------------------------------------------

QString ZAF_NETMN::helperPidFile()
{
    return QDir::current().absoluteFilePath(QStringLiteral("cnt_net/helper.pid"));
}

// Starting the helper and searching for it both use this result. The searches compare whole
// strings, so a path built in another way would not match a running helper.
QString ZAF_NETMN::helperProgramPath()
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(PlatformPaths::instance().helperProgram()));
}

bool ZAF_NETMN::runsHelperProgram(qint64 pid)
{
    // The kernel names the program by its real path, and a program replaced
    // on disk while it runs as "<path> (deleted)".
    const QString exe = QFileInfo(PlatformPaths::instance().proc(QStringLiteral("%1/exe").arg(pid))).symLinkTarget();
    // The link target is empty when the process has ended or its entry cannot be read; such a
    // process does not count as the helper and is not ended on this evidence.
    if (exe.isEmpty())
        return false;
    const QString program = helperProgramPath();
    // canonicalFilePath() resolves symbolic links and is empty when the program file does not
    // exist, hence the test for an empty name in the loop.
    const QString real = QFileInfo(program).canonicalFilePath();
    for (const QString& name : {program, real}) {
        if (!name.isEmpty() && (exe == name || exe == name + QStringLiteral(" (deleted)")))
            return true;
    }
    return false;
}

// Expects stopHelper() to have run before, as InitStart() does, since the recorded id is
// overwritten here.
void ZAF_NETMN::startHelper()
{
    // The program and the configuration file of this installation (the
    // working directory), passed as an argument vector: no shell.
    const QString program = helperProgramPath();
    const QString config = QDir::cleanPath(QDir::current().absoluteFilePath(kConfigFile));
    qInfo() << "system start";
    const qint64 pid = SystemPort::instance().startDetached(program, {config});
    helperPid_ = pid > 0 ? pid : 0;
    // Set even when the start failed, so that failed starts are spaced by the back-off in
    // TimerHeartBeat() too.
    helperStarted_ = true;
    lastHelperStartMono_ = Clock::instance().monotonicMs();
    // A new helper gets the full liveness time before helperSilent() can report it; heartbeats its
    // predecessor left unanswered do not count.
    firstUnansweredMono_ = 0;
    if (helperPid_ > 0) {
        QDir().mkpath(QFileInfo(helperPidFile()).absolutePath());
        SmallFile::write(helperPidFile(), QByteArray::number(helperPid_) + '\n');
    }
    qInfo() << "system finish" << (pid >= 0 ? "pid" : "failed") << pid;
}

// Walks the numeric entries of the proc folder and compares the first argument of each process.
// The monitor's own process is skipped so that it can never end itself.
QSet<qint64> ZAF_NETMN::helpersByCommandLine()
{
    const QString program = helperProgramPath();
    const QString real = QFileInfo(program).canonicalFilePath();
    QSet<qint64> found;
    const QDir proc(PlatformPaths::instance().procRoot());
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid <= 0 || pid == qint64(::getpid()))
            continue;
        const std::optional<QByteArray> cmdline = SmallFile::readRegular(proc.filePath(entry + QStringLiteral("/cmdline")), 4096);
        // Kernel threads have an empty command line, and a process may end between the listing and
        // the read; both are passed over.
        if (!cmdline || cmdline->isEmpty())
            continue;
        // Arguments are separated by NUL bytes: "program\0config\0" yields "program". Matching the
        // whole first argument leaves out processes that merely mention the path, such as an
        // editor that has it open.
        const QString first = QFile::decodeName(cmdline->left(cmdline->indexOf('\0')));
        if (first == program || (!real.isEmpty() && first == real))
            found.insert(pid);
    }
    return found;
}

qint64 ZAF_NETMN::recordedHelperPid()
{
    const QString path = helperPidFile();
    struct stat st {};
    // lstat() does not follow a symbolic link, so a link at this path is classed as a link and its
    // target is neither read nor removed.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode)) {
        // Only the first bytes of a regular file are read, never waited on.
        const std::optional<QByteArray> text = SmallFile::readRegular(path, 32);
        bool ok = false;
        // "4711\n" gives 4711; text that is no number, zero and negative values all give 0,
        // meaning no record.
        const qint64 recorded = text ? text->trimmed().toLongLong(&ok) : 0;
        return ok && recorded > 0 ? recorded : 0;
    }
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISLNK(st.st_mode)  ? "a symbolic link"
                                              : "a device";
    qWarning().noquote() << QStringLiteral("zafbug: the helper's pid file %1 is %2, not a regular file; "
                                           "a helper left running is looked for by its command line")
                                .arg(path, QLatin1String(kind));
    // rmdir() removes only an empty folder, so one with contents stays and the warning below is
    // logged.
    const bool removed = S_ISDIR(st.st_mode) ? QDir().rmdir(path) : QFile::remove(path);
    if (!removed)
        qWarning().noquote() << QStringLiteral("zafbug: %1 cannot be removed; the helper's id cannot be recorded").arg(path);
    return 0;
}

// Collects candidates from this run's memory, the pid file and the command lines. The set ensures
// that an id found in several places is ended once.
void ZAF_NETMN::stopHelper()
{
    QSet<qint64> pids;
    if (helperPid_ > 0)
        pids.insert(helperPid_);
    const qint64 recorded = recordedHelperPid();
    if (recorded > 0)
        pids.insert(recorded);
    // A helper whose id is on no record (none written, or no file to hold
    // it) is found by its command line.
    const QSet<qint64> byCommandLine = helpersByCommandLine();
    for (const qint64 pid : byCommandLine) {
        if (!pids.contains(pid))
            qInfo() << "zafbug: a helper left running found by its command line, pid" << pid;
        pids.insert(pid);
    }
    for (const qint64 pid : pids) {
        // Process ids are reused, so a remembered or recorded id may by now belong to an unrelated
        // program. An id found by command line has just been matched; the others must still pass
        // the check of their executable.
        if (byCommandLine.contains(pid) || runsHelperProgram(pid)) {
            qInfo() << "zafbug: ending the helper, pid" << pid;
            SystemPort::instance().killPid(pid);
        } else {
            qInfo() << "zafbug: process" << pid << "is no longer the helper program; it is left alone";
        }
    }
    // The record goes even when its process was left alone, so a stale id is not examined again at
    // the next start.
    const QFileInfo file(helperPidFile());
    if (file.isFile() && !file.isSymLink())
        QFile::remove(file.filePath());
    helperPid_ = 0;
}

bool ZAF_NETMN::connectHelper()
{
    const NetPolicy& policy = NetPolicy::instance();
    // reportMutex_ is not recursive: nothing that runs while it is held here may reach post(),
    // getSoftCnted() or currentAlarmUuid(), which lock it as well.
    QMutexLocker lock(&reportMutex_);
    const bool connected = startReactor(QHostAddress(policy.helperHost), policy.helperPort);
    // Signal connections belong to one reactor object, so this one is made again after each start.
    if (_netcore)
        connect(_netcore.data(), &ZAFC::TcpReactor::sigUnreadableReply, this, &ZAF_NETMN::SlotRecvUnreadable);
    return connected;
}

void ZAF_NETMN::InitStart()
{
    if (!__WorkNetFunc) {
        qInfo() << "!__WorkNetFunc start";
        stopHelper();
        __TimersndHB->stop();
        // Screen-video share: the copier stops and the share goes.
        startVideo(false);
        destoryVideoShare();
        qInfo() << "ZAF_NETMN::InitStart !__WorkNetFunc -> return";
        noteGate();
        return;
    }
    qInfo() << "ZAF_NETMN::InitStart start" << yesNo(__WorkNetFunc) << yesNo(__WorkVideo);
    // The old helper ends before the new one starts, and stopHelper() deletes the pid file that
    // startHelper() then writes. The result of connectHelper() is not needed: if the new helper
    // does not listen yet, a later tick connects again.
    stopHelper();
    startHelper();
    connectHelper();
    qInfo() << "ZAF_NETMN::InitStart startReactor finish";
    // Screen-video share: made anew for the primary screen and announced.
    if (__WorkVideo)
        restartVideoShare();
    // Starting a running timer begins its interval anew, so the first tick comes a full second
    // after this point even when InitStart() was called from a tick.
    __TimersndHB->start(1000);
    qInfo() << "ZAF_NETMN::InitStart finish";
    noteGate();
}

bool ZAF_NETMN::getSoftCnted() const
{
    QSharedPointer<ZAFC::TcpReactor> core;
    {
        QMutexLocker lock(&reportMutex_);
        core = _netcore;
    }
    // The cast gives null both for no reactor and for one that is not a client, so one test covers
    // both.
    auto* client = qobject_cast<ZAFC::TcpCliReactor*>(core.data());
    if (!client || !client->hasSession())
        return false;
    // The limit itself still counts as alive: with kLivenessMs at 8000, a silence of 8000 ms
    // passes and 8001 ms does not.
    return Clock::instance().monotonicMs() - client->getActFinallyMono() <= kLivenessMs;
}

// The first condition that fails decides the value, from the local switch outwards to the device's
// registration. A lost link therefore gives -2 even while serverConnected still holds true from an
// earlier answer.
int ZAF_NETMN::isAllowSnd() const
{
    if (!__WorkNetFunc)
        return -1;
    if (!getSoftCnted())
        return -2;
    if (!serverConnected)
        return -3;
    if (!deviceRegistered)
        return -4;
    return 1;
}

bool ZAF_NETMN::helperSilent() const
{
    // Zero in firstUnansweredMono_ means that no heartbeat is waiting, so it must be excluded
    // before the difference is taken.
    return __WorkNetFunc && firstUnansweredMono_ != 0 &&
           Clock::instance().monotonicMs() - firstUnansweredMono_ > kLivenessMs;
}

int ZAF_NETMN::stateTextId() const
{
    return remoteLinkStateTextId(isAllowSnd(), helperSilent());
}

void ZAF_NETMN::noteGate()
{
    const int gate = isAllowSnd();
    const bool silent = helperSilent();
    // isAllowSnd() never returns 0, the initial value of lastGate_, so the first call always logs
    // the state.
    if (gate == lastGate_ && silent == lastSilent_)
        return;
    lastGate_ = gate;
    lastSilent_ = silent;
    qInfo().noquote() << QStringLiteral("zafbug: link state %1: %2").arg(gate).arg(remoteLinkStateText(gate, silent));
}

// One tick does one of three things: the periodic full restart, the upkeep of a live link, or the
// repair of a lost one.
void ZAF_NETMN::TimerHeartBeat()
{
    const quint64 n = ++heartbeatTicks_;
    // At one tick a second, kRestartEvery (1200) comes round every 20 minutes. InitStart() also
    // reconnects, so the rest of the tick is skipped.
    if (n % kRestartEvery == 0) {
        qInfo() << "zafbug: restart time of the link is up, tick" << n;
        InitStart();
        return;
    }
    if (getSoftCnted()) {
        if (n % kHeartbeatEvery == 0)
            sndHeartBeat();
        noteGate();
        return;
    }
    // The flag came over the lost connection. Cleared, it holds the gate at -3 after a
    // reconnection until a heartbeat answer sets it again.
    serverConnected = false;
    const bool reconnected = connectHelper();
    qInfo() << "zafbug: __TimersndHB reconnect" << yesNo(reconnected) << yesNo(getSoftCnted());
    // The heartbeat goes out at once rather than at the next third tick, and the video share is
    // announced again on the new connection.
    if (reconnected) {
        sndHeartBeat();
        sndVideoMeminfo();
    } else {
        // The helper does not listen: start it again, at most once per
        // back-off step.
        const qint64 since = Clock::instance().monotonicMs() - lastHelperStartMono_;
        // While the helper stays unreachable the required gap since its last start grows from 1000
        // to 2000, 4000, 8000, 16000 and 32000 ms, then stays at 60000 because 64000 is capped.
        // Ticks inside the gap only try to connect.
        if (!helperStarted_ || since >= restartDelayMs_) {
            qInfo() << "zafbug: the helper cannot be reached, starting it again; next attempt in at least"
                    << std::min(restartDelayMs_ * 2, kLongestRestartDelayMs) << "ms";
            // InitStart() sets helperStarted_, so the old value is kept: a very first start made
            // from here does not lengthen the delay.
            const bool wasStarted = helperStarted_;
            InitStart();
            if (wasStarted)
                restartDelayMs_ = std::min(restartDelayMs_ * 2, kLongestRestartDelayMs);
        }
    }
    noteGate();
}

// ---- answers ---------------------------------------------------------------------------

void ZAF_NETMN::SlotRecvResponse_async(CTask_FormData reply)
{
    // The local copy keeps the reactor alive until the handler has returned, even if the link
    // drops its own pointer meanwhile.
    QSharedPointer<ZAFC::TcpReactor> core = _netcore;
    if (!core)
        return;
    // Cleared before the task is looked up: even a reply to an unknown task shows that the helper
    // is answering.
    firstUnansweredMono_ = 0;
    TcpTsk_Info info;
    if (!core->isAliveTcpTask_Async(reply.taskid, info))
        return;
    // The task leaves the list before its handler runs and also when its path has no handler, as
    // with the report messages unless a handler is added for them.
    core->remove_TaskAsync_FromList(reply.taskid);
    for (auto it = responseHandlers.cbegin(); it != responseHandlers.cend(); ++it) {
        if (it.key() != info.url)
            continue;
        const QJsonObject body = reply.jsonparts.value(QStringLiteral("body")).toJsonObject();
        it.value()(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Indented)));
    }
}

void ZAF_NETMN::SlotRecvRequest(CTask_FormData request)
{
    Q_UNUSED(request);
}

void ZAF_NETMN::SlotRecvUnreadable(QString taskid)
{
    // The reply carries only its task id, so the normal path runs: the silence ends, the task is
    // removed and its handler receives an empty JSON object.
    CTask_FormData reply;
    reply.taskid = std::move(taskid);
    SlotRecvResponse_async(reply);
}

void ZAF_NETMN::handle_HeartBeat(const QString& body)
{
    // The flags are stored one by one, so another thread may see a mixture of old and new values
    // for a moment. noteGate() runs after the last of them and logs the settled state.
    const HeartbeatAnswer answer = HeartbeatAnswer::read(body.toUtf8());
    serverConnected = answer.serverConnected;
    deviceRegistered = answer.deviceRegistered;
    needOkImage = answer.needOkImage;
    needVideo = answer.needVideo;
    // The helper works: a later loss of it is retried from 1 s again.
    if (answer.readable)
        restartDelayMs_ = kFirstRestartDelayMs;
    noteGate();
}

// ---- senders ---------------------------------------------------------------------------

void ZAF_NETMN::post(const QString& path, const QJsonObject& body)
{
    // The lock covers only the copy of the pointer. The message is built and posted outside it, so
    // senders on several threads do not hold each other up here.
    QSharedPointer<ZAFC::TcpReactor> core;
    {
        QMutexLocker lock(&reportMutex_);
        core = _netcore;
    }
    if (!core)
        return;
    CTask_FormData msg;
    msg.url = path;
    msg.jsonparts.insert(QStringLiteral("body"), body);
    core->post_async(msg);
}

// showState is tested before detectState and wins: with showState 2 and detectState 1 the answer
// is "检测完毕NG", not "运行中". Values outside those tested end in "UNKNOW".
QString ZAF_NETMN::deviceState()
{
    const ViZiDorivoBase* w = ViZiDorivoBase::instance();
    if (!w)
        return QStringLiteral("UNKNOW");
    if (w->showState == 2)
        return QStringLiteral("检测完毕NG");
    if (w->showState == 3)
        return QStringLiteral("设置区域中");
    if (w->showState == 1)
        return QStringLiteral("检测完毕OK");
    if (w->detectState == 2)
        return QStringLiteral("模板训练中");
    if (w->detectState == 1)
        return QStringLiteral("运行中");
    if (w->detectState == 3)
        return QStringLiteral("停止检测");
    return QStringLiteral("UNKNOW");
}

void ZAF_NETMN::sndHeartBeat()
{
    QJsonObject body;
    body.insert(QStringLiteral("deviceBaseinfo"), QStringLiteral("cpu：10%，memory：10%，disk：10%"));
    body.insert(QStringLiteral("deviceState"), deviceState());
    body.insert(QStringLiteral("isPutVideo"), bool(__WorkVideo));
    body.insert(QStringLiteral("cameracount"), numCamera);
    // Only the first heartbeat since the last answer is stamped. With heartbeats at 3, 6 and 9 s
    // and no answer the stamp stays at 3 s, so helperSilent() turns true just after 11 s.
    if (firstUnansweredMono_ == 0)
        firstUnansweredMono_ = Clock::instance().monotonicMs();
    post(kHeartBeat, body);
}

void ZAF_NETMN::sndVideoMeminfo()
{
    post(kVideoMem, QJsonObject{{QStringLiteral("memoryinfo"), VideoShare::memoryInfo(videoShares)}});
}

void ZAF_NETMN::sndAlarmPicture(QJsonObject picture, const QString& path)
{
    if (isAllowSnd() < 0)
        return;
    // Result 0 passes whatever the server asked for. A picture without a "result" also reads as 0
    // here and is sent.
    if (!needOkImage && picture.value(QStringLiteral("result")).toInt() != 0)
        return;
    QJsonObject body;
    body.insert(QStringLiteral("camera"), picture.value(QStringLiteral("camera")));
    body.insert(QStringLiteral("detect"), picture.value(QStringLiteral("detect")));
    body.insert(QStringLiteral("result"), picture.value(QStringLiteral("result")));
    body.insert(QStringLiteral("alarmpic_path"), path);
    body.insert(QStringLiteral("uuid"), currentAlarmUuid());
    post(kAlarmPicture, body);
}

QString ZAF_NETMN::currentAlarmUuid() const
{
    QMutexLocker lock(&reportMutex_);
    return alarmUuid;
}

// Opens a new alarm report: a new id, no clear methods and state 1. With the gate closed the
// previous id and state stay as they are.
void ZAF_NETMN::updataAlarmInfo()
{
    if (isAllowSnd() < 0)
        return;
    QString uuid;
    // The kernel produces a new random UUID each time this file is read. The text ends in a
    // newline, which is removed below so that it does not become part of the id.
    QFile f(PlatformPaths::instance().proc(QStringLiteral("sys/kernel/random/uuid")));
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray bytes = f.readAll();
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        uuid = QString::fromUtf8(bytes).remove(QLatin1Char('\n'));
    } else {
        // Without that file the wall clock in milliseconds serves as the id, written as decimal
        // digits.
        uuid = QString::number(Clock::instance().wallMs());
    }
    {
        // The id is read on the picture writer thread as well, so it is assigned under the lock;
        // reading the file beforehand keeps the lock short.
        QMutexLocker lock(&reportMutex_);
        alarmUuid = uuid;
    }
    clearMethodText.clear();
    alarmTimingState = 1;
}

void ZAF_NETMN::sndAlarmStartTiming(int detect)
{
    if (isAllowSnd() < 0)
        return;
    // Must come before the body is built, or the message would carry the id of the previous alarm.
    updataAlarmInfo();
    QJsonObject body;
    body.insert(QStringLiteral("alarm_detect"), detect);
    body.insert(QStringLiteral("uuid"), currentAlarmUuid());
    post(kAlarmStart, body);
}

void ZAF_NETMN::sndAlarmFinishTiming()
{
    if (isAllowSnd() < 0 || alarmTimingState != 2)
        return;
    // Leaving state 2 before posting makes a second call return early, so one alarm gives one
    // finish message.
    alarmTimingState = 0;
    QJsonObject body;
    body.insert(QStringLiteral("clear_method"), clearMethodText);
    body.insert(QStringLiteral("uuid"), currentAlarmUuid());
    post(kAlarmFinish, body);
}

QString ZAF_NETMN::clearMethodName(int method)
{
    switch (method) {
    case 4: return QStringLiteral("不检测此模解除");
    case 5: return QStringLiteral("添加为模板解除");
    case 6: return QStringLiteral("重新检测切换到模腔检测");
    case 7: return QStringLiteral("进行重检检测");
    case 8: return QStringLiteral("重检检测OK");
    default: return QStringLiteral("unknow");
    }
}

void ZAF_NETMN::addClearMethod(int camera, int method)
{
    // With the gate closed the methods gathered so far are discarded as well, so no partial list
    // is left for a later report.
    if (isAllowSnd() < 0) {
        clearMethodText.clear();
        return;
    }
    // Cameras count from 0 in the code and from 1 in the text: camera 0 with method 5 appends "
    // 相机1:添加为模板解除". Further calls append to the same text until a new alarm clears it.
    clearMethodText += QStringLiteral(" 相机%1:").arg(camera + 1) + clearMethodName(method);
}

void ZAF_NETMN::sndRecordOperate(QJsonObject record)
{
    if (isAllowSnd() < 0)
        return;
    QJsonObject body;
    // Only these three keys are passed on. Inserting an undefined value into a QJsonObject removes
    // the key, so a field the record lacks is absent from the message.
    for (const char* key : {"recordtime", "recordpassword", "remarks"})
        body.insert(QLatin1String(key), record.value(QLatin1String(key)));
    post(kRecordOperate, body);
}

void ZAF_NETMN::syncTempList(QJsonObject which)
{
    if (isAllowSnd() < 0)
        return;
    QJsonObject body;
    // The message uses other key names than the caller's object, and always asks for the first
    // page of ten entries.
    body.insert(QStringLiteral("cameraId"), which.value(QStringLiteral("camera")));
    body.insert(QStringLiteral("detectId"), which.value(QStringLiteral("detect")));
    body.insert(QStringLiteral("pagenum"), 1);
    body.insert(QStringLiteral("pagesize"), 10);
    post(kTempList, body);
}

QJsonArray ZAF_NETMN::detect_detail(const QList<param_roi>& queue)
{
    // Grouped by the text "camera;detection", ordered as text.
    QMap<QString, QList<param_roi>> groups;
    // Camera 0 with detection 2 falls under "0;2". Since the keys sort as text, "10;1" comes
    // before "2;1". Within a group the regions keep their order in the queue.
    for (const param_roi& r : queue)
        groups[QStringLiteral("%1;%2").arg(r.camera).arg(r.detect)].append(r);
    QJsonArray detail;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        QJsonArray regions;
        for (const param_roi& r : it.value()) {
            QJsonObject o;
            o.insert(QStringLiteral("roi_id"), r.roi_id);
            o.insert(QStringLiteral("algorithm_type"), r.algorithm_type);
            o.insert(QStringLiteral("algorithm_result"), r.algorithm_result);
            o.insert(QStringLiteral("algorithm_premin"), r.algorithm_premin);
            o.insert(QStringLiteral("algorithm_premax"), r.algorithm_premax);
            o.insert(QStringLiteral("is_alarm"), r.is_alarm);
            regions.append(o);
        }
        QJsonObject group;
        // The two numbers are recovered from the key: the part before the semicolon is the camera,
        // the part after it the detection.
        group.insert(QStringLiteral("camera"), it.key().section(QLatin1Char(';'), 0, 0).toInt());
        group.insert(QStringLiteral("detect"), it.key().section(QLatin1Char(';'), -1).toInt());
        group.insert(QStringLiteral("roi_detail"), regions);
        detail.append(group);
    }
    return detail;
}

void ZAF_NETMN::sndDetectOnceInfo(bool allOk)
{
    // The queue is emptied before the gate is tested, so results gathered while sending is blocked
    // do not turn up in a later run's report.
    const QList<param_roi> queue = std::exchange(roiResultList, {});
    if (isAllowSnd() < 0)
        return;
    QJsonObject body;
    body.insert(QStringLiteral("result"), allOk);
    body.insert(QStringLiteral("detect_detail"), detect_detail(queue));
    post(kDetectOnce, body);
}

// ---- clock -----------------------------------------------------------------------------

void ZAF_NETMN::getNTP_Timing_sync()
{
    // Address and port must both be JSON strings: a port written as a bare number ends the method
    // here and no time request is made.
    const QVariant address = getConfigField(QStringLiteral("serveraddr"));
    if (address.userType() != QMetaType::QString)
        return;
    const QVariant port = getConfigField(QStringLiteral("serverport"));
    if (port.userType() != QMetaType::QString)
        return;
    ServerClockSync::start(address.toString(), port.toString());
}
