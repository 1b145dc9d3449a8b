/*
 * Has ProgramSignals reset the forked child's signals before its exec.
 */
#include "platform/DefaultSignalProcess.h"

#include "platform/ProgramSignals.h"

void DefaultSignalProcess::setupChildProcess()
{
    ProgramSignals::resetInChild();
}
