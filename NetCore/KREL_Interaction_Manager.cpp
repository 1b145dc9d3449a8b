/*
 * Runs a camera's side of a text protocol over UDP with an IO box, other cameras and an
 * application. AnalysisRecvMessage reads a frame, notes the sender and passes it by number and
 * role to a handler, which checks chkThroughPermit, answers and returns a status word of the kind
 * PrintRecvMsg sorts. The cell configuration and the camera table share cellMutex, while the input
 * and output words are atomics. Changes of these words mostly pass through one-shot timers, which
 * merge bursts into one signal or one frame.
 */
#include "NetCore/KREL_Interaction_Manager.h"

#include "NetCore/NetAddress.h"
#include "NetCore/RateLimitedLog.h"
#include "platform/Clock.h"
#include "platform/JsonReader.h"
#include "platform/NetPolicy.h"
#include "platform/SmallFile.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>

namespace {
const QString kConfigFile = QStringLiteral("./camcfg.json");
constexpr qint64 kTickModulo = 1000000000;   // the 10 ms counter wraps here

// Counts steps of 10 ms from 0 to 999999999, which fits the int that Update_IOLastRecvMsg stores.
qint64 ticksNow()
{
    // Monotonic: a clock set by the discovery server must not move the link.
    return (Clock::instance().monotonicMs() / 10) % kTickModulo;
}

// The input word last logged, kept so that TimerInput can print the old value beside the new one.
std::atomic<int>& easierInputs()
{
    static std::atomic<int> last{0};
    return last;
}

std::atomic<int>& easierOutputs()
{
    static std::atomic<int> last{0};
    return last;
}
} // namespace

KREL_Interaction_Manager* KREL_Interaction_Manager::__instance = nullptr;

KREL_Interaction_Manager::KREL_Interaction_Manager() : UDP_Core(nullptr)
{
    // Counts as a first receipt, so IOIsConnected() starts out true and turns false only after
    // five silent seconds.
    Update_IOLastRecvMsg();
    qInfo().noquote() << "start KREL_Interaction_Manager working" << QThread::currentThreadId();
    qRegisterMetaType<KREL_Procotol_Struct>("KREL_Procotol_Struct");
    qRegisterMetaType<KREL_WorkDevices>("KREL_WorkDevices");
    // Must come before IsMainCamera(), which compares the loaded main camera uuid with systemID.
    LoadCamCfg();
    directAnalysis = true;
    inputState = 0;
    outputState = 0;
    if (IsMainCamera()) {
        QMutexLocker l(&cellMutex);
        workCameras.clear();
        // Entries start without address and with time 0. do_rsp_a2c21_discover updates only uuids
        // already in the table, so a sub camera left out here would have its answers ignored.
        for (const KREL_Procotol_Device_Cell& sub : cell.subCameras)
            workCameras.insert(sub.uuid, KREL_WorkCamera{sub.uuid, QString(), 0, QString()});
    }
    // A QTimer must be started in its own thread. The queued signal moves the start there, so code
    // on any thread may emit it.
    connect(this, &KREL_Interaction_Manager::sigFlushIOTimer, this, [](QTimer* timer, int msec) { timer->start(msec); },
            Qt::QueuedConnection);
    inputTimer = new QTimer(this);
    // Starting a running timer restarts it, so several changes in quick succession end in one
    // timeout.
    inputTimer->setSingleShot(true);
    connect(inputTimer, &QTimer::timeout, this, &KREL_Interaction_Manager::TimerInput);
    outputTimer = new QTimer(this);
    outputTimer->setSingleShot(true);
    connect(outputTimer, &QTimer::timeout, this, &KREL_Interaction_Manager::TimerOutput);
}

KREL_Interaction_Manager::~KREL_Interaction_Manager()
{
    // Listening ends before the members that the message handlers use are destroyed.
    stopListen();
    if (__instance == this)
        __instance = nullptr;
}

// Creates the manager on first use, which also loads the configuration. The result is true only if
// an IO address is configured and sendText returns 0.
bool KREL_Interaction_Manager::FlushIO()
{
    if (!__instance)
        __instance = new KREL_Interaction_Manager;
    KREL_Interaction_Manager* node = __instance;
    const QString io = node->cellConfig().io.address;
    if (io.isEmpty())
        return false;
    return node->sendText(io, NetPolicy::instance().krelIoPort, QStringLiteral("<A;7>"), 5) == 0;
}

QString KREL_Interaction_Manager::ChgIO_Int2ASCII(int word)
{
    return krelBitsFromWord(word);
}

int KREL_Interaction_Manager::ChgIO_ASCII2Int(const QString& bits)
{
    return krelWordFromBits(bits);
}

KREL_Procotol_Struct KREL_Interaction_Manager::cellConfig()
{
    QMutexLocker l(&cellMutex);
    return cell;
}

KREL_WorkDevices KREL_Interaction_Manager::workCameraTable()
{
    QMutexLocker l(&cellMutex);
    return workCameras;
}

// Takes cellMutex itself, so the methods here call it before they lock. An empty main camera uuid
// never matches, even if systemID is empty too.
bool KREL_Interaction_Manager::IsMainCamera()
{
    QMutexLocker l(&cellMutex);
    return !cell.mainCamera.uuid.isEmpty() && cell.mainCamera.uuid == systemID;
}

void KREL_Interaction_Manager::Update_IOLastRecvMsg()
{
    ioLastRecv = int(ticksNow());
}

bool KREL_Interaction_Manager::IOIsConnected()
{
    // The difference is taken modulo the counter's range, so that the wrap
    // of the counter does not make a silent IO box look connected.
    const qint64 diff = ((ticksNow() - ioLastRecv.load()) % kTickModulo + kTickModulo) % kTickModulo;
    // 500 ticks are 5 seconds. Example of a wrap: a last receipt at 999999990 and a present count
    // of 10 differ by -999999980; adding the modulus gives 20 ticks, or 200 ms, so the box still
    // counts as connected.
    return diff <= 500;
}

void KREL_Interaction_Manager::chgIO_OutputState(int bit, bool on)
{
    {
        // The word is atomic by itself; the lock keeps a change from falling into the middle of
        // handleModifyCells, which resets both words under the same mutex.
        QMutexLocker l(&cellMutex);
        // Example: bit 3 sets or clears the value 8. A bit outside 0 to 7 changes nothing, yet the
        // timer below still starts and the present word is sent again.
        if (bit >= 0 && bit <= 7) {
            if (on)
                outputState.fetch_or(1 << bit);
            else
                outputState.fetch_and(~(1 << bit));
        }
    }
    emit sigFlushIOTimer(outputTimer, 1);
}

// Only the main camera drives the outputs; on any other camera, or without an IO address, this
// returns without sending.
void KREL_Interaction_Manager::do_snd_c2s06_OutputIO()
{
    if (!IsMainCamera())
        return;
    const QString io = cellConfig().io.address;
    if (io.isEmpty())
        return;
    sendText(io, NetPolicy::instance().krelIoPort,
             krelFrame({QStringLiteral("C"), QStringLiteral("6"), systemID, ChgIO_Int2ASCII(outputState)}), 100);
}

// Like the other answers, this goes to the sender's address but to the port set in the policy, not
// to the port the datagram came from.
void KREL_Interaction_Manager::do_req_s2c03_heartbeat(KREL_Procotol_Struct Procotol)
{
    sendText(Procotol.ip, NetPolicy::instance().krelIoPort, krelFrame({QStringLiteral("C"), QStringLiteral("3"), systemID}),
             0);
}

// The address in the answer is the one handleNeedRepair has just put into Procotol, so that method
// must fill it first.
void KREL_Interaction_Manager::do_req_s2c04_needrepair(KREL_Procotol_Struct Procotol)
{
    sendText(Procotol.ip, NetPolicy::instance().krelIoPort,
             krelFrame({QStringLiteral("C"), QStringLiteral("4"), systemID, Procotol.mainCamera.address}), 0);
}

void KREL_Interaction_Manager::do_req_s2c05_inputstate(KREL_Procotol_Struct Procotol)
{
    sendText(Procotol.ip, NetPolicy::instance().krelIoPort,
             krelFrame({QStringLiteral("C"), QStringLiteral("5"), systemID, QStringLiteral("OK")}), 0);
}

void KREL_Interaction_Manager::do_req_a2c21_discover(KREL_Procotol_Struct Procotol)
{
    // cellConfig() returns a copy, so the mutex is not held while the answer is sent.
    const QString text = cellConfig().cfgText;
    sendText(Procotol.ip, NetPolicy::instance().krelAppPort,
             krelFrame({QStringLiteral("C"), QStringLiteral("21"), systemID, text}), 0);
}

void KREL_Interaction_Manager::do_req_a2c22_modifycells(KREL_Procotol_Struct Procotol)
{
    sendText(Procotol.ip, NetPolicy::instance().krelAppPort,
             krelFrame({QStringLiteral("C"), QStringLiteral("22"), systemID, QStringLiteral("OK")}), 0);
}

void KREL_Interaction_Manager::do_rsp_a2c21_discover(KREL_Procotol_Struct Procotol)
{
    QMutexLocker l(&cellMutex);
    if (!workCameras.contains(Procotol.uuid))
        return;
    // Replaces the whole entry, so the sender's present address and the time of this answer take
    // the place of the old ones.
    workCameras.insert(Procotol.uuid,
                       KREL_WorkCamera{Procotol.uuid, Procotol.ip, Clock::instance().wallMs(), QString()});
}

// Asks for cameras once through each card that has an address. A card without one is skipped and
// does not make the result false, so with no usable card the result is still true.
bool KREL_Interaction_Manager::vivadozoera_send_a2c21_discover()
{
    bool all = true;
    const QList<NetBase> cards = netbaseMap.values();
    for (const NetBase& card : cards) {
        if (card.ip.isEmpty()) {
            qWarning() << "vivadozoera_send_a2s01_discover: LocalIp Empty";
            continue;
        }
        QString dst = subnetLast255(card.ip, card.mask);
        // Without a subnet broadcast address for the card, the limited broadcast address from the
        // policy is used.
        if (dst.isEmpty())
            dst = NetPolicy::instance().limitedBroadcast;
        if (sendOnce(dst, NetPolicy::instance().krelCamPort, card.ip, "<A;21>", 100) != 0)
            all = false;
    }
    return all;
}

bool KREL_Interaction_Manager::setSubCamera_KREL(KREL_WorkCamera camera)
{
    if (!IsMainCamera() || camera.uuid == systemID)
        return false;
    QMutexLocker l(&cellMutex);
    // Only entries already in the table can be replaced, so a caller cannot add a camera that the
    // configuration does not list.
    if (!workCameras.contains(camera.uuid))
        return false;
    workCameras.insert(camera.uuid, camera);
    return true;
}

QList<KREL_WorkCamera> KREL_Interaction_Manager::getSubCamera_KREL()
{
    QList<KREL_WorkCamera> out;
    if (!IsMainCamera())
        return out;
    QMutexLocker l(&cellMutex);
    for (const KREL_WorkCamera& c : workCameras)
        if (c.uuid != systemID)
            out << c;
    return out;
}

// Decides whether a frame's sender is heard. A frame without uuid or with this camera's own uuid
// passes; otherwise the sender must be the main camera, or the IO box while this camera is the
// main one.
bool KREL_Interaction_Manager::chkThroughPermit(const KREL_Procotol_Struct& Procotol)
{
    // A sender address that belongs to one of this host's cards is refused first, so the node does
    // not answer its own broadcasts when they come back.
    if (!foundNetBaseByIP(Procotol.ip).ip.isEmpty())
        return false;
    if (Procotol.uuid.isEmpty() || Procotol.uuid == systemID)
        return true;
    const KREL_Procotol_Struct c = cellConfig();
    bool result = (Procotol.uuid == c.io.uuid && c.mainCamera.uuid == systemID) || Procotol.uuid == c.mainCamera.uuid;
    // Sub cameras are heard for number 21 alone, which covers both the question (role A) and the
    // answer (role C).
    if (Procotol.number == 21) {
        for (const KREL_Procotol_Device_Cell& sub : c.subCameras)
            if (sub.uuid == Procotol.uuid)
                result = true;
    }
    return result;
}

QString KREL_Interaction_Manager::MakeCamCfg2Str(const KREL_Procotol_Struct& cfg)
{
    return krelMakeCellText(cfg);
}

bool KREL_Interaction_Manager::ParseStr2CamCfg(const QString& text, KREL_Procotol_Struct& cfg)
{
    return krelParseCellText(text, cfg);
}

void KREL_Interaction_Manager::LoadCamCfg()
{
    QMutexLocker l(&cellMutex);
    QFile f(kConfigFile);
    // Without the file the cell keeps its present values; in a file that is read, a missing key
    // gives an empty text.
    if (f.open(QIODevice::ReadOnly)) {
        const JsonReader::Result json = JsonReader::read(f.readAll());
        if (!json.ok())
            qWarning().noquote() << kConfigFile << "cannot be read:" << json.error;
        const QJsonObject o = json.object();
        auto text = [&o](const char* key) { return o.value(QLatin1String(key)).toString(); };
        cell.machineId = text("ps_machineid");
        cell.io.uuid = text("ps_io_uuid");
        cell.io.address = text("ps_io_address");
        cell.mainCamera.uuid = text("ps_main_camera_uuid");
        cell.mainCamera.address = text("ps_main_camera_address");
        cell.mainCamera.index = 0;
        cell.subCameras.clear();
        const QJsonValue subs = o.value(QLatin1String("ps_sub_camera"));
        if (subs.isArray()) {
            const QJsonArray array = subs.toArray();
            for (int i = 0; i < array.size(); ++i) {
                const QJsonObject s = array.at(i).toObject();
                // Sub cameras are numbered from 1 in file order, because index 0 is the main
                // camera.
                cell.subCameras << KREL_Procotol_Device_Cell{s.value(QLatin1String("ps_sub_camera_uuid")).toString(),
                                                             s.value(QLatin1String("ps_sub_camera_address")).toString(),
                                                             i + 1};
            }
        }
    }
    // Stands outside the file branch, so the text sent in answer to number 21 exists even without
    // a configuration file.
    cell.cfgText = krelMakeCellText(cell);
}

void KREL_Interaction_Manager::SaveCamCfg()
{
    QMutexLocker l(&cellMutex);
    saveLocked();
}

// The caller must hold cellMutex, as this method reads cell without locking. Indexes and cfgText
// are not written, since LoadCamCfg derives them again from the order and the other fields.
void KREL_Interaction_Manager::saveLocked()
{
    QJsonObject o;
    o.insert(QStringLiteral("ps_machineid"), cell.machineId);
    o.insert(QStringLiteral("ps_io_uuid"), cell.io.uuid);
    o.insert(QStringLiteral("ps_io_address"), cell.io.address);
    o.insert(QStringLiteral("ps_main_camera_uuid"), cell.mainCamera.uuid);
    o.insert(QStringLiteral("ps_main_camera_address"), cell.mainCamera.address);
    QJsonArray subs;
    for (const KREL_Procotol_Device_Cell& s : cell.subCameras) {
        QJsonObject e;
        e.insert(QStringLiteral("ps_sub_camera_uuid"), s.uuid);
        e.insert(QStringLiteral("ps_sub_camera_address"), s.address);
        subs.append(e);
    }
    o.insert(QStringLiteral("ps_sub_camera"), subs);
    SmallFile::write(kConfigFile, QJsonDocument(o).toJson(QJsonDocument::Indented));
}

int KREL_Interaction_Manager::listenOnCards()
{
    const NetPolicy& policy = NetPolicy::instance();
    int result = 0;
    // The results are joined with OR, so the return value is 0 only if every addListen returned 0.
    for (const NetBase& card : netbaseMap) {
        result |= addListen(card.ip.toStdString(), policy.krelCamPort);
        result |= addListen(card.ip.toStdString(), policy.krelAppPort);
        // On Linux a socket bound to a card's own address does not receive subnet broadcasts, so
        // the broadcast address needs its own listener.
        const QString broadcast = subnetLast255(card.ip, card.mask);
        if (!broadcast.isEmpty())
            result |= addListen(broadcast.toStdString(), policy.krelCamPort);
    }
    return result;
}

void KREL_Interaction_Manager::TimerInput()
{
    // The word is read once, so the signal, the log line and the remembered value agree even if a
    // new frame arrives meanwhile.
    const int state = inputState;
    emit sig_chgIO_InputState(state);
    qInfo().noquote() << "IO_INPUT: " + ChgIO_Int2ASCII(easierInputs()) + "->" + ChgIO_Int2ASCII(state);
    easierInputs() = state;
}

void KREL_Interaction_Manager::TimerOutput()
{
    // Sends nothing unless this is the main camera, but the change is logged in either case.
    do_snd_c2s06_OutputIO();
    const int state = outputState;
    qInfo().noquote() << "IO_OUTPUT: " + ChgIO_Int2ASCII(easierOutputs()) + "->" + ChgIO_Int2ASCII(state);
    easierOutputs() = state;
}

// Takes a status word or, for sent datagrams, a text containing UDP_SND. Sent answers to
// heartbeats and repair requests are dropped because they recur all the time; other sent frames
// are logged as success.
void KREL_Interaction_Manager::PrintRecvMsg(QString a, QString b)
{
    QString status = a;
    if (status.contains(QLatin1String("UDP_SND"))) {
        status = (status.contains(QLatin1String("<C;3")) || status.contains(QLatin1String("<C;4")))
                     ? QStringLiteral("ignore")
                     : QStringLiteral("success");
    }
    if (status == QLatin1String("ignore") || status == QLatin1String("discard"))
        return;
    const QString line = b + QStringLiteral(" ---(%1, %2 %3)").arg(status).arg(heartbeatCount.load()).arg(needRepairCount.load());
    if (status == QLatin1String("success"))
        qInfo().noquote() << line;
    else
        datagramLog().info(status, line);  // a peer can repeat a bad frame at will
}

QString KREL_Interaction_Manager::handleHeartbeat(const KrelFrame& frame, KREL_Procotol_Struct& p)
{
    if (!chkThroughPermit(p))
        return QStringLiteral("discard");
    do_req_s2c03_heartbeat(p);
    Update_IOLastRecvMsg();
    // Only a frame of five parts carries the two words; a shorter one is still answered and counts
    // as a sign of life.
    if (frame.parts.size() == 5) {
        inputReceived = ChgIO_ASCII2Int(frame.parts.at(3));
        if (inputReceived != inputState) {
            // For inputs the box is right: its word replaces the stored one and is signalled at
            // once, which makes up for a lost number 5 frame.
            inputState = inputReceived.load();
            emit sig_chgIO_InputState(inputState);
        }
        outputReceived = ChgIO_ASCII2Int(frame.parts.at(4));
        // For outputs this camera is right: the stored word stays as it is and is sent again until
        // the box reports the same.
        if (outputReceived != outputState)
            emit sigFlushIOTimer(outputTimer, 1);
    }
    // fetch_add returns the count before the increment, so heartbeats 0, 200, 400 and so on are
    // logged and those between are ignored.
    return heartbeatCount.fetch_add(1) % 200 == 0 ? QStringLiteral("success") : QStringLiteral("ignore");
}

QString KREL_Interaction_Manager::handleNeedRepair(const KrelFrame& frame, KREL_Procotol_Struct& p)
{
    if (!chkThroughPermit(p))
        return QStringLiteral("discard");
    if (frame.parts.size() != 4)
        return QStringLiteral("format_error");
    Update_IOLastRecvMsg();
    const QString own = getSameUseNet(p.ip);
    {
        QMutexLocker l(&cellMutex);
        // The box may repeat its request, so the file is written only when its address or the
        // local address facing it has changed.
        if (cell.io.address != p.ip || cell.mainCamera.address != own) {
            cell.io.address = p.ip;
            cell.mainCamera.address = own;
            saveLocked();
            cell.cfgText = krelMakeCellText(cell);
        }
        // Copied while the lock is held, because the answer below is sent after its release.
        p.mainCamera.address = cell.mainCamera.address;
    }
    do_req_s2c04_needrepair(p);
    emit sig_do_req_s2c04_needrepair(p);
    return needRepairCount.fetch_add(1) % 100 == 0 ? QStringLiteral("success") : QStringLiteral("ignore");
}

QString KREL_Interaction_Manager::handleInputState(const KrelFrame& frame, KREL_Procotol_Struct& p)
{
    if (!chkThroughPermit(p))
        return QStringLiteral("discard");
    Update_IOLastRecvMsg();
    // The word must have exactly eight characters. A frame of another shape gets no answer and
    // changes no state, though it has already counted as a receipt.
    if (frame.parts.size() == 4 && frame.parts.at(3).size() == 8) {
        inputState = ChgIO_ASCII2Int(frame.parts.at(3));
        // Both words are set alike, so the received word does not lag behind until the next
        // heartbeat.
        inputReceived = inputState.load();
        emit sigFlushIOTimer(inputTimer, 1);
        do_req_s2c05_inputstate(p);
    }
    return QStringLiteral("success");
}

QString KREL_Interaction_Manager::handleSubCameraAnswer(const KrelFrame& frame, KREL_Procotol_Struct& p)
{
    if (!chkThroughPermit(p) || !IsMainCamera())
        return QStringLiteral("discard");
    QString text;
    KREL_Procotol_Struct answer;
    if (!krelCellTextOf21(frame.inner, &text) || !ParseStr2CamCfg(text, answer))
        return QStringLiteral("format_error");
    // The identity comes from the frame and the address from the datagram, not from the cell text
    // inside the answer.
    answer.uuid = p.uuid;
    answer.ip = p.ip;
    // The table update is queued with its own copy of the data rather than done here.
    QueueRunSlot(&KREL_Interaction_Manager::do_rsp_a2c21_discover, answer);
    return QStringLiteral("success");
}

QString KREL_Interaction_Manager::handleModifyCells(const KrelFrame& frame, KREL_Procotol_Struct& p)
{
    if (!chkThroughPermit(p))
        return QStringLiteral("discard");
    // "OK" only says that the request passed the uuid check.
    do_req_a2c22_modifycells(p);
    QString text;
    if (!krelCellTextOf22(frame.inner, &text))
        return QStringLiteral("format_error");
    // An unchanged configuration ends here, so repeating the request neither resets the input and
    // output words nor rewrites the file.
    if (text == MakeCamCfg2Str(cellConfig()))
        return QStringLiteral("success");
    // Parsing into a separate object leaves the present cell untouched when the text is bad.
    KREL_Procotol_Struct fresh;
    if (!ParseStr2CamCfg(text, fresh))
        return QStringLiteral("format_error");
    {
        // Cell, camera table and both words change under one lock, so a reader that takes the
        // mutex does not see a new cell with an old table.
        QMutexLocker l(&cellMutex);
        cell = fresh;
        workCameras.clear();
        inputState = 0;
        outputState = 0;
        const qint64 now = Clock::instance().wallMs();
        // Unlike at start-up, the entries get their configured address and the present time at
        // once.
        for (const KREL_Procotol_Device_Cell& sub : cell.subCameras)
            workCameras.insert(sub.uuid, KREL_WorkCamera{sub.uuid, sub.address, now, QString()});
        saveLocked();
        // The received text itself is kept, so a later answer to number 21 returns it unchanged.
        cell.cfgText = text;
    }
    emit sig_do_req_a2c22_modifycells(p);
    return QStringLiteral("success");
}

QString KREL_Interaction_Manager::AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf)
{
    KrelFrame frame;
    if (!krelReadFrame(recvbuf, &frame))
        return QStringLiteral("format_error");
    KREL_Procotol_Struct p;
    p.ip = nint2string(saclient.sin_addr.s_addr);
    p.port = ntohs(saclient.sin_port);
    p.role = frame.role;
    p.number = frame.number;
    p.uuid = frame.uuid;
    {
        // Later handlers and signal receivers get the main camera's data in p, copied here under
        // the lock.
        QMutexLocker l(&cellMutex);
        p.mainCamera.uuid = cell.mainCamera.uuid;
        p.mainCamera.address = cell.mainCamera.address;
    }
    auto is = [&](int number, const char* role) { return p.number == number && p.role == QLatin1String(role); };

    if (is(3, "S"))
        return handleHeartbeat(frame, p);
    if (is(4, "S"))
        return handleNeedRepair(frame, p);
    if (is(5, "S"))
        return handleInputState(frame, p);
    if (is(21, "A")) {
        if (!chkThroughPermit(p))
            return QStringLiteral("discard");
        do_req_a2c21_discover(p);
        return QStringLiteral("success");
    }
    if (is(21, "C"))
        return handleSubCameraAnswer(frame, p);
    if (is(22, "A"))
        return handleModifyCells(frame, p);
    // A well-formed frame whose number and role match no handler is neither answered nor checked
    // against the uuids, and counts as success.
    return QStringLiteral("success");
}
