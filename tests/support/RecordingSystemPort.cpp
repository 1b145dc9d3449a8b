/*
 * Answers each system action from a list of expectations and keeps the action's text. The observer
 * hears of it first; then it is recorded and the earliest added expectation that matches and is
 * not used up gives the result. One mutex guards the expectations, the calls and the observer.
 */
#include "tests/support/RecordingSystemPort.h"

#include <gtest/gtest.h>

RecordingSystemPort& RecordingSystemPort::expect(const QString& pattern, SystemResult result, bool once)
{
    QMutexLocker l(&mutex_);
    expectations_.push_back({pattern, result, once});
    return *this;
}

bool RecordingSystemPort::matches(const QString& pattern, const QString& text)
{
    // The expression must cover the whole text: "re:kill" does not match "kill: 12", "re:kill:
    // \d+" does.
    if (pattern.startsWith(QLatin1String("re:")))
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern.mid(3))).match(text).hasMatch();
    return pattern == text;
}

void RecordingSystemPort::observe(std::function<void(const QString&)> observer)
{
    QMutexLocker l(&mutex_);
    observer_ = std::move(observer);
}

SystemResult RecordingSystemPort::run(const SystemAction& action)
{
    const QString text = action.describe();
    // The observer is copied out and called without the lock, so that it can call calls() or
    // expect() on this port without a deadlock.
    std::function<void(const QString&)> observer;
    {
        QMutexLocker l(&mutex_);
        observer = observer_;
    }
    if (observer)
        observer(text);
    QMutexLocker l(&mutex_);
    calls_ << text;
    for (auto& e : expectations_) {
        if (e.once && e.used)
            continue;
        if (matches(e.pattern, text)) {
            e.used = true;
            return e.result;
        }
    }
    // The action is already in calls_ by now; the caller gets -1 in both fields as a failed
    // result.
    ADD_FAILURE() << "unexpected system action: " << text.toStdString();
    SystemResult r;
    r.exitCode = -1;
    r.value = -1;
    return r;
}

QStringList RecordingSystemPort::calls() const
{
    QMutexLocker l(&mutex_);
    return calls_;
}

int RecordingSystemPort::count(const QString& pattern) const
{
    QMutexLocker l(&mutex_);
    int n = 0;
    for (const auto& c : calls_)
        n += matches(pattern, c) ? 1 : 0;
    return n;
}

QStringList RecordingSystemPort::unmetExpectations() const
{
    QMutexLocker l(&mutex_);
    QStringList out;
    // Entries made by allow() are never listed, even when nothing matched them.
    for (const auto& e : expectations_)
        if (e.once && !e.used)
            out << e.pattern;
    return out;
}

void RecordingSystemPort::clear()
{
    QMutexLocker l(&mutex_);
    expectations_.clear();
    calls_.clear();
    observer_ = nullptr;
}

RecordingSystemPort& RecordingSystemPort::current()
{
    auto* port = dynamic_cast<RecordingSystemPort*>(&SystemPort::instance());
    if (!port) {
        ADD_FAILURE() << "no recording system port installed";
        std::abort();
    }
    return *port;
}
