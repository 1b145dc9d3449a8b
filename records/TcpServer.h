#pragma once
// The register server: answers a plant controller's Modbus/TCP requests for
// the monitor's production registers (ModbusRegisters) and clears the
// picture counters on request. The main window creates it early in its
// start-up and starts it listening (RegisterFeed::start).
//
// All socket work runs on a pool of one thread with its own event loop. The
// server thread never waits for the GUI thread: it answers from the register
// snapshot and clears the counters itself, then tells the GUI thread through
// a queued signal. Each connection's stream is cut into requests by the
// Modbus/TCP length field, so split and pipelined requests are answered in
// order. At most kMaxConnections clients are served at once (a further one
// is closed at once), a client that sends nothing for kIdleMs (on the
// program's monotonic clock) is closed, and a closed connection's socket is
// freed.

#include <QHostAddress>
#include <QObject>
#include <QSharedPointer>

#include <atomic>
#include <memory>

class QThreadPool;
class QTcpServer;
class QTcpSocket;
class QTimer;

class TcpServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 8;
    static constexpr qint64 kIdleMs = 60000;
    static constexpr int kIdleCheckMs = 250;
    // Replies a client leaves unread beyond this close its connection.
    static constexpr qint64 kMaxUnsentBytes = 1 << 20;

    TcpServer();
    ~TcpServer() override;

    // Stops a running server and starts it on address:port (port 0: a free
    // port, see listeningPort). True when it listens; false (logged) when the
    // network policy refuses the address or the port cannot be bound.
    bool reAction(const QHostAddress& address, quint16 port);
    // Starts the worker on the pool and waits until it tried to listen.
    bool initialize();
    // Stops a running server and waits for its worker. Never waits for the
    // GUI thread, so it may be called at any time from the owner's thread.
    void deinitialize();
    bool isRunning() const { return running_.load(); }

    QHostAddress listeningAddress() const { return address_; }
    // The port bound (the chosen one when 0 was asked for); 0 while stopped.
    quint16 listeningPort() const { return boundPort_.load(); }
    // Clients connected now.
    int connectionCount() const { return connections_.load(); }
    // Client sockets not yet freed (served, closing or refused).
    int socketCount() const { return sockets_.load(); }

signals:
    // A client cleared the counters (emitted on the server thread after
    // they are zero).
    void modifyData();
    // Ends the worker's event loop.
    void readyToClose();

private:
    struct Worker;

    bool onStart();
    void onFinish();
    void acceptPending();
    void serve(QTcpSocket* socket);
    void closeIdle();
    // Stops serving a connection: forgets it, closes it (after the replies
    // in hand are sent) and frees its socket.
    void drop(QTcpSocket* socket);
    void forget(QTcpSocket* socket);

    QHostAddress address_;
    quint16 port_ = 0;
    QSharedPointer<QThreadPool> socketThreadPool;
    QSharedPointer<QTcpServer> tcpServer; // exists while running; used on the server thread only
    std::unique_ptr<Worker> worker_;      // server-thread state of the running server
    std::atomic<bool> running_{false};
    std::atomic<quint16> boundPort_{0};
    std::atomic<int> connections_{0};
    std::atomic<int> sockets_{0};
};
