#pragma once
// Streams one file message on a socket: writes the head, then the file in
// chunks of at most 65536 bytes whenever the socket has room, without a
// nested event loop. A transfer that has not handed every byte to the socket
// within 30000 ms (monotonic clock), a file that ends early or a socket that
// goes away ends it; the connection is then aborted, because the peer would
// otherwise read the next message as the rest of the file.

#include <QFile>
#include <QObject>
#include <QTimer>

class QTcpSocket;

class TcpFileStreamer : public QObject {
    Q_OBJECT
public:
    static constexpr int kChunkBytes = 65536;
    static constexpr int kTimeoutMs = 30000;
    static constexpr qint64 kMaxFileBytes = 0x7fffffff;

    // Opens the file; size() is -1 when it cannot be opened or is too large.
    TcpFileStreamer(QTcpSocket* socket, const QString& path);

    qint64 size() const { return size_; }
    // Writes the head and starts streaming; emits finished() later, when done.
    void begin(const QByteArray& head);

signals:
    void finished(bool complete);

private:
    void pump();
    void fail(const QString& why);
    void finish(bool complete);
    void checkDeadline();

    QTcpSocket* socket_;
    QFile file_;
    qint64 size_ = -1;
    qint64 remaining_ = 0;
    qint64 deadline_ = 0;
    QTimer watchdog_;
    bool done_ = false;
};
