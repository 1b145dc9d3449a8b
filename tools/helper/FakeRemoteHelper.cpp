/*
 * Listens for the monitor's TCP connections, cuts their bytes into messages, stores each complete
 * one and writes back an answer shaped by the current mode. A worker object on its own thread owns
 * the server, the sockets and the queue of delayed answers, and the public methods reach these
 * through its blocking call(). Mode, heartbeat result, messages and the accepted count are shared
 * between the threads under mutex_. That mutex must not be held across call(), because the worker
 * takes it too and both sides would wait forever. start() comes first, since it sets the port that
 * processStarted() listens on later.
 */
#include "tools/helper/FakeRemoteHelper.h"

#include "NetCore/CTask_FormData.h"
#include "NetCore/SCI_ExecObj_Recv.h"
#include "NetCore/SCI_ExecObj_Send.h"
#include "NetCore/TcpStreamFramer.h"
#include "platform/Clock.h"
#include "platform/NetPolicy.h"

#include <QDebug>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
const QString kHeartBeat = QStringLiteral("/inline/bymain/heartbeat");

// Text after the last slash: /inline/bymain/heartbeat gives heartbeat, a path without a slash
// comes back whole, and one ending in a slash gives an empty text.
QString lastElement(const QString& path)
{
    return path.section(QLatin1Char('/'), -1);
}
} // namespace

class FakeRemoteHelperWorker : public QObject {
public:
    explicit FakeRemoteHelperWorker(FakeRemoteHelper* owner) : owner_(owner) {}

    struct Pending {
        // Goes null when the socket is deleted before its answer is due.
        QPointer<QTcpSocket> socket;
        QByteArray bytes;
        qint64 dueMono;
    };

    FakeRemoteHelper* owner_;
    QTcpServer* server = nullptr;
    // The port asked for; listen() replaces a 0 with the port it got. stopListening() leaves it
    // alone, so a restarted helper comes back where its clients expect it.
    quint16 port = 0;
    QList<QPointer<QTcpSocket>> conns;
    QList<Pending> pending;
    QTimer* pendingTimer = nullptr;

    // Runs f on the worker's thread and returns when it is done, so f may capture the caller's
    // locals by reference. The direct branch is needed because a blocking queued call to one's own
    // thread would deadlock.
    void call(const std::function<void()>& f)
    {
        if (QThread::currentThread() == thread())
            f();
        else
            QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
    }

    bool listen()
    {
        if (server)
            return true;
        server = new QTcpServer(this);
        const QHostAddress host(NetPolicy::instance().helperHost);
        // permits() is asked first, so no bind is tried on an address it refuses.
        if (!NetPolicy::instance().permits(host, "bind") || !server->listen(host, port)) {
            qWarning() << "fake helper: cannot listen on" << host.toString() << port << server->errorString();
            delete server;
            server = nullptr;
            return false;
        }
        port = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [this] {
            // accept() may call stopListening() and null server in mid-loop, so it is tested
            // before each round.
            while (server) {
                QTcpSocket* s = server->nextPendingConnection();
                if (!s)
                    break;
                accept(s);
            }
        });
        return true;
    }

    void stopListening()
    {
        delete server;
        server = nullptr;
        // Accepted sockets are children of the server, so the delete above has already destroyed
        // those still parented to it; the loop acts only on pointers that are still set.
        for (const QPointer<QTcpSocket>& s : qAsConst(conns))
            if (s) {
                s->abort();
                s->deleteLater();
            }
        conns.clear();
        pending.clear();
    }

    FakeRemoteHelper::Mode mode()
    {
        QMutexLocker lock(&owner_->mutex_);
        return owner_->mode_;
    }

    void accept(QTcpSocket* s)
    {
        {
            // Released before mode() is called, which locks the same non-recursive mutex.
            QMutexLocker lock(&owner_->mutex_);
            ++owner_->accepted_;
        }
        if (mode() == FakeRemoteHelper::Mode::CrashAfterAccept) {
            s->abort();
            s->deleteLater();
            stopListening();
            return;
        }
        conns << s;
        auto framer = std::make_shared<TcpStreamFramer>(0);
        // The dispatcher holds only a weak pointer to the socket, while the readyRead connection
        // keeps the framer alive and releases it with the socket.
        QPointer<QTcpSocket> guard(s);
        framer->setDispatcher([this, guard](SCI_ExecObj_Recv& reader) {
            if (!guard || !reader.analysisIntegrality())
                return;
            answer(guard.data(), reader.getFormData());
        });
        connect(s, &QTcpSocket::readyRead, s, [s, framer] {
            if (!framer->feed(s->readAll()))
                s->abort();
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QObject::destroyed, this, [this] {
            // QPointers are cleared before destroyed() is emitted, so the dying socket shows up as
            // null here. Counting down keeps the remaining indexes valid after a removal.
            for (int i = conns.size() - 1; i >= 0; --i)
                if (!conns[i])
                    conns.removeAt(i);
        });
    }

    // Records the message before looking at the mode, so silent mode records too. Mode and result
    // are copied under one lock, and a setMode() after that does not alter this answer. The modes
    // that spoil the body touch heartbeats only, while Silent and Slow apply to every message.
    void answer(QTcpSocket* s, const CTask_FormData& req)
    {
        const QJsonObject body = req.jsonparts.value(QStringLiteral("body")).toJsonObject();
        FakeRemoteHelper::Mode m;
        QJsonObject result;
        {
            QMutexLocker lock(&owner_->mutex_);
            // The 20001st entry makes the oldest 10000 go at once, leaving 10001, so count() can
            // fall without clearMessages().
            owner_->messages_ << FakeRemoteHelper::Message{req.url, req.taskid, body};
            // Bounded: a long soak keeps the newest messages.
            if (owner_->messages_.size() > 20000)
                owner_->messages_.erase(owner_->messages_.begin(), owner_->messages_.begin() + 10000);
            m = owner_->mode_;
            result = owner_->result_;
        }
        if (m == FakeRemoteHelper::Mode::Silent)
            return;
        const bool heartbeat = req.url == kHeartBeat;
        QJsonObject o{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("OK")}};
        if (heartbeat) {
            // Overrides whatever setHeartbeatResult() set.
            if (m == FakeRemoteHelper::Mode::WrongTypes)
                result = QJsonObject{{QStringLiteral("cntserver"), 1},
                                     {QStringLiteral("register"), 1},
                                     {QStringLiteral("needokimg"), QStringLiteral("true")},
                                     {QStringLiteral("needvideo"), QJsonValue()}};
            o.insert(QStringLiteral("result"), result);
        }
        QByteArray payload = QJsonDocument(o).toJson(QJsonDocument::Compact);
        if (heartbeat && m == FakeRemoteHelper::Mode::GarbageBody)
            payload = QByteArrayLiteral("}{\"result\": garbage\x01\x02");
        if (heartbeat && m == FakeRemoteHelper::Mode::RepeatedKeys) {
            // The flags as the healthy mode sends them, in an answer that
            // holds its result object twice and repeats a flag inside it.
            const QByteArray flags = QJsonDocument(result).toJson(QJsonDocument::Compact);
            // Joined by hand because a QJsonObject holds a key only once. left() cuts the closing
            // brace of the second copy and the tail puts it back: flags {"cntserver":true} give
            // {"code":0,"result":{"cntserver":true},"result":{"cntserver":true,"cntserver":true}}.
            payload = "{\"code\":0,\"result\":" + flags + ",\"result\":" + flags.left(flags.size() - 1)
                      + ",\"cntserver\":true}}";
        }
        CTask_FormData reply;
        reply.taskid = req.taskid;
        // Built after the mode has changed the payload, so the size passed for the head fits a
        // garbage body too.
        const QByteArray bytes = SCI_ExecObj_Send::buildHead(reply, "application/json", payload.size()) + payload;
        if (m == FakeRemoteHelper::Mode::Slow) {
            // Due time is on Clock, while the timer ticks in real time: an answer queued at 1000
            // falls due at 10500 and leaves on the first tick that sees this, however fast Clock
            // got there. The bytes are final, so a later mode change does not affect them.
            pending << Pending{s, bytes, Clock::instance().monotonicMs() + FakeRemoteHelper::kSlowAnswerMs};
            if (!pendingTimer) {
                pendingTimer = new QTimer(this);
                connect(pendingTimer, &QTimer::timeout, this, [this] { sendDue(); });
                pendingTimer->start(10);
            }
            return;
        }
        s->write(bytes);
    }

    void sendDue()
    {
        const qint64 now = Clock::instance().monotonicMs();
        for (int i = 0; i < pending.size();) {
            if (pending[i].dueMono > now) {
                ++i;
                continue;
            }
            // A due answer whose connection has closed is dropped unwritten.
            if (pending[i].socket && pending[i].socket->state() == QAbstractSocket::ConnectedState)
                pending[i].socket->write(pending[i].bytes);
            // i stays, as the next entry has moved into this place.
            pending.removeAt(i);
        }
    }
};

FakeRemoteHelper::FakeRemoteHelper() : worker_(new FakeRemoteHelperWorker(this))
{
    // Three flags start true and needvideo starts false. No lock is needed, since the thread is
    // not running yet.
    result_ = QJsonObject{{QStringLiteral("cntserver"), true},
                          {QStringLiteral("register"), true},
                          {QStringLiteral("needokimg"), true},
                          {QStringLiteral("needvideo"), false}};
    thread_.setObjectName(QStringLiteral("fake helper"));
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

// The server and sockets are torn down on the thread they belong to while its event loop still
// runs. wait() then keeps the mutex and the other members alive until the worker is done with
// them.
FakeRemoteHelper::~FakeRemoteHelper()
{
    worker_->call([this] { worker_->stopListening(); });
    thread_.quit();
    thread_.wait();
}

// Refuse also listens for a moment: this proves that the port can be had and turns port 0 into a
// real number, which port() still reports after the close.
bool FakeRemoteHelper::start(Mode mode, quint16 port)
{
    setMode(mode);
    bool ok = false;
    worker_->call([&] {
        worker_->port = port;
        ok = worker_->listen();
        if (ok && mode == Mode::Refuse)
            worker_->stopListening();
    });
    return ok;
}

quint16 FakeRemoteHelper::port() const
{
    quint16 p = 0;
    worker_->call([&] { p = worker_->port; });
    return p;
}

FakeRemoteHelper::Mode FakeRemoteHelper::mode() const
{
    QMutexLocker lock(&mutex_);
    return mode_;
}

// Changes only the stored value. Setting Refuse on a listening helper closes nothing, and it goes
// on answering as in healthy mode until processKilled().
void FakeRemoteHelper::setMode(Mode mode)
{
    QMutexLocker lock(&mutex_);
    mode_ = mode;
}

void FakeRemoteHelper::setHeartbeatResult(const QJsonObject& result)
{
    QMutexLocker lock(&mutex_);
    result_ = result;
}

// Listens again on the remembered port; a failure is only logged, so listening() tells the
// outcome.
void FakeRemoteHelper::processStarted()
{
    if (mode() == Mode::Refuse)
        return;
    worker_->call([this] { worker_->listen(); });
}

// Held-back answers are lost with the connections, but recorded messages and the accepted count
// stay.
void FakeRemoteHelper::processKilled()
{
    worker_->call([this] { worker_->stopListening(); });
}

bool FakeRemoteHelper::listening() const
{
    bool l = false;
    worker_->call([&] { l = worker_->server != nullptr; });
    return l;
}

// Entries whose client has gone count as well until sendDue() removes them.
int FakeRemoteHelper::answersDue() const
{
    int n = 0;
    worker_->call([&] {
        const qint64 now = Clock::instance().monotonicMs();
        for (const FakeRemoteHelperWorker::Pending& p : qAsConst(worker_->pending))
            n += p.dueMono <= now ? 1 : 0;
    });
    return n;
}

QList<FakeRemoteHelper::Message> FakeRemoteHelper::messages() const
{
    QMutexLocker lock(&mutex_);
    return messages_;
}

QList<FakeRemoteHelper::Message> FakeRemoteHelper::messages(const QString& name) const
{
    QList<Message> out;
    QMutexLocker lock(&mutex_);
    for (const Message& m : messages_)
        if (lastElement(m.path) == name)
            out << m;
    return out;
}

int FakeRemoteHelper::count(const QString& name) const
{
    return messages(name).size();
}

void FakeRemoteHelper::clearMessages()
{
    QMutexLocker lock(&mutex_);
    messages_.clear();
}

// Total since construction; neither clearMessages() nor processKilled() resets it.
int FakeRemoteHelper::connectionsAccepted() const
{
    QMutexLocker lock(&mutex_);
    return accepted_;
}

int FakeRemoteHelper::openConnections() const
{
    int n = 0;
    worker_->call([&] {
        // A disconnected socket stays in the list until its deleteLater() runs, hence the state
        // test.
        for (const QPointer<QTcpSocket>& s : qAsConst(worker_->conns))
            if (s && s->state() == QAbstractSocket::ConnectedState)
                ++n;
    });
    return n;
}

namespace {
// Serves both directions of the name lookup, so a new mode needs a row here or it has no name and
// cannot be chosen by one.
const std::pair<FakeRemoteHelper::Mode, const char*> kModeNames[] = {
    {FakeRemoteHelper::Mode::Healthy, "healthy"},
    {FakeRemoteHelper::Mode::Silent, "silent"},
    {FakeRemoteHelper::Mode::Slow, "slow"},
    {FakeRemoteHelper::Mode::WrongTypes, "wrong-types"},
    {FakeRemoteHelper::Mode::GarbageBody, "garbage-body"},
    {FakeRemoteHelper::Mode::RepeatedKeys, "repeated-keys"},
    {FakeRemoteHelper::Mode::CrashAfterAccept, "crash-after-accept"},
    {FakeRemoteHelper::Mode::Refuse, "refuse"},
};
} // namespace

QString FakeRemoteHelper::modeName(Mode mode)
{
    for (const auto& m : kModeNames)
        if (m.first == mode)
            return QLatin1String(m.second);
    return QString();
}

// Matching is case-sensitive, and *mode is left untouched when no name fits.
bool FakeRemoteHelper::modeFromName(const QString& name, Mode* mode)
{
    for (const auto& m : kModeNames)
        if (name == QLatin1String(m.second)) {
            *mode = m.first;
            return true;
        }
    return false;
}
