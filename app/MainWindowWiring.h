#pragma once
// The monitor's assembly: the objects of the layers above the main window
// that its start-up makes, and the start-up hooks of the main window, the
// remote-monitor link and the IO thread.

#include "startup/StartupSequence.h"

// Installs the makers of the register server, face store, settings screens
// and statistics into MainWindowParts::installed().
void installMainWindowParts();

// Sets createMainWindow (installing the makers first), startRemoteLink and
// startIoThread of `hooks`.
void useMainWindowForStartup(StartupSequence::Hooks& hooks);
