#include "records/ZAF_NETMN.h"

#include <QDebug>

ZAF_NETMN* ZAF_NETMN::__instance = nullptr;

ZAF_NETMN::ZAF_NETMN() = default;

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
        qInfo() << "ZAF_NETMN::InitStart !__WorkNetFunc -> return";
        return;
    }
    qInfo() << "ZAF_NETMN::InitStart start" << __WorkNetFunc;
}

void ZAF_NETMN::sndRecordOperate(QJsonObject record)
{
    if (isAllowSnd() < 1)
        return;
    qInfo() << "zafbug: record report" << record.value(QStringLiteral("remarks")).toString();
}
