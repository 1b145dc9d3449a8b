#pragma once
// Modbus/TCP requests of the register server, as a pure function: one
// complete request (the 7-byte application header and the PDU, cut by the
// header's length) and the register values in hand give the reply bytes.
//
// Function 3 reads holding registers: registers 0 to 3 carry the values of
// the snapshot, every register above reads 0. Function 16 writes multiple
// registers: the written values are ignored except register 4 = 1, which
// asks for the picture counters to be cleared. Every valid write gets the
// standard acknowledgement. A request that cannot be served gets a Modbus
// exception reply: 0x01 for any other function code, 0x03 for a quantity
// out of range (read 1 to 125, write 1 to 123), a byte count that is not
// twice the quantity or a PDU whose length does not fit its function, 0x02
// for an address range past register 65535. A request whose protocol id is
// not 0 is no Modbus request: it gets no reply.

#include <QByteArray>

#include <array>
#include <cstdint>

// Values of registers 0 to 3 at one moment.
struct RegisterSnapshot {
    std::array<quint16, 4> values{};
};

namespace ModbusPdu {

constexpr int kHeaderSize = 7;          // transaction id, protocol id, length, unit id
constexpr int kMinLength = 2;           // the length field: unit id and function code at least
constexpr int kMaxLength = 254;         // unit id and a PDU of at most 253 bytes
constexpr int kMaxReadQuantity = 125;
constexpr int kMaxWriteQuantity = 123;
constexpr int kClearRegister = 4;       // writing 1 here clears the counters

constexpr quint8 kReadHoldingRegisters = 0x03;
constexpr quint8 kWriteMultipleRegisters = 0x10;

constexpr quint8 kIllegalFunction = 0x01;
constexpr quint8 kIllegalAddress = 0x02;
constexpr quint8 kIllegalValue = 0x03;

struct Answer {
    QByteArray reply;              // empty: nothing is sent back
    bool clearCounters = false;    // a valid write set register 4 to 1
    const char* problem = nullptr; // why the request was refused or dropped (for the log)
};

// `request` is one whole frame: 7 header bytes, then length - 1 PDU bytes.
Answer answer(const QByteArray& request, const RegisterSnapshot& registers);

// The length field of a header (bytes 4-5, big-endian).
int lengthField(const char* header);

} // namespace ModbusPdu
