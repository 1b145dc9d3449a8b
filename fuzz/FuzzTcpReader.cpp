// Fuzz target of the TCP message reader: the input is a received byte
// stream, delivered in reads whose sizes come from the input itself, cut
// into messages and parsed; the same bytes are also parsed directly as a
// multipart body.

#include "NetCore/SCI_ExecObj_Recv.h"
#include "NetCore/SCI_ExecObj_Send.h"
#include "NetCore/TcpReceiveBudget.h"
#include "NetCore/TcpStreamFramer.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(const CTask_FormData& form)
{
    for (auto it = form.imageparts.cbegin(); it != form.imageparts.cend(); ++it) {
        const cv::Mat& m = it.value();
        if (!m.isContinuous() || (m.channels() != 1 && m.channels() != 3) || m.rows <= 0 || m.cols <= 0)
            __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    TcpStreamFramer::Limits limits;
    limits.maxHeadBytes = 4096;
    limits.maxBodyBytes = 1 << 20;
    // A small receive budget shared as with the other connections of a reactor.
    static const auto budget = std::make_shared<TcpReceiveBudget>(2 << 20);
    TcpStreamFramer framer(1, limits);
    framer.setBudget(budget);
    framer.setReporter([](const QString&, const char*, const QVariantList&) {});
    framer.setDispatcher([](SCI_ExecObj_Recv& reader) {
        if (reader.analysisIntegrality())
            check(reader.getFormData());
    });
    // The first byte chooses how the stream is cut into reads.
    const int step = 1 + data[0] % 64;
    for (int pos = 1, n = step; pos < bytes.size(); pos += n, n = n * 2 % 509 + 1)
        if (!framer.feed(bytes.mid(pos, n)))
            break;

    if (framer.charged() < 0 || budget->used() > budget->limit())
        __builtin_trap();

    CTask_FormData form;
    SCI_ExecObj_Recv::analysisIntegrality_multipart(SCI_ExecObj_Send::boundary(), bytes, form);
    check(form);
    return 0;
}
