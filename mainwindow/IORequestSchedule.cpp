/*
 * Counts poll ticks to choose each request and sets the table range its replies may fill.
 */
#include "mainwindow/IORequestSchedule.h"

int IORequestSchedule::nextCommand()
{
    ++sCT;
    if (sCT == kFirstGroupTick) {
        sCTIdx = 0;
        idxEnd_ = 8;
        return IOCmdValuesA;
    }
    if (sCT >= kSecondGroupTick) {
        sCTIdx = 8;
        idxEnd_ = kValueEntries;
        sCT = 0;
        return IOCmdValuesB;
    }
    return IOCmdPoll;
}

void IORequestSchedule::storeValue(const BoardFrame& frame)
{
    // Without this bound a ninth first-group reply would land in entry 8.
    if (sCTIdx < idxEnd_)
        gFTemp[sCTIdx++] = int32_t(frame.value());
}
