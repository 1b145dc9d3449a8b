// libFuzzer target of the TCP reader's live path: a session reads its socket
// through TcpStreamFramer::feedFrom, which moves the bytes of a body under
// way straight from the device into the message. The input after its first
// byte arrives on a sequential device in reads whose sizes the first byte
// chooses; after every read the session's log text of what is pending
// (unfinished()) is taken. The messages handed on, their order and contents
// and whether the stream broke must be the same as when the whole input is
// given to feed() at once.

#include "NetCore/TcpStreamFramer.h"
#include "fuzz/QuietLog.h"
#include "tests/support/ArrivingDevice.h"

#include <cstddef>
#include <cstdint>

namespace {
struct Outcome {
    QList<QByteArray> messages; // head, body and whether the body was accepted
    bool broken = false;
};

TcpStreamFramer::Limits smallLimits()
{
    TcpStreamFramer::Limits limits;
    limits.maxHeadBytes = 4096;
    limits.maxBodyBytes = 1 << 20;
    return limits;
}

void collect(TcpStreamFramer& framer, Outcome& out)
{
    framer.setReporter([](const QString&, const char*, const QVariantList&) {});
    framer.setDispatcher([&out](SCI_ExecObj_Recv& reader) {
        const bool accepted = reader.analysisIntegrality();
        out.messages << reader.head.toUtf8() + '\0' + reader.body + char(accepted ? 1 : 0);
    });
}

Outcome fromDevice(const QList<QByteArray>& reads)
{
    Outcome out;
    TcpStreamFramer framer(1, smallLimits());
    collect(framer, out);
    ArrivingDevice device(reads);
    while (device.arrive()) {
        const bool ok = framer.feedFrom(device);
        // The log line of a pending message stays short whatever the peer sent.
        if (framer.unfinished().size() > 8192)
            __builtin_trap();
        if (!ok)
            break;
    }
    out.broken = framer.broken();
    return out;
}

Outcome atOnce(const QByteArray& bytes)
{
    Outcome out;
    TcpStreamFramer framer(1, smallLimits());
    collect(framer, out);
    framer.feed(bytes);
    out.broken = framer.broken();
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    QList<QByteArray> reads;
    const int step = 1 + data[0] % 64;
    for (int pos = 0, n = step; pos < bytes.size(); pos += n, n = n * 2 % 509 + 1)
        reads << bytes.mid(pos, n);
    const Outcome live = fromDevice(reads);
    const Outcome whole = atOnce(bytes);
    if (live.broken != whole.broken)
        __builtin_trap();
    // A stream that broke may have broken at another message when cut
    // otherwise (a limit is checked as bytes arrive); up to there the
    // messages agree.
    const int common = live.broken ? qMin(live.messages.size(), whole.messages.size()) : whole.messages.size();
    if (!live.broken && live.messages.size() != whole.messages.size())
        __builtin_trap();
    for (int i = 0; i < common; ++i)
        if (live.messages[i] != whole.messages[i])
            __builtin_trap();
    return 0;
}
