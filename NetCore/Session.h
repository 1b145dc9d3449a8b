#pragma once
// One TCP connection of a reactor. The session owns its socket and lives in
// the reactor's worker thread: it cuts the incoming bytes into messages,
// reports the progress of each reply to the reactor, emits every accepted
// message, and writes outgoing messages in its own thread, one after the
// other (a further message waits while a file streams).

#include "NetCore/CTask_FormData.h"
#include "NetCore/SCI_ExecObj_Recv.h"
#include "NetCore/SCI_ExecObj_Send.h"
#include "NetCore/TcpStreamFramer.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSharedPointer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <memory>

namespace ZAFC {
class TcpReactor;
}
class TcpFileStreamer;

class Session : public QThread {
    Q_OBJECT
public:
    // Takes over the socket (which must live in the calling thread); the
    // reactor may be null (no progress reports).
    Session(ZAFC::TcpReactor* reactor, QTcpSocket* socket, int sessionid);
    ~Session() override;

    // Socket present and connected; safe to ask from any thread.
    bool isWorking() const { return connected_.load(); }
    int getSessionId() const { return sessionid; }
    QTcpSocket* getSocket() const { return socket.data(); }
    // Outgoing messages not yet handed to the socket (session thread only).
    int pendingSends() const { return sendqueue_.size(); }
    // Monotonic time of the last complete message received (of the
    // connection's start before the first); a peer that trickles bytes
    // without completing a message stays idle.
    qint64 lastMessageMs() const { return lastMessageMs_.load(); }
    // Bytes this connection holds in its receive buffers.
    qint64 heldBytes() const { return framer_.charged(); }
    // Closes the connection at once (session thread only) with a log line
    // (at most one a second per cause); the session is then deleted like
    // after any other end of its connection.
    void closeConnection(const QString& cause, const QString& why);

    // The receive step, run on every readyRead.
    void analyseBuffer_Setup1();
    // The dispatch step of a complete message.
    void analyseBuffer_Setup2_5(SCI_ExecObj_Recv& reader);
    // Start of the queue worker loop; nothing adds to its queue.
    void analyseBuffer_Setup2();

    const int sessionid;

signals:
    void sigRequest(CTask_FormData obj);
    void sigResponse_sync(CTask_FormData obj);
    // A complete message whose content cannot be read (logged and dropped):
    // its task id, and whether it is a reply.
    void sigUnreadable(QString taskid, bool reply);

public slots:
    // Writes one message; callable from any thread.
    void SlotSendAction(SCI_ExecObj_Send send);

protected:
    void run() override;

private:
    void pumpSendQueue();
    void onStateChanged(QAbstractSocket::SocketState state);
    void warn(const QString& cause, const QString& line);

    std::atomic<bool> running{false};
    QSharedPointer<QTcpSocket> socket;
    QMutex mutex;
    TcpStreamFramer framer_;
    QList<SCI_ExecObj_Recv> recvqueue;
    ZAFC::TcpReactor* reactor;
    std::atomic<bool> connected_{false};
    QList<SCI_ExecObj_Send> sendqueue_;
    QPointer<TcpFileStreamer> streaming_;
    std::atomic<qint64> lastMessageMs_{0};
};
