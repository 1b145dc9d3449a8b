#pragma once
// The remote-monitor link: the part that the inspection engine uses, the
// region-result queue of the next detection report and the send gate. The
// helper-process link, the senders and the video share build on this class.

#include "ZuvoCameraCore/TcpManager.h"
#include "records/param_roi.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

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

public slots:
    // Replies that no request waits for; requests from the helper are not
    // answered.
    void SlotRecvResponse_async(CTask_FormData reply) override;
    void SlotRecvRequest(CTask_FormData request) override;
};
