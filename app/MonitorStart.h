#pragma once
// The monitor's start from its installation folder (the working directory):
// the platform settings are read and checked first; settings that cannot be
// used stop the start with the reason on stderr and in the log files, before
// any device is opened. Then the start-up sequence runs with the main window
// and the event loop follows; the program's orderly end (MonitorShutdown)
// runs when the event loop ends, at the settings screen's Exit and on
// SIGTERM, SIGINT or SIGHUP. The signals are caught from the start's first
// instruction on; one that comes during the start-up ends it in order at its
// next look (between the steps, in the wait for the cameras) or in the next
// pass of its events, through the same orderly end for what exists so far.

#include "startup/StartupSequence.h"

#include <functional>

// Exit status of a start stopped by unusable platform settings.
constexpr int kPlatformSettingsExit = 2;

// `adjust` may change the hooks before the sequence runs (tests). Returns the
// event loop's result, kPlatformSettingsExit, or 1 without a main window.
int runMonitor(int argc, char** argv, const std::function<void(StartupSequence::Hooks&)>& adjust = {});
