#pragma once
// The alarm state kept across restarts: "alarmstate.json" in the
// installation folder, replaced whole (temporary file, flushed, renamed) each
// time the alarm starts or ends, so a power loss leaves the old or the new
// state. A monitor that restarts in the alarm starts with the clamp on and
// stays in the alarm until the operator clears it.
//
//   {"alarm": true, "detect": 1, "cameras": [0, 1], "outputs": [0, 1, 2], "since": "2026-03-14T09:30:00"}
//   {"alarm": false}
//
// "outputs" lists the outputs that were on when the alarm began (among
// outputs 0, 1 and 2); files of earlier versions have none.
//
// A file that cannot be read or understood counts as an alarm (logged): the
// clamp stays on until the operator has checked the mould.

#include <QDateTime>
#include <QString>

class AlarmStore {
public:
    struct State {
        bool alarm = false;
        int detect = 1;    // detection whose check raised it
        int cameras = 0;   // bit c: camera c was NG
        int outputs = -1;  // bit i: output i (0-2) was on; -1 not stored
        QDateTime since;
    };

    explicit AlarmStore(const QString& path = QStringLiteral("alarmstate.json")) : path_(path) {}

    // The stored state; no file means no alarm.
    State load() const;
    // Stores an alarm of `detect` with the NG cameras `cameras` and the
    // outputs on at its start (bit i: output i, 0-2).
    bool storeAlarm(int detect, int cameras, const QDateTime& since, int outputs = -1);
    // Stores that no alarm is pending.
    bool storeCleared();

    const QString& path() const { return path_; }

private:
    QString path_;
};
