/*
 * Turns a heartbeat body into a HeartbeatAnswer: the JSON keys are paired with the struct's flags,
 * and one loop fills them.
 */
#include "records/HeartbeatAnswer.h"

#include "platform/JsonReader.h"

#include <QJsonObject>
#include <QJsonValue>

HeartbeatAnswer HeartbeatAnswer::read(const QByteArray& body)
{
    HeartbeatAnswer a;
    const QJsonValue result = JsonReader::read(body).object().value(QStringLiteral("result"));
    if (!result.isObject())
        return a;
    a.readable = true;
    const QJsonObject r = result.toObject();
    const std::pair<const char*, bool*> flags[] = {
        {"cntserver", &a.serverConnected},
        {"register", &a.deviceRegistered},
        {"needokimg", &a.needOkImage},
        {"needvideo", &a.needVideo},
    };
    for (const auto& f : flags) {
        // A missing key reads as an undefined value, so a missing key, 1 and "true" in quotes all
        // leave the flag false.
        const QJsonValue v = r.value(QLatin1String(f.first));
        *f.second = v.isBool() && v.toBool();
    }
    return a;
}
