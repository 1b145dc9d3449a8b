#pragma once
// `mouldmon --install-update FOLDER`: installs the update package pending in
// the installation folder FOLDER (PendingInstall) and ends, without a window,
// a port or a device; the device's start runs it before the monitor. The
// log lines go to the installation's log folder (the folder becomes the
// working directory), the outcome also to the standard error output. Exit
// status 0: nothing was pending, or the package is installed and removed;
// 2: the package is refused and set aside as "newupdate<kind>.refused", the
// installation untouched (should it not be set aside, it stays pending and
// the next run judges it again: the message says so); 1: the installation
// could not finish (or the command was given wrongly), the package stays
// pending for the next run (the message says when it is not: it was
// installed and only its removal failed, or another run took it).
// An outcome of 2 or 1 is also left in the folder for the monitor's start,
// which shows it until the operator confirms it; an installed package
// clears what an earlier run left there (InstallOutcome).

// True when the command line asks for this command.
bool isInstallUpdateCommand(int argc, char** argv);

// Runs it; returns the exit status.
int installUpdateCommand(int argc, char** argv);
