#pragma once
// The registers the register server answers from, readable on any thread
// without waiting for the GUI thread. Registers 0 and 1 are the main
// window's state, which the GUI thread publishes as it changes
// (RegisterFeed); registers 2 and 3 are the sums of the picture counters
// gAllNum and gFailNum, read as they stand. Registers are 16 bits: a sum
// above 65535 is sent as its low 16 bits, as a counter that wraps.

#include "NetCore/ModbusPdu.h"

#include <atomic>

class ModbusRegisters {
public:
    static ModbusRegisters& instance();

    // GUI thread. Register 0: 1 while a cycle is under way (cyclePhase not
    // 3). Register 1: in the alarm (showState 2) 1 for the product check
    // (currentDetect 0), 2 for the others; otherwise 0.
    void publishState(int cyclePhase, int showState, int currentDetect);

    // Any thread: registers 0 to 3 now.
    RegisterSnapshot snapshot() const;

    // Any thread: zeroes gAllNum and gFailNum of every camera.
    static void clearCounters();

    // The 16-bit register value of a counter sum.
    static quint16 registerValue(qint64 sum) { return quint16(sum & 0xFFFF); }

private:
    ModbusRegisters() = default;
    std::atomic<quint32> state_{0}; // register 0 in the low half, register 1 in the high half
};
