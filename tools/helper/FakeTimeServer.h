#pragma once
// The monitoring server's time service on loopback, for tests and the demo:
// answers every HTTP request with a JSON body (by default
// {"code":0,"result":{"time": <now in ms>}}), optionally after a delay, and
// records the request lines. It runs on a thread of its own.

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QThread>

class QTcpServer;

class FakeTimeServer {
public:
    FakeTimeServer();
    ~FakeTimeServer();
    FakeTimeServer(const FakeTimeServer&) = delete;
    FakeTimeServer& operator=(const FakeTimeServer&) = delete;

    // Listens on NetPolicy's helper address; port 0 takes any free port.
    bool start(quint16 port = 0);
    quint16 port() const { return port_; }

    // The answer's body; empty: the current time.
    void setBody(const QByteArray& body);
    // Real milliseconds before the answer is sent.
    void setDelayMs(int ms);
    static QByteArray timeBody(double ms);

    QStringList requests() const;

private:
    void serve();
    QThread thread_;
    QObject* context_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    QByteArray body_;
    int delayMs_ = 0;
    QStringList requests_;
};
