/* Loaded into the monitor with LD_PRELOAD by its crash tests: SIGURG, which
 * the program leaves alone (its default action ignores it), makes the thread
 * it is sent to (tgkill) recurse without end on the thread's own stack (the
 * handler is installed without SA_ONSTACK) until the stack overflows, as an
 * unbounded recursion of the program's own would.
 *
 * MOULDMON_OVERFLOW_FRAME=<bytes> gives the recursion's frames that size
 * (default a page), of which only the lowest byte is touched.
 * MOULDMON_OVERFLOW_THREAD_STACK=<bytes> starts a thread with a stack of that
 * size when the library is loaded (pthread_create with the size in its
 * attributes, as a library that asks for a small stack does, through the
 * program's own start of a thread), named "overflow-thread", which waits for
 * the signal. */

#define _GNU_SOURCE /* pthread_setname_np */

#include "tests/tools/StackOverflow.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static size_t gFrameBytes = 0;
static size_t gThreadStack = 0;

static size_t sizeFrom(const char* name)
{
    const char* text = getenv(name);
    return text ? (size_t)strtoul(text, NULL, 10) : 0;
}

static void overflowHere(void)
{
    /* ThreadSanitizer runs the signal's handler later, from its own code,
     * with every signal blocked (and a thread started there inherits that):
     * the overflow's SIGSEGV is let through, as on a thread that recursed by
     * itself. */
    sigset_t faults;
    sigemptyset(&faults);
    sigaddset(&faults, SIGSEGV);
    sigaddset(&faults, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &faults, NULL);
    if (gFrameBytes > 0)
        overflowTheStackBy(gFrameBytes);
    else
        overflowTheStack();
}

static void* waitForTheSignal(void* unused)
{
    (void)unused;
    for (;;)
        pause();
    return NULL;
}

static void startOverflowThread(void)
{
    pthread_attr_t attributes;
    pthread_t thread;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, gThreadStack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&thread, &attributes, waitForTheSignal, NULL) == 0)
        pthread_setname_np(thread, "overflow-thread");
    pthread_attr_destroy(&attributes);
}

static void onSignal(int signal)
{
    (void)signal;
    overflowHere();
}

__attribute__((constructor)) static void installOverflowHandler(void)
{
    struct sigaction action;
    gFrameBytes = sizeFrom("MOULDMON_OVERFLOW_FRAME");
    gThreadStack = sizeFrom("MOULDMON_OVERFLOW_THREAD_STACK");
    memset(&action, 0, sizeof(action));
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGURG, &action, NULL);
    if (gThreadStack > 0)
        startOverflowThread();
}
