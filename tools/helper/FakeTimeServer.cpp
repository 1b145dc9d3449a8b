/*
 * Answers HTTP requests with a JSON body and closes each connection after its answer. The class is
 * no QObject, so context_ stands on the private thread as the receiver through which start(), the
 * destructor and new connections run there. The server and its sockets are used on that thread
 * only, while body, delay and request lines are shared with callers under mutex_. Body and delay
 * may be changed at any time and count from the next complete request.
 */
#include "tools/helper/FakeTimeServer.h"

#include "platform/NetPolicy.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

FakeTimeServer::FakeTimeServer() : context_(new QObject)
{
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

FakeTimeServer::~FakeTimeServer()
{
    // Deleting the server also deletes the sockets that are its children, which cancels answers
    // still waiting for their delay. It must happen before quit(), while the event loop can still
    // run the call.
    QMetaObject::invokeMethod(context_, [this] { delete server_; server_ = nullptr; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

// For example, 1000 gives {"code":0,"msg":"OK","result":{"time":1000}}.
QByteArray FakeTimeServer::timeBody(double ms)
{
    const QJsonObject o{{QStringLiteral("code"), 0},
                        {QStringLiteral("msg"), QStringLiteral("OK")},
                        {QStringLiteral("result"), QJsonObject{{QStringLiteral("time"), ms}}}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void FakeTimeServer::setBody(const QByteArray& body)
{
    QMutexLocker lock(&mutex_);
    body_ = body;
}

void FakeTimeServer::setDelayMs(int ms)
{
    QMutexLocker lock(&mutex_);
    delayMs_ = ms;
}

QStringList FakeTimeServer::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

bool FakeTimeServer::start(quint16 port)
{
    bool ok = false;
    // Blocks until the lambda is done, which makes capturing ok and port by reference valid and
    // port_ readable once start() returns.
    QMetaObject::invokeMethod(
        context_,
        [&] {
            const QHostAddress host(NetPolicy::instance().helperHost);
            server_ = new QTcpServer(context_);
            ok = NetPolicy::instance().permits(host, "bind") && server_->listen(host, port);
            if (!ok) {
                delete server_;
                server_ = nullptr;
                return;
            }
            port_ = server_->serverPort();
            QObject::connect(server_, &QTcpServer::newConnection, context_, [this] { serve(); });
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

void FakeTimeServer::serve()
{
    while (QTcpSocket* s = server_ ? server_->nextPendingConnection() : nullptr) {
        // Collects one connection's bytes across reads and is freed with the socket.
        auto* head = new QByteArray;
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QObject::destroyed, [head] { delete head; });
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, head] {
            head->append(s->readAll());
            // Bounds what a client can pile up without ever finishing its request head.
            if (head->size() > 65536) {
                s->abort();
                return;
            }
            // A head may arrive in pieces; nothing is answered before its closing blank line.
            if (!head->contains("\r\n\r\n"))
                return;
            QByteArray body;
            int delay;
            {
                QMutexLocker lock(&mutex_);
                requests_ << QString::fromLatin1(head->left(head->indexOf("\r\n")));
                body = body_;
                delay = delayMs_;
            }
            // Otherwise further bytes, such as a request body, would find the same blank line and
            // have the request recorded and answered again.
            head->clear();
            // The time is taken when the request arrives, so a delay of 500 ms delivers a time
            // about 500 ms old.
            if (body.isEmpty())
                body = timeBody(double(QDateTime::currentMSecsSinceEpoch()));
            const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            QPointer<QTcpSocket> guard(s);
            // With s as context the timer dies with the socket.
            QTimer::singleShot(delay, s, [guard, answer] {
                if (!guard)
                    return;
                guard->write(answer);
                // Closes only after the pending bytes are written, so the answer is not cut off.
                guard->disconnectFromHost();
            });
        });
    }
}
