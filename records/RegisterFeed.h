#pragma once
// Keeps the register server's view of the main window current without the
// server ever waiting for the GUI thread: on the GUI thread, each pass of its
// event loop (and of every nested loop, such as a modal box's) ends by
// publishing the window's cycle phase, display state and detection step into
// ModbusRegisters when they changed. A state change therefore reaches the
// registers as soon as the GUI thread has finished the work in hand, without
// a GUI event per request however fast a client polls.
//
// start() is the main window's register server maker: the feed, the server
// listening on the network policy's Modbus address and port, and the counter
// file saved after a client cleared the counters.

#include <QObject>
#include <QSharedPointer>

class TcpServer;
class ViZiDorivo;
class ViZiDorivoBase;

class RegisterFeed : public QObject {
    Q_OBJECT
public:
    // Publishes window's state now and after each event-loop pass of the
    // window's thread; a child of window.
    explicit RegisterFeed(ViZiDorivoBase* window);

    // Publishes the window's state when it differs from what was published.
    void publish();

    static QSharedPointer<TcpServer> start(ViZiDorivo* window);

private:
    ViZiDorivoBase* window_;
    int published_[3] = {-1, -1, -1};
};
