/*
 * Collects write times under one mutex and logs averages over sets of 100 messages.
 */
#include "NetCore/TcpImageSendStats.h"

#include "NetCore/TcpTsk_Info.h"

#include <QDebug>

TcpImageSendStats& TcpImageSendStats::instance()
{
    static TcpImageSendStats stats;
    return stats;
}

void TcpImageSendStats::record(double t)
{
    QMutexLocker lock(&mutex_);
    // The first message starts the clock of the first set; later sets start when the previous one
    // is reported.
    if (s_.roundtimes == 0)
        s_.roundtimes = TcpTsk_Info::nowMs();
    s_.storage_all += t;
    // Zero marks a set without a value yet.
    s_.min_time = (s_.min_time == 0) ? t : qMin(s_.min_time, t);
    s_.max_time = (s_.max_time == 0) ? t : qMax(s_.max_time, t);
    s_.sendtimes += 1;
    if (s_.sendtimes % 100 != 0)
        return;
    const qint64 old = s_.roundtimes;
    s_.roundtimes = TcpTsk_Info::nowMs();
    // If 100 messages took 4000 ms, that is 40 ms each and 25 per second.
    const double fps = 1000.0 / (double(s_.roundtimes - old) / 100.0);
    qInfo() << "ImgSend_Report --send:" << QString::fromLatin1("(%1)").arg(s_.storage_all / 100.0, 0, 'f', 3)
            << "--min/max:"
            << QString::fromLatin1("(%1 / %2)").arg(s_.min_time, 0, 'f', 3).arg(s_.max_time, 0, 'f', 3)
            << "--fps:" << fps;
    // sendtimes is kept, so it counts on across sets.
    s_.storage_all = 0;
    s_.min_time = 0;
    s_.max_time = 0;
}

TcpImageSendStats::Snapshot TcpImageSendStats::snapshot() const
{
    QMutexLocker lock(&mutex_);
    return s_;
}
