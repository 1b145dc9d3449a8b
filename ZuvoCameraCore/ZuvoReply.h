#pragma once
// Reading the network camera's replies: a JSON reply arrives as the part
// "body" holding {"code", "msg", "result"}, a picture reply as images (key
// order) beside JSON parts. Plain functions over a received record, used by
// the request client and the picture loop.

#include "NetCore/CTask_FormData.h"

#include <QJsonObject>
#include <QVariantMap>

class ZuvoReply {
public:
    // The "result" of the last JSON object part (key order) as an object
    // (empty when that part has none); false and table unchanged when the
    // reply has no JSON object part.
    static bool table(const CTask_FormData& reply, QJsonObject& table);
    // The "result" of the last JSON object part that has one, as a map;
    // empty when none has.
    static QVariantMap result(const CTask_FormData& reply);
    // Every JSON object part has a "result" member.
    static bool hasResults(const CTask_FormData& reply);
    // The last JSON object part and the last image, each when present.
    static void picture(const CTask_FormData& reply, cv::Mat& image, QJsonObject& imageHead);
    // The image of the smallest key (possibly empty); an empty Mat when none.
    static cv::Mat firstPicture(const CTask_FormData& reply);
};
