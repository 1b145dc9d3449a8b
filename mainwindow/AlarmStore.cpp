/*
 * Turns the alarm state into a small JSON object and back. Storing writes the camera and output
 * masks as lists of bit numbers, from which load() rebuilds the masks. load() sets the alarm
 * before it opens the file, so each early return on a failure reports an alarm; only a readable
 * flag of false clears it.
 */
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

// The numbers of the set bits among the first `count`.
QJsonArray bitList(int bits, int count)
{
    // Mask 5 with count 3 gives [0, 2].
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        if (bits & (1 << i))
            list.append(i);
    }
    return list;
}
} // namespace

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
    // One byte beyond the limit is requested, so an oversized file exceeds maxBytes instead of
    // being cut to fit.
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
        // An entry that is no integer becomes -1 and is dropped, so [0, 1, 9] gives mask 3.
        const int camera = c.toInt(-1);
        if (camera >= 0 && camera < 8)
            state.cameras |= 1 << camera;
    }
    if (o.value(QStringLiteral("outputs")).isArray()) {
        // Starts from 0 because bits ORed into the default -1 would vanish; an empty list thus
        // means no output was on.
        state.outputs = 0;
        for (const QJsonValue& v : o.value(QStringLiteral("outputs")).toArray()) {
            const int output = v.toInt(-1);
            if (output >= 0 && output < 3)
                state.outputs |= 1 << output;
        }
    }
    // A missing or malformed time gives an invalid QDateTime, and the alarm still stands.
    state.since = QDateTime::fromString(o.value(QStringLiteral("since")).toString(), Qt::ISODate);
    return state;
}

bool AlarmStore::storeAlarm(int detect, int cameras, const QDateTime& since, int outputs)
{
    QJsonObject o;
    o.insert(QStringLiteral("alarm"), true);
    o.insert(QStringLiteral("detect"), detect);
    o.insert(QStringLiteral("cameras"), bitList(cameras, 8));
    // A negative mask means unknown: without the key, load() returns -1 again.
    if (outputs >= 0)
        o.insert(QStringLiteral("outputs"), bitList(outputs, 3));
    o.insert(QStringLiteral("since"), since.toString(Qt::ISODate));
    return SmallFile::write(path_, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool AlarmStore::storeCleared()
{
    QJsonObject o;
    o.insert(QStringLiteral("alarm"), false);
    return SmallFile::write(path_, QJsonDocument(o).toJson(QJsonDocument::Compact));
}
