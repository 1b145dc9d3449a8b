#pragma once
// The remote-monitor link: the part that the inspection engine uses, the
// region-result queue of the next detection report and the send gate. The
// helper-process link, the senders and the video share build on this class.

#include "ZuvoCameraCore/TcpManager.h"
#include "records/VideoShareInfo.h"
#include "records/param_roi.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>

#include <atomic>
#include <functional>

class QWidget;
class VideoThread;

// A client of the TCP manager towards the local helper process.
class ZAF_NETMN : public TcpManager {
    Q_OBJECT
public:
    ZAF_NETMN();

    // Reports one saved result picture {"camera", "detect", "result"} with
    // the full path of its file; called on the picture writer thread.
    void sndAlarmPicture(QJsonObject picture, const QString& path);

    // The single link; getInstance() creates it on first use, on whichever
    // thread, and hands it to the GUI thread.
    static ZAF_NETMN* __instance;
    static ZAF_NETMN* getInstance();

    // 1 when reports may be sent; -1 network function off, -2 helper link
    // down, -3 server not connected, -4 device not registered.
    int isAllowSnd() const;
    bool getSoftCnted() const { return helperConnected; }

    // (Re)starts or stops the link according to its switches; with the
    // network function off nothing is started.
    void InitStart();
    // Reports one operation-record line {"recordtime", "recordpassword",
    // "remarks"}; nothing is sent while the send gate is closed.
    void sndRecordOperate(QJsonObject record);

    // The cycle's reports. Detection report of one run: takes the queue of
    // region results and leaves it empty (with the gate closed the queue is
    // emptied and nothing is sent). Alarm report: start with the detection
    // index, finish (only once the alarm was cleared, state 2), the clear
    // method of each camera whose alarm the operator cleared. A changed
    // template list of {"camera", "detect"}.
    void sndDetectOnceInfo(bool allOk);
    void sndAlarmStartTiming(int detect);
    void sndAlarmFinishTiming();
    void addClearMethod(int camera, int method);
    void syncTempList(QJsonObject which);

    // 0 no alarm report open, 1 alarm start sent, 2 alarm cleared and its
    // finish report pending.
    int alarmTimingState = 0;

    QList<param_roi> roiResultList;

    bool __WorkNetFunc = false;
    bool serverConnected = false;
    bool deviceRegistered = false;
    bool helperConnected = false; // the local helper answers on its link

    // ---- screen-video share (ZAF_NETMNVideo.cpp) ----
    // Builds the share table anew with share `id` for width x height.
    void createVideoShare(int id, int width, int height);
    // Removes the segment and semaphore of every share from the system.
    void destoryVideoShare();
    // Stops the running video thread; starts a new one over the shares when
    // `on`.
    void startVideo(bool on);
    // Announces the shares to the helper ("/inline/bymain/offervideomem"),
    // whatever the send gate.
    void sndVideoMeminfo();
    // Frames are copied only while the gate is open and the server asked
    // for video.
    bool videoWanted() const { return isAllowSnd() >= 1 && needVideo; }
    // InitStart's part with video on: the share for the primary screen, the
    // copier and the announcement.
    void restartVideoShare();

    std::atomic<bool> __WorkVideo{false};
    std::atomic<bool> needVideo{false};
    QMap<int, VideoShareInfo> videoShares;
    QSharedPointer<VideoThread> __VideoThread;
    // The window shared as video (the main window; set where it is made).
    std::function<QWidget*()> videoWindow;

private:
    // A video thread that did not end in time still uses the mappings of
    // its shares: they are never detached then.
    bool videoThreadAbandoned_ = false;
    bool videoMappingsFree() const;

public slots:
    // Replies that no request waits for; requests from the helper are not
    // answered.
    void SlotRecvResponse_async(CTask_FormData reply) override;
    void SlotRecvRequest(CTask_FormData request) override;
};
