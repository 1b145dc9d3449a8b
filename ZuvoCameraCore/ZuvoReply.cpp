/*
 * Walks a received record's parts without changing them and picks out the JSON object or image
 * asked for; later parts overwrite earlier ones, except that firstPicture takes the front image.
 */
#include "ZuvoCameraCore/ZuvoReply.h"

namespace {
const QString kResult = QStringLiteral("result");

bool isObjectPart(const QVariant& v)
{
    // Exact type test: a part holding a string or a JSON array is skipped, not converted.
    return v.userType() == QMetaType::QJsonObject;
}
} // namespace

bool ZuvoReply::table(const CTask_FormData& reply, QJsonObject& table)
{
    bool found = false;
    for (auto it = reply.jsonparts.cbegin(); it != reply.jsonparts.cend(); ++it) {
        if (!isObjectPart(it.value()))
            continue;
        // With parts a {"result":{"x":1}} and b {"code":0}, b empties the table and true is still
        // returned; result() would keep x.
        table = it.value().toJsonObject().value(kResult).toObject();
        found = true;
    }
    return found;
}

QVariantMap ZuvoReply::result(const CTask_FormData& reply)
{
    QVariantMap result;
    for (auto it = reply.jsonparts.cbegin(); it != reply.jsonparts.cend(); ++it) {
        if (!isObjectPart(it.value()))
            continue;
        const QJsonObject part = it.value().toJsonObject();
        // Only the key's presence counts: a later "result" that is null or a number replaces an
        // earlier map with an empty one.
        if (part.contains(kResult))
            result = part.value(kResult).toObject().toVariantMap();
    }
    return result;
}

bool ZuvoReply::hasResults(const CTask_FormData& reply)
{
    // A reply without JSON object parts passes, as nothing fails the test.
    for (auto it = reply.jsonparts.cbegin(); it != reply.jsonparts.cend(); ++it)
        if (isObjectPart(it.value()) && !it.value().toJsonObject().contains(kResult))
            return false;
    return true;
}

void ZuvoReply::picture(const CTask_FormData& reply, cv::Mat& image, QJsonObject& imageHead)
{
    for (auto it = reply.jsonparts.cbegin(); it != reply.jsonparts.cend(); ++it)
        if (isObjectPart(it.value()))
            imageHead = it.value().toJsonObject();
    // The Mat assignment shares pixels with the reply; clone before drawing on it.
    if (!reply.imageparts.isEmpty())
        image = reply.imageparts.last();
}

cv::Mat ZuvoReply::firstPicture(const CTask_FormData& reply)
{
    if (reply.imageparts.isEmpty())
        return cv::Mat();
    return reply.imageparts.first();
}
