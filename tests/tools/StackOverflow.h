#pragma once
/* An unbounded recursion on the calling thread's stack, for the crash tests:
 * it returns only by the stack's overflow (never). Compiled without the
 * sanitizers' instrumentation, so that under ThreadSanitizer too it is the
 * thread's own stack that overflows, not the runtime's record of the calls. */

#ifdef __cplusplus
extern "C" {
#endif

void overflowTheStack(void);

#ifdef __cplusplus
}
#endif
