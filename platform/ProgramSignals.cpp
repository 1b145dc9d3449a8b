/*
 * Both calls walk the same list, so each signal ignored here is restored in the child.
 */
#include "platform/ProgramSignals.h"

#include <csignal>

namespace {

constexpr int kIgnored[] = {SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};

void setProgramDisposition(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

} // namespace

void ProgramSignals::ignore()
{
    for (int signal : kIgnored)
        setProgramDisposition(signal, SIG_IGN);
}

void ProgramSignals::resetInChild()
{
    for (int signal : kIgnored)
        setProgramDisposition(signal, SIG_DFL);
    // The mask survives exec too: signals blocked in the forking thread would stay blocked in the
    // new program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}
