/*
 * Turns received KREL frames into binding, liveness and output changes, and sends heartbeats,
 * repair requests and input reports from timers. AnalysisRecvMessage runs on the listener thread,
 * checks role, number and uuid, then calls one do_ handler, which answers the sender or updates
 * shared state. The timer slots read that state later on the node's own thread: lastHeardMs_
 * decides between heartbeat and repair, and sigFlushTimer carries a word change across threads.
 * The configuration must be loaded before the first addListen, because the permission check
 * compares against systemID and the binding.
 */
#include "NetCore/UDP_IO_P6l.h"

#include "NetCore/NetAddress.h"
#include "platform/Clock.h"
#include "platform/JsonReader.h"
#include "platform/NetPolicy.h"
#include "platform/SmallFile.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <arpa/inet.h>

namespace {
const QString kConfigFile = QStringLiteral("./iocfg.json");

QString action(const QString& what)
{
    return QStringLiteral("<< --Action ") + what;
}
} // namespace

UDP_IO_P6l::UDP_IO_P6l(QObject* parent) : UDP_Core(parent)
{
    qRegisterMetaType<KREL_Procotol_IO>("KREL_Procotol_IO");
    // Set before the first addListen, since a frame may arrive as soon as a socket is bound.
    directAnalysis = true;
    LoadIOCfg();
    qDebug().noquote() << "device uuid:" << systemID;

    const quint16 port = NetPolicy::instance().krelIoPort;
    // Two sockets per card, one on its own address and one on the subnet broadcast, so that both
    // direct and broadcast frames arrive.
    for (const NetBase& card : netbaseMap) {
        qDebug().noquote() << card.name << ":" << card.ip << card.mask;
        addListen(card.ip.toStdString(), port);
        const QString broadcast = subnetLast255(card.ip, card.mask);
        if (!broadcast.isEmpty())
            addListen(broadcast.toStdString(), port);
    }

    heartbeatTimer_ = new QTimer(this);
    connect(heartbeatTimer_, &QTimer::timeout, this, &UDP_IO_P6l::TimerHeartbeat);
    heartbeatTimer_->start(300);
    repairTimer_ = new QTimer(this);
    connect(repairTimer_, &QTimer::timeout, this, &UDP_IO_P6l::TimerRepair);
    repairTimer_->start(1000);
    // A QTimer may only be started from the thread it lives in, while output words arrive on the
    // listener thread. The queued connection moves the start to the node's thread.
    connect(this, &UDP_IO_P6l::sigFlushTimer, this, [](QTimer* timer, int msec) { timer->start(msec); },
            Qt::QueuedConnection);
    inputTimer_ = new QTimer(this);
    inputTimer_->setSingleShot(true);
    connect(inputTimer_, &QTimer::timeout, this, &UDP_IO_P6l::TimerInputReport, Qt::QueuedConnection);
    outputTimer_ = new QTimer(this);
    outputTimer_->setSingleShot(true);
    connect(outputTimer_, &QTimer::timeout, this, &UDP_IO_P6l::TimerOutputApply, Qt::QueuedConnection);
}

// The stop cannot be left to the base destructor: by then the mutex, words and binding of this
// class are destroyed.
UDP_IO_P6l::~UDP_IO_P6l()
{
    // No frame may reach the handlers while this object goes away.
    stopListen();
}

QString UDP_IO_P6l::ChgIO_Int2ASCII(int word)
{
    return krelBitsFromWord(word);
}

int UDP_IO_P6l::ChgIO_ASCII2Int(const QString& bits)
{
    return krelWordFromBits(bits);
}

KREL_Procotol_IO UDP_IO_P6l::binding() const
{
    QMutexLocker l(&mutex_);
    return binding_;
}

// The limit is inclusive: last heard at 1000, the camera still counts at 1899 and is silent from
// 1900, three heartbeat periods of 300 ms. The stamp 0 means never heard, so a fresh start counts
// as silent.
bool UDP_IO_P6l::heardRecently(qint64 nowMs) const
{
    const qint64 last = lastHeardMs_;
    return last != 0 && nowMs - last <= 899;
}

// Other bits stay as they are: with the word at 1, setting bit 3 gives 9, and clearing bit 0 then
// gives 8. Each call restarts the single-shot timer, so changes in quick succession can end in one
// report. Bits outside 0 to 7 are ignored.
void UDP_IO_P6l::chgInput(int bit, bool on)
{
    if (bit < 0 || bit > 7)
        return;
    if (on)
        input_.fetch_or(1 << bit);
    else
        input_.fetch_and(~(1 << bit));
    emit sigFlushTimer(inputTimer_, 1);
}

bool UDP_IO_P6l::chkThroughPermit(const KREL_Procotol_IO& frame)
{
    if (frame.uuid.isEmpty() || frame.uuid == systemID)
        return true;
    // While no camera is bound param1 is empty, and an empty frame uuid was accepted above, so no
    // foreign uuid passes here.
    QMutexLocker l(&mutex_);
    return frame.uuid == binding_.param1;
}

// Keys absent from the file leave the current values alone. When the file cannot be opened, one is
// written from the current values; SaveIOCfg takes the mutex itself, so this method locks only in
// the reading branch.
void UDP_IO_P6l::LoadIOCfg()
{
    QFile f(kConfigFile);
    if (f.open(QIODevice::ReadOnly)) {
        const JsonReader::Result json = JsonReader::read(f.readAll());
        if (!json.ok())
            qWarning().noquote() << kConfigFile << "cannot be read:" << json.error;
        const QJsonObject o = json.object();
        QMutexLocker l(&mutex_);
        if (o.contains(QLatin1String("pi_io_uuid")))
            systemID = o.value(QLatin1String("pi_io_uuid")).toString();
        if (o.contains(QLatin1String("pi_maincam_uuid")))
            binding_.param1 = o.value(QLatin1String("pi_maincam_uuid")).toString();
        if (o.contains(QLatin1String("pi_maincam_ip")))
            binding_.param2 = o.value(QLatin1String("pi_maincam_ip")).toString();
    } else {
        SaveIOCfg();
    }
    linkState_ = binding().param1.isEmpty() ? 0 : 1;
}

void UDP_IO_P6l::SaveIOCfg()
{
    QMutexLocker l(&mutex_);
    saveLocked();
}

void UDP_IO_P6l::saveLocked()
{
    QJsonObject o;
    o.insert(QStringLiteral("pi_io_uuid"), systemID);
    o.insert(QStringLiteral("pi_maincam_uuid"), binding_.param1);
    o.insert(QStringLiteral("pi_maincam_ip"), binding_.param2);
    SmallFile::write(kConfigFile, QJsonDocument(o).toJson(QJsonDocument::Indented));
}

// The file is written under the same lock as the change, so two bindings set at once cannot leave
// the file and memory disagreeing over the order.
void UDP_IO_P6l::bindTo(const QString& uuid, const QString& address)
{
    QMutexLocker l(&mutex_);
    binding_.param1 = uuid;
    binding_.param2 = address;
    saveLocked();
}

// The state rises to 2 here, but silence alone does not lower it; TimerRepair does that at its
// next tick. The log line appears only when the connection changes, not every 300 ms.
void UDP_IO_P6l::TimerHeartbeat()
{
    const bool connected = heardRecently(Clock::instance().monotonicMs());
    if (connected != lastcnt_)
        qInfo().noquote() << action(QStringLiteral("↓↓↓ 连接状态发生改变")) << (connected ? "true" : "false") << ">>";
    lastcnt_ = connected;
    const bool bound = !binding().param1.isEmpty();
    if (bound && connected) {
        linkState_ = 2;
        do_snd_s2c03_heartbeat();
    }
    if (!bound)
        linkState_ = 0;
}

// Repeats each second for as long as a bound camera stays silent, so the all-off signal is also
// emitted again each time.
void UDP_IO_P6l::TimerRepair()
{
    if (binding().param1.isEmpty()) {
        linkState_ = 0;
        return;
    }
    if (heardRecently(Clock::instance().monotonicMs()))
        return;
    linkState_ = 1;
    do_snd_s2c04_needrepair();
    qInfo().noquote() << action(QStringLiteral("重组中... (中断所有输出)：")) << ">>";
    // Without its main camera nothing commands the outputs: all off. The word
    // goes to 0 as well, so that the camera, once back, sees the difference in
    // the heartbeat and sends its output word again.
    output_ = 0;
    emit sigOutputChged(0);
}

// Reads the word when the timer fires, so the report carries the latest state rather than the one
// that started the timer.
void UDP_IO_P6l::TimerInputReport()
{
    qInfo().noquote() << action(QStringLiteral("改变输入状态：")) << ChgIO_Int2ASCII(input_) << ">>";
    do_snd_s2c05_input();
}

void UDP_IO_P6l::TimerOutputApply()
{
    const int word = output_;
    qInfo().noquote() << action(QStringLiteral("改变输出状态：")) << ChgIO_Int2ASCII(word) << ">>";
    emit sigOutputChged(word);
}

// Carries both words, so the camera can compare the output word with the one it wants.
void UDP_IO_P6l::do_snd_s2c03_heartbeat()
{
    const QString camera = binding().param2;
    if (camera.isEmpty())
        return;
    sendText(camera, NetPolicy::instance().krelCamPort,
             krelFrame({QStringLiteral("S"), QStringLiteral("3"), systemID, ChgIO_Int2ASCII(input_),
                        ChgIO_Int2ASCII(output_)}),
             100);
}

// Each card's frame names that card's own address. The sends run one after another with a wait of
// up to 100 ms each, so three cards can hold the node's thread for about 300 ms.
void UDP_IO_P6l::do_snd_s2c04_needrepair()
{
    const QList<NetBase> cards = netbaseMap.values();
    for (const NetBase& card : cards) {
        const QString broadcast = subnetLast255(card.ip, card.mask);
        if (broadcast.isEmpty())
            continue;
        sendText(broadcast, NetPolicy::instance().krelCamPort,
                 krelFrame({QStringLiteral("S"), QStringLiteral("4"), systemID, card.ip}), 100);
    }
}

void UDP_IO_P6l::do_snd_s2c05_input()
{
    const QString camera = binding().param2;
    if (camera.isEmpty())
        return;
    sendText(camera, NetPolicy::instance().krelCamPort,
             krelFrame({QStringLiteral("S"), QStringLiteral("5"), systemID, ChgIO_Int2ASCII(input_)}), 100);
}

// The answer goes to the sender's address but to the fixed app port, not to its source port. The
// wait is 0 because this runs on the listener thread, where waiting would hold up further frames.
void UDP_IO_P6l::do_req_a2s01_discover(KREL_Procotol_IO Procotol)
{
    const KREL_Procotol_IO b = binding();
    sendText(Procotol.ip, NetPolicy::instance().krelAppPort,
             krelFrame({QStringLiteral("S"), QStringLiteral("1"), systemID, QString::number(linkState_), b.param1,
                        b.param2}),
             0);
}

// An empty param1 unbinds the box: the next timer tick then sets the link state to 0. The new
// binding is in place before the OK is sent.
void UDP_IO_P6l::do_req_a2s02_modifycells(KREL_Procotol_IO Procotol)
{
    bindTo(Procotol.param1, Procotol.param2);
    qInfo().noquote() << action(QStringLiteral("APP 修改IO单元组配置：")) << Procotol.param1 << Procotol.param2
                      << ">>";
    sendText(Procotol.ip, NetPolicy::instance().krelAppPort,
             krelFrame({QStringLiteral("S"), QStringLiteral("2"), systemID, QStringLiteral("OK")}), 0);
}

void UDP_IO_P6l::do_rsp_s2c03_heartbeat(KREL_Procotol_IO Procotol)
{
    Q_UNUSED(Procotol);
    lastHeardMs_ = Clock::instance().monotonicMs();
}

// A frame without a uuid keeps the binding and only counts as a sign of life.
void UDP_IO_P6l::do_rsp_s2c04_needrepair(KREL_Procotol_IO Procotol)
{
    if (!Procotol.param1.isEmpty())
        bindTo(Procotol.param1, Procotol.param2);
    lastHeardMs_ = Clock::instance().monotonicMs();
}

// The OK acknowledges receipt: it is sent before the word is stored, and also when the frame
// carries no word.
void UDP_IO_P6l::do_req_c2s06_output(KREL_Procotol_IO Procotol)
{
    sendText(Procotol.ip, NetPolicy::instance().krelCamPort,
             krelFrame({QStringLiteral("S"), QStringLiteral("6"), systemID, QStringLiteral("OK")}), 0);
    // Tests for null, not empty: a null text leaves the outputs unchanged, while an empty one is
    // still converted and applied.
    if (!Procotol.param1.isNull()) {
        output_ = ChgIO_ASCII2Int(Procotol.param1);
        emit sigFlushTimer(outputTimer_, 1);
    }
}

void UDP_IO_P6l::do_req_a2s07_getallstate(KREL_Procotol_IO Procotol)
{
    sendText(Procotol.ip, NetPolicy::instance().krelAppPort,
             krelFrame({QStringLiteral("S"), QStringLiteral("7"), systemID, ChgIO_Int2ASCII(input_),
                        ChgIO_Int2ASCII(output_)}),
             0);
}

QString UDP_IO_P6l::AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf)
{
    KrelFrame frame;
    if (!krelReadFrame(recvbuf, &frame))
        return QStringLiteral("format_error");
    KREL_Procotol_IO p;
    p.ip = nint2string(saclient.sin_addr.s_addr);
    p.port = ntohs(saclient.sin_port);
    p.role = frame.role;
    p.number = frame.number;
    p.uuid = frame.uuid;
    const int parts = frame.parts.size();
    // Role and number must both match, so a frame with role S, as this box sends, reaches no
    // handler.
    auto is = [&](int number, const char* role) { return p.number == number && p.role == QLatin1String(role); };
    auto permitted = [&] { return chkThroughPermit(p); };

    if (is(1, "A")) {
        if (!permitted())
            return QStringLiteral("discard");
        do_req_a2s01_discover(p);
    } else if (is(2, "A")) {
        // Checked before the fields at 3 and 4 are read, which would otherwise be out of range.
        if (parts != 5)
            return QStringLiteral("format_error");
        if (!permitted())
            return QStringLiteral("discard");
        p.param1 = frame.parts.at(3);
        p.param2 = frame.parts.at(4);
        do_req_a2s02_modifycells(p);
    } else if (is(3, "C")) {
        if (!permitted())
            return QStringLiteral("discard");
        do_rsp_s2c03_heartbeat(p);
    } else if (is(4, "C")) {
        // In this frame uuid and address sit at 2 and 3, one place earlier than in the app's
        // binding frame.
        if (parts == 4) {
            p.param1 = frame.parts.at(2);
            p.param2 = frame.parts.at(3);
        }
        if (!permitted())
            return QStringLiteral("discard");
        do_rsp_s2c04_needrepair(p);
    } else if (is(6, "C")) {
        if (!permitted())
            return QStringLiteral("discard");
        // The bit string travels in param1; a frame without one leaves it null
        // (an empty field is an empty, not a null, text).
        if (parts == 4) {
            p.param1 = frame.parts.at(3);
            if (p.param1.isNull())
                p.param1 = QStringLiteral("");
        }
        do_req_c2s06_output(p);
    } else if (is(7, "A")) {
        if (!permitted())
            return QStringLiteral("discard");
        do_req_a2s07_getallstate(p);
    }
    return QStringLiteral("unknow error");
}
