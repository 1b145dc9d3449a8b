#include "platform/EndSignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the notifier's thread: [0] read, [1] write.
int gSignalPair[2] = {-1, -1};

extern "C" void writeSignal(int signal)
{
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

} // namespace

EndSignals::EndSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    if (gSignalPair[0] >= 0) {
        qWarning() << "end signals: already caught by another object";
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPair) != 0) {
        qWarning().noquote() << "end signals: no socket pair, the end signals keep their handling:"
                             << QString::fromLocal8Bit(std::strerror(errno));
        gSignalPair[0] = gSignalPair[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(gSignalPair[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndSignals::readSignals);
    for (int signal : kSignals)
        setHandler(signal, writeSignal);
}

EndSignals::~EndSignals()
{
    if (!notifier_)
        return;
    for (int signal : kSignals)
        setHandler(signal, SIG_DFL);
    delete notifier_;
    notifier_ = nullptr;
    for (int& fd : gSignalPair) {
        ::close(fd);
        fd = -1;
    }
}

void EndSignals::readSignals()
{
    unsigned char numbers[16];
    const ssize_t n = ::read(gSignalPair[0], numbers, sizeof(numbers));
    for (ssize_t i = 0; i < n; ++i) {
        if (onSignal_)
            onSignal_(numbers[i]);
    }
}
