/*
 * Turns an asynchronous signal into an ordinary call: the handler writes one byte into a
 * nonblocking socket pair, and readSignals() takes it out on the reading thread. The pair is
 * process-wide, so what catchNow() catches before an object exists stays buffered until one is
 * made. The owning object's destructor closes the pair, after which catchNow() can start afresh.
 */
#include "platform/EndSignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the notifier's thread: [0] read, [1] write.
int gSignalPair[2] = {-1, -1};

extern "C" void writeSignal(int signal)
{
    // The interrupted code may be about to look at errno, which write() can change.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pair already holds a request: dropping this one loses nothing.
    (void)!::write(gSignalPair[1], &number, 1);
    errno = saved;
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

sigset_t endSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals)
        sigaddset(&set, signal);
    return set;
}

void catchAll()
{
    for (int signal : kSignals)
        setHandler(signal, writeSignal);
}

EndSignals* gOwner = nullptr;

} // namespace

bool EndSignals::catchNow()
{
    // A repeated call does not reinstall the handlers, so the constructor runs catchAll() itself.
    if (gSignalPair[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPair) != 0) {
        gSignalPair[0] = gSignalPair[1] = -1;
        return false;
    }
    catchAll();
    return true;
}

bool EndSignals::pending()
{
    if (gSignalPair[0] < 0)
        return false;
    unsigned char number = 0;
    // MSG_PEEK leaves the byte in place for readSignals().
    return ::recv(gSignalPair[0], &number, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

EndSignals::Held::Held()
{
    const sigset_t set = endSignalSet();
    // Held objects nest: the inner one restores a mask that still blocks the signals.
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

EndSignals::Held::~Held()
{
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

EndSignals::EndSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    // The refused object has no notifier, so its destructor leaves the owner's handlers and pair
    // alone.
    if (gOwner) {
        qWarning() << "end signals: already caught by another object";
        return;
    }
    if (!catchNow()) {
        qWarning().noquote() << "end signals: no socket pair, the end signals keep their handling:"
                             << QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    gOwner = this;
    notifier_ = new QSocketNotifier(gSignalPair[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndSignals::readSignals);
    // Whatever took them since they were first caught gives them back.
    catchAll();
}

EndSignals::~EndSignals()
{
    if (!notifier_)
        return;
    // Handlers go before the descriptors: a signal arriving after the close would otherwise write
    // to a closed or reused one.
    for (int signal : kSignals)
        setHandler(signal, SIG_DFL);
    delete notifier_;
    notifier_ = nullptr;
    for (int& fd : gSignalPair) {
        ::close(fd);
        fd = -1;
    }
    gOwner = nullptr;
}

void EndSignals::deliverPending()
{
    if (notifier_)
        readSignals();
}

void EndSignals::readSignals()
{
    unsigned char numbers[16];
    // SIGTERM, then SIGINT, are read as 15 and 2 and delivered in that order; an empty pair gives
    // -1, so the loop is skipped.
    const ssize_t n = ::read(gSignalPair[0], numbers, sizeof(numbers));
    for (ssize_t i = 0; i < n; ++i) {
        if (onSignal_)
            onSignal_(numbers[i]);
    }
}
