#pragma once
// The remote-monitor helper on loopback, for tests and the demo. It listens
// on a TCP port of the helper link (NetPolicy's helper address), reads the
// monitor's messages, records every one of them and answers heartbeats with
// the four server flags; answers to the other messages carry code 0 only.
// A named mode makes it misbehave the way a broken helper would. It runs on a
// thread of its own.

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

class FakeRemoteHelperWorker;

class FakeRemoteHelper {
public:
    enum class Mode {
        Healthy,           // answers every heartbeat at once
        Silent,            // reads messages, never answers
        Slow,              // answers every message kSlowAnswerMs later (on the clock seam)
        WrongTypes,        // the flags as numbers and texts, not booleans
        GarbageBody,       // heartbeat answers whose body is no JSON
        RepeatedKeys,      // heartbeat answers whose objects name keys twice
        CrashAfterAccept,  // accepts, then drops the connection and stops listening
        Refuse,            // does not listen: connections are refused
    };
    // Later than the link's liveness time (8 s) and between two of its
    // one-second ticks, so that an answer never falls due on the tick that
    // finds the link silent: the link always finds it down first.
    static constexpr int kSlowAnswerMs = 9500;

    struct Message {
        QString path;
        QString taskid;
        QJsonObject body;
    };

    FakeRemoteHelper();
    ~FakeRemoteHelper();
    FakeRemoteHelper(const FakeRemoteHelper&) = delete;
    FakeRemoteHelper& operator=(const FakeRemoteHelper&) = delete;

    // Takes a port (0: any free one) and, unless the mode refuses, listens on
    // it. False when the port cannot be had.
    bool start(Mode mode = Mode::Healthy, quint16 port = 0);
    quint16 port() const;

    Mode mode() const;
    void setMode(Mode mode);
    // The "result" object of heartbeat answers; every flag true at first.
    void setHeartbeatResult(const QJsonObject& result);

    // What a helper process does when it starts and when it is killed: listen
    // (unless the mode refuses), or stop listening and drop every connection.
    void processStarted();
    void processKilled();
    bool listening() const;

    // Answers held back by the slow mode whose time on the clock has come
    // but that are not written yet (the helper writes them within about
    // 10 ms).
    int answersDue() const;

    QList<Message> messages() const;
    QList<Message> messages(const QString& name) const;  // by the last path element
    int count(const QString& name) const;
    void clearMessages();
    int connectionsAccepted() const;
    int openConnections() const;

    static QString modeName(Mode mode);
    // False for an unknown name.
    static bool modeFromName(const QString& name, Mode* mode);

private:
    friend class FakeRemoteHelperWorker;
    QThread thread_;
    FakeRemoteHelperWorker* worker_;
    mutable QMutex mutex_;
    Mode mode_ = Mode::Healthy;
    QJsonObject result_;
    QList<Message> messages_;
    int accepted_ = 0;
};
