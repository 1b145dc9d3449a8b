#pragma once
// The remote-monitor link: the part that the inspection engine uses, the
// region-result queue of the next detection report and the send gate. The
// helper-process link, the senders and the video share build on this class.

#include "records/param_roi.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

class ZAF_NETMN : public QObject {
    Q_OBJECT
public:
    ZAF_NETMN();

    // Reports one saved result picture {"camera", "detect", "result"} with
    // the full path of its file; called on the picture writer thread.
    void sndAlarmPicture(QJsonObject picture, const QString& path);

    // The single link, created on first use by whoever finds it missing.
    static ZAF_NETMN* __instance;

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

    QList<param_roi> roiResultList;

    bool __WorkNetFunc = false;
    bool serverConnected = false;
    bool deviceRegistered = false;
    bool helperConnected = false; // the local helper answers on its link
};
