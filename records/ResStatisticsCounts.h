#pragma once
// The records of the hourly statistics: the OK and NG results of one hour of
// the day (0 to 23) per detection step, per camera and for all cameras, with
// the shift totals computed from the hourly entries.

#include <QList>

// The totals of one shift.
struct sCount {
    int ng = 0;
    int ok = 0;
};

// The day shift runs from 08:00 to 20:00, the night shift from 20:00 to 08:00.
enum ShiftType { DayShift = 0, NightShift = 1, WholeDay = 2 };

constexpr int kStatHours = 24;
constexpr int kStatSlots = 8;   // cameras and detection steps per record
constexpr int kStatAll = 8;     // "all cameras" / "all detection steps"

// One detection step of one camera, or a sum of such.
struct CountDetect {
    QList<int> okPerHour;
    QList<int> ngPerHour;
    sCount dayShift;
    sCount nightShift;
    sCount wholeDay;
};

// A camera: its own fields hold the sums over its detection steps.
struct CountCamera : CountDetect {
    QList<CountDetect> detects;
};

// All cameras: its own fields hold the sums over everything, entry d of
// `detects` the sums of detection step d over all cameras.
struct CountAllCamera : CountCamera {
    QList<CountCamera> cameras;
};
