// The writer: golden bytes of JSON, image and file messages, writes on a
// socket, file streaming and the image statistics.

#include "NetCore/SCI_ExecObj_Send.h"
#include "NetCore/Session.h"
#include "NetCore/TcpImageSendStats.h"
#include "platform/Clock.h"
#include "tests/NetCore/TcpTestSupport.h"
#include "tests/support/ScopedInstallDir.h"

#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {
// Spelled out here instead of being taken from the writer, so a changed boundary there fails the
// golden comparisons.
const QByteArray B = "------------------------tcpservreactor";

QByteArray head(const QByteArray& start, const QByteArray& taskid, const QByteArray& type, int length)
{
    return start + "\r\nUser-Agent: " + taskid + "\r\nContent-Type: " + type + "\r\nContent-Length: "
           + QByteArray::number(length) + "\r\n\r\n";
}

// A request with one object, one text and a 2 x 3 grey picture whose six bytes are 1 to 6, which
// makes the pixel block easy to spell out in the expected body.
CTask_FormData imageMessage()
{
    CTask_FormData m;
    m.url = "/img";
    m.taskid = "t2";
    m.jsonparts.insert("meta", QJsonObject{{"n", 1}});
    m.jsonparts.insert("note", QStringLiteral("not an object, left out"));
    cv::Mat k(2, 3, CV_8UC1);
    for (int i = 0; i < 6; ++i)
        k.data[i] = uchar(i + 1);
    m.imageparts.insert("K", k);
    return m;
}
} // namespace

TEST(TcpWriter, GoldenJsonMessages)
{
    // An empty url marks a reply, so even a default message gets a status line and the 21-byte OK
    // body.
    EXPECT_EQ(SCI_ExecObj_Send::encode(CTask_FormData()),
              QByteArray("HTTP/1.1 200 OK\r\nUser-Agent: \r\nContent-Type: application/json\r\n"
                         "Content-Length: 21\r\n\r\n{\"code\":0,\"msg\":\"OK\"}"));

    CTask_FormData emptyRequest;
    emptyRequest.url = "/x";
    emptyRequest.taskid = "t0";
    EXPECT_EQ(SCI_ExecObj_Send::encode(emptyRequest),
              head("POST /x HTTP/1.1", "t0", "application/json", 2) + "{}");

    // "b" is listed before "a", but QJsonObject keeps its keys sorted, so "a" is written first.
    // The é takes two bytes in UTF-8, which makes the 15 characters a Content-Length of 16.
    CTask_FormData request = jsonMessage("/x", QJsonObject{{"b", 2}, {"a", QStringLiteral("é")}}, "t1");
    request.method = "PUT";
    // A second object does not reach the wire: the expected body holds the first one only.
    request.jsonparts.insert("zz", QJsonObject{{"later", 1}});
    EXPECT_EQ(SCI_ExecObj_Send::encode(request),
              head("PUT /x HTTP/1.1", "t1", "application/json", 16) + "{\"a\":\"\xc3\xa9\",\"b\":2}");

    // Without a url the same kind of object is not sent bare but wrapped as "result" beside code
    // and msg.
    const CTask_FormData reply = jsonMessage(QString(), QJsonObject{{"a", 1}}, "t1");
    const QByteArray replyBody = "{\"code\":0,\"msg\":\"OK\",\"result\":{\"a\":1}}";
    EXPECT_EQ(SCI_ExecObj_Send::encode(reply),
              head("HTTP/1.1 200 OK", "t1", "application/json", replyBody.size()) + replyBody);
}

TEST(TcpWriter, GoldenImageMessage)
{
    // The picture becomes two parts, a "K-info" description and then the raw pixels under "K". The
    // text part "note" does not appear.
    const QByteArray body =
        B + "\r\nContent-Disposition: form-data; name=\"meta\"\r\nContent-Type: application/json\r\n\r\n{\"n\":1}\r\n"
        + B + "\r\nContent-Disposition: form-data; name=\"K-info\"\r\nContent-Type: application/json\r\n\r\n"
              "{\"channels\":1,\"data_type\":\"data_type\",\"datakey\":\"K\",\"size_height\":2,\"size_width\":3}\r\n"
        + B + "\r\nContent-Disposition: form-data; name=\"K\"\r\nContent-Type: application/octet-stream\r\n\r\n"
              "\x01\x02\x03\x04\x05\x06\r\n"
        + B + "\r\n";
    ASSERT_EQ(body.size(), 506);
    EXPECT_EQ(SCI_ExecObj_Send::encode(imageMessage()),
              head("POST /img HTTP/1.1", "t2", "multipart/form-data;boundary=" + B, 506) + body);

    // Nothing but the closing line: 38 + 2 bytes.
    EXPECT_EQ(SCI_ExecObj_Send::multipartBody(CTask_FormData()).length, 40);

    // A colour image that is a view into a larger one is sent as its own pixels.
    cv::Mat big = patternImage(4, 5, CV_8UC3);
    CTask_FormData colour;
    // The view starts at column 1, row 1 and is 3 wide and 2 high. Its rows are 9 bytes long but
    // lie 15 bytes apart in the larger picture, so copying one continuous run would pick up
    // foreign pixels.
    colour.imageparts.insert("C", big(cv::Rect(1, 1, 3, 2)));
    const auto mp = SCI_ExecObj_Send::multipartBody(colour);
    ASSERT_EQ(mp.blocks.size(), 4);
    EXPECT_EQ(mp.blocks.at(1).size(), 2 * 3 * 3);
    // The first 9 bytes are the view's first row: 3 pixels of 3 channels, starting at row 1,
    // column 1 of the large picture.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(big.ptr(1, 1)), 9), mp.blocks.at(1).left(9));
}

TEST(TcpWriter, GoldenFileMessages)
{
    ScopedInstallDir dir;
    // The length is given because the zero byte would otherwise end the text after "hello". The
    // content also ends in the blank line that closes a head, so it must pass through unchanged as
    // data.
    const QByteArray bytes("hello\0world\r\n\r\n", 15);
    ASSERT_TRUE(dir.write("pic.jpg", bytes));

    CTask_FormData reply;
    reply.taskid = "t3";
    // The key is the path and the content comes from disk; the bytes stored as the value are not
    // sent.
    reply.fileparts.insert(dir.file("pic.jpg"), QByteArray("ignored"));
    EXPECT_EQ(SCI_ExecObj_Send::encode(reply), head("HTTP/1.1 200 OK", "t3", "application/octet-stream", 15) + bytes);

    CTask_FormData missing;
    missing.taskid = "t4";
    missing.fileparts.insert(dir.file("gone.jpg"), QByteArray());
    const QByteArray errorBody = "{\"code\":1,\"msg\":\"" + SCI_ExecObj_Send::fileNotFoundText() + "\"}";
    ASSERT_EQ(errorBody.size(), 58);
    EXPECT_EQ(SCI_ExecObj_Send::encode(missing), head("HTTP/1.1 200 OK", "t4", "application/json", 58) + errorBody);

    // A reply can report the missing file in its body, but a request with a missing file encodes
    // to nothing at all.
    missing.url = "/upload";
    EXPECT_TRUE(SCI_ExecObj_Send::encode(missing).isEmpty());
}

TEST(TcpWriter, WritesOnlyOnAConnectedSocket)
{
    SocketPair pair;
    ASSERT_TRUE(pair.open());
    const CTask_FormData msg = imageMessage();
    // Every kind of message reaches the wire as its golden bytes.
    CTask_FormData request = jsonMessage("/x", QJsonObject{{"a", 1}}, "t5");
    CTask_FormData missingFile;
    missingFile.taskid = "t6";
    missingFile.fileparts.insert("/nonexistent/pic.jpg", QByteArray());
    // Joined in the same order as the loop below writes the messages, since the peer sees one
    // continuous byte stream.
    const QByteArray expected =
        SCI_ExecObj_Send::encode(CTask_FormData()) + head("POST /x HTTP/1.1", "t5", "application/json", 7) + "{\"a\":1}"
        + head("HTTP/1.1 200 OK", "t6", "application/json", 58) + "{\"code\":1,\"msg\":\""
        + SCI_ExecObj_Send::fileNotFoundText() + "\"}" + SCI_ExecObj_Send::encode(msg);

    for (const CTask_FormData& m : {CTask_FormData(), request, missingFile, msg})
        EXPECT_EQ(SCI_ExecObj_Send(m).SerializeWrite(pair.client.get()), nullptr);
    EXPECT_EQ(readAtLeast(*pair.accepted, expected.size()), expected);

    QTcpSocket unconnected;
    EXPECT_EQ(SCI_ExecObj_Send(msg).SerializeWrite(&unconnected), nullptr);
    EXPECT_EQ(SCI_ExecObj_Send(msg).SerializeWrite(nullptr), nullptr);
    // SerializeWrite returns nullptr for the completed writes above as well, so the empty write
    // buffer is what shows that nothing was queued.
    EXPECT_EQ(unconnected.bytesToWrite(), 0);
}

// A file streams in chunks while further messages wait behind it: the peer
// reads the file message whole and then the next message.
TEST(TcpWriter, FileStreamsWholeBeforeTheNextMessage)
{
    ScopedInstallDir dir;
    // The size is odd, so no even chunk size divides it and the last chunk is a short one.
    QByteArray file(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < file.size(); ++i)
        file[i] = char(i * 31 + (i >> 12));
    ASSERT_TRUE(dir.write("big.bin", file));

    SocketPair pair;
    ASSERT_TRUE(pair.open());
    CTask_FormData fileMsg;
    fileMsg.url = "/upload";
    fileMsg.taskid = "f1";
    fileMsg.fileparts.insert(dir.file("big.bin"), QByteArray());
    const CTask_FormData after = jsonMessage("/after", QJsonObject{{"n", 2}}, "j1");

    // release() ends the pair's ownership, so pair.client is null from here on and the socket is
    // reached through the session only.
    Session session(nullptr, pair.client.release(), 1);
    session.SlotSendAction(SCI_ExecObj_Send(fileMsg));
    // The file being streamed does not count as pending; only messages queued behind it do.
    EXPECT_EQ(session.pendingSends(), 0);
    session.SlotSendAction(SCI_ExecObj_Send(after));
    EXPECT_EQ(session.pendingSends(), 1);  // waits for the file

    const QByteArray expected = SCI_ExecObj_Send::encode(fileMsg) + SCI_ExecObj_Send::encode(after);
    // The wait runs the event loop of this thread, which drives the sending session as well as the
    // reading peer.
    const QByteArray got = readAtLeast(*pair.accepted, expected.size(), 30000);
    EXPECT_EQ(got.size(), expected.size());
    // Compared as a bool so that a mismatch does not print megabytes of content.
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(session.pendingSends(), 0);
}

// A file that cannot be handed to the peer in time ends the connection
// instead of leaving the peer waiting for the rest of the body.
TEST(TcpWriter, StalledFileTransferClosesTheConnection)
{
    ScopedInstallDir dir;
    ASSERT_TRUE(dir.write("huge.bin", QByteArray(48 * 1024 * 1024, 'x')));
    // Lets the test pass the transfer's time limit without really waiting for it. The session is
    // created after the clock is installed.
    auto* manual = new ManualClock;
    auto previous = Clock::install(std::unique_ptr<Clock>(manual));
    LogCapture log;

    SocketPair pair;
    ASSERT_TRUE(pair.open());
    pair.accepted->setReadBufferSize(4096);  // the peer stops reading
    CTask_FormData fileMsg;
    fileMsg.url = "/upload";
    fileMsg.fileparts.insert(dir.file("huge.bin"), QByteArray());
    Session session(nullptr, pair.client.release(), 2);
    session.SlotSendAction(SCI_ExecObj_Send(fileMsg));
    session.SlotSendAction(SCI_ExecObj_Send(jsonMessage("/next", QJsonObject())));

    // This is real time, needed for the event loop to move data; the manual clock stands still
    // meanwhile, so the session must still be working.
    QTest::qWait(300);  // the socket buffers fill up
    EXPECT_TRUE(session.isWorking());
    // Moves only the manual clock. The 30000 in the next wait is real time and merely bounds how
    // long the test waits for the close.
    manual->advanceMs(30001);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session.isWorking(); }, 30000));
    EXPECT_TRUE(log.contains("closing the connection"));
    Clock::install(std::move(previous));
}

TEST(TcpWriter, ImageStatisticsReportEveryHundredAndCountEveryThread)
{
    TcpImageSendStats& stats = TcpImageSendStats::instance();
    LogCapture log;
    // The statistics are one shared instance that may already hold sends, so the count is first
    // brought to just before a multiple of 100. With 6 sends recorded, for example, 93 more are
    // added.
    while (stats.snapshot().sendtimes % 100 != 99)
        stats.record(0.001);
    log.clear();
    // This send completes the hundred: it writes one report and resets the sum, minimum and
    // maximum to 0.
    stats.record(0.004);
    EXPECT_EQ(log.count("ImgSend_Report"), 1);
    EXPECT_TRUE(log.contains("--min/max:"));
    TcpImageSendStats::Snapshot s = stats.snapshot();
    EXPECT_EQ(s.storage_all, 0);
    EXPECT_EQ(s.min_time, 0);
    EXPECT_EQ(s.max_time, 0);

    // The first send after a reset must set both limits. If the 0 were taken as a real minimum,
    // min_time would stay 0.
    stats.record(0.5);
    s = stats.snapshot();
    EXPECT_EQ(s.min_time, 0.5);
    EXPECT_EQ(s.max_time, 0.5);

    // The total is not reset by a report, so it can be compared across the 40 reports' worth of
    // sends that follow.
    const int before = stats.snapshot().sendtimes;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&stats] {
            for (int i = 0; i < 1000; ++i)
                stats.record(0.002);
        });
    for (auto& t : threads)
        t.join();
    // Read after all threads are joined: 4 threads of 1000 sends must add exactly 4000, and an
    // update lost between threads would leave it lower.
    EXPECT_EQ(stats.snapshot().sendtimes, before + 4000);
}
