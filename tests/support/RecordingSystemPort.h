#pragma once
// Test double of the machine seam: records every action and answers from a
// script. An action nobody told it to expect fails the running test.

#include "platform/SystemPort.h"

#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <vector>

class RecordingSystemPort : public SystemPort {
public:
    // One expected action, matched on SystemAction::describe(): the exact text,
    // or, when the pattern starts with "re:", a regular expression.
    // once == true: consumed by its first match; false: matches any number of times.
    RecordingSystemPort& expect(const QString& pattern, SystemResult result = {}, bool once = true);
    RecordingSystemPort& allow(const QString& pattern, SystemResult result = {})
    {
        return expect(pattern, result, false);
    }

    SystemResult run(const SystemAction& action) override;

    // Called with describe() of every action as it arrives, on the caller's
    // thread, before it is answered (what the machine would find then).
    void observe(std::function<void(const QString&)> observer);

    QStringList calls() const;             // describe() of every action, in order
    int count(const QString& pattern) const;
    QStringList unmetExpectations() const;  // once-expectations never matched
    void clear();

    // The port installed for the running test (set up by the test main).
    static RecordingSystemPort& current();

private:
    struct Expectation {
        QString pattern;
        SystemResult result;
        bool once;
        bool used = false;
    };
    static bool matches(const QString& pattern, const QString& text);
    mutable QMutex mutex_;
    std::vector<Expectation> expectations_;
    QStringList calls_;
    std::function<void(const QString&)> observer_;
};
