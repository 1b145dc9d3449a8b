// libFuzzer target: the register server's request path. The input is cut
// into reads of varying size (the first byte chooses the size), framed per
// connection and answered; every reply must be a well-formed Modbus/TCP
// frame of the request's transaction, and the framer's buffer stays bounded.

#include "NetCore/ModbusFramer.h"
#include "NetCore/ModbusPdu.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkReply(const QByteArray& request, const ModbusPdu::Answer& answer)
{
    const QByteArray& reply = answer.reply;
    if (reply.isEmpty())
        return;
    check(reply.size() >= ModbusPdu::kHeaderSize + 2);
    check(reply.size() <= ModbusPdu::kHeaderSize - 1 + ModbusPdu::kMaxLength);
    check(ModbusPdu::lengthField(reply.constData()) == reply.size() - ModbusPdu::kHeaderSize + 1);
    check(reply.left(2) == request.left(2));
    check(reply[2] == 0 && reply[3] == 0);
    check(reply[6] == request[6]);
    const quint8 function = quint8(reply[ModbusPdu::kHeaderSize]);
    if (function & 0x80) {
        check(reply.size() == ModbusPdu::kHeaderSize + 2);
        check(!answer.clearCounters);
    } else if (function == ModbusPdu::kReadHoldingRegisters) {
        check(quint8(reply[ModbusPdu::kHeaderSize + 1]) == reply.size() - ModbusPdu::kHeaderSize - 2);
    } else {
        check(function == ModbusPdu::kWriteMultipleRegisters);
        check(reply.size() == ModbusPdu::kHeaderSize + 5);
        check(reply.mid(ModbusPdu::kHeaderSize) == request.mid(ModbusPdu::kHeaderSize, 5));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int chunk = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const int total = int(size - 1);
    RegisterSnapshot registers;
    registers.values = {1, 2, 0xFFFF, 0x1234};
    ModbusFramer framer;
    QByteArray request;
    for (int at = 0; at < total; at += chunk) {
        framer.append(QByteArray(bytes + at, std::min(chunk, total - at)));
        for (;;) {
            const ModbusFramer::Status status = framer.next(&request);
            if (status != ModbusFramer::Status::Frame)
                break;
            check(request.size() >= ModbusPdu::kHeaderSize + 1);
            checkReply(request, ModbusPdu::answer(request, registers));
        }
        check(framer.buffered() < ModbusPdu::kHeaderSize - 1 + ModbusPdu::kMaxLength);
    }
    return 0;
}
