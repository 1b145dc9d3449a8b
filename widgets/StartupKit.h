#pragma once
// Plugs the kit's splash screen and desktop test into the start-up.

#include "startup/StartupSequence.h"

// Sets createSplash, splashStep, finishSplash and isDesktop of `hooks`:
// the splash is a SplashFrame kept in g_splashframe, the desktop test is
// isDesktop_Platform().
void useKitForStartup(StartupSequence::Hooks& hooks);
