/* Loaded into the monitor with LD_PRELOAD by its crash tests: SIGURG, which
 * the program leaves alone (its default action ignores it), makes the thread
 * it is sent to (tgkill) recurse without end on the thread's own stack (the
 * handler is installed without SA_ONSTACK) until the stack overflows, as an
 * unbounded recursion of the program's own would. */

#include <signal.h>
#include <string.h>

static volatile int gStop = 0;

/* A page of the stack each call, used after the call returns: the compiler
 * can neither drop the frames nor turn the calls into a loop. */
__attribute__((noinline)) static int recurse(int depth)
{
    volatile char page[4096];
    page[0] = (char)depth;
    if (gStop)
        return page[0];
    return recurse(depth + 1) + page[0];
}

static void onSignal(int signal)
{
    (void)signal;
    recurse(0);
}

__attribute__((constructor)) static void installOverflowHandler(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGURG, &action, NULL);
}
