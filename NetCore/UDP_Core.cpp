/*
 * Receives UDP on one background thread and sends it from the caller's. addListen binds a socket
 * and starts the listener if none is active; the listener polls the sockets and passes datagrams
 * to the virtual AnalysisRecvMessage, directly or queued to the object's thread. The base version
 * emits sig_sync_send_core, which ends the wait in send_core; an override has to emit it too if
 * its sends are to get a reply. listenMutex guards the socket list and the decision to start or
 * end the listener.
 */
#include "NetCore/UDP_Core.h"

#include "NetCore/KREL_BroadcastSocket.h"
#include "NetCore/NetAddress.h"
#include "NetCore/NetCards.h"
#include "NetCore/NetIdentity.h"
#include "NetCore/RateLimitedLog.h"
#include "platform/NetPolicy.h"

#include <QDebug>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

UDP_Core::UDP_Core(QObject* parent) : QObject(parent), datagramLog_(std::make_unique<RateLimitedLog>())
{
    qRegisterMetaType<sockaddr_in>("sockaddr_in");
    qRegisterMetaType<std::string>("std::string");
    // With one thread, a run queued while the former one is ending starts only after that has
    // returned.
    listenPool_.setMaxThreadCount(1);
    // Non-blocking at both ends: the drain loop ends on an empty pipe, and a wake-up into a full
    // one returns at once.
    if (::pipe2(wakeFds_, O_NONBLOCK | O_CLOEXEC) != 0) {
        wakeFds_[0] = wakeFds_[1] = -1;
        qWarning() << "UDP node: no wake-up pipe, the listener ends within 200 ms";
    }
    netbaseMap = readNetBaseMap();
    systemID = getuuid();
}

UDP_Core::~UDP_Core()
{
    // The listener stops before any socket is closed, so it never polls or
    // reads a descriptor that is closed or already reused.
    stopListen();
    QMutexLocker l(&listenMutex);
    for (int fd : listenSockets)
        if (fd > 0)
            ::close(fd);
    listenSockets.clear();
    for (int fd : wakeFds_)
        if (fd >= 0)
            ::close(fd);
}

KREL_INTER_ERROR UDP_Core::addListen(std::string ip, int port)
{
    qDebug().noquote() << "listen:" << QStringLiteral("%1/%2").arg(QString::fromStdString(ip)).arg(port);
    listening = true;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        if (fd >= 0)
            ::close(fd);
        return KREL_INTER_BROADCAST_ERROR;
    }
    // poll can report a socket readable and recvfrom still find nothing; a blocking socket would
    // then hold up the one listener for the other sockets.
    if (set_socket_nonblock(fd) < 0) {
        ::close(fd);
        return KREL_INTER_NONBLOCK_ERROR;
    }
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_port = htons(quint16(port));
    local.sin_addr.s_addr = ::inet_addr(ip.c_str());
    if (!NetPolicy::instance().permits(QHostAddress(nint2string(local.sin_addr.s_addr)), "bind")
        || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd);
        return KREL_INTER_BIND_ERROR;
    }

    // Whether a listener must be started is decided under the lock that the
    // listener also takes when it decides to end: a socket added while it
    // ends is served by a new run.
    QMutexLocker l(&listenMutex);
    listenSockets.append(fd);
    // Set again under the lock, since a run that ended on an empty list after the first assignment
    // has cleared it.
    listening = true;
    wakeListener();
    if (!listenerActive_) {
        // Set here and not by the run itself, so that a second addListen before the thread starts
        // does not queue another run.
        listenerActive_ = true;
        listenFuture = QtConcurrent::run(&listenPool_, [this] { Slot_StartListen(); });
    }
    return KREL_INTER_SUCCESS;
}

void UDP_Core::wakeListener()
{
    if (wakeFds_[1] >= 0) {
        const char b = 1;
        // A write that fails on a full pipe loses nothing, as the bytes still in it wake the
        // listener anyway.
        [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &b, 1);
    }
}

void UDP_Core::stopListen()
{
    listening = false;
    wakeListener();
    if (listenThread_.load() == QThread::currentThread())
        return; // called from a handler on the listener itself: it ends after this datagram
    QFuture<void> running;
    {
        QMutexLocker l(&listenMutex);
        // Only the copy is made under the lock. The listener needs the same lock to end, so
        // waiting while holding it would deadlock.
        running = listenFuture;
    }
    running.waitForFinished();
}

void UDP_Core::Slot_StartListen()
{
    listenThread_ = QThread::currentThread();
    std::vector<pollfd> polled;
    QList<int> fds;
    for (;;) {
        {
            QMutexLocker l(&listenMutex);
            if (!listening || listenSockets.isEmpty()) {
                if (listenSockets.isEmpty())
                    listening = false;
                listenerActive_ = false;
                break;
            }
            fds = listenSockets;
        }
        polled.clear();
        // poll skips negative descriptors, and the placeholder keeps index i the same in polled
        // and fds. The pipe has to follow last, where polled.back() looks for it.
        for (int fd : fds)
            polled.push_back({fd > 0 ? fd : -1, POLLIN, 0});
        if (wakeFds_[0] >= 0)
            polled.push_back({wakeFds_[0], POLLIN, 0});
        const int n = ::poll(polled.data(), nfds_t(polled.size()), 200);
        if (n <= 0)
            continue;
        // Emptied completely, or the next poll would return at once for the same bytes.
        if (wakeFds_[0] >= 0 && (polled.back().revents & POLLIN)) {
            char drain[64];
            while (::read(wakeFds_[0], drain, sizeof(drain)) > 0) {
            }
        }
        for (int i = 0; i < fds.size(); ++i) {
            if (!listening)
                break;
            // POLLERR is read as well, because recvfrom fetches and clears the socket's pending
            // error; left alone, it would make poll return at once again and again. One datagram
            // is taken per socket and round, so a busy socket cannot shut out the others.
            if (polled[size_t(i)].revents & (POLLIN | POLLERR))
                receiveOne(fds.at(i));
        }
    }
    listenThread_ = nullptr;
    qDebug() << "finish listening" << QThread::currentThreadId();
}

void UDP_Core::receiveOne(int fd)
{
    sockaddr_in own;
    socklen_t ownLen = sizeof(own);
    std::memset(&own, 0, sizeof(own));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLen);

    // Zero-filled and handed on at full size: the analysis does not get the received length, and
    // text ends at the first zero. recvfrom cuts a longer datagram at this size.
    QByteArray recvbuf(kRecvBufferSize, '\0');
    sockaddr_in from;
    socklen_t fromLen = sizeof(from);
    std::memset(&from, 0, sizeof(from));
    const ssize_t got =
        ::recvfrom(fd, recvbuf.data(), size_t(kRecvBufferSize), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got < 0) {
        // Nothing was received: no analysis, so a failed receive can never
        // end a pending wait as if it were a reply.
        const int error = errno;
        if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)
            datagramLog_->warning(QStringLiteral("receive failed"),
                                  QStringLiteral("[UDP_RCV] %1/%2: receive failed: %3")
                                      .arg(nint2string(own.sin_addr.s_addr))
                                      .arg(ntohs(own.sin_port))
                                      .arg(QString::fromLocal8Bit(std::strerror(error))));
        return;
    }

    QString result;
    // When queued, the analysis runs later and needs an event loop on the object's thread; its
    // result is not known here, so a fixed success goes into the log line.
    if (!directAnalysis && thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(this, "AnalysisRecvMessage", Qt::QueuedConnection,
                                  Q_ARG(sockaddr_in, from), Q_ARG(QByteArray, recvbuf));
        result = QStringLiteral("success");
    } else {
        result = AnalysisRecvMessage(from, recvbuf);
    }
    const QByteArray text = bufferText(recvbuf);
    const QString line = QStringLiteral("[UDP_RCV] %1/%2 <- %3/%4 (%5): ")
                             .arg(nint2string(own.sin_addr.s_addr))
                             .arg(ntohs(own.sin_port))
                             .arg(nint2string(from.sin_addr.s_addr))
                             .arg(ntohs(from.sin_port))
                             .arg(text.size())
                         + QString::fromUtf8(text);
    PrintRecvMsg(result, line);
}

// Takes the bytes before the first zero, or the whole buffer when there is none; the bound keeps
// the search inside it.
QByteArray UDP_Core::bufferText(const QByteArray& recvbuf)
{
    return QByteArray(recvbuf.constData(), int(qstrnlen(recvbuf.constData(), uint(recvbuf.size()))));
}

QString UDP_Core::AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf)
{
    Q_UNUSED(saclient);
    emit sig_sync_send_core(QString::fromLatin1(bufferText(recvbuf)));
    return QStringLiteral("success");
}

void UDP_Core::PrintRecvMsg(QString a, QString b)
{
    // One cause per direction and analysis result: a flood of one kind of
    // datagram costs one line a second.
    const QString tag = b.section(QLatin1Char(' '), 0, 0);
    datagramLog_->info(tag == a ? tag : tag + QLatin1Char(' ') + a, b);
}

// Waits in a nested event loop for the first text that sig_sync_send_core reports, whoever sent
// it, and returns success with that text in reply, or a timeout code. A wait of 5000 ms is cut to
// 1000 ms. Negative times are refused before a socket is made.
int UDP_Core::send_core(Udpsend_Cond cond, std::string msg, std::string& reply)
{
    if (cond.waitMs < 0 || cond.resendMs < 0)
        return KREL_INTER_BAD_WAIT;

    KREL_BroadcastSocket socket(cond);
    const int waitMs = qMin(cond.waitMs, 1000);
    const QString sendLine = QStringLiteral("[UDP_SND] %1/%2 -> %3/%4 (%5): ")
                                 .arg(socket.localAddress())
                                 .arg(socket.localPort())
                                 .arg(QString::fromStdString(cond.dstIP))
                                 .arg(cond.dstPort)
                                 .arg(msg.size())
                             + QString::fromUtf8(msg.data(), int(msg.size()));
    auto sendOnce = [&] {
        socket.send(msg);
        PrintRecvMsg(sendLine, sendLine);
    };

    QEventLoop loop;
    bool done = false;
    bool timedOut = false;
    QTimer waitTimer;
    waitTimer.setSingleShot(true);
    waitTimer.setTimerType(Qt::PreciseTimer);
    connect(&waitTimer, &QTimer::timeout, &loop, [&] {
        if (done)
            return;
        done = true;
        timedOut = true;
        loop.quit();
    });
    // The signal can come from the listener thread. Queued with loop as context, the step runs on
    // the calling thread, which owns these locals, and inside exec, where quit takes effect.
    const QMetaObject::Connection replyConnection = connect(
        this, &UDP_Core::sig_sync_send_core, &loop,
        [&](const QString& text) {
            if (done)
                return;
            done = true;
            const QByteArray bytes = text.toUtf8();
            reply.assign(bytes.constData(), size_t(bytes.size()));
            waitTimer.stop();
            loop.quit();
        },
        Qt::QueuedConnection);

    // A single send goes out before the wait starts, so that a zero wait
    // cannot end the call before the datagram has left; the reply step is
    // already connected, so that an answer reported at once is not missed.
    if (cond.resendMs == 0)
        sendOnce();
    // After a single send the datagram is already out, yet the code is the timeout one, so a
    // caller with a zero wait cannot read it as a failure.
    if (waitMs == 0) {
        disconnect(replyConnection);
        return KREL_INTER_TIMEOUT;
    }

    QTimer sendTimer;
    sendTimer.setTimerType(Qt::PreciseTimer);
    if (cond.resendMs > 0) {
        connect(&sendTimer, &QTimer::timeout, &loop, sendOnce);
        // With resending, the first datagram leaves only after one interval: a 200 ms resend time
        // and a 1000 ms wait put it at 200 ms.
        sendTimer.start(cond.resendMs);
    }
    waitTimer.start(waitMs);
    loop.exec();
    disconnect(replyConnection);
    return timedOut ? KREL_INTER_TIMEOUT : KREL_INTER_SUCCESS;
}

int UDP_Core::sendOnce(const QString& dstIp, int dstPort, const QString& srcIp, const std::string& msg, int waitMs)
{
    Udpsend_Cond cond;
    cond.dstIP = dstIp.toStdString();
    cond.dstPort = dstPort;
    cond.srcIP = srcIp.toStdString();
    cond.waitMs = waitMs;
    cond.resendMs = 0;
    std::string reply;
    return send_core(cond, msg, reply);
}

int UDP_Core::sendText(const QString& dstIp, int dstPort, const QString& text, int waitMs)
{
    return sendOnce(dstIp, dstPort, getSameUseNet(dstIp), text.toStdString(), waitMs);
}

NetBase UDP_Core::foundNetBaseByIP(const QString& ip)
{
    for (auto it = netbaseMap.cbegin(); it != netbaseMap.cend(); ++it)
        if (it->ip == ip)
            return *it;
    return NetBase();
}

QString UDP_Core::getSameUseNet(QString ip)
{
    QString found;
    for (auto it = netbaseMap.cbegin(); it != netbaseMap.cend(); ++it) {
        const QString own = getSubNet(it->ip, it->mask);
        if (!own.isEmpty() && own == getSubNet(ip, it->mask))
            found = it->ip;
    }
    return found;
}
