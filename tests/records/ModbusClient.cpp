/*
 * Holds one libmodbus context per client: connect() replaces it, disconnect() frees it, and reads
 * and writes return false while there is none. A transfer succeeds only if libmodbus reports the
 * full register count; otherwise fail() keeps the error text.
 */
#include "tests/records/ModbusClient.h"

#include <modbus.h>

#include <cerrno>

ModbusClient::~ModbusClient()
{
    disconnect();
}

bool ModbusClient::connect(int port, int timeoutMs)
{
    disconnect();
    ctx_ = modbus_new_tcp("127.0.0.1", port);
    if (!ctx_)
        return fail();
    modbus_set_slave(ctx_, 1);
    // libmodbus takes seconds and microseconds: 2500 ms becomes 2 and 500000.
    modbus_set_response_timeout(ctx_, uint32_t(timeoutMs / 1000), uint32_t(timeoutMs % 1000) * 1000);
    if (modbus_connect(ctx_) != 0) {
        // fail() reads errno, so it runs before disconnect(), whose calls could change it.
        fail();
        disconnect();
        return false;
    }
    return true;
}

void ModbusClient::disconnect()
{
    if (!ctx_)
        return;
    modbus_close(ctx_);
    modbus_free(ctx_);
    ctx_ = nullptr;
}

bool ModbusClient::read(int start, int count, std::vector<uint16_t>* values)
{
    values->assign(size_t(count), 0);
    if (!ctx_)
        return false;
    if (modbus_read_registers(ctx_, start, count, values->data()) != count)
        return fail();
    return true;
}

bool ModbusClient::write(int start, const std::vector<uint16_t>& values)
{
    if (!ctx_)
        return false;
    if (modbus_write_registers(ctx_, start, int(values.size()), values.data()) != int(values.size()))
        return fail();
    return true;
}

bool ModbusClient::writeSingle(int address, uint16_t value)
{
    if (!ctx_)
        return false;
    if (modbus_write_register(ctx_, address, value) != 1)
        return fail();
    return true;
}

bool ModbusClient::fail()
{
    error_ = QString::fromLocal8Bit(modbus_strerror(errno));
    return false;
}
