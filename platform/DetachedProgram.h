#pragma once
// A program the monitor starts and does not wait for (the remote-monitor
// helper): in a session of its own, not a child of the monitor (a middle
// process starts it and ends at once), with the default handling of the
// signals the monitor ignores and nothing blocked. QProcess::startDetached
// leaves SIGPIPE ignored in the program it starts and keeps the monitor's
// other ignored signals.
//
// The program is looked up in PATH when its name holds no "/"; it runs in
// the current directory with the monitor's environment, standard input and
// output, and the standard error the monitor was started with (StderrPump).

#include <QString>
#include <QStringList>

class DetachedProgram {
public:
    // True once the program runs (its exec succeeded); its process id in
    // `pid`. False, with the reason in `why`, when it could not be started.
    static bool start(const QString& program, const QStringList& arguments, qint64* pid, QString* why = nullptr);
};
