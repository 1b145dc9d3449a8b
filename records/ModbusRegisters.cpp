/*
 * Packs the window's state into one atomic word and joins it with the live camera counters in a
 * snapshot.
 */
#include "records/ModbusRegisters.h"

#include "inspection/FailImageHandover.h"

ModbusRegisters& ModbusRegisters::instance()
{
    static ModbusRegisters registers;
    return registers;
}

void ModbusRegisters::publishState(int cyclePhase, int showState, int currentDetect)
{
    const quint32 running = cyclePhase == 3 ? 0 : 1;
    const quint32 alarm = showState != 2 ? 0 : (currentDetect == 0 ? 1 : 2);
    // One store changes both registers together, so a reader never pairs an old phase with a new
    // alarm: running with alarm 2 is 0x00020001.
    state_.store(running | (alarm << 16), std::memory_order_release);
}

RegisterSnapshot ModbusRegisters::snapshot() const
{
    RegisterSnapshot s;
    const quint32 state = state_.load(std::memory_order_acquire);
    s.values[0] = quint16(state & 0xFFFF);
    s.values[1] = quint16(state >> 16);
    qint64 all = 0;
    qint64 fail = 0;
    for (int c = 0; c < kFailCameras; ++c) {
        // The counters are loaded one by one, so a sum may mix moments while they are changing.
        all += gAllNum[c].load(std::memory_order_relaxed);
        fail += gFailNum[c].load(std::memory_order_relaxed);
    }
    s.values[2] = registerValue(all);
    s.values[3] = registerValue(fail);
    return s;
}

void ModbusRegisters::clearCounters()
{
    for (int c = 0; c < kFailCameras; ++c) {
        gAllNum[c].store(0);
        gFailNum[c].store(0);
    }
}
