#pragma once
// The machine seam for the remote-link tests: records every action like the
// recording port, and plays the helper process on the fake helper: a start
// of the helper program gives a new process id, its "<proc>/<pid>/exe" link
// to the program, and makes the fake listen (in the mode set by startsAs,
// unless a process left running holds the port); a kill of a live id makes
// it stop listening and drop its connections and removes its proc entry.
// Kills of ids it never gave are counted.

#include "platform/Clock.h"
#include "platform/PlatformPaths.h"
#include "tests/support/RecordingSystemPort.h"
#include "tools/helper/FakeRemoteHelper.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QVector>

#include <optional>

class HelperProcessPort : public RecordingSystemPort {
public:
    explicit HelperProcessPort(FakeRemoteHelper* helper) : helper_(helper)
    {
        allow(QStringLiteral("re:^start: .*pynet_monitor .*cnt_net/config\\.json$"));
        allow(QStringLiteral("re:^kill: \\d+$"));
    }

    SystemResult run(const SystemAction& action) override
    {
        SystemResult r = RecordingSystemPort::run(action);
        if (action.kind == SystemAction::StartDetached && r.ok()) {
            r.value = nextPid_++;
            runs(r.value, action.program);
            startTimes_ << Clock::instance().monotonicMs();
            program_ = action.program;
            args_ = action.args;
            if (startMode_ && !helper_->listening())
                helper_->setMode(*startMode_);
            helper_->processStarted();
        } else if (action.kind == SystemAction::KillPid) {
            if (live_.remove(action.number)) {
                QDir(procEntry(action.number)).removeRecursively();
                helper_->processKilled();
            } else {
                ++unknownKills_;
            }
        }
        return r;
    }

    // A process `pid` running `program`: its proc entry, and a kill of it
    // ends the fake helper's listening.
    void runs(qint64 pid, const QString& program)
    {
        live_.insert(pid);
        QDir().mkpath(procEntry(pid));
        QFile::link(program, procEntry(pid) + QStringLiteral("/exe"));
    }
    // The mode of every helper started from now on.
    void startsAs(FakeRemoteHelper::Mode mode) { startMode_ = mode; }
    static QString procEntry(qint64 pid) { return PlatformPaths::instance().proc(QString::number(pid)); }

    int starts() const { return startTimes_.size(); }
    // Monotonic times of the starts.
    QVector<qint64> startTimes() const { return startTimes_; }
    int liveProcesses() const { return live_.size(); }
    int unknownKills() const { return unknownKills_; }
    QString program() const { return program_; }
    QStringList args() const { return args_; }

private:
    FakeRemoteHelper* helper_;
    qint64 nextPid_ = 4001;
    QSet<qint64> live_;
    std::optional<FakeRemoteHelper::Mode> startMode_;
    QVector<qint64> startTimes_;
    int unknownKills_ = 0;
    QString program_;
    QStringList args_;
};
