// Cutting the stream into messages (fragments, pipelined messages, size
// limits, malformed input) and the session's reads and writes.

#include "NetCore/SCI_ExecObj_Send.h"
#include "NetCore/TcpReceiveBudget.h"
#include "NetCore/Session.h"
#include "NetCore/zaf_debugreport.h"
#include "tests/NetCore/TcpTestSupport.h"

#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

namespace {
// The default body is 10 bytes long. Tests below rely on that, both for the body limit of 10 and
// for the log text "7 of 10 body bytes".
QByteArray reply(const QByteArray& taskid, const QByteArray& json = "{\"code\":0}")
{
    return message("HTTP/1.1 200 OK", "application/json", json, taskid);
}
} // namespace

TEST(TcpFraming, FragmentsAndProgressReports)
{
    const QByteArray wire = reply("T1", "{\"code\":0,\"pad\":\"0123456789\"}");
    // The index of the first body byte, just behind the blank line that ends the head.
    const int headEnd = wire.indexOf("\r\n\r\n") + 4;

    // Head split in the middle, body in three reads (the first with the head).
    const Framed f = frameReads({wire.left(10), wire.mid(10, headEnd - 10 + 3), wire.mid(headEnd + 3, 5),
                                 wire.mid(headEnd + 8)});
    ASSERT_EQ(f.accepted.size(), 1);
    // The reports carry the task id, which is known once the User-Agent line has come. The first
    // read, 10 bytes of the start line, can therefore not produce one of them.
    EXPECT_EQ(f.reports, (QStringList{"tskup_firstrecv_timing T1", "tskup_chg_recvpacklength T1",
                                      "tskup_recv_times T1", "tskup_recv_times T1", "tskup_finishrecv_timing T1"}));

    // A stray line before the start line is skipped.
    EXPECT_EQ(frameReads({"stray line\r\n" + wire}).accepted.size(), 1);
    // Without Content-Length a message ends with its head.
    const Framed noLength = frameReads({"GET /g HTTP/1.1\r\nUser-Agent: g\r\n\r\n"});
    ASSERT_EQ(noLength.accepted.size(), 1);
    EXPECT_EQ(noLength.reports.last(), "tskup_finishrecv_timing g");
    // A head of the start line alone is consumed without effect; what follows
    // is scanned for the next head.
    const Framed alone = frameReads({"GET /a HTTP/1.1\r\n\r\n" + wire});
    ASSERT_EQ(alone.accepted.size(), 1);
    EXPECT_EQ(alone.accepted.first().taskid, "T1");
}

// One read may hold several messages, and both whole ones must come out of that single call in
// wire order. The first 20 bytes of the third stay buffered and count as nothing yet.
TEST(TcpFraming, PipelinedMessagesAreHandledAtOnce)
{
    const Framed f = frameReads({reply("A") + reply("B") + reply("C").left(20)});
    ASSERT_EQ(f.accepted.size(), 2);
    EXPECT_EQ(f.accepted[0].taskid, "A");
    EXPECT_EQ(f.accepted[1].taskid, "B");
}

// A large body is moved into place a few times at most, not at every
// doubling, while its room stays within a multiple of what has arrived: a
// peer that only announces a length gets no allocation of it.
TEST(TcpFraming, BodyRoomGrowsAheadOfWhatArrivedWithinABound)
{
    // maxGrowths is the number of times the reserved room may jump while a body of this length
    // arrives.
    struct Case {
        int length;
        int maxGrowths;
    };
    for (const Case c : {Case{6 * 1024 * 1024, 1}, Case{64 * 1024 * 1024, 2}}) {
        SCOPED_TRACE(c.length);
        TcpStreamFramer framer(1);
        // A budget of 4 GiB is far above both bodies, so what is measured is the framer's own
        // growth and not a refusal by the budget. The cast comes before the shift because 1 << 32
        // does not fit an int.
        framer.setBudget(std::make_shared<TcpReceiveBudget>(qint64(1) << 32));
        int accepted = 0;
        // A message counts when its body has the full announced length, so a body cut short would
        // leave accepted at 0.
        framer.setDispatcher([&](SCI_ExecObj_Recv& r) { accepted += r.body.size() == c.length ? 1 : 0; });
        ASSERT_TRUE(framer.feed("POST /img HTTP/1.1\r\nContent-Length: " + QByteArray::number(c.length) + "\r\n\r\n"));
        // The head alone has been fed, so this is the room taken on the strength of the announced
        // length.
        const qint64 reserved = framer.charged();
        EXPECT_LE(reserved, 2 * 1024 * 1024) << "only a small part is reserved before any of the body came";
        const QByteArray chunk(256 * 1024, 'x');
        qint64 arrived = 0;
        qint64 room = reserved;
        int growths = 0;
        while (arrived < c.length) {
            const int n = int(qMin<qint64>(chunk.size(), c.length - arrived));
            ASSERT_TRUE(framer.feed(chunk.left(n)));
            arrived += n;
            // The message has been handed over, and what is charged from now on need not describe
            // its body any more, so the loop ends before measuring again.
            if (accepted)
                break;
            // A rise of up to one chunk is not taken for a growth; a larger one is, and it becomes
            // the new level to compare with.
            if (framer.charged() > room + chunk.size()) {
                ++growths;
                room = framer.charged();
            }
            // After the first chunk of 256 KiB the bound is 8 * 256 KiB plus two chunks, 2.5 MiB
            // in all, even when 64 MiB were announced.
            EXPECT_LE(framer.charged(), qMax<qint64>(reserved, 8 * arrived) + 2 * chunk.size());
        }
        EXPECT_EQ(accepted, 1);
        EXPECT_LE(growths, c.maxGrowths);
    }
}

// Malformed input never crashes: the connection goes on after a message that
// cannot be read, and is closed when a peer breaks the size limits.
TEST(TcpFraming, MalformedInputTable)
{
    // The counts cover the whole stream of a case. Many rows append a good message, so that
    // accepted shows whether reading went on behind the bad one.
    struct Case {
        const char* name;
        QList<QByteArray> reads;
        bool broken;
        int accepted;
        int rejected;
    };
    const QByteArray good = reply("ok");
    // A length that is unusable or too large breaks the stream, since the end of the body and so
    // the next start line cannot be found; the good message behind it is not read. A message with
    // a known end is dropped or accepted by itself and the next one follows. The garbage row has
    // no start line, so it counts neither as accepted nor as rejected.
    const Case cases[] = {
        {"truncated head waits", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"}, false, 0, 0},
        {"truncated body waits", {reply("x").left(reply("x").size() - 3)}, false, 0, 0},
        {"huge Content-Length", {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n" + good}, true, 0, 0},
        {"Content-Length past the body limit", {"HTTP/1.1 200 OK\r\nContent-Length: 268435457\r\n\r\n"}, true, 0, 0},
        {"negative Content-Length", {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: -20\r\n\r\n" + good},
         true, 0, 0},
        {"non-numeric Content-Length", {"HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n" + good}, true, 0, 0},
        {"empty Content-Length", {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n" + good}, true, 0, 0},
        {"blank Content-Length", {"HTTP/1.1 200 OK\r\nContent-Length:   \r\n\r\n" + good}, true, 0, 0},
        {"bad image geometry", {message("HTTP/1.1 200 OK", "multipart/form-data;boundary=B",
                                        "B\r\nContent-Disposition: form-data; name=\"K-info\"\r\nContent-Type: application/json\r\n\r\n"
                                        "{\"channels\":4,\"data_type\":1,\"datakey\":\"K\",\"size_height\":-1,\"size_width\":-4}\r\n"
                                        "B\r\nContent-Disposition: form-data; name=\"K\"\r\nContent-Type: application/octet-stream\r\n\r\n"
                                        "abcd\r\nB\r\n") + good},
         false, 2, 0},
        {"missing boundary", {message("HTTP/1.1 200 OK", "multipart/form-data", "x") + good}, false, 1, 1},
        {"unknown content type", {message("POST /p HTTP/1.1", "text/html", "<p>") + good}, false, 1, 1},
        {"endless head", {QByteArray(70 * 1024, 'h')}, true, 0, 0},
        {"binary garbage then a message", {QByteArray("\x00\xff\r\n\x01", 5) + "\r\n\r\n" + good}, false, 1, 0},
    };
    for (const Case& c : cases) {
        const Framed f = frameReads(c.reads);
        EXPECT_EQ(f.broken, c.broken) << c.name;
        EXPECT_EQ(f.accepted.size(), c.accepted) << c.name;
        EXPECT_EQ(f.rejected, c.rejected) << c.name;
        if (c.broken) {
            EXPECT_FALSE(f.error.isEmpty()) << c.name;
        }
    }
    // The head limit counts the head only: one just below the limit passes.
    TcpStreamFramer::Limits small;
    small.maxHeadBytes = 200;
    small.maxBodyBytes = 10;
    // The default body of 10 bytes is exactly at maxBodyBytes and passes. The next body has 14
    // bytes and breaks the limit, and the 300 byte header line after it breaks the head limit of
    // 200.
    EXPECT_FALSE(frameReads({reply("x")}, small).broken);
    EXPECT_TRUE(frameReads({reply("x", "{\"code\":12345}")}, small).broken);
    EXPECT_TRUE(frameReads({"GET /x HTTP/1.1\r\nX: " + QByteArray(300, 'a') + "\r\n\r\n"}, small).broken);
}

// The session logs and closes the connection of a peer that breaks a limit,
// and logs and keeps the connection after a message it cannot read.
TEST(TcpSession, LogsMalformedInputAndClosesOnBrokenLimits)
{
    LogCapture log;
    SocketPair pair;
    ASSERT_TRUE(pair.open());
    // release() hands the accepted socket over to the session, which deletes it; the pair must not
    // keep owning it.
    Session session(nullptr, pair.accepted.release(), 5);
    QList<CTask_FormData> got;
    QObject::connect(&session, &Session::sigResponse_sync, [&](const CTask_FormData& m) { got << m; });

    // Both messages go out in one write. The broken one raises no signal, so the first message
    // received has to be the one behind it.
    pair.client->write(message("HTTP/1.1 200 OK", "application/json", "{broken") + reply("fine"));
    // The wait runs the event loop, which the sockets need to deliver anything. The 30 seconds are
    // an upper bound and not a delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 1; }, 30000));
    EXPECT_EQ(got.first().taskid, "fine");
    EXPECT_EQ(got.first().sessionid, 5);
    EXPECT_TRUE(log.contains("tcp session 5: dropped a message that cannot be read"));
    EXPECT_TRUE(session.isWorking());

    // 2000000000 still fits an int, so it is the body limit that stops this message and not an
    // overflow while reading the number.
    pair.client->write("HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return pair.client->state() == QAbstractSocket::UnconnectedState; }, 30000));
    EXPECT_FALSE(session.isWorking());
    EXPECT_TRUE(log.contains("exceeds"));
    EXPECT_TRUE(log.contains("closing the connection"));
}

// Each malformed input over a real connection: a log line tells what was
// wrong, and the connection either goes on (the next message arrives) or is
// closed, by the peer or by the session.
TEST(TcpSession, MalformedInputIsLoggedAndTheConnectionClosesOrGoesOn)
{
    // Who is expected to end the connection, which decides what the test does after writing the
    // bad input and which side it watches.
    enum End { GoesOn, PeerCloses, SessionCloses };
    struct Case {
        const char* name;
        QByteArray wire;
        End end;
        const char* logged;
    };
    // The four bytes match 4 * 1 * 1, so this picture can be refused for its channel count alone.
    const QByteArray imageReply = message(
        "HTTP/1.1 200 OK", "multipart/form-data;boundary=B",
        "B\r\nContent-Disposition: form-data; name=\"K-info\"\r\nContent-Type: application/json\r\n\r\n"
        "{\"channels\":4,\"data_type\":\"data_type\",\"datakey\":\"K\",\"size_height\":1,\"size_width\":1}\r\n"
        "B\r\nContent-Disposition: form-data; name=\"K\"\r\nContent-Type: application/octet-stream\r\n\r\n"
        "abcd\r\nB\r\n");
    // The truncated messages are not errors while the connection is open, as the rest could still
    // come; they are logged once the peer disconnects. A repeated JSON key is logged by name, with
    // the part's name in front when it came in a multipart body.
    const Case cases[] = {
        {"truncated head", "HTTP/1.1 200 OK\r\nUser-Agent: t\r\nContent-Len", PeerCloses,
         "connection ended in the middle of a message"},
        {"truncated body", reply("x").left(reply("x").size() - 3), PeerCloses, "7 of 10 body bytes"},
        {"huge Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", SessionCloses, "exceeds"},
        {"endless head", QByteArray(70 * 1024, 'h'), SessionCloses, "no end of head"},
        {"negative Content-Length", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: -20\r\n\r\n",
         SessionCloses, "Content-Length \"-20\" is no length"},
        {"non-numeric Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\n", SessionCloses,
         "Content-Length \"ten\" is no length"},
        {"empty Content-Length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", SessionCloses,
         "Content-Length \"\" is no length"},
        {"bad image geometry", imageReply, GoesOn, "image \"K-info\" dropped: 4 channels"},
        {"missing boundary", message("HTTP/1.1 200 OK", "multipart/form-data", "x"), GoesOn,
         "dropped a message that cannot be read"},
        {"JSON key named twice", message("HTTP/1.1 200 OK", "application/json", R"({"a":{"b":1},"a":{"b":2}})"),
         GoesOn, "names the key \"a\" twice"},
        {"JSON part key named twice",
         message("HTTP/1.1 200 OK", "multipart/form-data;boundary=B",
                 "B\r\nContent-Disposition: form-data; name=\"P\"\r\nContent-Type: application/json\r\n\r\n"
                 "{\"k\":[1],\"k\":[2]}\r\nB\r\n"),
         GoesOn, "JSON part \"P\": JSON object names the key \"k\" twice"},
        {"head without start line", "User-Agent: nobody\r\n\r\n", GoesOn, "without a start line"},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a line logged by an earlier case from satisfying this
        // one.
        LogCapture log;
        SocketPair pair;
        ASSERT_TRUE(pair.open()) << c.name;
        Session session(nullptr, pair.accepted.release(), 11);
        QStringList got;
        QObject::connect(&session, &Session::sigResponse_sync, [&](const CTask_FormData& m) { got << m.taskid; });
        pair.client->write(c.wire);
        switch (c.end) {
        case GoesOn:
            // The message behind the bad one must arrive, which shows that the session found its
            // start again.
            pair.client->write(reply("after"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return got.contains("after"); }, 30000)) << c.name;
            EXPECT_TRUE(session.isWorking()) << c.name;
            break;
        case PeerCloses:
            pair.client->disconnectFromHost();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !session.isWorking(); }, 30000)) << c.name;
            break;
        case SessionCloses:
            // The client has not closed anything itself here, so its unconnected state comes from
            // the session's side.
            EXPECT_TRUE(QTest::qWaitFor([&] { return pair.client->state() == QAbstractSocket::UnconnectedState; }, 30000))
                << c.name;
            EXPECT_FALSE(session.isWorking()) << c.name;
            break;
        }
        EXPECT_TRUE(log.contains(c.logged)) << c.name << "\n" << log.lines().join('\n').toStdString();
    }
}

TEST(TcpSession, RequestsAndRepliesGoToTheirSignals)
{
    SocketPair pair;
    ASSERT_TRUE(pair.open());
    // The counter is shared by the whole process, so the test compares it with its value at the
    // start and not with 0.
    const int before = zaf_debugreport::remainSession;
    {
        Session session(nullptr, pair.accepted.release(), 9);
        EXPECT_EQ(zaf_debugreport::remainSession, before + 1);
        QStringList seen;
        QObject::connect(&session, &Session::sigRequest, [&](const CTask_FormData& m) { seen << "request " + m.url; });
        // Both slots append to one list, so the comparison below checks the order of the signals
        // as well as which signal each message took.
        QObject::connect(&session, &Session::sigResponse_sync, [&](const CTask_FormData& m) { seen << "reply " + m.taskid; });
        pair.client->write(message("POST /a HTTP/1.1", "application/json", "{}") + reply("r1"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 30000));
        EXPECT_EQ(seen, (QStringList{"request /a", "reply r1"}));
    }
    EXPECT_EQ(zaf_debugreport::remainSession, before);
    // The session deleted its socket: the peer sees the connection end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pair.client->state() == QAbstractSocket::UnconnectedState; }, 30000));
}

// A send from another thread is written by the session's own thread.
TEST(TcpSession, SendsFromOtherThreadsAreWrittenOnTheSessionThread)
{
    SocketPair pair;
    ASSERT_TRUE(pair.open());
    QThread worker;
    worker.start();
    QTcpSocket* socket = pair.client.release();
    // A QObject can be pushed to another thread only from the thread it lives in, so this comes
    // before the worker uses the socket.
    socket->moveToThread(&worker);
    Session* session = nullptr;
    // The session is created on the worker and so lives in the same thread as its socket. The
    // blocking call returns once session is set; issued from the worker itself it would deadlock.
    QMetaObject::invokeMethod(socket, [&] { session = new Session(nullptr, socket, 4); }, Qt::BlockingQueuedConnection);

    // Written on the worker and read here, hence atomic.
    std::atomic<QThread*> writer{nullptr};
    // A direct connection runs the lambda in the thread that emits bytesWritten, so
    // currentThread() names the thread that did the writing. A queued one would report the
    // receiver's thread instead.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [&] { writer = QThread::currentThread(); },
                     Qt::DirectConnection);
    const CTask_FormData msg = jsonMessage("/from-main", QJsonObject{{"n", 1}}, "m1");
    session->SlotSendAction(SCI_ExecObj_Send(msg));
    const QByteArray expected = SCI_ExecObj_Send::encode(msg);
    EXPECT_EQ(readAtLeast(*pair.accepted, expected.size()), expected);
    // The bytes can reach the peer before the worker has emitted bytesWritten, so the arrival
    // above does not yet mean that writer is set.
    EXPECT_TRUE(QTest::qWaitFor([&] { return writer.load() != nullptr; }, 30000));
    EXPECT_EQ(writer.load(), &worker);

    // Session and socket belong to the worker and are deleted there. This needs the worker's event
    // loop, so it must come before quit().
    QMetaObject::invokeMethod(socket, [&] { delete session; }, Qt::BlockingQueuedConnection);
    worker.quit();
    // The thread has to be finished before the QThread object goes out of scope; destroying it
    // while it runs aborts the program.
    worker.wait();
}
