#pragma once
// Server endpoint: listens on the stored address and port and makes one
// session per accepted connection.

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

private:
    void acceptPending(QTcpServer* server);

    QSharedPointer<CQTcpServer> tcpServer_;
};

} // namespace ZAFC
