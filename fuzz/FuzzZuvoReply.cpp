// Fuzz target of the network camera's reply reading: the input is what the
// camera's connection delivers, cut into messages by the TCP reader as a
// session does, and every accepted message is read the way the request
// client and the picture loop read a reply.

#include "ZuvoCameraCore/ZuvoReply.h"
#include "fuzz/FuzzSessionFeed.h"
#include "fuzz/QuietLog.h"

#include <cstddef>
#include <cstdint>

namespace {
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FeedAsSession(data, size, readLikeTheClient);
    return 0;
}
