#pragma once
// Helpers of the KREL node tests.

#include "tests/NetCore/UdpTestEnv.h"

#include <QByteArray>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <netinet/in.h>

inline sockaddr_in krelSender(const QString& address, quint16 port = 40000)
{
    const std::string ip = los(address.toLatin1().constData());
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ::inet_addr(ip.c_str());
    return a;
}

// The receive buffer the listener hands over.
inline QByteArray krelBuffer(const QByteArray& frame)
{
    const QByteArray datagram = lo(frame);
    QByteArray b(2048, '\0');
    std::memcpy(b.data(), datagram.constData(), size_t(qMin(datagram.size(), 2048)));
    return b;
}

// Stops a node's periodic timers so that a test drives its ticks alone.
template <class Node>
void stopPeriodicTimers(Node& node)
{
    for (QTimer* t : node.template findChildren<QTimer*>())
        if (!t->isSingleShot())
            t->stop();
}

// Runs the event loop until whatever the node had set going has run: the
// events posted to it so far, its single-shot timers (started by such
// events) and the events their time-outs post. What it sends on the way has
// left once this returns; DatagramProbe::textsBeforeMarker() then shows it.
template <class Node>
bool drainNode(Node& node)
{
    for (int round = 0; round < 3; ++round) {
        auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(&node, [reached] { *reached = true; }, Qt::QueuedConnection);
        const bool drained = QTest::qWaitFor(
            [&] {
                if (!*reached)
                    return false;
                for (QTimer* t : node.template findChildren<QTimer*>())
                    if (t->isSingleShot() && t->isActive())
                        return false;
                return true;
            },
            UdpTestEnv::kHangMs);
        if (!drained)
            return false;
    }
    return true;
}
