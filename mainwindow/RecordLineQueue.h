#pragma once
// The operation record's lines on their way into RECORD.db. A line the
// store does not take at once (another process holds it, the disk is full)
// is kept, and written in order with those kept before it, in one
// transaction, as soon as the store takes lines again: with the next line,
// or by a retry every second. No try waits long for another process's lock
// (kBusyMs), and after a refusal new lines are only kept until the retry,
// so a held store costs the GUI thread a few tens of milliseconds a second.
// At most kCapacity lines are kept; beyond that the oldest is dropped,
// logged and counted. The log tells why the store refused (once for each
// reason), each line dropped, and how many kept lines went in once it took
// them again.

#include "mainwindow/OperationRecord.h"

#include <QObject>
#include <QVector>

#include <functional>

class QTimer;

class RecordLineQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int kCapacity = 3000;     // lines kept while the store takes none
    static constexpr int kRetryMs = 1000;      // a refusing store is tried again after this
    static constexpr int kBusyMs = 50;         // longest wait for another process's lock at a try
    static constexpr int kClosingBusyMs = 1000; // ... at the last try before the stores close

    // Opens the store where needed and writes the lines given, all or none
    // (OperationRecord::writeLines), waiting at most busyMs for a lock.
    using Store = std::function<OperationRecord::Outcome(const QVector<OperationRecord::Line>& lines, int busyMs)>;

    // The retry's timer is a child of this object (on the GUI thread).
    RecordLineQueue(Store store, QObject* parent);
    // Lines still kept are logged as not written, with their number.
    ~RecordLineQueue() override;

    // Takes one line: it goes in at once with those kept before it, unless
    // the store refused less than kRetryMs ago (by the program's Clock);
    // then it is kept for the retry.
    void add(const OperationRecord::Line& line);
    // Tries to write every kept line now, waiting at most busyMs for a lock;
    // true when none is left.
    bool flush(int busyMs = kBusyMs);

    int kept() const { return int(lines_.size()); }
    // Lines dropped since the store last took lines.
    int dropped() const { return dropped_; }

private:
    void refused(const OperationRecord::Outcome& outcome);
    // Drops the oldest lines beyond kCapacity.
    void bound();

    Store store_;
    QVector<OperationRecord::Line> lines_;
    QTimer* retry_;
    qint64 refusedAtMs_ = -1; // monotonic time of the last refusal, -1: the last try went in
    QString refusal_;         // why the store refuses, as last logged; "" while it takes lines
    int dropped_ = 0;
};
