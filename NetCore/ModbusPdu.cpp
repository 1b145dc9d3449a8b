/*
 * Checks one complete Modbus/TCP request and builds its reply bytes without touching outside
 * state. The framing and protocol id are tested first, then the function code selects the read or
 * write handler, which checks its own PDU length before indexing into it. Clearing the counters is
 * only reported through clearCounters, so the caller has to carry it out.
 */
#include "NetCore/ModbusPdu.h"

namespace ModbusPdu {
namespace {

int word(const char* p)
{
    // Going through quint8 keeps bytes from 0x80 up from being sign-extended where char is signed.
    return (int(quint8(p[0])) << 8) | int(quint8(p[1]));
}

void putWord(char* p, int value)
{
    p[0] = char((value >> 8) & 0xFF);
    p[1] = char(value & 0xFF);
}

// Header of a reply: the request's transaction and unit id, protocol 0 and
// the length of unit id plus `pduSize`.
QByteArray replyHeader(const QByteArray& request, int pduSize)
{
    // The zero fill supplies the protocol id in bytes 2 and 3.
    QByteArray out(kHeaderSize + pduSize, '\0');
    char* p = out.data();
    p[0] = request[0];
    p[1] = request[1];
    putWord(p + 4, pduSize + 1);
    p[6] = request[6];
    return out;
}

Answer exception(const QByteArray& request, quint8 code, const char* problem)
{
    Answer a;
    a.reply = replyHeader(request, 2);
    // An exception reply carries the function code with its top bit set, 0x03 becoming 0x83,
    // followed by the exception code.
    a.reply[kHeaderSize] = char(quint8(request[kHeaderSize]) | 0x80);
    a.reply[kHeaderSize + 1] = char(code);
    a.problem = problem;
    return a;
}

// Start and quantity must stay within the 16-bit register addresses.
bool addressesFit(int start, int quantity)
{
    // Start 65535 with quantity 1 gives 65536 and still fits; quantity 2 does not.
    return start + quantity <= 0x10000;
}

Answer readRegisters(const QByteArray& request, const RegisterSnapshot& registers)
{
    const int pduSize = request.size() - kHeaderSize;
    if (pduSize != 5)
        return exception(request, kIllegalValue, "read request of a wrong length");
    const char* pdu = request.constData() + kHeaderSize;
    const int start = word(pdu + 1);
    const int quantity = word(pdu + 3);
    if (quantity < 1 || quantity > kMaxReadQuantity)
        return exception(request, kIllegalValue, "read quantity outside 1 to 125");
    if (!addressesFit(start, quantity))
        return exception(request, kIllegalAddress, "read past register 65535");
    Answer a;
    a.reply = replyHeader(request, 2 + 2 * quantity);
    char* out = a.reply.data() + kHeaderSize;
    out[0] = char(kReadHoldingRegisters);
    // At the limit of 125 registers this is 250, which still fits the one-byte count.
    out[1] = char(2 * quantity);
    for (int i = 0; i < quantity; ++i) {
        const int r = start + i;
        const int value = r < int(registers.values.size()) ? registers.values[size_t(r)] : 0;
        putWord(out + 2 + 2 * i, value);
    }
    return a;
}

Answer writeRegisters(const QByteArray& request)
{
    const int pduSize = request.size() - kHeaderSize;
    // The byte count at pdu[5] is read below, so at least six bytes must be there.
    if (pduSize < 6)
        return exception(request, kIllegalValue, "write request too short");
    const char* pdu = request.constData() + kHeaderSize;
    const int start = word(pdu + 1);
    const int quantity = word(pdu + 3);
    const int byteCount = quint8(pdu[5]);
    if (quantity < 1 || quantity > kMaxWriteQuantity)
        return exception(request, kIllegalValue, "write quantity outside 1 to 123");
    if (byteCount != 2 * quantity || pduSize != 6 + byteCount)
        return exception(request, kIllegalValue, "write byte count does not match its quantity");
    if (!addressesFit(start, quantity))
        return exception(request, kIllegalAddress, "write past register 65535");
    Answer a;
    // A write with start 3 and quantity 2 covers register 4, whose value is the second word, at
    // pdu + 6 + 2 * 1.
    if (start <= kClearRegister && kClearRegister < start + quantity)
        a.clearCounters = word(pdu + 6 + 2 * (kClearRegister - start)) == 1;
    // The acknowledgement: function code, start address and quantity.
    a.reply = replyHeader(request, 5);
    a.reply.replace(kHeaderSize, 5, pdu, 5);
    return a;
}

} // namespace

int lengthField(const char* header)
{
    return word(header + 4);
}

Answer answer(const QByteArray& request, const RegisterSnapshot& registers)
{
    // The size test comes first because lengthField reads header bytes and the switch below reads
    // the function code at index 7. On a mismatch the reply stays empty and only the problem text
    // is set.
    if (request.size() < kHeaderSize + 1 || lengthField(request.constData()) != request.size() - kHeaderSize + 1) {
        Answer a;
        a.problem = "frame does not match its length field";
        return a;
    }
    if (word(request.constData() + 2) != 0) {
        Answer a;
        a.problem = "protocol id is not 0";
        return a;
    }
    switch (quint8(request[kHeaderSize])) {
    case kReadHoldingRegisters:
        return readRegisters(request, registers);
    case kWriteMultipleRegisters:
        return writeRegisters(request);
    default:
        return exception(request, kIllegalFunction, "unsupported function code");
    }
}

} // namespace ModbusPdu
