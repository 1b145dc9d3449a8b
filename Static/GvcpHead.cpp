/*
 * Builds GVCP command headers: MakeGvcpHead takes an id from a process-wide counter and writes the
 * 16-bit fields byte by byte through gvcpPut16, so the wire order does not depend on the host.
 * gevLimits returns the one shared set of limits.
 */
#include "Static/GvcpHead.h"

#include <mutex>

unsigned short GvcpRequestIds::next()
{
    ++last_;
    if (last_ == 0)
        last_ = 1;
    return last_;
}

unsigned short gvcpGet16(const unsigned char* p)
{
    return static_cast<unsigned short>((p[0] << 8) | p[1]);
}

void gvcpPut16(unsigned char* p, unsigned short value)
{
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value & 0xFF);
}

unsigned short MakeGvcpHead(unsigned char* buf, unsigned short command, unsigned short length, int broadcastAck,
                            int ackRequested)
{
    static std::mutex m;
    static GvcpRequestIds ids;
    unsigned short id;
    {
        // Keeps concurrent callers from drawing the same id; the lock covers the counter alone,
        // since buf is the caller's.
        std::lock_guard<std::mutex> lock(m);
        id = ids.next();
    }
    buf[0] = kGvcpCmdKey;
    buf[1] = static_cast<unsigned char>((broadcastAck ? kGvcpFlagBroadcastAck : 0) | (ackRequested ? kGvcpFlagAck : 0));
    gvcpPut16(buf + 2, command);
    gvcpPut16(buf + 4, length);
    gvcpPut16(buf + 6, id);
    return id;
}

GevLimits& gevLimits()
{
    static GevLimits limits;
    return limits;
}
