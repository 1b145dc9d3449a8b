/* Loaded into the monitor with LD_PRELOAD by its crash tests: SIGURG, which
 * the program leaves alone (its default action ignores it), makes the thread
 * it is sent to (tgkill) recurse without end on the thread's own stack (the
 * handler is installed without SA_ONSTACK) until the stack overflows, as an
 * unbounded recursion of the program's own would. */

#include "tests/tools/StackOverflow.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>

static void onSignal(int signal)
{
    /* ThreadSanitizer runs this later, from its own code, with every signal
     * blocked: the overflow's SIGSEGV is let through, as on a thread that
     * recursed by itself. */
    sigset_t faults;
    (void)signal;
    sigemptyset(&faults);
    sigaddset(&faults, SIGSEGV);
    sigaddset(&faults, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &faults, NULL);
    overflowTheStack();
}

__attribute__((constructor)) static void installOverflowHandler(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGURG, &action, NULL);
}
