// libFuzzer target: the discovery packet reader, on the receive buffer as the
// listener hands it over (2048 zero-filled bytes) and on the bare datagram.

#include "NetCore/GvcpPacket.h"
#include "NetCore/NetAddress.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>

namespace {
void use(const GvcpMessage& m)
{
    // Unsigned: the sum only keeps the results alive and may wrap.
    volatile unsigned sink = unsigned(m.deviceId.size() + m.copied);
    sink += unsigned(nint2string(m.discoverAck.ip).size() + nint2string(m.forceIp.netmask).size());
    sink += gvcpPrivateCommandOf(m.priv) + unsigned(gvcpPrivateTimeOf(m.priv) & 1);
    QString text;
    gvcpReadText(m.discoverAck.model, int(sizeof(m.discoverAck.model)), &text);
    sink += unsigned(text.size());
    (void)sink;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray buffer(2048, '\0');
    std::memcpy(buffer.data(), data, size < 2048 ? size : 2048);
    use(gvcpRead(buffer));
    use(gvcpRead(QByteArray(reinterpret_cast<const char*>(data), int(size < 4096 ? size : 4096))));
    return 0;
}
