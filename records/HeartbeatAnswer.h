#pragma once
// The remote-monitor helper's answer to a heartbeat, read from its JSON
// body: {"result": {"cntserver", "register", "needokimg", "needvideo"}}.
// A flag is true only where the answer gives it as the JSON value true; an
// answer that is no object with a "result" object is unreadable and sets
// every flag false.

#include <QByteArray>

struct HeartbeatAnswer {
    bool readable = false;
    bool serverConnected = false;
    bool deviceRegistered = false;
    bool needOkImage = false;
    bool needVideo = false;

    static HeartbeatAnswer read(const QByteArray& body);
};
