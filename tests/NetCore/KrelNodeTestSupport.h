#pragma once
// Helpers of the KREL node tests.

#include "tests/NetCore/UdpTestEnv.h"

#include <QByteArray>
#include <QTimer>

#include <arpa/inet.h>
#include <cstring>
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
