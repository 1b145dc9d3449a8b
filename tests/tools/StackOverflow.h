#pragma once
/* An unbounded recursion on the calling thread's stack, for the crash tests:
 * it returns only by the stack's overflow (never). Compiled without the
 * sanitizers' instrumentation, so that under ThreadSanitizer too it is the
 * thread's own stack that overflows, not the runtime's record of the calls,
 * and without the compiler's stack clash protection: a frame larger than a
 * page touches only its lowest byte (and the return address at its top), as
 * the frame of a library built without that protection does. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frames of a page each. */
void overflowTheStack(void);
/* Frames of `frameBytes` each (at least a few bytes). */
void overflowTheStackBy(size_t frameBytes);

#ifdef __cplusplus
}
#endif
