#pragma once
// The power-loss cut of a kill child (a helper program a test starts, see
// tests/support/KillChildRun.h): once armed, the process kills itself
// (SIGKILL, by its own process id) right after its n-th step that changes a
// stored file (FileSteps); with step 0 it never does, and a run to the end
// prints the number of steps it passed.

namespace KillAtStep {

// Counts every later step and kills the process at step `step` (the text of
// the child's argument; 0: never). Arming again keeps the count.
void arm(const char* step);
// Steps are no longer counted from here on.
void disarm();
// Prints "steps <n>" (the steps counted so far) on standard output and
// flushes it.
void printSteps();

} // namespace KillAtStep
