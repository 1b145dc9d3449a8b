// libFuzzer target of the remote-monitor link's reading of the helper's
// answer to a heartbeat (HeartbeatAnswer, which the link's heartbeat handler
// applies to its send gate). An unreadable answer sets no flag; a flag set
// was named in the answer as true. Leaks count as findings: a body that
// reached Qt's parser past the JSON reader's checks would show as one.

#include "fuzz/QuietLog.h"
#include "records/HeartbeatAnswer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    const HeartbeatAnswer a = HeartbeatAnswer::read(body);
    const bool any = a.serverConnected || a.deviceRegistered || a.needOkImage || a.needVideo;
    if (any && (!a.readable || !body.contains("true")))
        __builtin_trap();
    return 0;
}
