#pragma once
// The machine seam for the remote-link tests: records every action like the
// recording port, and plays the helper process on the fake helper: a start
// of the helper program gives a new process id and makes the fake listen, a
// kill of a live id makes it stop listening and drop its connections. Kills
// of ids it never gave are counted.

#include "platform/Clock.h"
#include "tests/support/RecordingSystemPort.h"
#include "tools/helper/FakeRemoteHelper.h"

#include <QSet>
#include <QVector>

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
            live_.insert(r.value);
            startTimes_ << Clock::instance().monotonicMs();
            program_ = action.program;
            args_ = action.args;
            helper_->processStarted();
        } else if (action.kind == SystemAction::KillPid) {
            if (live_.remove(action.number))
                helper_->processKilled();
            else
                ++unknownKills_;
        }
        return r;
    }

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
    QVector<qint64> startTimes_;
    int unknownKills_ = 0;
    QString program_;
    QStringList args_;
};
