/*
 * Feeds a file to the socket at the pace at which the socket sends. begin() queues the head, and
 * each bytesWritten signal then calls pump() to top up the socket's buffer until the file is used
 * up. Success, failure and timeout all end in finish(), where done_ makes sure that finished() is
 * emitted once.
 */
#include "NetCore/TcpFileStreamer.h"

#include "platform/Clock.h"

#include <QDebug>
#include <QTcpSocket>

namespace {
// Bytes kept queued in the socket while a file streams.
constexpr qint64 kQueuedBytes = 4 * TcpFileStreamer::kChunkBytes;
// The deadline is checked at this interval, so a stalled transfer may end up to about a tick late.
constexpr int kWatchdogTickMs = 250;
} // namespace

TcpFileStreamer::TcpFileStreamer(QTcpSocket* socket, const QString& path)
    : QObject(socket), socket_(socket), file_(path)
{
    if (!file_.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("tcp file send: cannot open %1: %2").arg(path, file_.errorString());
        return;
    }
    if (file_.size() > kMaxFileBytes) {
        qWarning().noquote() << QStringLiteral("tcp file send: %1 is too large (%2 bytes)").arg(path).arg(file_.size());
        file_.close();
        return;
    }
    // Stays -1 on the early returns above, which tells an unusable file from an empty one.
    size_ = file_.size();
}

void TcpFileStreamer::begin(const QByteArray& head)
{
    remaining_ = size_;
    deadline_ = Clock::instance().monotonicMs() + kTimeoutMs;
    connect(socket_, &QTcpSocket::bytesWritten, this, &TcpFileStreamer::pump);
    connect(socket_, &QTcpSocket::disconnected, this, [this] { fail(QStringLiteral("connection closed")); });
    watchdog_.setInterval(kWatchdogTickMs);
    connect(&watchdog_, &QTimer::timeout, this, &TcpFileStreamer::checkDeadline);
    watchdog_.start();
    // The chunks follow from bytesWritten, so finished() is never emitted
    // before begin() returns.
    socket_->write(head);
}

void TcpFileStreamer::pump()
{
    if (done_)
        return;
    // At most four chunks are topped up at a time, so a large file is never held whole in memory.
    // A file of 150000 bytes goes out as 65536, 65536 and 18928.
    while (remaining_ > 0 && socket_->bytesToWrite() < kQueuedBytes) {
        const QByteArray chunk = file_.read(qMin<qint64>(kChunkBytes, remaining_));
        // The size was taken when the file was opened; an empty read means that it shrank or
        // cannot be read, and the promised length cannot be met.
        if (chunk.isEmpty()) {
            fail(QStringLiteral("%1 ended %2 bytes early").arg(file_.fileName()).arg(remaining_));
            return;
        }
        const qint64 accepted = socket_->write(chunk);
        if (accepted != chunk.size()) {
            fail(QStringLiteral("write failed: %1").arg(socket_->errorString()));
            return;
        }
        remaining_ -= accepted;
    }
    // Also ends an empty file, once the head has gone out. Complete means handed to the socket,
    // not received by the peer.
    if (remaining_ <= 0)
        finish(true);
}

void TcpFileStreamer::checkDeadline()
{
    if (!done_ && Clock::instance().monotonicMs() >= deadline_)
        fail(QStringLiteral("%1 not sent within %2 ms, %3 bytes left").arg(file_.fileName()).arg(kTimeoutMs).arg(remaining_));
}

void TcpFileStreamer::fail(const QString& why)
{
    if (done_)
        return;
    qWarning().noquote() << QStringLiteral("tcp file send aborted, closing the connection: %1").arg(why);
    // abort() emits disconnected, which would call fail() again.
    disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
    finish(false);
}

void TcpFileStreamer::finish(bool complete)
{
    if (done_)
        return;
    done_ = true;
    watchdog_.stop();
    file_.close();
    disconnect(socket_, nullptr, this, nullptr);
    emit finished(complete);
    deleteLater();
}
