#pragma once
// A program the monitor starts and waits for (SystemPort's shell lines and
// programs), started with the default handling of the signals the monitor
// ignores (ProgramSignals) and nothing blocked: QProcess gives SIGPIPE back
// by itself, not the terminal's stop signals.

#include <QProcess>

class DefaultSignalProcess : public QProcess {
public:
    using QProcess::QProcess;

protected:
    // In the child, between fork and exec.
    void setupChildProcess() override;
};
