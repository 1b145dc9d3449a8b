#include "tests/tools/StackOverflow.h"

#include <alloca.h>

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

/* `bytes` of the stack each call, only the lowest of them touched. */
__attribute__((noinline)) static int recurseBy(size_t bytes, int depth)
{
    volatile char* frame = alloca(bytes);
    frame[0] = (char)depth;
    if (gStop)
        return frame[0];
    return recurseBy(bytes, depth + 1) + frame[0];
}

void overflowTheStack(void)
{
    recurse(0);
}

void overflowTheStackBy(size_t frameBytes)
{
    recurseBy(frameBytes, 0);
}
