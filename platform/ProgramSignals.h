#pragma once
// The signals the program ignores from its first instruction on: SIGPIPE (a
// write to a closed pipe or socket fails with EPIPE instead of ending the
// program) and the terminal's stop signals SIGTSTP, SIGTTIN and SIGTTOU (a
// terminal cannot stop the monitor while the machine runs). Every other
// signal whose default action ends the process goes through the crash
// handler (CrashWrite); SIGTERM, SIGINT and SIGHUP end it in order
// (EndSignals).
//
// Ignored signals stay ignored across exec: a program the monitor starts
// gets them back at their default in its child, before exec
// (resetInChild()), with an empty signal mask.

class ProgramSignals {
public:
    // Ignores the signals above. Any thread; called again it changes nothing.
    static void ignore();

    // In a child between fork and exec: the signals above back at their
    // default and nothing blocked. Async-signal-safe.
    static void resetInChild();
};
