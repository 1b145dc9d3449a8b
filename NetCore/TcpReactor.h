#pragma once
// One endpoint of the TCP message protocol. A one-thread pool runs a worker
// with an event loop in which every socket and session of the reactor lives.
// The reactor keeps the table of sessions and two tables of pending tasks
// (sent with post_sync and with post_async), routes incoming messages to
// sigRequest (requests), sigResponse_sync (replies to a pending synchronous
// task, matched by exact task id) and sigResponse_async (every other reply),
// and drops tasks older than 60000 ms.
//
// post_sync waits in a nested event loop of the calling thread: on the GUI
// thread input, timers and queued slots keep running meanwhile. Never call
// reAction or deinitialize on the worker thread (from a handler connected
// directly to a reactor signal): the reactor would wait for itself.

#include "NetCore/CTask_FormData.h"

#include <QAtomicInt>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

class QSemaphore;
class RateLimitedLog;
class Session;
class TcpReceiveBudget;

namespace ZAFC {

class TcpReactor : public QObject {
    Q_OBJECT
public:
    static constexpr int kTaskLifetimeMs = 60000;
    static constexpr int kTaskTimeoutPeriodMs = 60001;
    static constexpr int kSessionCheckPeriodMs = 10001;
    static constexpr int kMaxSyncWaitMs = 60000;

    TcpReactor();
    ~TcpReactor() override;

    virtual bool reAction(const QHostAddress& address, quint16 port);
    virtual void blockAllRecvSIG();
    virtual bool post_sync(CTask_FormData& req, CTask_FormData& rsp, int ms);
    virtual bool post_async(CTask_FormData& msg);
    virtual QList<int> getAliveSession();
    virtual qint64 getActFinallyTime();
    // The same moment on the monotonic clock, for measuring how long ago it was.
    qint64 getActFinallyMono() const { return actFinallyMono_.load(); }
    virtual bool isRunning() = 0;
    virtual bool onStart() = 0;
    virtual void onFinish() = 0;
    virtual bool initialize();
    virtual void deinitialize();
    virtual void InitSession(Session* session);
    virtual void addSendQueue(CTask_FormData& msg);
    virtual void updateSoftCnted();

    void append_ClientSession(Session* session);
    void remove_ClientSession(int key);
    void append_TcpTask(const CTask_FormData& msg);
    void append_TcpTask_Async(const CTask_FormData& msg);
    bool isAliveTcpTask(QString taskid);
    bool isAliveTcpTask_Async(QString taskid, TcpTsk_Info& info);
    TcpTsk_Info remove_TaskFromList(QString taskid);
    TcpTsk_Info remove_TaskAsync_FromList(QString taskid);
    void getTcpTask_dofunc(QString taskid, QString name, QList<QVariant> args);

    // "vivadozo#" + local "yyyyMMdd_hhmmss_zzz_" + a process-wide counter.
    static QString generateTaskId();

    QHostAddress hostAddress() const;
    quint16 hostPort() const;
    // Pending tasks of each table, for reports and tests.
    int syncTaskCount();
    int asyncTaskCount();
    // Ids in the session table, live or not.
    QList<int> sessionIds();

    // Called by a session as its destruction starts: drops its table entry.
    void sessionDestroyed(int id, Session* session);

    // The bytes that all sessions of this reactor may hold while receiving
    // (NetPolicy's tcpReceiveBudgetBytes when the reactor is made); a session
    // that would pass it is closed.
    std::shared_ptr<TcpReceiveBudget> receiveBudget() const { return receiveBudget_; }
    void setReceiveBudget(qint64 bytes);
    // The log of what peers do wrong: one line a second per cause.
    RateLimitedLog& peerLog() { return *peerLog_; }

public slots:
    // Drops tasks created more than 60000 ms ago (monotonic clock).
    void checkTaskTimeout();
    // Drops table entries of deleted sessions.
    void checkSessions();

signals:
    void sigResponse_sync(CTask_FormData obj);
    void sigResponse_async(CTask_FormData obj);
    void sigRequest(CTask_FormData obj);
    // A reply whose content cannot be read: it was logged and dropped, but
    // the peer answered (the activity time counts it).
    void sigUnreadableReply(QString taskid);
    void readyToClose();

protected:
    struct PendingTask {
        TcpTsk_Info info;
        qint64 createdMono = 0;
    };

    // Runs the worker: onStart, then the event loop until readyToClose.
    void workerTask(QSemaphore* started, std::atomic<bool>* ok);
    // Deletes every session at once; only on the worker thread.
    void dropAllSessionsNow();
    bool onWorkerThread() const;
    void registerTask(QMap<QString, PendingTask>& table, const CTask_FormData& msg);
    // Takes a task out of a table (stamping finishact_timing); false when absent.
    bool takeTask(QMap<QString, PendingTask>& table, const QString& taskid, TcpTsk_Info* info);
    void routeReply(const CTask_FormData& reply);
    static int nextSessionId();

    QSharedPointer<QThreadPool> socketThreadPool_;
    QMutex sessionMutex_;
    QMap<int, QPointer<Session>> sessionMap_;
    QMutex taskMutex_;
    QMap<QString, PendingTask> syncTaskMap_;
    QMap<QString, PendingTask> asyncTaskMap_;
    QTimer taskTimeoutTimer_;
    QTimer sessionCheckTimer_;
    QHostAddress hostAddress_;
    quint16 hostPort_ = 0;
    std::atomic<qint64> actFinallyTime_{0};
    std::atomic<qint64> actFinallyMono_{0};
    std::atomic<bool> loopRunning_{false};
    std::atomic<QThread*> workerThread_{nullptr};
    std::shared_ptr<TcpReceiveBudget> receiveBudget_;
    std::unique_ptr<RateLimitedLog> peerLog_;

    static QAtomicInt _increase_index_task;
    static QAtomicInt _increase_index_session;
};

} // namespace ZAFC
