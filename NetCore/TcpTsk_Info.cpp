/*
 * Stamps the stages of one TCP task with the wall clock and flattens them into a map for
 * reporting. A later call of a stamping slot replaces the earlier stamp. The first-receive slot
 * has to run before the slot that counts reads, because it moves the count from its unset -1 to 1.
 */
#include "NetCore/TcpTsk_Info.h"

#include "platform/Clock.h"

TcpTsk_Info::TcpTsk_Info() = default;

TcpTsk_Info::TcpTsk_Info(const QString& uuid_) : uuid(uuid_)
{
    create_timing = nowMs();
}

// QObject itself cannot be copied, so the copy starts without parent or signal connections and
// takes over only the record's fields.
TcpTsk_Info::TcpTsk_Info(const TcpTsk_Info& other) : QObject(nullptr)
{
    *this = other;
}

TcpTsk_Info& TcpTsk_Info::operator=(const TcpTsk_Info& other)
{
    url = other.url;
    create_timing = other.create_timing;
    firstrecv_timing = other.firstrecv_timing;
    finishrecv_timing = other.finishrecv_timing;
    finishact_timing = other.finishact_timing;
    recv_times = other.recv_times;
    uuid = other.uuid;
    recvpacklength = other.recvpacklength;
    return *this;
}

qint64 TcpTsk_Info::nowMs()
{
    return Clock::instance().wallMs();
}

QVariantMap TcpTsk_Info::getReportParam() const
{
    QVariantMap m;
    m.insert(QStringLiteral("_tsk_url"), url);
    m.insert(QStringLiteral("_tsk_uuid"), uuid);
    m.insert(QStringLiteral("_tsk_recvpacklength"), recvpacklength);
    m.insert(QStringLiteral("_tsk_create_timing"), qlonglong(create_timing));
    m.insert(QStringLiteral("_tsk_firstrecv_timing"), qlonglong(firstrecv_timing));
    m.insert(QStringLiteral("_tsk_finishrecv_timing"), qlonglong(finishrecv_timing));
    m.insert(QStringLiteral("_tsk_finishact_timing"), qlonglong(finishact_timing));
    m.insert(QStringLiteral("_tsk_recv_times"), qlonglong(recv_times));
    return m;
}

void TcpTsk_Info::tskup_firstrecv_timing()
{
    firstrecv_timing = nowMs();
    recv_times = 1;
}

void TcpTsk_Info::tskup_recv_times()
{
    recv_times += 1;
}

void TcpTsk_Info::tskup_finishrecv_timing()
{
    finishrecv_timing = nowMs();
}

void TcpTsk_Info::tskup_chg_recvpacklength(QVariantList params)
{
    // A value of another type, such as a qint64 or a text, leaves the length as it was.
    if (!params.isEmpty() && params.first().userType() == QMetaType::Int)
        recvpacklength = params.first().toInt();
}

void TcpTsk_Info::tskup_finishact_timing()
{
    finishact_timing = nowMs();
}
