/*
 * Holds one atomic hook pointer, which passed() loads once so check and call agree.
 */
#include "platform/FileSteps.h"

#include <atomic>

namespace FileSteps {

namespace {
std::atomic<Hook> installed{nullptr};
}

void setHook(Hook hook) { installed.store(hook); }

void passed(const char* step)
{
    if (const Hook hook = installed.load())
        hook(step);
}

} // namespace FileSteps
