#pragma once
// SIGTERM, SIGINT and SIGHUP as a request to end in order. The handlers only
// write the signal's number into a socket pair (async-signal-safe), where it
// waits until it is delivered: a socket notifier on the thread that made the
// EndSignals object reads it there and calls `onSignal` with the number, in
// that thread's event loop (a nested one too); deliverPending() does the
// same at once, for a caller that runs no event loop (the start-up between
// its steps).
//
// catchNow() catches the signals before anything else exists (first thing
// in main): a signal that comes before the object is kept for it. The
// object catches them again when it is made (the logging's failure handler
// takes SIGTERM); the default handling comes back when it goes. One object
// at a time.

#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

class EndSignals : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on, keeping them for the object to come.
    // False (and the signals keep their handling) without a socket pair.
    static bool catchNow();
    // A caught signal waits to be delivered.
    static bool pending();

    // While one lives, the end signals wait on the calling thread and on
    // every thread it makes meanwhile (they stay caught, nothing is lost):
    // for a step that changes their handling and catches them again.
    class Held {
    public:
        Held();
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        sigset_t previous_;
    };

    explicit EndSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~EndSignals() override;

    // False when the socket pair could not be made: the signals keep their
    // earlier handling.
    bool installed() const { return notifier_ != nullptr; }

    // Delivers every caught signal now, on the calling thread.
    void deliverPending();

private:
    void readSignals();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};
