#include "records/ZAF_NETMN.h"

#include <QCoreApplication>
#include <QDebug>

ZAF_NETMN* ZAF_NETMN::__instance = nullptr;

ZAF_NETMN::ZAF_NETMN() : TcpManager(ZAFT_CLIENT) {}

void ZAF_NETMN::SlotRecvResponse_async(CTask_FormData reply)
{
    // No handler is registered for any reply yet.
    Q_UNUSED(reply);
}

void ZAF_NETMN::SlotRecvRequest(CTask_FormData request)
{
    Q_UNUSED(request);
}

ZAF_NETMN* ZAF_NETMN::getInstance()
{
    if (!__instance) {
        auto* link = new ZAF_NETMN();
        // The link lives on the GUI thread, whoever creates it.
        if (QCoreApplication::instance() && link->thread() != QCoreApplication::instance()->thread())
            link->moveToThread(QCoreApplication::instance()->thread());
        __instance = link;
    }
    return __instance;
}

void ZAF_NETMN::sndAlarmPicture(QJsonObject picture, const QString& path)
{
    // Nothing leaves the machine until the helper link is built on this class.
    Q_UNUSED(picture);
    Q_UNUSED(path);
}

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

void ZAF_NETMN::InitStart()
{
    if (!__WorkNetFunc) {
        // Screen-video share: the copier stops and the share goes.
        startVideo(false);
        destoryVideoShare();
        qInfo() << "ZAF_NETMN::InitStart !__WorkNetFunc -> return";
        return;
    }
    qInfo() << "ZAF_NETMN::InitStart start" << __WorkNetFunc;
    // Screen-video share: made anew for the primary screen and announced.
    if (__WorkVideo)
        restartVideoShare();
}

void ZAF_NETMN::sndRecordOperate(QJsonObject record)
{
    if (isAllowSnd() < 1)
        return;
    qInfo() << "zafbug: record report" << record.value(QStringLiteral("remarks")).toString();
}

// Nothing leaves the machine until the helper link is built on this class:
// the senders keep the report state and log what they would send.

void ZAF_NETMN::sndDetectOnceInfo(bool allOk)
{
    const QList<param_roi> regions = std::move(roiResultList);
    roiResultList.clear();
    if (isAllowSnd() < 1)
        return;
    qInfo() << "zafbug: detection report" << (allOk ? "OK" : "NG") << "with" << regions.size() << "regions";
}

void ZAF_NETMN::sndAlarmStartTiming(int detect)
{
    if (isAllowSnd() < 1)
        return;
    alarmTimingState = 1;
    qInfo() << "zafbug: alarm start of detection" << detect;
}

void ZAF_NETMN::sndAlarmFinishTiming()
{
    if (isAllowSnd() < 1 || alarmTimingState != 2)
        return;
    alarmTimingState = 0;
    qInfo() << "zafbug: alarm finish";
}

void ZAF_NETMN::addClearMethod(int camera, int method)
{
    if (isAllowSnd() < 1)
        return;
    qInfo() << "zafbug: alarm of camera" << camera + 1 << "cleared by method" << method;
}

void ZAF_NETMN::syncTempList(QJsonObject which)
{
    if (isAllowSnd() < 1)
        return;
    qInfo() << "zafbug: template list of camera" << which.value(QStringLiteral("camera")).toInt() << "detection"
            << which.value(QStringLiteral("detect")).toInt() << "changed";
}
