#pragma once
// A small Modbus/TCP client over libmodbus, the library plant software is
// commonly built on: reads and writes holding registers of a server on
// 127.0.0.1. Shared by the register server's tests and benchmark.

#include <QString>

#include <cstdint>
#include <vector>

struct _modbus;

class ModbusClient {
public:
    ModbusClient() = default;
    ~ModbusClient();
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    // Connects to 127.0.0.1:port (unit id 1, time-out timeoutMs).
    bool connect(int port, int timeoutMs = 2000);
    void disconnect();
    bool connected() const { return ctx_ != nullptr; }

    // Function 3; false (error() tells why) on an exception or a fault.
    bool read(int start, int count, std::vector<uint16_t>* values);
    // Function 16.
    bool write(int start, const std::vector<uint16_t>& values);
    // Function 6.
    bool writeSingle(int address, uint16_t value);

    QString error() const { return error_; }

private:
    bool fail();

    _modbus* ctx_ = nullptr;
    QString error_;
};
