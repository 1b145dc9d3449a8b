#pragma once
// Records shared by the UDP nodes: one network card and one request of
// UDP_Core::send_core.

#include "platform/NetPolicy.h"

#include <QString>

#include <string>

// One network card of this PC.
struct NetBase {
    QString name;     // card name
    QString ip;       // IPv4 address, dotted text
    QString mask;     // netmask, dotted text
    QString gateway;  // default gateway, dotted text
    QString mac;      // "00:1a:2b:3c:4d:5e"
};

// One request of UDP_Core::send_core, passed by value. The defaults address
// the IO box's port on the limited broadcast, from any local address.
struct Udpsend_Cond {
    std::string dstIP = NetPolicy::instance().limitedBroadcast.toStdString();
    int dstPort = NetPolicy::instance().krelIoPort;
    std::string srcIP = "0.0.0.0";
    int waitMs = 100;    // reply wait, clamped to 1000 by send_core
    int resendMs = 0;    // 0: send once; otherwise the interval of repeated sends
};
