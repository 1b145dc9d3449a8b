#pragma once
// One run of a helper program that kills itself (SIGKILL) right after its
// n-th step that changes a stored file (tests/support/KillAtStep.h): started
// as `program operation folder step`, its output read to the end and the
// process reaped.

#include <QByteArrayList>
#include <QString>

struct KillChildRun {
    bool killed = false;  // ended by SIGKILL
    int exitCode = -1;    // -1 when it did not end by itself
    int steps = -1;       // "steps <n>", printed by a run to the end
    QByteArrayList lines; // every line it printed

    // Runs `program` once; a run that cannot be started or reaped is all
    // defaults.
    static KillChildRun run(const char* program, const char* operation, const QString& folder, int step);
};
