/*
 * Installs a hook that counts each reported step and kills the process from inside the step at
 * which the count meets the armed number.
 */
#include "tests/support/KillAtStep.h"

#include "platform/FileSteps.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace KillAtStep {

namespace {

int stepsPassed = 0;
int killAt = 0;

void onStep(const char*)
{
    // The count starts at 1 here, so an armed 0 is never met.
    if (++stepsPassed == killAt)
        ::kill(::getpid(), SIGKILL);
}

} // namespace

void arm(const char* step)
{
    killAt = std::atoi(step);
    FileSteps::setHook(onStep);
}

void disarm() { FileSteps::setHook(nullptr); }

void printSteps()
{
    std::printf("steps %d\n", stepsPassed);
    std::fflush(stdout);
}

} // namespace KillAtStep
