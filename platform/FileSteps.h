#pragma once
// Every step that changes a stored file for good (a file written whole, a
// rename, a link, a removal) reports itself here once it is done. The program
// itself does nothing with the report; a power-loss test installs a hook that
// ends its process at the n-th step, so that each step of an operation is cut
// in turn, the same way on every run.

namespace FileSteps {

using Hook = void (*)(const char* step);

// Installs `hook` (nullptr: none) for every later step of the process.
void setHook(Hook hook);
// Reports a finished step.
void passed(const char* step);

} // namespace FileSteps
