#include "CameraCore/SimulateFrameScript.h"

#include "platform/JsonReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtDebug>

namespace {

QList<SimulateFrameScript::Frame> parseFrames(const QJsonValue& value, const QString& where)
{
    QList<SimulateFrameScript::Frame> frames;
    if (!value.isArray()) {
        qWarning() << "simulated camera script:" << where << "is not a list of frames";
        return frames;
    }
    const QJsonArray list = value.toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject entry = list.at(i).toObject();
        SimulateFrameScript::Frame frame;
        const QString scene = entry.value(QStringLiteral("scene")).toString();
        const QString file = entry.value(QStringLiteral("file")).toString();
        if (scene == QLatin1String("empty")) {
            frame.source = SimulateFrameScript::Frame::EmptyMould;
        } else if (scene == QLatin1String("occupied")) {
            frame.source = SimulateFrameScript::Frame::OccupiedMould;
        } else if (scene.isEmpty() && !file.isEmpty()) {
            frame.source = SimulateFrameScript::Frame::File;
            frame.file = file;
        } else {
            qWarning() << "simulated camera script:" << where << "frame" << i
                       << "is neither a scene (empty, occupied) nor a file; skipped";
            continue;
        }
        frames.append(frame);
    }
    return frames;
}

} // namespace

std::shared_ptr<SimulateFrameScript> SimulateFrameScript::load(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return nullptr;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "simulated camera script" << path << "cannot be read:" << file.errorString();
        return nullptr;
    }
    JsonReader::Limits limits;
    limits.maxBytes = 64 * 1024;
    const JsonReader::Result json = JsonReader::read(file.read(limits.maxBytes + 1), limits);
    if (!json.document.isObject()) {
        qWarning().noquote() << "simulated camera script" << path << "is not a JSON object:"
                             << (json.ok() ? QStringLiteral("an array") : json.error);
        return nullptr;
    }
    return fromJson(json.object());
}

std::shared_ptr<SimulateFrameScript> SimulateFrameScript::fromJson(const QJsonObject& json)
{
    auto script = std::make_shared<SimulateFrameScript>();
    script->setHoldMs(json.value(QStringLiteral("holdMs")).toInt(0));
    script->setLoop(json.value(QStringLiteral("loop")).toBool(true));
    script->setFrameRate(json.value(QStringLiteral("fps")).toInt(10));
    const QJsonValue clear = json.value(QStringLiteral("clearSerialNumbers"));
    if (clear.isBool())
        script->setClearSerialNumbers(clear.toBool() ? 1 : 0);
    else if (!clear.isUndefined())
        qWarning() << "simulated camera script: clearSerialNumbers is not true or false; the question is asked";
    for (const QJsonValue& camera : json.value(QStringLiteral("frozen")).toArray())
        script->setFrozen(camera.toInt(-1), true);
    if (json.contains(QStringLiteral("frames")))
        script->setFrames(parseFrames(json.value(QStringLiteral("frames")), QStringLiteral("frames")));
    const QJsonObject cameras = json.value(QStringLiteral("cameras")).toObject();
    for (auto it = cameras.begin(); it != cameras.end(); ++it) {
        bool ok = false;
        const int camera = it.key().toInt(&ok);
        if (!ok || camera < 0 || camera > 7) {
            qWarning() << "simulated camera script: camera" << it.key() << "is not a camera number 0..7; skipped";
            continue;
        }
        script->setCameraFrames(camera, parseFrames(it.value(), QStringLiteral("camera ") + it.key()));
    }
    return script;
}

QList<SimulateFrameScript::Frame> SimulateFrameScript::framesFor(int camera) const
{
    auto it = perCamera_.constFind(camera);
    return it != perCamera_.constEnd() ? it.value() : common_;
}

int SimulateFrameScript::stepAt(qint64 nowMs, int n)
{
    if (n <= 0)
        return 0;
    if (holdMs_ <= 0)
        return qMin(selected_, n - 1);
    if (epochMs_ < 0)
        epochMs_ = nowMs;
    const qint64 step = qMax<qint64>(0, nowMs - epochMs_) / holdMs_;
    return loop_ ? int(step % n) : int(qMin<qint64>(step, n - 1));
}

void SimulateFrameScript::setFrozen(int camera, bool frozen)
{
    if (camera < 0 || camera >= 32) {
        qWarning() << "simulated camera script: no camera" << camera << "to freeze";
        return;
    }
    if (frozen)
        frozen_ |= 1u << camera;
    else
        frozen_ &= ~(1u << camera);
}

void SimulateFrameScript::setUnplugged(int camera, bool unplugged)
{
    if (camera < 0 || camera >= 32)
        return;
    if (unplugged)
        unplugged_ |= 1u << camera;
    else
        unplugged_ &= ~(1u << camera);
}
