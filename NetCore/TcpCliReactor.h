#pragma once
// Client endpoint: one outgoing connection, made when the worker starts
// (at most 100 ms wait). Reconnecting after a lost connection is the
// owner's business (hasSession() turns false).

#include "NetCore/TcpReactor.h"

namespace ZAFC {

class TcpCliReactor : public TcpReactor {
    Q_OBJECT
public:
    static constexpr int kConnectWaitMs = 100;

    TcpCliReactor();
    ~TcpCliReactor() override;

    QList<int> getAliveSession() override;
    bool isRunning() override;
    bool onStart() override;
    void onFinish() override;

    // A session of the table still exists (connected or not).
    bool hasSession();
};

} // namespace ZAFC
