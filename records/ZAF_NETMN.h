#pragma once
// The remote-monitor link. The monitor does not talk to the monitoring
// service itself: it starts a local helper program, connects to it as a
// client of the TCP message protocol on the helper port of NetPolicy and
// posts JSON messages to it. A one-second heartbeat timer keeps the link up:
// every third tick a heartbeat, a reconnection (and, spaced out, a restart
// of the helper) while the link is down, a fresh start of everything every
// twentieth minute. The helper's answer to the heartbeat carries the four
// server flags that, with the connection and the network-function switch,
// make the send gate isAllowSnd().
//
// The link lives on the GUI thread. The picture writer thread calls
// sndAlarmPicture and other threads read the gate: the flags are atomic,
// and the reactor pointer and the alarm id are read under reportMutex_.

#include "ZuvoCameraCore/TcpManager.h"
#include "records/VideoShareInfo.h"
#include "records/param_roi.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>

class QTimer;
class QWidget;
class VideoThread;

class ZAF_NETMN : public TcpManager {
    Q_OBJECT
public:
    ZAF_NETMN();
    ~ZAF_NETMN() override;

    // The single link; getInstance() creates it on first use, on whichever
    // thread, and hands it to the GUI thread.
    static ZAF_NETMN* __instance;
    static ZAF_NETMN* getInstance();

    // (Re)starts the link with the network function on (helper, reactor,
    // heartbeat timer), or stops it (helper ended, timer stopped).
    void InitStart();
    // Stores the two switches; no other effect.
    void setWorkTask(bool netFunc, bool video);
    // The program's end: the heartbeat timer stops, the video copier and the
    // reactor end with their threads. The helper is left running: the next
    // start ends it.
    void shutDown();

    // 1 when reports may be sent; -1 network function off, -2 helper link
    // down, -3 server not connected, -4 device not registered.
    int isAllowSnd() const;
    // A connected reactor that received something at most 8000 ms ago.
    bool getSoftCnted() const;
    // A value of "./cnt_net/config.json"; invalid when the file cannot be
    // read or parsed or lacks the key.
    static QVariant getConfigField(const QString& key);
    // Sets the server flags from the helper's answer to a heartbeat.
    void handle_HeartBeat(const QString& body);

    // The messages to the helper. Every sender but the heartbeat and the
    // video announcement sends only while isAllowSnd() is 1; a message
    // without a reactor is dropped.
    void sndHeartBeat();
    void sndVideoMeminfo();
    // Reports one saved result picture {"camera", "detect", "result"} with
    // the path of its file; called on the picture writer thread. OK pictures
    // ("result" not 0) only when the server asked for them.
    void sndAlarmPicture(QJsonObject picture, const QString& path);
    // Alarm report: start with the detection index (a new alarm id), finish
    // (only once the alarm was cleared, state 2), the clear method of each
    // camera whose alarm the operator cleared.
    void sndAlarmStartTiming(int detect);
    void sndAlarmFinishTiming();
    void addClearMethod(int camera, int method);
    void updataAlarmInfo();
    // One operation-record line {"recordtime", "recordpassword", "remarks"}.
    void sndRecordOperate(QJsonObject record);
    // A changed template list of {"camera", "detect"}.
    void syncTempList(QJsonObject which);
    // Detection report of one run: takes the queue of region results and
    // leaves it empty (with the gate closed it is emptied and nothing sent).
    void sndDetectOnceInfo(bool allOk);

    // The main window's state as the heartbeat names it.
    static QString deviceState();
    // The region results grouped by camera and detection, as the detection
    // report carries them.
    static QJsonArray detect_detail(const QList<param_roi>& queue);
    // Text of a clear method (4 to 8; "unknow" for any other).
    static QString clearMethodName(int method);

    // Sets the system clock once from the monitoring server of the
    // configuration file; the answer is awaited without blocking.
    static void getNTP_Timing_sync();

    // Current id of the alarm report (a copy, safe on any thread).
    QString currentAlarmUuid() const;

    // The state text of the link (RemoteLinkState): the gate's text, or that
    // the helper does not answer: heartbeats have gone out for longer than
    // the liveness time and no answer (readable or not) came back.
    int stateTextId() const;
    bool helperSilent() const;

    // The installation's file that holds the process id of the helper the
    // monitor started, so that a later run can end a helper left running.
    static QString helperPidFile();

    // Restarts of the helper while it cannot be reached are spaced out: the
    // first after 1 s, then twice as long each time up to 60 s, back to 1 s
    // once the helper has answered.
    static constexpr int kFirstRestartDelayMs = 1000;
    static constexpr int kLongestRestartDelayMs = 60000;
    static constexpr int kLivenessMs = 8000;
    static constexpr quint64 kHeartbeatEvery = 3;
    static constexpr quint64 kRestartEvery = 1200;
    int restartDelayMs() const { return restartDelayMs_; }
    // Id of the helper process this link started (0: none or unknown).
    qint64 helperPid() const { return helperPid_; }

    QList<param_roi> roiResultList;
    QString clearMethodText;
    // 0 no alarm report open, 1 alarm start sent, 2 alarm cleared and its
    // finish report pending.
    int alarmTimingState = 0;
    QMap<QString, std::function<void(const QString&)>> responseHandlers;
    std::atomic<bool> __WorkNetFunc{false};
    std::atomic<bool> __WorkVideo{false};
    std::atomic<bool> serverConnected{false};
    std::atomic<bool> deviceRegistered{false};
    std::atomic<bool> needOkImage{false};
    std::atomic<bool> needVideo{false};
    QTimer* __TimersndHB = nullptr;
    QMap<int, VideoShareInfo> videoShares;

    // ---- screen-video share (ZAF_NETMNVideo.cpp) ----
    // Builds the share table anew with share `id` for width x height.
    void createVideoShare(int id, int width, int height);
    // Removes the segment and semaphore of every share from the system.
    void destoryVideoShare();
    // Stops the running video thread; starts a new one over the shares when
    // `on`.
    void startVideo(bool on);
    // Frames are copied only while the gate is open and the server asked
    // for video.
    bool videoWanted() const { return isAllowSnd() >= 1 && needVideo; }
    // InitStart's part with video on: the share for the primary screen, the
    // copier and the announcement.
    void restartVideoShare();

    QSharedPointer<VideoThread> __VideoThread;
    // The window shared as video (the main window; set where it is made).
    std::function<QWidget*()> videoWindow;

public slots:
    // The heartbeat timer's tick (every 1000 ms while the link runs).
    void TimerHeartBeat();
    // Answers to the link's messages, dispatched by the path of their task;
    // requests pushed by the helper are ignored.
    void SlotRecvResponse_async(CTask_FormData reply) override;
    void SlotRecvRequest(CTask_FormData request) override;
    // A reply of the helper whose content cannot be read: an answer without
    // a body (for a heartbeat: every server flag off, sending blocked). The
    // link stays connected; the reactor logs it, a line a second at most.
    void SlotRecvUnreadable(QString taskid);

private:
    // A video thread that did not end in time still uses the mappings of
    // its shares: they are never detached then.
    bool videoThreadAbandoned_ = false;
    bool videoMappingsFree() const;

    // Posts one JSON message on the current reactor (any thread).
    void post(const QString& path, const QJsonObject& body);
    // Connects a new reactor to the helper port; the reactor is swapped under
    // reportMutex_.
    bool connectHelper();
    // Ends the helper this link started, or the one an earlier run left (its
    // process id in helperPidFile()), by that id and only when the process
    // runs the configured helper program.
    void stopHelper();
    // The absolute path of the configured helper program.
    static QString helperProgramPath();
    // Whether the process runs the configured helper program, as the proc
    // folder's "<pid>/exe" names it.
    static bool runsHelperProgram(qint64 pid);
    // The processes whose command line starts with the configured helper
    // program's path, exactly (the proc folder's "<pid>/cmdline").
    static QSet<qint64> helpersByCommandLine();
    // The process id recorded in helperPidFile(), 0 when there is none; a
    // pid path that is no regular file is reported and, where it can be,
    // removed so that this run's id can be recorded.
    static qint64 recordedHelperPid();
    // Starts the helper program of the installation with the configuration
    // file's path as its only argument.
    void startHelper();
    // Logs the gate whenever its value changes.
    void noteGate();

    mutable QMutex reportMutex_;
    QString alarmUuid;
    quint64 heartbeatTicks_ = 0;
    qint64 helperPid_ = 0;
    int restartDelayMs_ = kFirstRestartDelayMs;
    qint64 lastHelperStartMono_ = 0;
    // When the first heartbeat without an answer went out; 0 when answered.
    qint64 firstUnansweredMono_ = 0;
    bool helperStarted_ = false;
    int lastGate_ = 0;
    bool lastSilent_ = false;
};
