#pragma once
// Which request the IO link sends on each poll tick, and the table of board
// values that the two value requests fill.
//
// Every tick sends exactly one request: the counter is incremented first; at
// 200 the first value group is requested (replies fill entries 0-7), at 210
// the second (entries 8-15) and the counter starts again; every other tick
// polls the status. So 210 ticks carry 208 polls and one of each value request.

#include "mainwindow/IOBoardFrames.h"

#include <cstdint>

class IORequestSchedule {
public:
    static constexpr int kValueEntries = 16;
    static constexpr int kFirstGroupTick = 200;
    static constexpr int kSecondGroupTick = 210;

    // The command of this tick (IOCmdPoll, IOCmdValuesA or IOCmdValuesB).
    int nextCommand();

    // Stores the value of a type-3 or type-4 frame in arrival order after the
    // last value request; replies beyond the eighth are dropped.
    void storeValue(const BoardFrame& frame);

    int32_t value(int index) const { return index >= 0 && index < kValueEntries ? gFTemp[index] : 0; }
    int counter() const { return sCT; }

private:
    int sCT = 0;
    int sCTIdx = 0;
    int idxEnd_ = 8;
    int32_t gFTemp[kValueEntries] = {};
};
