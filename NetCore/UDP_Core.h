#pragma once
// Base of every UDP node: the table of this PC's network cards, the device
// identity, bound listening sockets served by one listener thread of the
// node's own, and a blocking request with reply (send_core).
//
// The listener hands each received datagram, as a zero-filled 2048-byte
// buffer, to AnalysisRecvMessage: on the listener thread when directAnalysis
// is true, otherwise queued to the node's own thread. Subclasses parse their
// protocol there and may emit sig_sync_send_core with a reply text, which ends
// a waiting send_core.

#include "NetCore/UdpTypes.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <string>

class RateLimitedLog;

Q_DECLARE_METATYPE(sockaddr_in)
Q_DECLARE_METATYPE(std::string)

// Result codes of addListen and send_core (bit values).
enum KREL_INTER_ERROR {
    KREL_INTER_SUCCESS = 0,
    KREL_INTER_BROADCAST_ERROR = 2,   // the broadcast option could not be set
    KREL_INTER_BIND_ERROR = 4,        // bind failed (or the address is not permitted)
    KREL_INTER_NONBLOCK_ERROR = 8,    // the socket could not be made non-blocking
    KREL_INTER_TIMEOUT = 16,          // no reply within the wait
    KREL_INTER_BAD_WAIT = 32          // a negative wait or resend interval
};

class UDP_Core : public QObject {
    Q_OBJECT
public:
    static constexpr int kRecvBufferSize = 2048;

    explicit UDP_Core(QObject* parent = nullptr);
    ~UDP_Core() override;

    QMap<QString, NetBase> netbaseMap;   // the cards, keyed by MAC text
    QString systemID;                    // identity of this device
    bool directAnalysis = false;         // analyse on the listener thread
    QFuture<void> listenFuture;          // the running listener
    std::atomic<bool> listening{false};  // the listener loops while set
    QList<int> listenSockets;            // bound listening sockets, in order added
    QMutex listenMutex;                  // guards listenSockets and the listener's start

    // Opens a receiving socket bound to ip:port and makes sure the listener runs.
    KREL_INTER_ERROR addListen(std::string ip, int port);
    // Ends the listener and waits until it has finished.
    void stopListen();
    // Sends msg as cond describes and waits (at most 1000 ms) for the next reply
    // text that the node reports. 0 reply in `reply`, 16 time-out, 32 bad wait.
    int send_core(Udpsend_Cond cond, std::string msg, std::string& reply);

    // The first card (in key order) whose ip is exactly `ip`; empty when none.
    NetBase foundNetBaseByIP(const QString& ip);
    // The ip of the last card (in key order) whose subnet contains `ip`.
    QString getSameUseNet(QString ip);

public slots:
    virtual QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf);
    virtual void PrintRecvMsg(QString a, QString b);
    // The listener loop (runs on the node's listener thread).
    void Slot_StartListen();

signals:
    void sig_sync_send_core(QString recv);

protected:
    // One send of msg from srcIp to dstIp:dstPort, waiting up to waitMs for a
    // reply (send_core's result; the reply itself is not kept).
    int sendOnce(const QString& dstIp, int dstPort, const QString& srcIp, const std::string& msg, int waitMs);
    // The same from the address of this PC on dstIp's subnet.
    int sendText(const QString& dstIp, int dstPort, const QString& text, int waitMs);

    // Text of a receive buffer: the bytes before the first zero byte, at most
    // the whole buffer.
    static QByteArray bufferText(const QByteArray& recvbuf);

    // The log of lines written per datagram (received, sent, rejected): at
    // most one line a second per cause, with the count of those held back.
    RateLimitedLog& datagramLog() { return *datagramLog_; }

private:
    void receiveOne(int fd);
    void wakeListener();

    QThreadPool listenPool_;              // one thread: the listener, off the global pool
    bool listenerActive_ = false;         // under listenMutex
    std::atomic<QThread*> listenThread_{nullptr};
    int wakeFds_[2] = {-1, -1};
    std::unique_ptr<RateLimitedLog> datagramLog_;
};
