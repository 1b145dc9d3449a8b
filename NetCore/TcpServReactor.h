#pragma once
// Server endpoint: listens on the stored address and port and makes one
// session per accepted connection. It keeps at most maxSessions connections
// (a new one closes the one idle longest), closes connections that complete
// no message within the idle time-out, and when accepting fails for want of
// descriptors it pauses accepting for a while instead of retrying at once.
// The limits come from NetPolicy when the reactor is made.

#include "NetCore/TcpReactor.h"

#include <QSharedPointer>

class CQTcpServer;
class QTcpServer;

namespace ZAFC {

class TcpServReactor : public TcpReactor {
    Q_OBJECT
public:
    TcpServReactor();
    ~TcpServReactor() override;

    bool isRunning() override;
    bool onStart() override;
    void onFinish() override;

    // The port actually listened on (useful after listening on port 0); 0
    // while not listening.
    quint16 serverPort();

    // Take effect from the next start (reAction).
    void setSessionLimits(int maxSessions, int idleTimeoutMs);
    void setAcceptPause(int ms) { acceptPauseMs_ = ms; }
    // Connections accepted and closed for the cap or the idle time-out, and
    // accept failures, since the reactor was made.
    int closedForCap() const { return closedForCap_.load(); }
    int closedIdle() const { return closedIdle_.load(); }
    int acceptFailures() const { return acceptFailures_.load(); }

private:
    void acceptPending(QTcpServer* server);
    void onAcceptError(QTcpServer* server);
    void closeIdleSessions();
    // Live sessions; closes the one idle longest while there are maxSessions or more.
    void makeRoomForOne();

    int maxSessions_;
    int idleTimeoutMs_;
    int acceptPauseMs_;
    bool acceptPaused_ = false;
    std::atomic<int> closedForCap_{0};
    std::atomic<int> closedIdle_{0};
    std::atomic<int> acceptFailures_{0};

    QSharedPointer<CQTcpServer> tcpServer_;
};

} // namespace ZAFC
