#pragma once
// SIGTERM, SIGINT and SIGHUP as a request to end in order. The handlers only write
// the signal's number into a socket pair (async-signal-safe); a socket
// notifier on the thread that made the object reads it there and calls
// `onSignal` with the number, in that thread's event loop (a nested one
// too). Replaces whatever handled the signals before (the logging's
// failure handler takes SIGTERM); the default handling comes back when the
// object goes. One object at a time.

#include <QObject>

#include <functional>

class QSocketNotifier;

class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~EndSignals() override;

    // False when the socket pair could not be made: the signals keep their
    // earlier handling.
    bool installed() const { return notifier_ != nullptr; }

private:
    void readSignals();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};
