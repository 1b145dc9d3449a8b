#pragma once
// A fake remote-monitor helper on a free loopback port, with the helper port
// of NetPolicy pointed at it for the lifetime of this object, and a way to
// bring a link up against it the way the monitor does (InitStart with the
// network function on, then one answered heartbeat).

#include "tools/helper/FakeRemoteHelper.h"

class ZAF_NETMN;

class LinkedHelper {
public:
    explicit LinkedHelper(FakeRemoteHelper::Mode mode = FakeRemoteHelper::Mode::Healthy);
    ~LinkedHelper();
    LinkedHelper(const LinkedHelper&) = delete;
    LinkedHelper& operator=(const LinkedHelper&) = delete;

    bool started() const { return started_; }
    // Starts the link with the network function on and waits until its send
    // gate opens (a heartbeat answered); false on time-out. The recording
    // system port is told to accept the helper's start and end.
    bool open(ZAF_NETMN& link, int timeoutMs = 5000);

    FakeRemoteHelper helper;

private:
    quint16 savedPort_;
    bool started_ = false;
};
