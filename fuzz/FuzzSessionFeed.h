#pragma once
// The TCP reader as a session runs it, for the fuzz targets: the input after
// its first byte is cut into reads whose sizes the first byte chooses, fed to
// a framer with small limits and a small receive budget (shared as with the
// other connections of a reactor), and every accepted message is handed on.
// The budget's accounting must hold whatever the bytes.

#include "NetCore/SCI_ExecObj_Recv.h"
#include "NetCore/TcpReceiveBudget.h"
#include "NetCore/TcpStreamFramer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

inline void FeedAsSession(const uint8_t* data, size_t size, const std::function<void(const CTask_FormData&)>& accepted)
{
    if (size == 0)
        return;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    TcpStreamFramer::Limits limits;
    limits.maxHeadBytes = 4096;
    limits.maxBodyBytes = 1 << 20;
    static const auto budget = std::make_shared<TcpReceiveBudget>(2 << 20);
    TcpStreamFramer framer(1, limits);
    framer.setBudget(budget);
    framer.setReporter([](const QString&, const char*, const QVariantList&) {});
    framer.setDispatcher([&accepted](SCI_ExecObj_Recv& reader) {
        if (reader.analysisIntegrality())
            accepted(reader.getFormData());
    });
    const int step = 1 + data[0] % 64;
    for (int pos = 1, n = step; pos < bytes.size(); pos += n, n = n * 2 % 509 + 1)
        if (!framer.feed(bytes.mid(pos, n)))
            break;
    if (framer.charged() < 0 || budget->used() > budget->limit())
        __builtin_trap();
}
