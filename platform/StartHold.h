#pragma once
// A hold of the program's start at a named point, for the tests of an end
// that comes at that point: with MOULDMON_START_HOLD=<point> the start stops
// when it reaches the point, says so on stderr and in the log ("start held
// at <point>") and waits until an end signal is caught (EndSignals), at most
// kLongestHoldMs; then it goes on, and the signal ends it at its next look.
// Without the variable, or at another point, nothing happens.
//
// Points: "main" (the end signals caught, nothing else made yet),
// "port-open" (the IO board's port just opened, before the IO thread).

class StartHold {
public:
    static void reached(const char* point);
    static constexpr int kLongestHoldMs = 120000;
};
