#pragma once
// Timing record of one TCP task: when it was created, when the head and the
// end of its reply arrived, when the reactor finished it, how many reads
// carried the reply and how long the reply was. Times are wall-clock
// milliseconds since 1970-01-01 UTC; every number is -1 while unset.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class TcpTsk_Info : public QObject {
    Q_OBJECT
public:
    TcpTsk_Info();
    explicit TcpTsk_Info(const QString& uuid);
    TcpTsk_Info(const TcpTsk_Info& other);
    TcpTsk_Info& operator=(const TcpTsk_Info& other);

    // The record under the keys "_tsk_url", "_tsk_uuid", "_tsk_recvpacklength",
    // "_tsk_create_timing", "_tsk_firstrecv_timing", "_tsk_finishrecv_timing",
    // "_tsk_finishact_timing" and "_tsk_recv_times".
    QVariantMap getReportParam() const;

    // Wall-clock milliseconds since the epoch, as every field here holds them.
    static qint64 nowMs();

    QString url;
    qint64 create_timing = -1;
    qint64 firstrecv_timing = -1;
    qint64 finishrecv_timing = -1;
    qint64 finishact_timing = -1;
    qint64 recv_times = -1;
    QString uuid;
    int recvpacklength = -1;

public slots:
    void tskup_firstrecv_timing();
    void tskup_recv_times();
    void tskup_finishrecv_timing();
    void tskup_chg_recvpacklength(QVariantList params);
    void tskup_finishact_timing();
};
