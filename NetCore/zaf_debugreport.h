#pragma once
// Live-object counters of the network core: client reactors, counted sockets
// and sessions. Each counted class adds one in its constructor and subtracts
// one in its destructor.

#include <QObject>

#include <atomic>

class zaf_debugreport : public QObject {
    Q_OBJECT
public:
    static std::atomic<int> remainCliReactor;
    static std::atomic<int> remainSocket;
    static std::atomic<int> remainSession;
};
