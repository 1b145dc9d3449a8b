#pragma once
// The bytes that all connections of one reactor may hold while messages
// arrive (receive buffers and bodies being filled). Each connection charges
// what it holds; a connection whose growth would pass the limit is refused
// and closed, so many peers announcing large bodies cannot exhaust memory
// together. Thread-safe.

#include <QtGlobal>

#include <atomic>

class TcpReceiveBudget {
public:
    explicit TcpReceiveBudget(qint64 limitBytes) : limit_(limitBytes) {}

    // Moves a holder's charge to `wanted` bytes. Growth past the limit is
    // refused (false, charge unchanged); shrinking always succeeds.
    bool recharge(qint64& charged, qint64 wanted)
    {
        const qint64 delta = wanted - charged;
        if (delta <= 0) {
            used_ += delta;
            charged = wanted;
            return true;
        }
        qint64 now = used_.load();
        do {
            if (now + delta > limit_.load())
                return false;
        } while (!used_.compare_exchange_weak(now, now + delta));
        charged = wanted;
        return true;
    }
    void release(qint64& charged)
    {
        used_ -= charged;
        charged = 0;
    }

    qint64 used() const { return used_.load(); }
    qint64 limit() const { return limit_.load(); }
    void setLimit(qint64 bytes) { limit_ = bytes; }

private:
    std::atomic<qint64> limit_;
    std::atomic<qint64> used_{0};
};
