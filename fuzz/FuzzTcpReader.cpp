// Fuzz target of the TCP message reader: the input is a received byte
// stream, delivered in reads whose sizes come from the input itself, cut
// into messages and parsed; the same bytes are also parsed directly as a
// multipart body.

#include "NetCore/SCI_ExecObj_Recv.h"
#include "NetCore/SCI_ExecObj_Send.h"
#include "fuzz/FuzzSessionFeed.h"
#include "fuzz/QuietLog.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
void check(const CTask_FormData& form)
{
    for (auto it = form.imageparts.cbegin(); it != form.imageparts.cend(); ++it) {
        const cv::Mat& m = it.value();
        if (!m.isContinuous() || (m.channels() != 1 && m.channels() != 3) || m.rows <= 0 || m.cols <= 0)
            __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FeedAsSession(data, size, check);
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    CTask_FormData form;
    SCI_ExecObj_Recv::analysisIntegrality_multipart(SCI_ExecObj_Send::boundary(), bytes, form);
    check(form);
    return 0;
}
