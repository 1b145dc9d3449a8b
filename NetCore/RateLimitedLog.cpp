/*
 * Keeps one entry per cause under a mutex and lets a line through only when the cause is new or
 * its last written line is at least one period old.
 */
#include "NetCore/RateLimitedLog.h"

#include "platform/Clock.h"

#include <QDebug>

RateLimitedLog::RateLimitedLog(qint64 periodMs, int maxCauses) : periodMs_(periodMs), maxCauses_(maxCauses) {}

bool RateLimitedLog::write(Level level, const QString& cause, const QString& line)
{
    const qint64 now = Clock::instance().monotonicMs();
    qint64 held = 0;
    {
        QMutexLocker lock(&mutex_);
        auto it = causes_.find(cause);
        if (it == causes_.end()) {
            // Causes named by a peer (an address, say) must not grow the
            // table without bound: a full table starts over.
            if (causes_.size() >= maxCauses_)
                causes_.clear();
            it = causes_.insert(cause, Cause{now, 0});
        } else if (now - it->lastMs < periodMs_) {
            // lastMs stays at the last written line, so a steady flood still gets through once a
            // period. With 1000 ms, lines at 0, 300, 600 and 1100 write the first and the last,
            // which reports 2 held.
            ++it->held;
            ++heldTotal_;
            return false;
        } else {
            held = it->held;
            it->held = 0;
            it->lastMs = now;
        }
    }
    // The mutex is released by now, so slow log output does not block other callers.
    const QString text = held > 0 ? QStringLiteral("%1 (%2 more like this since the last line)").arg(line).arg(held)
                                  : line;
    if (level == Level::Warning)
        qWarning().noquote() << text;
    else
        qInfo().noquote() << text;
    return true;
}

qint64 RateLimitedLog::heldBack() const
{
    QMutexLocker lock(&mutex_);
    return heldTotal_;
}
