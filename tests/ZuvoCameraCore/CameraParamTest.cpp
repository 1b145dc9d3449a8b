// The network camera's parameter table and picture head helpers.

#include "ZuvoCameraCore/CameraImage.h"
#include "ZuvoCameraCore/CameraParam.h"

#include <QJsonArray>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

namespace {
// A table entry keeps the value beside its bounds. genDefaultConfig is expected to write exactly
// these numbers for "expose", so changing them here breaks that test.
QJsonObject exposeEntry()
{
    return QJsonObject{{"value", 100}, {"min", 50}, {"max", 200}};
}
} // namespace

TEST(CameraParamTest, QueriesAnswerFromTheTable)
{
    CameraParam p;
    p._params.insert("expose", exposeEntry());
    p._params.insert("novalue", QJsonObject{{"min", 1}, {"max", 2}});

    QVariantMap values{{"other", 7}};
    p.checkParams({"expose", "gain"}, values, false);
    EXPECT_EQ(values.value("expose"), QVariant(100));
    EXPECT_FALSE(values.contains("gain"));
    EXPECT_EQ(values.value("other"), QVariant(7)) << "other members stay";

    p.checkParams({"expose"}, values, true);
    const QVariantMap full = values.value("expose").toMap();
    EXPECT_EQ(full.size(), 3);
    EXPECT_EQ(full.value("min").toInt(), 50);
    EXPECT_EQ(full.value("max").toInt(), 200);

    // An entry without "value" still yields its key, with an invalid QVariant. That differs from a
    // name the table lacks, such as "gain" above, which adds no key.
    p.checkParams({"novalue"}, values, false);
    ASSERT_TRUE(values.contains("novalue"));
    EXPECT_FALSE(values.value("novalue").isValid());

    QVariant v(42);
    // The result is the number of entries found, 0 or 1, and a miss leaves v alone. The check on
    // _params matters because a lookup through QJsonObject's non-const operator[] could insert the
    // missing name.
    EXPECT_EQ(p.getParam("gain", v), 0);
    EXPECT_EQ(v, QVariant(42));
    EXPECT_FALSE(p._params.contains("gain"));
    EXPECT_EQ(p.getParam("expose", v), 1);
    EXPECT_EQ(v.toMap().value("value").toInt(), 100);
}

TEST(CameraParamTest, DefaultConfigAndChangesKeepTheEntryForm)
{
    CameraParam p;
    p._params.insert("gain", exposeEntry());
    p.genDefaultConfig();
    EXPECT_TRUE(p._params.contains("gain"));
    EXPECT_EQ(p._params.value("expose").toObject(), exposeEntry());

    // A change replaces "value" inside the existing entry, and a name the table lacks is not
    // added.
    p.setParams({{"expose", 150}, {"unknown", 1}});
    QVariantMap values;
    p.checkParams({"expose"}, values, true);
    EXPECT_EQ(values.value("expose").toMap().value("value").toInt(), 150);
    EXPECT_EQ(values.value("expose").toMap().value("min").toInt(), 50) << "bounds kept";
    EXPECT_FALSE(p._params.contains("unknown"));
}

TEST(CameraParamTest, TypeCheckAcceptsIntDoubleAndTextOnly)
{
    CameraParam p;
    struct Case {
        const char* name;
        QVariantMap params;
        bool ok;
    };
    // One refused member refuses the whole map, and an empty map passes because nothing in it can
    // fail. 5u is refused although it is a number, since QVariant keeps unsigned as a type of its
    // own.
    const Case cases[] = {
        {"int and text", {{"exposure", 20}, {"gamma", QStringLiteral("x")}}, true},
        {"double", {{"gain", 2.5}}, true},
        {"empty", {}, true},
        {"bool", {{"exposure", 20}, {"hdr", true}}, false},
        {"unsigned", {{"ispOutFormat", 5u}}, false},
        {"invalid", {{"x", QVariant()}}, false},
        {"map", {{"x", QVariantMap{{"a", 1}}}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.checkParamsType(c.params), c.ok) << c.name;
}

TEST(CameraImageTest, MediaTypeAndGreyOfAYuvPicture)
{
    CameraImage image;
    image._mediaType = 3;
    image.setMediaType(QJsonObject{{"other", 1}});
    EXPECT_EQ(image._mediaType, 3);
    image.setMediaType(QJsonObject{{"mediaType", 7}});
    EXPECT_EQ(image._mediaType, 7);
    // A missing key keeps the old type, but a number that is no integer gives 0, as
    // QJsonValue::toInt does by default.
    image.setMediaType(QJsonObject{{"mediaType", 2.5}});
    EXPECT_EQ(image._mediaType, 0);

    // A 4:2:0 picture stores its luma rows first and half as many chroma rows after them: 480 rows
    // are 320 of luma and 160 of chroma, so the grey picture is the first 320 rows.
    cv::Mat yuv(480, 640, CV_8UC1);
    cv::randu(yuv, 0, 256);
    cv::Mat grey;
    image.tranImageType(yuv, grey);
    ASSERT_EQ(grey.rows, 320);
    ASSERT_EQ(grey.cols, 640);
    EXPECT_EQ(cv::norm(grey, yuv.rowRange(0, 320), cv::NORM_INF), 0.0);
}
