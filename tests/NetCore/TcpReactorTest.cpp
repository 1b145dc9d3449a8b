// Client and server reactors over 127.0.0.1: synchronous and asynchronous
// tasks, routing of replies by exact task id, time-outs on the clock seam,
// lost connections and hostile peers.

#include "NetCore/SCI_ExecObj_Send.h"
#include "NetCore/Session.h"
#include "NetCore/TcpCliReactor.h"
#include "NetCore/TcpServReactor.h"
#include "NetCore/zaf_debugreport.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"
#include "tests/NetCore/TcpTestSupport.h"
#include "tests/support/ScopedInstallDir.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <functional>
#include <memory>

using ZAFC::TcpCliReactor;
using ZAFC::TcpServReactor;

namespace {
const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));

// A server reactor that records every request (on its worker thread) and
// answers it through `answer`, by default with an echo of its JSON body.
class ServerFixture : public ::testing::Test {
protected:
    // Starts the server before each test. The default answer and the request handler are in place
    // before reAction(), so no request can arrive without them. Port 0 lets the system pick a free
    // port, which serverPort() then reports.
    void SetUp() override
    {
        // Copies the task id and the session id from the request: the first lets the client match
        // the reply to its task, the second sends it back over the connection the request came
        // from.
        answer = [this](const CTask_FormData& req) {
            CTask_FormData rsp;
            rsp.taskid = req.taskid;
            rsp.sessionid = req.sessionid;
            rsp.jsonparts.insert("body", req.jsonparts.value("body"));
            server.addSendQueue(rsp);
        };
        // With Qt::DirectConnection the lambda runs on the thread that emits the signal, not on
        // the test's thread. That is why requests and answer are touched only under the mutex
        // here.
        QObject::connect(&server, &TcpServReactor::sigRequest, &server,
                         [this](const CTask_FormData& req) {
                             {
                                 QMutexLocker lock(&mutex);
                                 requests << req;
                             }
                             // The answer is copied under the lock and called without it. QMutex
                             // is not recursive by default, so an answer that called setAnswer()
                             // or received() while the lock was held would deadlock.
                             std::function<void(const CTask_FormData&)> a;
                             {
                                 // This is a second, separate lock: the request is already visible
                                 // to waitRequests() before its answer is picked. A test that
                                 // returns from waitRequests() therefore cannot assume that the
                                 // answer has run.
                                 QMutexLocker lock(&mutex);
                                 a = answer;
                             }
                             // An empty function, as left by setAnswer(nullptr), means the request
                             // is recorded and gets no reply.
                             if (a)
                                 a(req);
                         },
                         Qt::DirectConnection);
        ASSERT_TRUE(server.reAction(kLoopback, 0));
        port = server.serverPort();
        ASSERT_NE(port, 0);
    }

    bool connectClient(TcpCliReactor& client) { return client.reAction(kLoopback, port); }

    // Takes effect for requests whose handler has not yet copied the answer; a copy already taken
    // still runs to its end with the old function and its captures.
    void setAnswer(std::function<void(const CTask_FormData&)> a)
    {
        QMutexLocker lock(&mutex);
        answer = std::move(a);
    }

    // Returns a copy made under the lock, so the test can index and iterate over it while the
    // worker thread goes on appending.
    QList<CTask_FormData> received()
    {
        QMutexLocker lock(&mutex);
        return requests;
    }

    // Waits until the server has seen `n` requests.
    bool waitRequests(int n, int ms = 30000)
    {
        // The count covers the whole test, not just requests since the call. qWaitFor() processes
        // this thread's events between checks, so queued replies and timers are delivered while it
        // waits.
        return QTest::qWaitFor([&] { return received().size() >= n; }, ms);
    }

    // The reactors signal replies on their own threads; connections made with
    // this context hand them to the test's thread.
    QObject onTestThread;
    // Guards requests and answer, which the test's thread and the server's worker thread share.
    QMutex mutex;
    QList<CTask_FormData> requests;
    std::function<void(const CTask_FormData&)> answer;
    // Declared last, so destroyed first: its worker thread records into the
    // members above until the reactor has stopped.
    TcpServReactor server;
    quint16 port = 0;
};

// Installs a manual clock for one test.
struct ManualClockScope {
    // Depends on clock being declared before previous: members are initialized in declaration
    // order, so the raw pointer is set before install() takes ownership of the object. What
    // install() returns is kept for the destructor to put back.
    ManualClockScope() : clock(new ManualClock), previous(Clock::install(std::unique_ptr<Clock>(clock))) {}
    ~ManualClockScope() { Clock::install(std::move(previous)); }
    // Not owned here; it is only for moving the time and must not be used once the scope has
    // ended.
    ManualClock* clock;
    std::unique_ptr<Clock> previous;
};
} // namespace

TEST_F(ServerFixture, SyncRequestGetsItsReplyWithTiming)
{
    TcpCliReactor client;
    ASSERT_TRUE(connectClient(client));
    ASSERT_TRUE(client.hasSession());

    CTask_FormData req = jsonMessage("/echo", QJsonObject{{"v", 1}});
    CTask_FormData rsp;
    // post_sync() writes the generated task id into req, which the checks below compare with the
    // reply and with what the server received.
    ASSERT_TRUE(client.post_sync(req, rsp, 5000));
    EXPECT_TRUE(QRegularExpression("^vivadozo#\\d{8}_\\d{6}_\\d{3}_\\d+$").match(req.taskid).hasMatch()) << req.taskid.toStdString();
    EXPECT_EQ(rsp.taskid, req.taskid);
    EXPECT_TRUE(rsp.url.isEmpty());
    // The answer put only {"v":1} under "body"; on the way to the client it was wrapped in an
    // object with code, msg and result, and the original sits under result.
    EXPECT_EQ(rsp.jsonparts.value("body"),
              QVariant(QJsonObject{{"code", 0}, {"msg", "OK"}, {"result", QJsonObject{{"v", 1}}}}));
    const TcpTsk_Info& t = rsp.tskinfo;
    EXPECT_EQ(t.uuid, req.taskid);
    EXPECT_EQ(t.url, "/echo");
    EXPECT_GE(t.recv_times, 1);
    // Counts the bytes of the body without the headers: the wrapped JSON text is 38 bytes long.
    EXPECT_EQ(t.recvpacklength, int(QByteArray("{\"code\":0,\"msg\":\"OK\",\"result\":{\"v\":1}}").size()));
    // The four times must not run backwards, but neighbours may be equal, since a loopback
    // exchange can finish within one tick of the clock.
    EXPECT_LE(t.create_timing, t.firstrecv_timing);
    EXPECT_LE(t.firstrecv_timing, t.finishrecv_timing);
    EXPECT_LE(t.finishrecv_timing, t.finishact_timing);
    // Taking the reply also removes the task, so nothing stays registered after a successful call.
    EXPECT_EQ(client.syncTaskCount(), 0);
    EXPECT_GT(client.getActFinallyTime(), 0);

    ASSERT_EQ(received().size(), 1);
    EXPECT_EQ(received().first().url, "/echo");
    EXPECT_EQ(received().first().taskid, req.taskid);

    // Ids made in a row differ in their counter.
    const QString a = ZAFC::TcpReactor::generateTaskId();
    const QString b = ZAFC::TcpReactor::generateTaskId();
    EXPECT_NE(a, b);
    // The counter is the part after the last underscore. If the first id ends in _7, the second
    // must end in _8; this holds because nothing else makes an id between the two calls.
    EXPECT_EQ(a.section('_', -1).toInt() + 1, b.section('_', -1).toInt());
}

TEST_F(ServerFixture, SyncWaitLimits)
{
    TcpCliReactor client;
    ASSERT_TRUE(connectClient(client));
    // Zero, a negative value and one millisecond over the 60000 limit are refused. The task id
    // staying empty shows that the refusal comes before an id is made or a task registered.
    for (int ms : {0, -5, 60001}) {
        CTask_FormData req = jsonMessage("/bad", QJsonObject());
        CTask_FormData rsp;
        EXPECT_FALSE(client.post_sync(req, rsp, ms)) << ms;
        EXPECT_TRUE(req.taskid.isEmpty()) << ms;
    }
    EXPECT_EQ(client.syncTaskCount(), 0);
    CTask_FormData req = jsonMessage("/one", QJsonObject());
    CTask_FormData rsp;
    // The result is left unchecked because a reply may or may not make it within 1 ms. What
    // matters is that the shortest accepted wait still sends its request.
    client.post_sync(req, rsp, 1);
    CTask_FormData req2 = jsonMessage("/max", QJsonObject());
    // The longest accepted wait returns as soon as the reply is there, so this does not take a
    // minute.
    EXPECT_TRUE(client.post_sync(req2, rsp, 60000));
    ASSERT_TRUE(waitRequests(2));
    // With /one in first place, the three refused /bad calls cannot have sent anything before it.
    EXPECT_EQ(received().at(0).url, "/one");
    EXPECT_EQ(received().at(1).url, "/max");
}

TEST_F(ServerFixture, NoConnectionMeansNoSendAndNoTask)
{
    TcpCliReactor client;
    // Relies on nothing listening on port 1 of the loopback address, so that the connection is
    // refused.
    EXPECT_FALSE(client.reAction(kLoopback, 1));
    EXPECT_FALSE(client.hasSession());
    EXPECT_FALSE(client.isRunning());
    CTask_FormData req = jsonMessage("/x", QJsonObject());
    CTask_FormData rsp;
    // Without a session the call fails and leaves no task behind. That differs from a wait that
    // times out after sending, where the task stays registered (see
    // LateReplyIsRoutedButTakenByNoWait).
    EXPECT_FALSE(client.post_sync(req, rsp, 200));
    EXPECT_EQ(client.syncTaskCount(), 0);
    // post_async registers all the same.
    CTask_FormData msg = jsonMessage("/y", QJsonObject());
    EXPECT_TRUE(client.post_async(msg));
    TcpTsk_Info info;
    EXPECT_TRUE(client.isAliveTcpTask_Async(msg.taskid, info));
    EXPECT_EQ(info.url, "/y");
}

TEST_F(ServerFixture, AsyncTasksAndUnmatchedReplies)
{
    TcpCliReactor client;
    ASSERT_TRUE(connectClient(client));
    QList<CTask_FormData> async;
    // The context object lives on the test's thread, so the lambda is queued to it and the list
    // needs no lock. It fills only while this thread processes events.
    QObject::connect(&client, &TcpCliReactor::sigResponse_async, &onTestThread, [&](const CTask_FormData& m) { async << m; });

    CTask_FormData msg = jsonMessage("/async", QJsonObject{{"k", 3}});
    ASSERT_TRUE(client.post_async(msg));
    ASSERT_FALSE(msg.taskid.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return async.size() == 1; }, 30000));
    EXPECT_EQ(async.first().taskid, msg.taskid);
    TcpTsk_Info info;
    EXPECT_TRUE(client.isAliveTcpTask_Async(msg.taskid, info));  // stays until it times out

    // sessionid -2: registered, never written.
    CTask_FormData none = jsonMessage("/nowhere", QJsonObject());
    none.sessionid = -2;
    const int before = received().size();
    client.post_async(none);
    EXPECT_TRUE(client.isAliveTcpTask_Async(none.taskid, info));
    // /flush serves as a marker. One request has been received so far; had /nowhere been written,
    // it would have been the second to arrive and the check for /flush as the last one would fail.
    CTask_FormData flush = jsonMessage("/flush", QJsonObject());
    client.post_async(flush);
    ASSERT_TRUE(waitRequests(before + 1));
    EXPECT_EQ(received().last().url, "/flush");
}

// Each waiting call takes only the reply with exactly its task id, even when
// another task's id contains its own.
TEST_F(ServerFixture, WaitersTakeOnlyTheirOwnReply)
{
    TcpCliReactor client;
    ASSERT_TRUE(connectClient(client));
    // Kept by the answer, which the server's thread may still hold when the
    // test's locals go.
    auto held = std::make_shared<QList<CTask_FormData>>();
    setAnswer([this, held](const CTask_FormData& req) {
        *held << req;
        // The first request is held back until the second is there, so that both callers have a
        // task pending when the replies go out.
        if (held->size() < 2)
            return;
        // Answer the longer id first.
        std::sort(held->begin(), held->end(), [](const CTask_FormData& a, const CTask_FormData& b) { return a.taskid > b.taskid; });
        for (const CTask_FormData& r : qAsConst(*held)) {
            CTask_FormData rsp;
            rsp.taskid = r.taskid;
            rsp.sessionid = r.sessionid;
            rsp.jsonparts.insert("body", QJsonObject{{"for", r.taskid}});
            server.addSendQueue(rsp);
        }
    });

    bool otherOk = false;
    CTask_FormData otherRsp;
    QThread other;
    // Connected without a context object, the lambda runs on the thread that emits started(),
    // which is the new thread. Its post_sync() therefore blocks there and not on the test's
    // thread.
    QObject::connect(&other, &QThread::started, [&] {
        CTask_FormData req = jsonMessage("/w", QJsonObject(), "job_15");
        otherOk = client.post_sync(req, otherRsp, 5000);
        other.quit();
    });
    other.start();
    // Makes sure job_15 has reached the server before job_1 is sent, so the order of the two
    // requests is fixed.
    ASSERT_TRUE(waitRequests(1));
    CTask_FormData req = jsonMessage("/w", QJsonObject(), "job_1");
    CTask_FormData rsp;
    EXPECT_TRUE(client.post_sync(req, rsp, 5000));
    // Joins the thread before otherOk and otherRsp are read; until then the other thread may still
    // be writing them.
    other.wait();
    EXPECT_TRUE(otherOk);
    EXPECT_EQ(rsp.jsonparts.value("body").toJsonObject().value("result").toObject().value("for").toString(), "job_1");
    EXPECT_EQ(otherRsp.jsonparts.value("body").toJsonObject().value("result").toObject().value("for").toString(), "job_15");
}

namespace {
// A client whose sending blocks the caller until the reply has been routed:
// the reply arrives before post_sync starts waiting.
class SlowCallerClient : public TcpCliReactor {
public:
    // Sends through the base class, then blocks until either response signal has fired. Both
    // signals are watched, so the block ends whichever way the reply is routed; after 5 seconds it
    // gives up and routedInTime stays false.
    void addSendQueue(CTask_FormData& msg) override
    {
        QSemaphore routed;
        // The connection has to be direct: the calling thread is about to block on the semaphore,
        // and a slot queued to it could not run to release it.
        auto onSync = QObject::connect(this, &TcpCliReactor::sigResponse_sync, this,
                                       [&](const CTask_FormData&) { routed.release(); }, Qt::DirectConnection);
        auto onAsync = QObject::connect(this, &TcpCliReactor::sigResponse_async, this,
                                        [&](const CTask_FormData&) { routed.release(); }, Qt::DirectConnection);
        TcpCliReactor::addSendQueue(msg);
        routedInTime = routed.tryAcquire(1, 5000);
        // Both lambdas hold a reference to the local semaphore, so they are disconnected before it
        // goes out of scope.
        QObject::disconnect(onSync);
        QObject::disconnect(onAsync);
    }
    bool routedInTime = false;
};
} // namespace

TEST_F(ServerFixture, ReplyBeforeTheWaitIsNotLost)
{
    SlowCallerClient client;
    ASSERT_TRUE(connectClient(client));
    CTask_FormData req = jsonMessage("/fast", QJsonObject{{"q", 1}});
    CTask_FormData rsp;
    // A lost reply would leave the wait to run out (the bound only catches
    // that).
    EXPECT_TRUE(client.post_sync(req, rsp, 30000));
    // Confirms that the case really occurred: the reply was routed while the caller was still
    // inside addSendQueue(). Without this check the test could pass on an ordinary late reply.
    EXPECT_TRUE(client.routedInTime);
    EXPECT_EQ(rsp.taskid, req.taskid);
}

TEST_F(ServerFixture, LateReplyIsRoutedButTakenByNoWait)
{
    TcpCliReactor client;
    ASSERT_TRUE(connectClient(client));
    CTask_FormData held;
    // Keeps the request without answering, so the 100 ms wait below has to run out.
    setAnswer([&](const CTask_FormData& req) { held = req; });
    QList<CTask_FormData> sync;
    QObject::connect(&client, &TcpCliReactor::sigResponse_sync, &onTestThread, [&](const CTask_FormData& m) { sync << m; });

    CTask_FormData req = jsonMessage("/late", QJsonObject());
    CTask_FormData rsp;
    // A marker value: if it is still there after the failed call, post_sync() did not write to the
    // response.
    rsp.url = "untouched";
    EXPECT_FALSE(client.post_sync(req, rsp, 100));
    EXPECT_EQ(rsp.url, "untouched");
    // The timed-out task stays registered, and this is what makes the late reply come out as
    // sigResponse_sync instead of sigResponse_async.
    EXPECT_TRUE(client.isAliveTcpTask(req.taskid));

    ASSERT_TRUE(waitRequests(1));
    CTask_FormData late;
    late.taskid = req.taskid;
    late.sessionid = received().first().sessionid;
    server.addSendQueue(late);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync.size() == 1; }, 30000));
    EXPECT_EQ(sync.first().taskid, req.taskid);
    // Routing the reply removes the task even though no caller was waiting for it.
    EXPECT_FALSE(client.isAliveTcpTask(req.taskid));
}

TEST_F(ServerFixture, BlockedReceiversMakeTheWaitTimeOut)
{
    TcpCliReactor client;
    ASSERT_TRUE(connectClient(client));
    setAnswer([](const CTask_FormData&) {});
    CTask_FormData req = jsonMessage("/blocked", QJsonObject());
    CTask_FormData rsp;
    // The timer fires when this thread next processes events, which happens inside the wait of
    // post_sync(). By then req, captured by reference, holds the task id that the reply must
    // carry.
    QTimer::singleShot(0, [&] {
        client.blockAllRecvSIG();
        setAnswer(nullptr);
        CTask_FormData r;
        r.taskid = req.taskid;
        r.sessionid = -1;
        server.addSendQueue(r);
    });
    EXPECT_FALSE(client.post_sync(req, rsp, 400));
}

// Time-outs follow the clock seam: a manual clock that jumps ends the wait
// and drops old tasks, with no real time passing.
TEST_F(ServerFixture, TimeoutsFollowTheClockSeam)
{
    // Declared before the clients and so destroyed after them: they do not outlive the clock they
    // were created under.
    ManualClockScope manual;
    TcpCliReactor client;
    ASSERT_TRUE(connectClient(client));
    setAnswer([](const CTask_FormData&) {});

    CTask_FormData req = jsonMessage("/silent", QJsonObject());
    CTask_FormData rsp;
    // Fires on real time inside the wait and moves the manual clock by the full 60000 ms limit,
    // which ends the wait after about 150 ms.
    QTimer::singleShot(150, [&] { manual.clock->advanceMs(60000); });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(client.post_sync(req, rsp, 60000));
    EXPECT_LT(t.elapsed(), 30000) << "the wait ran on real time";
    // The lower bound shows that the wait did not end before the jump; it leaves 10 ms for timer
    // inaccuracy.
    EXPECT_GE(t.elapsed(), 140);

    // Of three tasks only the one older than 60000 ms is dropped.
    TcpCliReactor idle;
    CTask_FormData oldTask = jsonMessage("/old", QJsonObject(), "old");
    idle.append_TcpTask(oldTask);
    manual.clock->advanceMs(50000);
    CTask_FormData a = jsonMessage("/a", QJsonObject(), "a");
    CTask_FormData b = jsonMessage("/b", QJsonObject(), "b");
    idle.append_TcpTask(a);
    idle.append_TcpTask_Async(b);
    // The old task is now 50000 + 10001 = 60001 ms old and is dropped, while a and b are 10001 ms
    // old and stay.
    manual.clock->advanceMs(10001);
    idle.checkTaskTimeout();
    EXPECT_FALSE(idle.isAliveTcpTask("old"));
    EXPECT_TRUE(idle.isAliveTcpTask("a"));
    TcpTsk_Info info;
    EXPECT_TRUE(idle.isAliveTcpTask_Async("b", info));
    // Brings a and b to 10001 + 50000 = 60001 ms as well, so the next check empties both the
    // synchronous and the asynchronous list.
    manual.clock->advanceMs(50000);
    idle.checkTaskTimeout();
    EXPECT_EQ(idle.syncTaskCount() + idle.asyncTaskCount(), 0);
}

TEST(TcpReactorLifecycle, PeerResetOrCloseDropsTheSession)
{
    for (bool reset : {true, false}) {
        QTcpServer peer;
        ASSERT_TRUE(peer.listen(kLoopback, 0));
        TcpCliReactor client;
        ASSERT_TRUE(client.reAction(kLoopback, peer.serverPort()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.hasPendingConnections(); }, 30000));
        std::unique_ptr<QTcpSocket> s(peer.nextPendingConnection());
        // A pending connection is a child of its QTcpServer; clearing the parent leaves the
        // unique_ptr as the only owner.
        s->setParent(nullptr);
        ASSERT_TRUE(client.hasSession());
        ASSERT_EQ(client.getAliveSession().size(), 1);
        if (reset) {
            // Lingering switched on with a time of zero makes the close send a reset instead of
            // the normal end of stream, which gives the first of the two cases.
            linger lg{1, 0};
            ASSERT_EQ(setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0);
            s->abort();
        } else {
            s->disconnectFromHost();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !client.hasSession(); }, 30000)) << (reset ? "reset" : "close");
        EXPECT_TRUE(client.sessionIds().isEmpty());
        CTask_FormData req = jsonMessage("/gone", QJsonObject());
        CTask_FormData rsp;
        // With no session left nothing is sent and the wait fails at once.
        peer.close();
        EXPECT_FALSE(client.post_sync(req, rsp, 100));
    }
}

// Replies with an empty or unknown task id, or for an asynchronous task, all
// come out as sigResponse_async; only a pending synchronous task takes one.
TEST(TcpReactorLifecycle, RepliesWithoutSyncTaskGoAsync)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(kLoopback, 0));
    TcpCliReactor client;
    ASSERT_TRUE(client.reAction(kLoopback, peer.serverPort()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.hasPendingConnections(); }, 30000));
    std::unique_ptr<QTcpSocket> s(peer.nextPendingConnection());
    s->setParent(nullptr);
    QStringList async;
    QStringList sync;
    QObject onTestThread;   // the replies are recorded on this thread
    QObject::connect(&client, &TcpCliReactor::sigResponse_async, &onTestThread, [&](const CTask_FormData& m) { async << m.taskid; });
    QObject::connect(&client, &TcpCliReactor::sigResponse_sync, &onTestThread, [&](const CTask_FormData& m) { sync << m.taskid; });
    CTask_FormData pendingAsync = jsonMessage("/a", QJsonObject(), "async-1");
    client.post_async(pendingAsync);
    CTask_FormData pendingSync = jsonMessage("/s", QJsonObject(), "sync-1");
    // Registers a synchronous task without sending or waiting. A reply to it is still signalled as
    // synchronous, so the routing depends on the registered task and not on a blocked caller.
    client.append_TcpTask(pendingSync);
    // All four replies go out in one write, so the client also has to split them correctly. The
    // last argument is the task id: empty, unknown, asynchronous and synchronous.
    s->write(message("HTTP/1.1 200 OK", "application/json", "{}", "") + message("HTTP/1.1 200 OK", "application/json", "{}", "nobody")
             + message("HTTP/1.1 200 OK", "application/json", "{}", "async-1")
             + message("HTTP/1.1 200 OK", "application/json", "{}", "sync-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return async.size() == 3 && sync.size() == 1; }, 30000));
    // The asynchronous replies must keep the order in which they were written. The synchronous one
    // has its own list, so its position relative to them is not checked.
    EXPECT_EQ(async, (QStringList{"", "nobody", "async-1"}));
    EXPECT_EQ(sync, (QStringList{"sync-1"}));
}

TEST(TcpReactorLifecycle, StartStopAndRestart)
{
    TcpServReactor server;
    EXPECT_FALSE(server.isRunning());
    ASSERT_TRUE(server.reAction(kLoopback, 0));
    EXPECT_TRUE(server.isRunning());
    EXPECT_FALSE(server.initialize());  // already running
    // Read while the server runs, because serverPort() returns 0 after deinitialize().
    const quint16 first = server.serverPort();

    TcpCliReactor a, b;
    ASSERT_TRUE(a.reAction(kLoopback, first));
    ASSERT_TRUE(b.reAction(kLoopback, first));
    // A client's connect can succeed as soon as the system has completed the handshake, before the
    // server has accepted it, so the session count has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.getAliveSession().size() == 2; }, 30000));

    // Stopping the server closes its connections.
    server.deinitialize();
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.serverPort(), 0);
    EXPECT_TRUE(server.sessionIds().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !a.hasSession() && !b.hasSession(); }, 30000));

    // A second server cannot listen on a port in use.
    TcpServReactor other;
    // The same object listens again after deinitialize(), which shows that a stopped reactor can
    // be restarted. It also occupies the port the other server then fails to get.
    ASSERT_TRUE(server.reAction(kLoopback, 0));
    LogCapture log;
    EXPECT_FALSE(other.reAction(kLoopback, server.serverPort()));
    EXPECT_TRUE(log.contains("cannot listen"));
}

TEST(TcpReactorLifecycle, AddressesOutsideLoopbackAreRefused)
{
    TcpCliReactor client;
    TcpServReactor server;
    int violations = 0;
    NetPolicy::instance().onViolation = [&](const QString&) { ++violations; };
    EXPECT_FALSE(client.reAction(QHostAddress(QStringLiteral("192.0.2.1")), 10401));
    // The wildcard address includes loopback but also covers every other interface, so it is
    // refused too.
    EXPECT_FALSE(server.reAction(QHostAddress::AnyIPv4, 0));
    EXPECT_EQ(violations, 2);
}

// Sessions that close and reset while another thread sends to every session
// of the reactor: the sender never reaches a deleted session.
TEST_F(ServerFixture, SendingWhileSessionsComeAndGo)
{
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    QThread sender;
    // Runs on the sender's own thread, as the connection has no context object. That thread calls
    // addSendQueue() while the server's worker adds and removes sessions.
    QObject::connect(&sender, &QThread::started, [&] {
        while (!stop) {
            CTask_FormData msg = jsonMessage(QString(), QJsonObject{{"n", sent.load()}});
            server.addSendQueue(msg);
            ++sent;
            QThread::usleep(200);  // pace the sender so the worker keeps up
        }
        sender.quit();
    });
    sender.start();
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> peers;
        for (int i = 0; i < 4; ++i) {
            peers.emplace_back(new QTcpSocket);
            peers.back()->connectToHost(kLoopback, port);
        }
        (void)QTest::qWaitFor([&] { return server.getAliveSession().size() >= 4; }, 2000);
        for (size_t i = 0; i < peers.size(); ++i) {
            // Peers 0 and 2 reset their connection, 1 and 3 close it in order, so each round runs
            // both ways of losing a session against the sender.
            if (i % 2 == 0) {
                linger lg{1, 0};
                setsockopt(int(peers[i]->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                peers[i]->abort();
            } else {
                peers[i]->disconnectFromHost();
            }
        }
        (void)QTest::qWaitFor([&] { return server.sessionIds().isEmpty(); }, 2000);
    }
    stop = true;
    // The sender must have ended before its captured locals go out of scope.
    sender.wait();
    EXPECT_GT(sent.load(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.sessionIds().isEmpty(); }, 30000));
}

// Hostile peers: a huge announced body closes that connection; a message that
// cannot be read is dropped and the connection goes on.
TEST_F(ServerFixture, HostilePeersAreHandled)
{
    LogCapture log;
    QTcpSocket hostile;
    hostile.connectToHost(kLoopback, port);
    ASSERT_TRUE(hostile.waitForConnected(30000));
    // Announces a body of 2147483647 bytes, the largest 32-bit int, but sends a single byte. The
    // server has to act on the announced length, as the body never comes.
    hostile.write("POST /x HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2147483647\r\n\r\n{");
    EXPECT_TRUE(QTest::qWaitFor([&] { return hostile.state() == QAbstractSocket::UnconnectedState; }, 30000));
    EXPECT_TRUE(log.contains("closing the connection"));

    QTcpSocket sloppy;
    sloppy.connectToHost(kLoopback, port);
    ASSERT_TRUE(sloppy.waitForConnected(30000));
    // Both messages arrive on one connection. The first has broken JSON but a complete body, so
    // the server can skip exactly that message and find the start of the next.
    sloppy.write(message("POST /bad HTTP/1.1", "application/json", "{oops") +
                 message("POST /good HTTP/1.1", "application/json", "{\"ok\":1}", "g1"));
    ASSERT_TRUE(waitRequests(1));
    // The first recorded request is /good, so /bad was dropped before sigRequest.
    EXPECT_EQ(received().first().url, "/good");
    const QByteArray echo = readAtLeast(sloppy, 10);
    // The default answer echoes the task id, which travels in the User-Agent header.
    EXPECT_TRUE(echo.startsWith("HTTP/1.1 200 OK\r\nUser-Agent: g1\r\n"));
    EXPECT_EQ(sloppy.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(log.contains("dropped a message that cannot be read"));
}

// A picture and a file travel through the reactors, the file not mixing
// with the message sent right after it.
TEST_F(ServerFixture, PicturesAndFilesArriveIntact)
{
    ScopedInstallDir dir;
    // Three bytes over 1 MiB, so the size is no multiple of a power-of-two block and a lost or
    // padded tail would show.
    QByteArray file(1024 * 1024 + 3, Qt::Uninitialized);
    // Mixing in the higher bits makes neighbouring 256-byte blocks differ: byte 0 is 0, byte 256
    // is 1. A block that is lost, repeated or swapped with its neighbour is then noticed.
    for (int i = 0; i < file.size(); ++i)
        file[i] = char(i ^ (i >> 8));
    ASSERT_TRUE(dir.write("part.bin", file));

    TcpCliReactor client;
    ASSERT_TRUE(connectClient(client));
    setAnswer(nullptr);
    const cv::Mat picture = patternImage(1080, 1920, CV_8UC3);
    CTask_FormData pic;
    pic.url = "/picture";
    pic.jsonparts.insert("head", QJsonObject{{"frame", 1}});
    pic.imageparts.insert("img", picture);
    CTask_FormData upload;
    upload.url = "/upload";
    // Only the path is given, with no bytes; the content has to be read from disk for sending. It
    // arrives under an empty key, as the check below shows.
    upload.fileparts.insert(dir.file("part.bin"), QByteArray());
    CTask_FormData after = jsonMessage("/after", QJsonObject{{"z", 1}});
    client.post_async(pic);
    client.post_async(upload);
    client.post_async(after);
    ASSERT_TRUE(waitRequests(3, 10000));
    const QList<CTask_FormData> got = received();
    EXPECT_EQ(got[0].url, "/picture");
    // The picture was inserted as "img" and is found under "img-info" on the receiving side.
    EXPECT_TRUE(sameImage(got[0].imageparts.value("img-info"), picture));
    EXPECT_EQ(got[0].jsonparts.value("head"), QVariant(QJsonObject{{"frame", 1}}));
    EXPECT_EQ(got[1].url, "/upload");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two arrays of a megabyte each.
    EXPECT_TRUE(got[1].fileparts.value(QString()) == file);
    EXPECT_EQ(got[2].url, "/after");
    EXPECT_EQ(got[2].jsonparts.value("body"), QVariant(QJsonObject{{"z", 1}}));
}
