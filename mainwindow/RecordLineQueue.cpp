/*
 * Collects lines and offers the whole list to the store at each try. add() and the timer both lead
 * to flush(), which either empties the list or leaves it as it was and lets refused() note the
 * time, start the timer and log. The time of refusal, the reason and the drop count describe one
 * outage and are reset together once the store accepts.
 */
#include "mainwindow/RecordLineQueue.h"

#include "platform/Clock.h"

#include <QDebug>
#include <QTimer>

RecordLineQueue::RecordLineQueue(Store store, QObject* parent)
    : QObject(parent), store_(std::move(store)), retry_(new QTimer(this))
{
    retry_->setInterval(kRetryMs);
    // The timer repeats until flush() stops it, and each retry uses the short default wait.
    connect(retry_, &QTimer::timeout, this, [this] { flush(); });
}

RecordLineQueue::~RecordLineQueue()
{
    // No last try is made here: the owner has to call flush() beforehand, or the kept lines are
    // lost.
    if (!lines_.isEmpty() || dropped_ > 0) {
        qCritical().noquote() << QStringLiteral("operation record: %1 lines kept for RECORD.db are not written, %2 dropped before")
                                     .arg(lines_.size())
                                     .arg(dropped_);
    }
}

void RecordLineQueue::add(const OperationRecord::Line& line)
{
    lines_.append(line);
    // After a refusal at 5000 ms a line at 5400 ms is only kept, while one at 6000 ms is tried at
    // once.
    const bool refusedLately = refusedAtMs_ >= 0 && Clock::instance().monotonicMs() - refusedAtMs_ < kRetryMs;
    if (refusedLately || !flush())
        bound();
}

bool RecordLineQueue::flush(int busyMs)
{
    if (lines_.isEmpty())
        return true;
    const OperationRecord::Outcome outcome = store_(lines_, busyMs);
    if (outcome.kind != OperationRecord::Outcome::Written) {
        refused(outcome);
        return false;
    }
    if (!refusal_.isEmpty()) {
        qInfo().noquote() << QStringLiteral("operation record: RECORD.db takes lines again: %1 waiting lines written, %2 dropped")
                                 .arg(lines_.size())
                                 .arg(dropped_);
    }
    // The store takes all lines or none, so the list is emptied only after Written; keeping the
    // lines any longer would write them twice.
    lines_.clear();
    retry_->stop();
    refusedAtMs_ = -1;
    refusal_.clear();
    dropped_ = 0;
    return true;
}

void RecordLineQueue::refused(const OperationRecord::Outcome& outcome)
{
    refusedAtMs_ = Clock::instance().monotonicMs();
    // Starting a running timer begins its interval anew, so further refusals would put the retry
    // off.
    if (!retry_->isActive())
        retry_->start();
    // Retries can fail every second during an outage, so only a changed reason is logged again.
    if (outcome.reason == refusal_)
        return;
    refusal_ = outcome.reason;
    const QString what = outcome.kind == OperationRecord::Outcome::Held ? QStringLiteral("RECORD.db is held by another process")
                         : outcome.kind == OperationRecord::Outcome::Full ? QStringLiteral("the disk of RECORD.db is full")
                                                                          : QStringLiteral("RECORD.db cannot take lines");
    qCritical().noquote() << QStringLiteral("operation record: %1: %2; %3 lines kept (at most %4), written once it takes lines again")
                                 .arg(what, outcome.reason, QString::number(lines_.size()), QString::number(kCapacity));
}

void RecordLineQueue::bound()
{
    while (lines_.size() > kCapacity) {
        // New lines are appended, so the oldest is at the front: the 3001st line pushes out the
        // first.
        const OperationRecord::Line oldest = lines_.takeFirst();
        ++dropped_;
        qCritical().noquote() << QStringLiteral("operation record: more than %1 lines wait for RECORD.db; the oldest is dropped "
                                                "(%2 dropped so far): %3 %4")
                                     .arg(QString::number(kCapacity), QString::number(dropped_), oldest.time, oldest.remark);
    }
}
