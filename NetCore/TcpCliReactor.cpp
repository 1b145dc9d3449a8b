/*
 * Makes one outgoing connection on the worker thread and wraps it in a Session. A failed attempt
 * makes onStart return false, which ends the worker and becomes the result of initialize(). Asking
 * for the live sessions from another thread can restart the whole worker when the connection is
 * down but its session is still in the table.
 */
#include "NetCore/TcpCliReactor.h"

#include "NetCore/CQTcpSocket.h"
#include "NetCore/Session.h"
#include "NetCore/zaf_debugreport.h"
#include "platform/NetPolicy.h"

#include <QDebug>

namespace ZAFC {

TcpCliReactor::TcpCliReactor()
{
    ++zaf_debugreport::remainCliReactor;
}

TcpCliReactor::~TcpCliReactor()
{
    // The worker has to stop here, while this class still exists, because it calls the virtual
    // onFinish() on its way out.
    if (isRunning())
        deinitialize();
    remove_ClientSession(-1);
    --zaf_debugreport::remainCliReactor;
}

bool TcpCliReactor::isRunning()
{
    return loopRunning_.load();
}

bool TcpCliReactor::onStart()
{
    if (!NetPolicy::instance().permits(hostAddress_, "connect"))
        return false;
    CQTcpSocket* socket = nullptr;
    {
        QMutexLocker lock(&sessionMutex_);
        socket = new CQTcpSocket;
    }
    socket->connectToHost(hostAddress_, hostPort_, QIODevice::ReadWrite);
    // Blocks the worker, whose event loop has not started yet; initialize() waits just as long.
    if (!socket->waitForConnected(kConnectWaitMs)) {
        qInfo().noquote() << QStringLiteral("tcp client: no connection to %1:%2 (%3)")
                                 .arg(hostAddress_.toString())
                                 .arg(hostPort_)
                                 .arg(socket->errorString());
        delete socket;
        return false;
    }
    updateSoftCnted();
    auto* session = new Session(this, socket, nextSessionId());
    // The handlers are connected before the session enters the table, where other threads can find
    // it.
    InitSession(session);
    append_ClientSession(session);
    return true;
}

void TcpCliReactor::onFinish()
{
    dropAllSessionsNow();
}

QList<int> TcpCliReactor::getAliveSession()
{
    QList<int> alive;
    bool stale = false;
    {
        // The lock ends with this block because a restart waits for the worker, and the worker
        // takes the same mutex in dropAllSessionsNow().
        QMutexLocker lock(&sessionMutex_);
        for (auto it = sessionMap_.cbegin(); it != sessionMap_.cend(); ++it) {
            if (!it.value())
                continue;
            if (it.value()->isWorking())
                alive << it.key();
            else
                stale = true;
        }
    }
    // A session whose connection went down: connect again (not possible on
    // the worker thread, which the restart stops).
    if (stale && alive.isEmpty() && !onWorkerThread() && reAction(hostAddress_, hostPort_))
        return TcpReactor::getAliveSession();
    return alive;
}

bool TcpCliReactor::hasSession()
{
    QMutexLocker lock(&sessionMutex_);
    for (const QPointer<Session>& s : qAsConst(sessionMap_))
        if (s)
            return true;
    return false;
}

} // namespace ZAFC
