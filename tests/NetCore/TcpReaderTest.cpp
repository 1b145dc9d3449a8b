// The reader: acceptance, header parsing, multipart parts and images, and
// the writer's messages read back.

#include "NetCore/SCI_ExecObj_Recv.h"
#include "NetCore/SCI_ExecObj_Send.h"
#include "tests/NetCore/TcpTestSupport.h"
#include "tests/support/ScopedInstallDir.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace {
// The boundary here has to match the separator that multipart() writes into the bodies, or the
// reader finds no parts in them.
const QByteArray kMultipart = "multipart/form-data;boundary=------------------------tcpservreactor";

QPair<QByteArray, QByteArray> jsonPart(const QByteArray& name, const QByteArray& json)
{
    return {"Content-Disposition: form-data; name=\"" + name + "\"\r\nContent-Type: application/json", json};
}

// The bytes may hold NULs, since QByteArray carries their length. A raw part is kept when a JSON
// part describes it as an image; otherwise the reader stores nothing for it.
QPair<QByteArray, QByteArray> rawPart(const QByteArray& name, const QByteArray& bytes)
{
    return {"Content-Disposition: form-data; name=\"" + name + "\"\r\nContent-Type: application/octet-stream", bytes};
}

// The whole wire goes in as a single read, so a result here depends on the content of the message
// and not on how it was cut.
Framed readOne(const QByteArray& wire)
{
    return frameReads({wire});
}
} // namespace

TEST(TcpReader, AcceptanceTable)
{
    // The url is compared for accepted messages alone, which is why the rejected rows leave it
    // empty.
    struct Case {
        const char* name;
        QByteArray wire;
        bool accepted;
        const char* url;
    };
    // The content type matters for replies: text/plain is refused there but passes with GET. "POST
    // HTTP/1.1" has two blanks, so the path between them is empty. The JSON reply without
    // Content-Length ends with its head, and its empty body is not valid JSON, while the PUT with
    // an empty body is fine.
    const Case cases[] = {
        {"GET with any type", message("GET /x HTTP/1.1", "text/plain", "abc"), true, "/x"},
        {"PUT without type", "PUT /y HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true, "/y"},
        {"POST JSON", message("POST /p HTTP/1.1", "application/json", "{\"a\":1}"), true, "/p"},
        {"POST without path", message("POST  HTTP/1.1", "application/json", "{}"), false, ""},
        {"start line of two words", message("/p HTTP/1.1", "application/json", "{}"), false, ""},
        {"other method", message("DELETE /p HTTP/1.1", "application/json", "{}"), false, ""},
        {"reply with text/plain", message("HTTP/1.1 200 OK", "text/plain", "hi"), false, ""},
        {"reply with JSON", message("HTTP/1.1 200 OK", "application/json", "{\"code\":0}"), true, ""},
        {"reply with a JSON array", message("HTTP/1.1 200 OK", "application/json", "[1,2]"), true, ""},
        {"reply with invalid JSON", message("HTTP/1.1 200 OK", "application/json", "{\"code\":"), false, ""},
        {"JSON reply without Content-Length", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", false, ""},
        {"multipart without =", message("HTTP/1.1 200 OK", "multipart/form-data", multipart({})), false, ""},
        {"octet stream reply", message("HTTP/1.1 200 OK", "application/octet-stream", "\x01\x02"), true, ""},
    };
    for (const Case& c : cases) {
        const Framed f = readOne(c.wire);
        ASSERT_FALSE(f.broken) << c.name;
        // One message on the wire must count exactly once, as accepted or as rejected. This also
        // catches a message that is silently swallowed.
        ASSERT_EQ(f.accepted.size() + f.rejected, 1) << c.name;
        EXPECT_EQ(f.accepted.size() == 1, c.accepted) << c.name;
        if (f.accepted.size() == 1) {
            EXPECT_EQ(f.accepted.first().url, c.url) << c.name;
            // The form says "POST" for GET, PUT and replies too, so its method does not tell a
            // request from a reply. The session id 7 is not on the wire; it comes from the framing
            // helper.
            EXPECT_EQ(f.accepted.first().method, "POST") << c.name;
            EXPECT_EQ(f.accepted.first().sessionid, 7) << c.name;
        }
    }
    // The JSON body of a GET is accepted but not parsed into jsonparts.
    EXPECT_TRUE(readOne(message("GET /x HTTP/1.1", "application/json", "{\"a\":1}")).accepted.first().jsonparts.isEmpty());
    EXPECT_EQ(readOne(message("HTTP/1.1 200 OK", "application/json", "{\"code\":0}")).accepted.first().jsonparts.value("body"),
              QVariant(QJsonObject{{"code", 0}}));
    // A JSON array passes the acceptance check, yet "body" then holds an empty object, because the
    // reader stores objects here.
    EXPECT_EQ(readOne(message("HTTP/1.1 200 OK", "application/json", "[1]")).accepted.first().jsonparts.value("body"),
              QVariant(QJsonObject()));
    // A reply that is a plain octet stream carries no file name, so its bytes are filed under the
    // empty key. The explicit length 3 keeps the NUL in the middle.
    const Framed file = readOne(message("HTTP/1.1 200 OK", "application/octet-stream", QByteArray("a\0b", 3)));
    EXPECT_EQ(file.accepted.first().fileparts, (QMap<QString, QByteArray>{{QString(), QByteArray("a\0b", 3)}}));
}

// The head goes straight into the SCI_ExecObj_Recv constructor, without the framer, so lengths
// that the framer would refuse can be looked at as parsed values.
TEST(TcpReader, HeaderLines)
{
    struct Case {
        QByteArray line;
        const char* taskid;
        int length;
        const char* type;
    };
    // A length too large for int is held at the maximum instead of wrapping to a small or negative
    // number, so a later size check still sees it as too big. The two rows go past 32 and past 64
    // bits.
    const int big = std::numeric_limits<int>::max();
    // The task id travels in User-Agent: blanks are removed, a single colon inside the value
    // survives and a doubled one comes back as one. Content-Type keeps its leading blank, so code
    // comparing it must allow for that.
    const Case cases[] = {
        {"User-Agent: a b:c", "ab:c", 0, ""},
        {"User-Agent: a::b", "a:b", 0, ""},
        {"User-Agent:", "", 0, ""},
        {"Content-Length:  12 ", "", 12, ""},
        {"Content-Length: -5", "", 0, ""},
        {"Content-Length: abc", "", 0, ""},
        {"Content-Length: 99999999999", "", big, ""},
        {"Content-Length: 999999999999999999999999", "", big, ""},
        {"Content-Type: application/json; charset=x", "", 0, " application/json; charset=x"},
    };
    for (const Case& c : cases) {
        const SCI_ExecObj_Recv r("HTTP/1.1 200 OK\r\n" + c.line, 3);
        EXPECT_EQ(r.taskid, c.taskid) << c.line.constData();
        EXPECT_EQ(r.contentlength, c.length) << c.line.constData();
        EXPECT_EQ(r.contenttype, c.type) << c.line.constData();
        // A bad length and a missing one both give contentlength 0; this flag tells them apart. It
        // stays true when the header is absent and when the value was held at the maximum.
        EXPECT_EQ(r.contentLengthValid, !c.line.startsWith("Content-Length: -") && c.line != "Content-Length: abc")
            << c.line.constData();
        EXPECT_TRUE(r.isresponse);
        EXPECT_EQ(r.method, "Response");
    }
    // The 33 bytes count the NUL and the "y" behind it. The task id ends at the NUL, so it reads
    // "x".
    const SCI_ExecObj_Recv nul(QByteArray("POST /a HTTP/1.1\r\nUser-Agent: x\0y", 33), 1);
    EXPECT_EQ(nul.taskid, "x");
}

TEST(TcpReader, MultipartPartsAndNames)
{
    // The first part has both name and filename and is stored under the filename "y". The part
    // with broken JSON and the one without a name are skipped without losing the rest. "info-x"
    // has a datakey but stays ordinary JSON, and the raw part "r" is stored nowhere.
    const QByteArray body = multipart({
        {"Content-Disposition: form-data; name=\"x\"; filename=\"y\"\r\nContent-Type: application/json", "{\"a\":1}"},
        {"Content-Disposition: form-data; name=\"t\"\r\nContent-Type: text/plain", QByteArray("te\0xt", 5)},
        jsonPart("bad", "{nope"),
        {"Content-Type: application/json", "{\"unnamed\":1}"},
        jsonPart("info-x", "{\"data_type\":\"data_type\",\"datakey\":\"r\"}"),
        rawPart("r", "abc"),
        jsonPart("t", "{\"replaced\":true}"),
    });
    const Framed f = readOne(message("HTTP/1.1 200 OK", kMultipart, body));
    ASSERT_EQ(f.accepted.size(), 1);
    const CTask_FormData& m = f.accepted.first();
    EXPECT_EQ(m.jsonparts.keys(), (QStringList{"info-x", "t", "y"}));
    EXPECT_EQ(m.jsonparts.value("y"), QVariant(QJsonObject{{"a", 1}}));
    // The name "t" came twice, first as text and then as JSON; the later part replaces the earlier
    // one.
    EXPECT_EQ(m.jsonparts.value("t"), QVariant(QJsonObject{{"replaced", true}}));
    EXPECT_TRUE(m.imageparts.isEmpty());
    EXPECT_TRUE(m.fileparts.isEmpty());

    // The text part is read on its own because the later "t" hid it above. Its value ends at the
    // NUL, so five bytes become "te".
    const Framed text = readOne(message("HTTP/1.1 200 OK", kMultipart, multipart({{
        "Content-Disposition: form-data; name=\"t\"\r\nContent-Type: text/plain", QByteArray("te\0xt", 5)}})));
    EXPECT_EQ(text.accepted.first().jsonparts.value("t"), QVariant(QStringLiteral("te")));
}

TEST(TcpReader, ImageDescriptionsAreCheckedBeforeAnyCopy)
{
    const QByteArray six("\x01\x02\x03\x04\x05\x06", 6);
    struct Case {
        const char* name;
        QByteArray info;
        QByteArray data;
        bool stored;
    };
    // The numbers are passed as text so that a row can put in a fraction, a negative value or a
    // quoted string just as a peer might send it.
    auto info = [](const char* channels, const char* w, const char* h, const char* key = "K") {
        return QByteArray("{\"channels\":") + channels + ",\"data_type\":\"data_type\",\"datakey\":\"" + key
               + "\",\"size_height\":" + h + ",\"size_width\":" + w + "}";
    };
    // An image is kept when it has 1 or 3 channels, positive whole sizes and exactly channels *
    // height * width bytes. Many bad rows have a product that fits, so the byte count alone would
    // let them in: -3 * -2 is 6, 1.5 * 4 is 6, and 65536 * 65536 wraps to 0 in 32 bits, which
    // equals the empty data.
    const Case cases[] = {
        {"grey 3x2", info("1", "3", "2"), six, true},
        {"colour 1x2", info("3", "1", "2"), six, true},
        {"size mismatch", info("1", "3", "2"), six.left(5), false},
        {"unknown data key", info("1", "3", "2", "Q"), six, false},
        {"four channels", info("4", "1", "1"), QByteArray(4, 'a'), false},
        {"two channels", info("2", "3", "1"), six, false},
        {"negative sizes", info("1", "-3", "-2"), six, false},
        {"zero width", info("1", "0", "2"), QByteArray(), false},
        {"product past 32 bits", info("1", "65536", "65536"), QByteArray(), false},
        {"huge product", info("3", "2147483647", "2147483647"), six, false},
        {"fractional size", info("1", "1.5", "4"), six, false},
        {"channels as text", info("\"1\"", "3", "2"), six, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const Framed f = readOne(message("HTTP/1.1 200 OK", kMultipart,
                                         multipart({jsonPart("K-info", c.info), rawPart("K", c.data)})));
        // A refused image does not reject its message; just the picture is left out.
        ASSERT_EQ(f.accepted.size(), 1) << c.name;
        const CTask_FormData& m = f.accepted.first();
        // The picture is filed under the name of its description, "K-info", not under the data key
        // "K", and the description itself does not stay behind in jsonparts.
        EXPECT_EQ(m.imageparts.contains("K-info"), c.stored) << c.name;
        EXPECT_FALSE(m.imageparts.contains("K")) << c.name;
        EXPECT_FALSE(m.jsonparts.contains("K-info")) << c.name;
        if (!c.stored) {
            EXPECT_TRUE(log.contains("image \"K-info\" dropped")) << c.name;
        }
    }

    // The pixel data happen to contain the boundary: the part is cut there
    // and the image does not fit its description any more.
    const QByteArray withBoundary = "ab------------------------tcpservreactor\r\ncd";
    const Framed cut = readOne(message("HTTP/1.1 200 OK", kMultipart,
        multipart({jsonPart("K-info", info("1", QByteArray::number(withBoundary.size()), "1")), rawPart("K", withBoundary)})));
    ASSERT_EQ(cut.accepted.size(), 1);
    EXPECT_TRUE(cut.accepted.first().imageparts.isEmpty());

    // A raw part without description stores nothing.
    const Framed raw = readOne(message("HTTP/1.1 200 OK", kMultipart, multipart({rawPart("K", six)})));
    EXPECT_TRUE(raw.accepted.first().imageparts.isEmpty() && raw.accepted.first().fileparts.isEmpty());
}

TEST(TcpReader, WriterMessagesReadBack)
{
    ScopedInstallDir dir;
    // The content holds a blank line and a NUL, so it comes back whole only if neither is taken
    // for the end of the head or of the data.
    const QByteArray fileBytes("file\r\n\r\nbytes\0", 14);
    ASSERT_TRUE(dir.write("f.bin", fileBytes));

    CTask_FormData request = jsonMessage("/cmd", QJsonObject{{"x", 1}, {"s", QStringLiteral("中文")}}, "vivadozo#1");
    CTask_FormData images;
    images.taskid = "img 1";  // blanks are removed by the receiver
    images.jsonparts.insert("head", QJsonObject{{"frame", 9}});
    images.imageparts.insert("grey", patternImage(1080, 1920, CV_8UC1));
    images.imageparts.insert("colour", patternImage(7, 5, CV_8UC3));
    CTask_FormData file;
    file.taskid = "f";
    // The key is the path and the value stays empty: encode() gets the bytes from the file on
    // disk.
    file.fileparts.insert(dir.file("f.bin"), QByteArray());

    QByteArray wire = SCI_ExecObj_Send::encode(request) + SCI_ExecObj_Send::encode(images)
                      + SCI_ExecObj_Send::encode(file);
    // Delivered in uneven reads.
    QList<QByteArray> reads;
    // The reads grow as 1, 10, 37, 118 and so on, so the first ones cut through a head and the
    // later ones span large pieces of the picture. mid() shortens the last read to what is left.
    for (int pos = 0, step = 1; pos < wire.size(); pos += step, step = step * 3 + 7)
        reads << wire.mid(pos, step);
    const Framed f = frameReads(reads);
    ASSERT_FALSE(f.broken);
    ASSERT_EQ(f.accepted.size(), 3);
    EXPECT_EQ(f.accepted[0].url, "/cmd");
    EXPECT_EQ(f.accepted[0].taskid, "vivadozo#1");
    EXPECT_EQ(f.accepted[0].jsonparts.value("body"), request.jsonparts.value("body"));
    EXPECT_EQ(f.accepted[1].taskid, "img1");
    EXPECT_EQ(f.accepted[1].jsonparts.value("head"), QVariant(QJsonObject{{"frame", 9}}));
    // The writer names a picture's description by adding "-info" to its key, and the reader files
    // the picture under that name. The keys therefore differ from those that were sent.
    EXPECT_EQ(f.accepted[1].imageparts.keys(), (QStringList{"colour-info", "grey-info"}));
    EXPECT_TRUE(sameImage(f.accepted[1].imageparts.value("grey-info"), images.imageparts.value("grey")));
    EXPECT_TRUE(sameImage(f.accepted[1].imageparts.value("colour-info"), images.imageparts.value("colour")));
    // The path does not come back with the file; the bytes arrive under the empty key.
    EXPECT_EQ(f.accepted[2].fileparts.value(QString()), fileBytes);

    // Taken from a socket-like device read by read, bodies straight into the
    // message: the same messages, pictures and progress reports.
    for (const QList<QByteArray>& arrivals : {reads, QList<QByteArray>{wire}, QList<QByteArray>{wire.left(300), wire.mid(300)}}) {
        const Framed d = frameDeviceReads(arrivals);
        ASSERT_FALSE(d.broken);
        ASSERT_EQ(d.accepted.size(), 3);
        EXPECT_EQ(d.accepted[0].jsonparts.value("body"), request.jsonparts.value("body"));
        EXPECT_EQ(d.accepted[1].imageparts.keys(), (QStringList{"colour-info", "grey-info"}));
        EXPECT_TRUE(sameImage(d.accepted[1].imageparts.value("grey-info"), images.imageparts.value("grey")));
        EXPECT_TRUE(sameImage(d.accepted[1].imageparts.value("colour-info"), images.imageparts.value("colour")));
        EXPECT_EQ(d.accepted[2].fileparts.value(QString()), fileBytes);
        // The reports depend on how the stream was cut, so they are compared with the result of
        // frameReads() for the same arrivals and not with a fixed list.
        EXPECT_EQ(d.reports, frameReads(arrivals).reports);
    }
}

// A picture keeps its pixels after the message it came in is gone, also when
// the body it was read from was only borrowed.
TEST(TcpReader, PicturesOutliveTheirMessage)
{
    const QByteArray info = "{\"channels\":1,\"data_type\":\"data_type\",\"datakey\":\"K\",\"size_height\":2,\"size_width\":3}";
    const QByteArray body = multipart({jsonPart("K-info", info), rawPart("K", QByteArray("\x01\x02\x03\x04\x05\x06", 6))});
    cv::Mat picture;
    {
        // This constructor copies the bytes, so wiping them below leaves body intact for the
        // second half of the test. fromRawData() then lends them to the parser without a copy.
        QByteArray borrowed(body.constData(), body.size());
        CTask_FormData form;
        ASSERT_TRUE(SCI_ExecObj_Recv::analysisIntegrality_multipart(SCI_ExecObj_Send::boundary(),
                                                                    QByteArray::fromRawData(borrowed.constData(), borrowed.size()),
                                                                    form));
        picture = form.imageparts.value("K-info");
        borrowed.fill('\0'); // the lender reuses its bytes
    }
    ASSERT_EQ(picture.size(), cv::Size(3, 2));
    EXPECT_EQ(picture.at<uchar>(0, 0), 1);
    // at() takes row then column: row 1, column 2 in a picture 3 wide is byte 1 * 3 + 2 = 5, which
    // holds 6. A picture still pointing into the borrowed bytes would read 0.
    EXPECT_EQ(picture.at<uchar>(1, 2), 6);

    cv::Mat kept;
    {
        const Framed f = readOne(message("HTTP/1.1 200 OK", kMultipart, body));
        ASSERT_EQ(f.accepted.size(), 1);
        kept = f.accepted.first().imageparts.value("K-info");
    }
    cv::Mat copy = kept; // headers share the pixels and the body behind them
    // From here on copy is the last header that refers to the pixels, as the message went away
    // with the block above.
    kept.release();
    ASSERT_EQ(copy.size(), cv::Size(3, 2));
    EXPECT_EQ(copy.at<uchar>(1, 0), 4);
}
