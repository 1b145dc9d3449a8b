// Fuzz target of the network camera's reply reading: the input is what the
// camera's connection delivers, cut into messages by the TCP reader as a
// session does, and every accepted message is read the way the request
// client and the picture loop read a reply.

#include "NetCore/SCI_ExecObj_Recv.h"
#include "NetCore/TcpStreamFramer.h"
#include "ZuvoCameraCore/ZuvoReply.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void readLikeTheClient(const CTask_FormData& reply)
{
    QJsonObject table;
    ZuvoReply::table(reply, table);
    const QVariantMap result = ZuvoReply::result(reply);
    // What the single-value setters and the commands read.
    for (const char* key : {"play", "gain", "aiqWorkingMode", "width"})
        (void)result.value(QString::fromLatin1(key)).toInt();
    (void)ZuvoReply::hasResults(reply);
    cv::Mat image;
    QJsonObject head;
    ZuvoReply::picture(reply, image, head);
    const cv::Mat first = ZuvoReply::firstPicture(reply);
    if (!first.empty() && (first.rows <= 0 || first.cols <= 0 || !first.data))
        __builtin_trap();
    // The view's frame is taken from the first bytes of a picture.
    if (!first.empty() && first.isContinuous()) {
        volatile uchar sink = first.data[first.total() * first.elemSize() - 1];
        (void)sink;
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
    TcpStreamFramer framer(1, limits);
    framer.setReporter([](const QString&, const char*, const QVariantList&) {});
    framer.setDispatcher([](SCI_ExecObj_Recv& reader) {
        if (reader.analysisIntegrality())
            readLikeTheClient(reader.getFormData());
    });
    const int step = 1 + data[0] % 64;
    for (int pos = 1, n = step; pos < bytes.size(); pos += n, n = n * 2 % 509 + 1)
        if (!framer.feed(bytes.mid(pos, n)))
            break;
    return 0;
}
