#include "mainwindow/AlarmStore.h"

#include "platform/JsonReader.h"
#include "platform/SmallFile.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr qint64 kMaxFileBytes = 4096;
}

AlarmStore::State AlarmStore::load() const
{
    State state;
    QFile file(path_);
    if (!file.exists())
        return state;
    // Anything not understood counts as an alarm.
    state.alarm = true;
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "alarm state" << path_ << "cannot be read:" << file.errorString()
                              << "- the monitor starts in the alarm";
        return state;
    }
    JsonReader::Limits limits;
    limits.maxBytes = kMaxFileBytes;
    const JsonReader::Result json = JsonReader::read(file.read(kMaxFileBytes + 1), limits);
    const QJsonObject o = json.object();
    if (!json.document.isObject() || !o.value(QStringLiteral("alarm")).isBool()) {
        qCritical().noquote() << "alarm state" << path_ << "is not understood ("
                              << (json.ok() ? QStringLiteral("no alarm flag") : json.error)
                              << ") - the monitor starts in the alarm";
        return state;
    }
    state.alarm = o.value(QStringLiteral("alarm")).toBool();
    if (!state.alarm)
        return state;
    const int detect = o.value(QStringLiteral("detect")).toInt(1);
    state.detect = detect >= 0 && detect < 8 ? detect : 1;
    for (const QJsonValue& c : o.value(QStringLiteral("cameras")).toArray()) {
        const int camera = c.toInt(-1);
        if (camera >= 0 && camera < 8)
            state.cameras |= 1 << camera;
    }
    state.since = QDateTime::fromString(o.value(QStringLiteral("since")).toString(), Qt::ISODate);
    return state;
}

bool AlarmStore::storeAlarm(int detect, int cameras, const QDateTime& since)
{
    QJsonArray list;
    for (int c = 0; c < 8; ++c) {
        if (cameras & (1 << c))
            list.append(c);
    }
    QJsonObject o;
    o.insert(QStringLiteral("alarm"), true);
    o.insert(QStringLiteral("detect"), detect);
    o.insert(QStringLiteral("cameras"), list);
    o.insert(QStringLiteral("since"), since.toString(Qt::ISODate));
    return SmallFile::write(path_, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool AlarmStore::storeCleared()
{
    QJsonObject o;
    o.insert(QStringLiteral("alarm"), false);
    return SmallFile::write(path_, QJsonDocument(o).toJson(QJsonDocument::Compact));
}
